// The plane sums two to an SSE2 register.
#include "kernels/plane_sums.h"
#include "kernels/plane_sums_packed.h"

// The packed body has internal linkage, so this file compiles its own copy; this definition makes
// it reachable from the sse2 case in countPlaneInliers.
long long lp::kernels::countPlaneInliers_sse2(const double* x, const double* y, const double* z,
                                              std::size_t n, const PlaneCoefficients& plane,
                                              double tol) {
    return countInliersPacked(x, y, z, n, plane, tol);
}

void lp::kernels::planeBandSums_sse2(const SKrNL3DPosition* pts, std::size_t n,
                                     const BandPass& pass, BandSums& acc) {
    bandSumsPacked(pts, n, pass, acc);
}
