// The vector forms of the corner kernels, compiled once per instruction set by lp_kernel(). The
// copy is the plain body; so is the search, which with AVX2 takes four points at once where they
// step plainly (corner_kernels_body.h); the path pass takes two steps per SSE2 instruction. The
// lanes round exactly as the scalar operations do, and the path lengths are still summed one step
// after the other.
#ifndef LP_KERNEL_ISA
#error "compiled by lp_kernel() only (cmake/LaserprofileKernels.cmake)"
#endif

#include <emmintrin.h>

#include "kernels/corner_kernels_body.h"

namespace lp::kernels {
namespace {

template <CornerCut kCut>
inline __attribute__((always_inline)) CornerPath measurePairsAs(const int* pos, const double* y,
                                                                const double* z, int n,
                                                                const CornerCutRule& r, double* arc,
                                                                int* starts) {
    PathSum s;
    arc[0] = 0.0;
    int w = 1;
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128d jumpHeight = _mm_set1_pd(r.jumpHeight);
    const __m128d jumpWidth = _mm_set1_pd(r.jumpWidth);
    const __m128d zero = _mm_setzero_pd();
    for (; w + 1 < n; w += 2) {
        const __m128d dy = _mm_sub_pd(_mm_loadu_pd(y + w), _mm_loadu_pd(y + w - 1));
        const __m128d dz = _mm_sub_pd(_mm_loadu_pd(z + w), _mm_loadu_pd(z + w - 1));
        const __m128d step = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(dy, dy), _mm_mul_pd(dz, dz)));
        s.sum += _mm_cvtsd_f64(step);
        arc[w] = s.sum;
        s.sum += _mm_cvtsd_f64(_mm_unpackhi_pd(step, step));
        arc[w + 1] = s.sum;
        const int back = _mm_movemask_pd(_mm_cmplt_pd(dy, zero));
        s.descents += (back & 1) + (back >> 1);
        if (kCut == CornerCut::none) continue;
        const __m128d adz = _mm_and_pd(dz, absMask);
        int cuts;
        if (kCut == CornerCut::holes) {
            cuts = _mm_movemask_pd(_mm_cmpnle_pd(adz, jumpHeight)) |
                   static_cast<int>(pos[w] != pos[w - 1] + 1) |
                   (static_cast<int>(pos[w + 1] != pos[w] + 1) << 1);
        } else if (kCut == CornerCut::steps) {
            cuts = _mm_movemask_pd(_mm_cmpge_pd(adz, jumpHeight));
        } else {
            const __m128d ady = _mm_and_pd(dy, absMask);
            cuts = _mm_movemask_pd(
                _mm_or_pd(_mm_cmpge_pd(adz, jumpHeight), _mm_cmpge_pd(ady, jumpWidth)));
        }
        // Starts are rare: only they take a branch.
        if (cuts != 0) {
            if (cuts & 1) starts[s.cuts++] = w;
            if (cuts & 2) starts[s.cuts++] = w + 1;
        }
    }
    measureSteps<kCut>(pos, y, z, w, n, r, arc, starts, s);
    return CornerPath{s.sum, s.descents, s.cuts};
}

inline CornerPath measurePairs(const int* pos, const double* y, const double* z, int n,
                               const CornerCutRule& r, double* arc, int* starts) {
    return byCut(r.cut, [&](auto cut) {
        return measurePairsAs<decltype(cut)::value>(pos, y, z, n, r, arc, starts);
    });
}

}  // namespace

std::size_t LP_KERNEL_ISA::cornerCopy(const SKrNL3DPosition* line, int count,
                                      const CornerCopyForm& form, int* pos, double* y, double* z,
                                      int32_t* idx) {
    return copyBody(line, count, form, pos, y, z, idx);
}

CornerPath LP_KERNEL_ISA::cornerMeasure(const int* pos, const double* y, const double* z, int n,
                                        const CornerCutRule& rule, double* arc, int* starts) {
    return measurePairs(pos, y, z, n, rule, arc, starts);
}

void LP_KERNEL_ISA::cornerSearch(const CornerSearch& s) { searchBody(s); }

}  // namespace lp::kernels
