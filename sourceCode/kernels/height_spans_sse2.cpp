// The block spans two points per SSE2 register.
#include "kernels/height_spans.h"
#include "kernels/height_spans_packed.h"

void lp::kernels::heightSpans_sse2(const SKrNL3DPosition* pts, int n, BlockSummary* out) {
    heightSpansPacked(pts, n, out);
}
