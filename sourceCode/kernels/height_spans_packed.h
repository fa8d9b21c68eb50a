// The vector body of the block spans, compiled once per instruction set by lp_kernel().
#ifndef LP_KERNEL_ISA
#error "compiled by lp_kernel() only (cmake/LaserprofileKernels.cmake)"
#endif

#include <immintrin.h>

#include "kernels/height_spans.h"

namespace lp::kernels {

// Two points per register; an unmeasured height is replaced by +inf for the minimum and -inf
// for the maximum, so that no compare branches.
void LP_KERNEL_ISA::heightSpans(const SKrNL3DPosition* pts, int n, BlockSummary* out) {
    const double inf = __builtin_inf();
    const __m128d least = _mm_set1_pd(lp::kMeasuredZ);
    const __m128d top = _mm_set1_pd(__DBL_MAX__);
    const __m128d pinf = _mm_set1_pd(inf);
    const __m128d ninf = _mm_set1_pd(-inf);
    for (int s = 0; s < n; s += kScanBlock) {
        const int e = n < s + kScanBlock ? n : s + kScanBlock;
        prefetchBlock(pts + s);
        __m128d lo2 = pinf, hi2 = ninf;
        int count = 0;
        int i = s;
        for (; i + 2 <= e; i += 2) {
            const __m128d z = _mm_loadh_pd(_mm_load_sd(&pts[i].pt3D.z), &pts[i + 1].pt3D.z);
            const __m128d m = _mm_and_pd(_mm_cmpge_pd(z, least), _mm_cmple_pd(z, top));
            const __m128d mz = _mm_and_pd(m, z);
            lo2 = _mm_min_pd(lo2, _mm_or_pd(mz, _mm_andnot_pd(m, pinf)));
            hi2 = _mm_max_pd(hi2, _mm_or_pd(mz, _mm_andnot_pd(m, ninf)));
            const int bits = _mm_movemask_pd(m);
            count += (bits & 1) + (bits >> 1);
        }
        if (i < e) {
            const __m128d z = _mm_load_sd(&pts[i].pt3D.z);
            const __m128d m = _mm_and_pd(_mm_cmpge_sd(z, least), _mm_cmple_sd(z, top));
            const __m128d mz = _mm_and_pd(m, z);
            lo2 = _mm_min_sd(lo2, _mm_or_pd(mz, _mm_andnot_pd(m, pinf)));
            hi2 = _mm_max_sd(hi2, _mm_or_pd(mz, _mm_andnot_pd(m, ninf)));
            count += _mm_movemask_pd(m) & 1;
        }
        double l[2], h[2];
        _mm_storeu_pd(l, lo2);
        _mm_storeu_pd(h, hi2);
        (out++)->span = HeightSpan{l[0] < l[1] ? l[0] : l[1], h[0] > h[1] ? h[0] : h[1], count};
    }
}

}  // namespace lp::kernels
