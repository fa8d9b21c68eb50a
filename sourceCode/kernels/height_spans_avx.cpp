#include "kernels/avx_target.h"
// The SSE2 block spans in their VEX encoding: the same instructions, so the same bits.
#include "kernels/height_spans.h"
#include "kernels/height_spans_packed.h"

void lp::kernels::heightSpans_avx(const SKrNL3DPosition* pts, int n, BlockSummary* out) {
    heightSpansPacked(pts, n, out);
}
