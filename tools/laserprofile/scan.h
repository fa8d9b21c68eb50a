// The scan as the program holds it: the reading library's types, whose readers and writers the
// program calls as its own.
#ifndef LP_TOOL_SCAN_H
#define LP_TOOL_SCAN_H

#include "lp_io/scan.h"

namespace lp_tool {

using namespace lp_io;

// The degree factors (the doubles nearest pi / 180 and 180 / pi).
constexpr double kDegToRad = 3.141592653589793 / 180.0;
constexpr double kRadToDeg = 57.29577951308232;

}  // namespace lp_tool

#endif  // LP_TOOL_SCAN_H
