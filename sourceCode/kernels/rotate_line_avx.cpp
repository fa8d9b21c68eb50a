#include "kernels/avx_target.h"
// The SSE2 line rotation in its three-operand VEX encoding, which saves the register copies of
// the two-operand form: the same instructions, no FMA, no wider registers, so the same bits.
#include "kernels/rotate_line.h"
#include "kernels/rotate_line_packed.h"

void lp::kernels::rotateLine_avx(SKrNL3DPosition* pts, std::size_t n, const double* R, LineCut cut,
                                 double cutValue) {
    rotateLinePacked(pts, n, R, cut, cutValue);
}
