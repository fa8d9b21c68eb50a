// The scan as the program holds it: the library's vector form, one inner vector per line.
#ifndef LP_TOOL_SCAN_H
#define LP_TOOL_SCAN_H

#include <vector>

#include "SG_baseDataType.h"

namespace lp_tool {

using Line = std::vector<SKrNL3DPosition>;
using Scan = std::vector<Line>;

// A point carries a measurement when its z is not below this (the library's rule).
constexpr double kMinValidZ = 1e-4;

// The degree factors (the doubles nearest pi / 180 and 180 / pi).
constexpr double kDegToRad = 3.141592653589793 / 180.0;
constexpr double kRadToDeg = 57.29577951308232;

}  // namespace lp_tool

#endif  // LP_TOOL_SCAN_H
