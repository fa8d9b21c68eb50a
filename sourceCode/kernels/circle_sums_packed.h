// The vector body of the circle sums, included by circle_sums_sse2.cpp and circle_sums_avx.cpp
// only; each compiles it for its own instruction set, so it has internal linkage.
#ifndef LP_KERNELS_CIRCLE_SUMS_PACKED_H
#define LP_KERNELS_CIRCLE_SUMS_PACKED_H

#include <immintrin.h>

#include "kernels/circle_sums.h"

namespace lp::kernels {
namespace {

using Pair = double __attribute__((vector_size(16)));

inline __attribute__((always_inline)) Pair pairOf(double v) { return Pair{v, v}; }

// Two points per register, lane k holding the points at positions of parity k; an odd count
// ends with its last point added to lane 0 alone, as the twin does.
inline void circleSumsPacked(const double* u, const double* v, std::size_t n, const CircleTrial& c,
                             CircleSums& acc) {
    const Pair uc = pairOf(c.uc), vc = pairOf(c.vc), r = pairOf(c.r);
    const Pair zero = {}, one = pairOf(1.0);
    Pair s[kCircleSums];
    for (int k = 0; k < kCircleSums; ++k) s[k] = Pair{acc.s[k][0], acc.s[k][1]};
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const Pair du = Pair{u[i], u[i + 1]} - uc, dv = Pair{v[i], v[i + 1]} - vc;
        const Pair d = reinterpret_cast<Pair>(_mm_sqrt_pd(du * du + dv * dv));
        const auto positive = d > zero;
        // The division by 1 where d is 0 only keeps an infinity out of the unused lane.
        const Pair inv = positive ? one / (positive ? d : one) : zero;
        const Pair j0 = -du * inv, j1 = -dv * inv;
        const Pair res = d - r;
        s[kJ00] += j0 * j0;
        s[kJ01] += j0 * j1;
        s[kJ0R] -= j0;
        s[kJ11] += j1 * j1;
        s[kJ1R] -= j1;
        s[kG0] += j0 * res;
        s[kG1] += j1 * res;
        s[kGR] -= res;
        s[kCost] += res * res;
    }
    for (int k = 0; k < kCircleSums; ++k) {
        acc.s[k][0] = s[k][0];
        acc.s[k][1] = s[k][1];
    }
    if (i < n) addCirclePoint(u[i], v[i], c, 0, acc);
}

}  // namespace
}  // namespace lp::kernels

#endif  // LP_KERNELS_CIRCLE_SUMS_PACKED_H
