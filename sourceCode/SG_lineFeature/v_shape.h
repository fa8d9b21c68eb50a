// The two procedures behind the V-shape extractor: cutting a line into monotonic slopes and
// continuous ranges, and testing two slopes for a V.
#ifndef LP_SG_LINEFEATURE_V_SHAPE_H
#define LP_SG_LINEFEATURE_V_SHAPE_H

#include <vector>

#include "SG_baseDataType.h"

namespace lp::detail {

// Appends the monotonic slopes whose total z change is at least minDeltaZ, and the continuous
// ranges (split where an unmeasured stretch is wider than maxGapY along y), both in line order.
// Consecutive slopes share their turning point. Nothing happens when count <= 1.
void _getSlopes(SKrNL3DPosition* line, int count, double minDeltaZ, double maxGapY,
                std::vector<SSG_slope>& slopes, std::vector<SKrNLRange>& ranges);

// True when `left` (z rising) and `right` (z falling) form a V narrower than vParam.vWidth.
// Slopes whose index ranges do not lie inside the line are never a V.
bool _chkVFeature(SKrNL3DPosition* line, int count, SSG_slope* left, SSG_slope* right,
                  SSG_VFeatureParam vParam);

}  // namespace lp::detail

#endif  // LP_SG_LINEFEATURE_V_SHAPE_H
