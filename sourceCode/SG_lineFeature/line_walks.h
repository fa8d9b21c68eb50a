// Small pieces shared by the per-line extractors: the feature record of one line point and the
// one-sided walk over the measured points of a line.
#ifndef LP_SG_LINEFEATURE_LINE_WALKS_H
#define LP_SG_LINEFEATURE_LINE_WALKS_H

#include "SG_baseDataType.h"

namespace lp::detail {

// Heights below this carry no measurement. Each extractor states whether it skips z < kNoZ or
// requires z > kNoZ; the difference decides z == kNoZ exactly.
constexpr double kNoZ = 1e-4;

inline SSG_basicFeature1D pointFeature(int type, int lineIdx, int ptIdx, const SKrNL3DPoint& pt,
                                       double value = 0.0) {
    SSG_basicFeature1D f;
    f.featureType = type;
    f.jumpPos2D = {lineIdx, ptIdx};
    f.jumpPos = pt;
    f.featureValue = value;
    return f;
}

// Walks away from index `from` in direction `step` (+1 or -1) over the points of the line with
// z > kNoZ, calling stop(i) on each; returns the first index for which stop returns true, or -1
// when the walk runs off the line. Points without a measurement are passed over unseen.
template <class Stop>
inline int walkMeasured(const SKrNL3DPosition* line, int count, int from, int step, Stop&& stop) {
    for (int i = from + step; i >= 0 && i < count; i += step) {
        if (!(line[i].pt3D.z > kNoZ)) continue;
        if (stop(i)) return i;
    }
    return -1;
}

}  // namespace lp::detail

#endif  // LP_SG_LINEFEATURE_LINE_WALKS_H
