// A scan as the readers give it: the library's vector form, one inner vector per line.
#ifndef LP_IO_SCAN_H
#define LP_IO_SCAN_H

#include <vector>

#include "SG_baseDataType.h"

namespace lp_io {

using Line = std::vector<SKrNL3DPosition>;
using Scan = std::vector<Line>;
// A channel beside a scan: one value per point, lines as the scan's (empty: the scan has none).
using Intensity = std::vector<std::vector<float>>;

// A point carries a measurement when its z is not below this (the library's rule).
constexpr double kMinValidZ = 1e-4;

}  // namespace lp_io

#endif  // LP_IO_SCAN_H
