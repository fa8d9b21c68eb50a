// The scalar twin of the circle sums and the choice between its forms.
#include "kernels/circle_sums.h"

#include "kernels/dispatch.h"

namespace lp::kernels {

void circleSums_scalar(const double* u, const double* v, std::size_t n, const CircleTrial& c,
                       CircleSums& acc) {
    for (std::size_t i = 0; i < n; ++i)
        addCirclePoint(u[i], v[i], c, static_cast<int>(i % kCircleLanes), acc);
}

void circleSums(const double* u, const double* v, std::size_t n, const CircleTrial& c,
                CircleSums& acc) {
    switch (activeIsa()) {
        case Isa::avx:
            return circleSums_avx(u, v, n, c, acc);
        case Isa::sse2:
            return circleSums_sse2(u, v, n, c, acc);
        case Isa::scalar:
            break;
    }
    circleSums_scalar(u, v, n, c, acc);
}

}  // namespace lp::kernels
