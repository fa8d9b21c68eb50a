#pragma GCC target("avx")
// The SSE2 line rotation in its three-operand VEX encoding, which saves the register copies of
// the two-operand form: the same instructions, no FMA, no wider registers, so the same bits.
#include "kernels/rotate_line.h"

#if defined(__x86_64__)
#include "kernels/rotate_line_packed.h"
#endif

namespace lp::kernels {

void rotateLine_avx(SKrNL3DPosition* pts, std::size_t n, const double* R, LineCut cut,
                    double cutValue) {
#if defined(__x86_64__)
    rotateLinePacked(pts, n, R, cut, cutValue);
#else
    rotateLine_scalar(pts, n, R, cut, cutValue);
#endif
}

}  // namespace lp::kernels
