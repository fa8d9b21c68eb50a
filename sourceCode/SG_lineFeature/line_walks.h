// Small pieces shared by the per-line extractors: the validity threshold and the feature record
// of one line point.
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

}  // namespace lp::detail

#endif  // LP_SG_LINEFEATURE_LINE_WALKS_H
