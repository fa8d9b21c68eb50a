// The window sums two to an SSE2 register.
#include "kernels/window_sums.h"
#include "kernels/window_sums_packed.h"

void lp::kernels::windowSums_sse2(const SKrNL3DPosition* pts, int n, double zLow, double zHigh,
                                  BlockSummary* summaries, WindowSums& sums) {
    windowSumsPacked(pts, n, zLow, zHigh, summaries, sums);
}
