#include "kernels/avx_target.h"
// The SSE2 circle sums in their VEX encoding: the same instructions, so the same bits.
#include "kernels/circle_sums.h"
#include "kernels/circle_sums_packed.h"

void lp::kernels::circleSums_avx(const double* u, const double* v, std::size_t n,
                                 const CircleTrial& c, CircleSums& acc) {
    circleSumsPacked(u, v, n, c, acc);
}
