// The feature record of one line point, shared by the per-line extractors.
#ifndef LP_SG_LINEFEATURE_LINE_WALKS_H
#define LP_SG_LINEFEATURE_LINE_WALKS_H

#include "SG_baseDataType.h"

namespace lp::detail {

inline SSG_basicFeature1D pointFeature(int type, int lineIdx, int ptIdx, const SKrNL3DPoint& pt,
                                       double value = 0.0) {
    SSG_basicFeature1D f;
    f.featureType = type;
    f.jumpPos2D = {lineIdx, ptIdx};
    f.jumpPos = pt;
    f.featureValue = value;
    return f;
}

}  // namespace lp::detail

#endif  // LP_SG_LINEFEATURE_LINE_WALKS_H
