// The range accumulation rule shared by every operation that gathers an extent: a range starts
// empty (min 0, max -1); the first value sets both bounds; later values widen it only when they
// are strictly smaller or strictly greater.
#ifndef LP_SG_BASEFUNC_RANGE_RULE_H
#define LP_SG_BASEFUNC_RANGE_RULE_H

#include "SG_baseDataType.h"

namespace lp::detail {

inline SKrNLRangeD emptyRange() { return SKrNLRangeD{0.0, -1.0}; }

inline SKrNL3DRangeD emptyBox() { return SKrNL3DRangeD{emptyRange(), emptyRange(), emptyRange()}; }

inline void widenRange(SKrNLRangeD& r, double v) {
    if (r.max < r.min) {
        r.min = v;
        r.max = v;
        return;
    }
    if (v < r.min) r.min = v;
    if (v > r.max) r.max = v;
}

inline void widenBox(SKrNL3DRangeD& box, const SKrNL3DPoint& p) {
    widenRange(box.xRange, p.x);
    widenRange(box.yRange, p.y);
    widenRange(box.zRange, p.z);
}

}  // namespace lp::detail

#endif  // LP_SG_BASEFUNC_RANGE_RULE_H
