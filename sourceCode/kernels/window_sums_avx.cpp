#include "kernels/avx_target.h"
// The SSE2 window sums in their VEX encoding: the same instructions, so the same bits.
#include "kernels/window_sums.h"
#include "kernels/window_sums_packed.h"

void lp::kernels::windowSums_avx(const SKrNL3DPosition* pts, int n, double zLow, double zHigh,
                                 BlockSummary* summaries, WindowSums& sums) {
    windowSumsPacked(pts, n, zLow, zHigh, summaries, sums);
}
