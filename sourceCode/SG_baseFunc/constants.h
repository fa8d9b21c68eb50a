// Numbers every module shares: when a point carries a measurement, pi and the degree factors.
#ifndef LP_SG_BASEFUNC_CONSTANTS_H
#define LP_SG_BASEFUNC_CONSTANTS_H

#include "kernels/measured.h"

namespace lp {

// The library has two rules, and each operation keeps the one it was defined with; they differ
// at z == 1e-4 exactly and on NaN. The inclusive rule skips a point when z < 1e-4 (so 1e-4 and
// NaN count as measured); the strict rule uses a point only when z > 1e-4.
inline bool isUnmeasured(double z) { return z < kMeasuredZ; }
inline bool isMeasuredInclusive(double z) { return z >= kMeasuredZ; }
inline bool isMeasuredStrict(double z) { return z > kMeasuredZ; }

inline constexpr double kPi = 3.141592653589793;
// The doubles nearest pi / 180 and 180 / pi. A site that writes `* 180.0 / kPi` rounds twice and
// may differ in the last bit from `* kRadToDeg`; each site keeps its own form.
inline constexpr double kDegToRad = 0.017453292519943295;
inline constexpr double kRadToDeg = 57.29577951308232;

}  // namespace lp

#endif  // LP_SG_BASEFUNC_CONSTANTS_H
