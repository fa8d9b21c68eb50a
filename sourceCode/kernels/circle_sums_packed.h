// The vector body of the circle sums, compiled once per instruction set by lp_kernel(). With SSE2
// two registers hold lanes 0-1 and 2-3; with AVX one 256-bit register holds all four, where the
// square root and the division that bound the pass run at twice the rate. Each lane still does
// exactly the twin's operations (no FMA), so the bits are the same.
#ifndef LP_KERNEL_ISA
#error "compiled by lp_kernel() only (cmake/LaserprofileKernels.cmake)"
#endif

#include <immintrin.h>

#include "kernels/circle_sums.h"

namespace lp::kernels {
namespace {

#if defined(__AVX__)
using Lanes = double __attribute__((vector_size(32)));
constexpr int kPerRegister = 4;

inline __attribute__((always_inline)) Lanes sqrtOf(Lanes v) {
    return reinterpret_cast<Lanes>(_mm256_sqrt_pd(reinterpret_cast<__m256d>(v)));
}
inline __attribute__((always_inline)) Lanes load(const double* p) {
    return Lanes{p[0], p[1], p[2], p[3]};
}
inline __attribute__((always_inline)) Lanes lanesOf(double v) { return Lanes{v, v, v, v}; }
#else
using Lanes = double __attribute__((vector_size(16)));
constexpr int kPerRegister = 2;

inline __attribute__((always_inline)) Lanes sqrtOf(Lanes v) {
    return reinterpret_cast<Lanes>(_mm_sqrt_pd(reinterpret_cast<__m128d>(v)));
}
inline __attribute__((always_inline)) Lanes load(const double* p) { return Lanes{p[0], p[1]}; }
inline __attribute__((always_inline)) Lanes lanesOf(double v) { return Lanes{v, v}; }
#endif

constexpr int kRegisters = kCircleLanes / kPerRegister;

struct PackedSums {
    Lanes s[kCircleSums];
};

// The terms of kPerRegister points, in the order the twin adds them.
inline __attribute__((always_inline)) void addLanes(Lanes u, Lanes v, Lanes uc, Lanes vc, Lanes r,
                                                    PackedSums& t) {
    const Lanes zero = {}, one = lanesOf(1.0);
    const Lanes du = u - uc, dv = v - vc;
    const Lanes d = sqrtOf(du * du + dv * dv);
    const auto positive = d > zero;
    // The division by 1 where d is 0 only keeps an infinity out of the unused lane.
    const Lanes inv = positive ? one / (positive ? d : one) : zero;
    const Lanes j0 = -du * inv, j1 = -dv * inv;
    const Lanes res = d - r;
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

}  // namespace

// Register g holds lanes g * kPerRegister onwards; the last one to three points go to their lanes
// one at a time, as in the twin.
void LP_KERNEL_ISA::circleSums(const double* u, const double* v, std::size_t n,
                               const CircleTrial& c, CircleSums& acc) {
    const Lanes uc = lanesOf(c.uc), vc = lanesOf(c.vc), r = lanesOf(c.r);
    PackedSums t[kRegisters];
    for (int g = 0; g < kRegisters; ++g)
        for (int k = 0; k < kCircleSums; ++k) t[g].s[k] = load(&acc.s[k][g * kPerRegister]);
    std::size_t i = 0;
    for (; i + kCircleLanes <= n; i += kCircleLanes)
        for (int g = 0; g < kRegisters; ++g)
            addLanes(load(u + i + g * kPerRegister), load(v + i + g * kPerRegister), uc, vc, r,
                     t[g]);
    for (int g = 0; g < kRegisters; ++g)
        for (int k = 0; k < kCircleSums; ++k)
            for (int l = 0; l < kPerRegister; ++l) acc.s[k][g * kPerRegister + l] = t[g].s[k][l];
    for (int lane = 0; i < n; ++i, ++lane) addCirclePoint(u[i], v[i], c, lane, acc);
}

}  // namespace lp::kernels
