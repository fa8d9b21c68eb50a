#include "kernels/avx_target.h"
// The circle sums four points to a 256-bit register: square root and division, which bound the
// pass, have twice the throughput there. The only avx form with wider registers: each lane still
// rounds as the twin's does (no FMA), so the bits are the same. clang has no target pragma, so
// the body is an internal function that carries the target itself (on the exported function
// GCC would read the attribute as a second version of it).
#include <immintrin.h>

#include "kernels/circle_sums.h"

namespace lp::kernels {
namespace {

using Quad = double __attribute__((vector_size(32)));

__attribute__((target("avx"), always_inline)) inline Quad quadOf(double v) {
    return Quad{v, v, v, v};
}

__attribute__((target("avx"))) void quadSums(const double* u, const double* v, std::size_t n,
                                             const CircleTrial& c, CircleSums& acc) {
    const Quad uc = quadOf(c.uc), vc = quadOf(c.vc), r = quadOf(c.r);
    const Quad zero = {}, one = quadOf(1.0);
    Quad s[kCircleSums];
    for (int k = 0; k < kCircleSums; ++k)
        s[k] = Quad{acc.s[k][0], acc.s[k][1], acc.s[k][2], acc.s[k][3]};
    std::size_t i = 0;
    for (; i + kCircleLanes <= n; i += kCircleLanes) {
        const Quad du = Quad{u[i], u[i + 1], u[i + 2], u[i + 3]} - uc;
        const Quad dv = Quad{v[i], v[i + 1], v[i + 2], v[i + 3]} - vc;
        const Quad d = reinterpret_cast<Quad>(_mm256_sqrt_pd(du * du + dv * dv));
        const auto positive = d > zero;
        // The division by 1 where d is 0 only keeps an infinity out of the unused lane.
        const Quad inv = positive ? one / (positive ? d : one) : zero;
        const Quad j0 = -du * inv, j1 = -dv * inv;
        const Quad res = d - r;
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
    for (int k = 0; k < kCircleSums; ++k)
        for (int l = 0; l < kCircleLanes; ++l) acc.s[k][l] = s[k][l];
    for (int lane = 0; i < n; ++i, ++lane) addCirclePoint(u[i], v[i], c, lane, acc);
}

}  // namespace
}  // namespace lp::kernels

void lp::kernels::circleSums_avx(const double* u, const double* v, std::size_t n,
                                 const CircleTrial& c, CircleSums& acc) {
    quadSums(u, v, n, c, acc);
}
