// The scalar twin of the line rotation and the choice between its forms.
#include "kernels/rotate_line.h"

#include "kernels/dispatch.h"

namespace lp::kernels {

namespace {

// The cut is a template parameter, so the loop runs the per-point rule for one fixed cut.
template <LineCut C>
void rotateEach(SKrNL3DPosition* pts, std::size_t n, const double* R, double cutValue) {
    for (std::size_t i = 0; i < n; ++i) lp::detail::rotateLinePoint<C>(pts[i], R, cutValue);
}

}  // namespace

void rotateLine_scalar(SKrNL3DPosition* pts, std::size_t n, const double* R, LineCut cut,
                       double cutValue) {
    // The lambda's argument carries the cut in its type, which is how a run-time value selects an
    // instance of rotateEach.
    lp::detail::withLineCut(cut,
                            [&](auto c) { rotateEach<decltype(c)::value>(pts, n, R, cutValue); });
}

void rotateLine(SKrNL3DPosition* pts, std::size_t n, const double* R, LineCut cut,
                double cutValue) {
    // The scalar case breaks out to the call after the switch, while the vector cases return
    // directly.
    switch (activeIsa()) {
        case Isa::avx:
            return rotateLine_avx(pts, n, R, cut, cutValue);
        case Isa::sse2:
            return rotateLine_sse2(pts, n, R, cut, cutValue);
        case Isa::scalar:
            break;
    }
    rotateLine_scalar(pts, n, R, cut, cutValue);
}

}  // namespace lp::kernels
