// The scalar twin of the circle sums and the choice between its forms.
#include "kernels/circle_sums.h"

namespace lp::kernels {

void scalar::circleSums(const double* u, const double* v, std::size_t n, const CircleTrial& c,
                        CircleSums& acc) {
    for (std::size_t i = 0; i < n; ++i)
        addCirclePoint(u[i], v[i], c, static_cast<int>(i % kCircleLanes), acc);
}

void circleSums(const double* u, const double* v, std::size_t n, const CircleTrial& c,
                CircleSums& acc) {
    chosenForm<kCircleSumsForms>()(u, v, n, c, acc);
}

}  // namespace lp::kernels
