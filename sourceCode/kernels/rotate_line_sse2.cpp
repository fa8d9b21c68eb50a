// The line rotation two points per SSE2 register.
#include "kernels/rotate_line.h"
#include "kernels/rotate_line_packed.h"

void lp::kernels::rotateLine_sse2(SKrNL3DPosition* pts, std::size_t n, const double* R, LineCut cut,
                                  double cutValue) {
    rotateLinePacked(pts, n, R, cut, cutValue);
}
