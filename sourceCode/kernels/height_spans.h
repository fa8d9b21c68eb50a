// The range pass of the ground calibration's histogram selection, one scan line at a time: the
// span and number of the measured heights (z not below 1e-4 and finite) of every block of
// kScanBlock points. Every form gives the bits of scalar::heightSpans.
#ifndef LP_KERNELS_HEIGHT_SPANS_H
#define LP_KERNELS_HEIGHT_SPANS_H

#include "kernels/dispatch.h"
#include "kernels/measured.h"
#include "kernels/window_sums.h"

namespace lp::kernels {

// pts[0 .. n); the span of block b goes to out[b].span, for the (n + kScanBlock - 1) / kScanBlock
// blocks.
void heightSpans(const SKrNL3DPosition* pts, int n, BlockSummary* out);

using HeightSpansFn = void(const SKrNL3DPosition* pts, int n, BlockSummary* out);
namespace scalar {
HeightSpansFn heightSpans;
}
namespace sse2 {
HeightSpansFn heightSpans;
}
inline constexpr KernelForms<HeightSpansFn*> kHeightSpansForms{scalar::heightSpans,
                                                               sse2::heightSpans};

// Measured for the histogram: the same as 1e-4 <= z <= DBL_MAX, so no NaN or infinite height.
inline __attribute__((always_inline)) bool histogramMeasured(double z) {
    return z >= lp::kMeasuredZ && z <= __DBL_MAX__;
}

}  // namespace lp::kernels

#endif  // LP_KERNELS_HEIGHT_SPANS_H
