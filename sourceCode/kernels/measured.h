// When a point carries a measurement: the number every floor of the library shares, kept here at
// the bottom so that the kernels need nothing from the floors above them.
#ifndef LP_KERNELS_MEASURED_H
#define LP_KERNELS_MEASURED_H

namespace lp {

// A point whose z lies below this carries no measurement.
inline constexpr double kMeasuredZ = 1e-4;

}  // namespace lp

#endif  // LP_KERNELS_MEASURED_H
