// The scalar twin of the block spans and the choice between its forms.
#include "kernels/height_spans.h"

#include <algorithm>

namespace lp::kernels {

void scalar::heightSpans(const SKrNL3DPosition* pts, int n, BlockSummary* out) {
    const double inf = __builtin_inf();
    for (int s = 0; s < n; s += kScanBlock) {
        const int e = std::min(n, s + kScanBlock);
        prefetchBlock(pts + s);
        // Two running spans, even and odd points, so that the two chains of compares overlap;
        // the order of a minimum of ordinary numbers does not matter.
        double lo0 = inf, hi0 = -inf, lo1 = inf, hi1 = -inf;
        int count = 0;
        auto take = [&count, inf](double z, double& lo, double& hi) {
            const bool measured = histogramMeasured(z);
            lo = std::min(lo, measured ? z : inf);
            hi = std::max(hi, measured ? z : -inf);
            count += measured ? 1 : 0;
        };
        int i = s;
        for (; i + 2 <= e; i += 2) {
            take(pts[i].pt3D.z, lo0, hi0);
            take(pts[i + 1].pt3D.z, lo1, hi1);
        }
        if (i < e) take(pts[i].pt3D.z, lo0, hi0);
        (out++)->span = HeightSpan{std::min(lo0, lo1), std::max(hi0, hi1), count};
    }
}

void heightSpans(const SKrNL3DPosition* pts, int n, BlockSummary* out) {
    chosenForm<kHeightSpansForms>()(pts, n, out);
}

}  // namespace lp::kernels
