#include "kernels/avx_target.h"
// The SSE2 plane sums in their VEX encoding: the same instructions, so the same bits.
#include "kernels/plane_sums.h"
#include "kernels/plane_sums_packed.h"

long long lp::kernels::countPlaneInliers_avx(const double* x, const double* y, const double* z,
                                             std::size_t n, const PlaneCoefficients& plane,
                                             double tol) {
    return countInliersPacked(x, y, z, n, plane, tol);
}

void lp::kernels::planeBandSums_avx(const SKrNL3DPosition* pts, std::size_t n, const BandPass& pass,
                                    BandSums& acc) {
    bandSumsPacked(pts, n, pass, acc);
}
