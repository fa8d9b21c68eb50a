// The SSE2 body of the circle sums, included by circle_sums_sse2.cpp only (internal linkage).
#ifndef LP_KERNELS_CIRCLE_SUMS_PACKED_H
#define LP_KERNELS_CIRCLE_SUMS_PACKED_H

#include <immintrin.h>

#include "kernels/circle_sums.h"

namespace lp::kernels {
namespace {

using Pair = double __attribute__((vector_size(16)));

inline __attribute__((always_inline)) Pair pairOf(double v) { return Pair{v, v}; }

struct PairSums {
    Pair s[kCircleSums];
};

// The terms of two points, in the order the twin adds them.
inline __attribute__((always_inline)) void addPair(Pair u, Pair v, Pair uc, Pair vc, Pair r,
                                                   PairSums& t) {
    const Pair zero = {}, one = pairOf(1.0);
    const Pair du = u - uc, dv = v - vc;
    const Pair d = reinterpret_cast<Pair>(_mm_sqrt_pd(du * du + dv * dv));
    const auto positive = d > zero;
    // The division by 1 where d is 0 only keeps an infinity out of the unused lane.
    const Pair inv = positive ? one / (positive ? d : one) : zero;
    const Pair j0 = -du * inv, j1 = -dv * inv;
    const Pair res = d - r;
    t.s[kJ00] += j0 * j0;
    t.s[kJ01] += j0 * j1;
    t.s[kJ0R] -= j0;
    t.s[kJ11] += j1 * j1;
    t.s[kJ1R] -= j1;
    t.s[kG0] += j0 * res;
    t.s[kG1] += j1 * res;
    t.s[kGR] -= res;
    t.s[kCost] += res * res;
}

// Lanes 0 and 1 in one register, lanes 2 and 3 in the other; the last one to three points go
// to their lanes one at a time, as in the twin.
inline void circleSumsPacked(const double* u, const double* v, std::size_t n, const CircleTrial& c,
                             CircleSums& acc) {
    const Pair uc = pairOf(c.uc), vc = pairOf(c.vc), r = pairOf(c.r);
    PairSums lo, hi;
    for (int k = 0; k < kCircleSums; ++k) {
        lo.s[k] = Pair{acc.s[k][0], acc.s[k][1]};
        hi.s[k] = Pair{acc.s[k][2], acc.s[k][3]};
    }
    std::size_t i = 0;
    for (; i + kCircleLanes <= n; i += kCircleLanes) {
        addPair(Pair{u[i], u[i + 1]}, Pair{v[i], v[i + 1]}, uc, vc, r, lo);
        addPair(Pair{u[i + 2], u[i + 3]}, Pair{v[i + 2], v[i + 3]}, uc, vc, r, hi);
    }
    for (int k = 0; k < kCircleSums; ++k) {
        acc.s[k][0] = lo.s[k][0];
        acc.s[k][1] = lo.s[k][1];
        acc.s[k][2] = hi.s[k][0];
        acc.s[k][3] = hi.s[k][1];
    }
    for (int lane = 0; i < n; ++i, ++lane) addCirclePoint(u[i], v[i], c, lane, acc);
}

}  // namespace
}  // namespace lp::kernels

#endif  // LP_KERNELS_CIRCLE_SUMS_PACKED_H
