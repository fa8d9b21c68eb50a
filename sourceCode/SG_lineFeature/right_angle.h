// Internal step of the right-angle finder, reachable for tests.
#ifndef LP_SG_LINEFEATURE_RIGHT_ANGLE_H
#define LP_SG_LINEFEATURE_RIGHT_ANGLE_H

#include "SG_baseDataType.h"

namespace lp::detail {

// The feature point of a group [first, last] of one corner kind: the last marked point, else the
// middle point, else (middle unmeasured) the nearest measured point within the group, the right
// side first at each distance, else the middle point itself.
int rightAngleGroupPoint(const SKrNL3DPosition* line, int first, int last, const int* marks);

}  // namespace lp::detail

#endif  // LP_SG_LINEFEATURE_RIGHT_ANGLE_H
