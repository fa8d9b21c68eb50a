// The circle sums two points to an SSE2 register.
#include "kernels/circle_sums.h"
#include "kernels/circle_sums_packed.h"

void lp::kernels::circleSums_sse2(const double* u, const double* v, std::size_t n,
                                  const CircleTrial& c, CircleSums& acc) {
    circleSumsPacked(u, v, n, c, acc);
}
