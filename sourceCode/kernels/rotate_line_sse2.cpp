// The line rotation two points per SSE2 register.
#include "kernels/rotate_line.h"

#if defined(__x86_64__)
#include "kernels/rotate_line_packed.h"
#endif

namespace lp::kernels {

void rotateLine_sse2(SKrNL3DPosition* pts, std::size_t n, const double* R, LineCut cut,
                     double cutValue) {
#if defined(__x86_64__)
    rotateLinePacked(pts, n, R, cut, cutValue);
#else
    rotateLine_scalar(pts, n, R, cut, cutValue);
#endif
}

}  // namespace lp::kernels
