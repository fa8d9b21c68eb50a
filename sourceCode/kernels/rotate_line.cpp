// The scalar twin of the line rotation and the choice between its forms.
#include "kernels/rotate_line.h"

namespace lp::kernels {

namespace {

template <LineCut C>
void rotateEach(SKrNL3DPosition* pts, std::size_t n, const double* R, double cutValue) {
    for (std::size_t i = 0; i < n; ++i) rotateLinePoint<C>(pts[i], R, cutValue);
}

}  // namespace

void scalar::rotateLine(SKrNL3DPosition* pts, std::size_t n, const double* R, LineCut cut,
                        double cutValue) {
    withLineCut(cut, [&](auto c) { rotateEach<decltype(c)::value>(pts, n, R, cutValue); });
}

void rotateLine(SKrNL3DPosition* pts, std::size_t n, const double* R, LineCut cut,
                double cutValue) {
    chosenForm<kRotateLineForms>()(pts, n, R, cut, cutValue);
}

}  // namespace lp::kernels
