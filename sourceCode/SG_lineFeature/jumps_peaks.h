// The local peak finder, shared with the semicircle finder, which runs it on sub-ranges of a
// line and needs only the minima.
#ifndef LP_SG_LINEFEATURE_JUMPS_PEAKS_H
#define LP_SG_LINEFEATURE_JUMPS_PEAKS_H

#include <vector>

#include "SG_baseDataType.h"

namespace lp::detail {

// As sg_getLineLocalPeaks; valleys (the maxima, type 14) may be null when the caller does not
// want them.
void lineLocalPeaks(SKrNL3DPosition* line, int count, int lineIdx, double winY,
                    std::vector<SSG_basicFeature1D>* valleys,
                    std::vector<SSG_basicFeature1D>& peaks);

}  // namespace lp::detail

#endif  // LP_SG_LINEFEATURE_JUMPS_PEAKS_H
