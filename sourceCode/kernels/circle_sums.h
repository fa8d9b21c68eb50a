// The pass of the geometric circle fit that visits every point: the terms of one Gauss-Newton
// step of the distances |p - c| - r. Square root and division per point bound it, so the sums
// run in four lanes: two SSE2 registers, or one 256-bit AVX register, where those two have twice
// the throughput. Every variant gives the bits of the scalar twin.
#ifndef LP_KERNELS_CIRCLE_SUMS_H
#define LP_KERNELS_CIRCLE_SUMS_H

#include <cstddef>

#include "kernels/dispatch.h"

namespace lp::kernels {

// A trial circle: centre (uc, vc) and radius r, in the frame of the points.
struct CircleTrial {
    double uc, vc, r;
};

// j0, j1 are the derivatives of a point's distance by the centre's coordinates (the derivative
// by r is -1), res its residual d - r: the upper triangle of J^T J without its constant corner,
// J^T res and the sum of squared residuals.
enum CircleSum { kJ00, kJ01, kJ0R, kJ11, kJ1R, kG0, kG1, kGR, kCost, kCircleSums };

// The sums in four lanes: lane k takes the points at positions i with i % 4 == k, in order; the
// caller adds the lanes.
constexpr int kCircleLanes = 4;

struct CircleSums {
    double s[kCircleSums][kCircleLanes] = {};
};

// One point's terms added to a lane. Always inlined and free of library calls: the vector forms
// end a count that is not a multiple of four with it, and an out-of-line AVX copy could be
// linked into the scalar code.
inline __attribute__((always_inline)) void addCirclePoint(double u, double v, const CircleTrial& c,
                                                          int lane, CircleSums& acc) {
    const double du = u - c.uc, dv = v - c.vc;
    const double d = __builtin_sqrt(du * du + dv * dv);
    const double inv = d > 0 ? 1.0 / d : 0.0;
    const double j0 = -du * inv, j1 = -dv * inv;
    const double res = d - c.r;
    double(&s)[kCircleSums][kCircleLanes] = acc.s;
    s[kJ00][lane] += j0 * j0;
    s[kJ01][lane] += j0 * j1;
    s[kJ0R][lane] -= j0;
    s[kJ11][lane] += j1 * j1;
    s[kJ1R][lane] -= j1;
    s[kG0][lane] += j0 * res;
    s[kG1][lane] += j1 * res;
    s[kGR][lane] -= res;
    s[kCost][lane] += res * res;
}

// Adds the terms of the points (u[i], v[i]), i < n, to acc.
void circleSums(const double* u, const double* v, std::size_t n, const CircleTrial& c,
                CircleSums& acc);

using CircleSumsFn = void(const double* u, const double* v, std::size_t n, const CircleTrial& c,
                          CircleSums& acc);
namespace scalar {
CircleSumsFn circleSums;
}
namespace sse2 {
CircleSumsFn circleSums;
}
namespace avx {
CircleSumsFn circleSums;
}
inline constexpr KernelForms<CircleSumsFn*> kCircleSumsForms{scalar::circleSums, sse2::circleSums,
                                                             avx::circleSums};

}  // namespace lp::kernels

#endif  // LP_KERNELS_CIRCLE_SUMS_H
