// The vector forms of the corner kernels, compiled once per instruction set by lp_kernel(). The
// copy and the search are the plain bodies, which with AVX2 take four points at once where they
// can (corner_kernels_body.h); the path pass takes two steps per SSE2 instruction, four roots per
// AVX2 one. The lanes round exactly as the scalar operations do, and the path lengths are summed
// in the twin's order (addFourSteps).
#ifndef LP_KERNEL_ISA
#error "compiled by lp_kernel() only (cmake/LaserprofileKernels.cmake)"
#endif

#include <immintrin.h>

#include "kernels/corner_kernels_body.h"

namespace lp::kernels {
namespace {

// The flags of the steps w and w + 1 that start a segment, in bits 0 and 1.
template <CornerCut kCut>
inline __attribute__((always_inline)) int pairCuts(const int* pos, int w, __m128d dy, __m128d dz,
                                                   const CornerCutRule& r) {
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128d jumpHeight = _mm_set1_pd(r.jumpHeight);
    const __m128d adz = _mm_and_pd(dz, absMask);
    if (kCut == CornerCut::holes)
        return _mm_movemask_pd(_mm_cmpnle_pd(adz, jumpHeight)) |
               static_cast<int>(pos[w] != pos[w - 1] + 1) |
               (static_cast<int>(pos[w + 1] != pos[w] + 1) << 1);
    if (kCut == CornerCut::steps) return _mm_movemask_pd(_mm_cmpge_pd(adz, jumpHeight));
    const __m128d ady = _mm_and_pd(dy, absMask);
    return _mm_movemask_pd(
        _mm_or_pd(_mm_cmpge_pd(adz, jumpHeight), _mm_cmpge_pd(ady, _mm_set1_pd(r.jumpWidth))));
}

// The descents and segment starts of the steps w and w + 1.
template <CornerCut kCut>
inline __attribute__((always_inline)) void countPair(const int* pos, int w, __m128d dy, __m128d dz,
                                                     const CornerCutRule& r, int* starts,
                                                     PathSum& s) {
    const int back = _mm_movemask_pd(_mm_cmplt_pd(dy, _mm_setzero_pd()));
    s.descents += (back & 1) + (back >> 1);
    if (kCut != CornerCut::none) {
        const int cuts = pairCuts<kCut>(pos, w, dy, dz, r);
        // Starts are rare: only they take a branch.
        if (cuts != 0) {
            if (cuts & 1) starts[s.cuts++] = w;
            if (cuts & 2) starts[s.cuts++] = w + 1;
        }
    }
}

// The steps w and w + 1: their lengths, and their descents and segment starts counted.
template <CornerCut kCut>
inline __attribute__((always_inline)) __m128d pairSteps(const int* pos, const double* y,
                                                        const double* z, int w,
                                                        const CornerCutRule& r, int* starts,
                                                        PathSum& s) {
    const __m128d dy = _mm_sub_pd(_mm_loadu_pd(y + w), _mm_loadu_pd(y + w - 1));
    const __m128d dz = _mm_sub_pd(_mm_loadu_pd(z + w), _mm_loadu_pd(z + w - 1));
    countPair<kCut>(pos, w, dy, dz, r, starts, s);
    return _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(dy, dy), _mm_mul_pd(dz, dz)));
}

template <CornerCut kCut>
inline __attribute__((always_inline)) CornerPath measurePairsAs(const int* pos, const double* y,
                                                                const double* z, int n,
                                                                const CornerCutRule& r, double* arc,
                                                                int* starts) {
    PathSum s;
    arc[0] = 0.0;
    int w = 1;
    for (; w + 3 < n; w += 4) {
#ifdef __AVX2__
        // The four roots in one instruction: the pass waits on the square root unit.
        const __m256d dy = _mm256_sub_pd(_mm256_loadu_pd(y + w), _mm256_loadu_pd(y + w - 1));
        const __m256d dz = _mm256_sub_pd(_mm256_loadu_pd(z + w), _mm256_loadu_pd(z + w - 1));
        const __m256d len =
            _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dy, dy), _mm256_mul_pd(dz, dz)));
        const __m128d a = _mm256_castpd256_pd128(len), b = _mm256_extractf128_pd(len, 1);
        countPair<kCut>(pos, w, _mm256_castpd256_pd128(dy), _mm256_castpd256_pd128(dz), r, starts,
                        s);
        countPair<kCut>(pos, w + 2, _mm256_extractf128_pd(dy, 1), _mm256_extractf128_pd(dz, 1), r,
                        starts, s);
#else
        const __m128d a = pairSteps<kCut>(pos, y, z, w, r, starts, s);
        const __m128d b = pairSteps<kCut>(pos, y, z, w + 2, r, starts, s);
#endif
        addFourSteps(s.sum, _mm_cvtsd_f64(a), _mm_cvtsd_f64(_mm_unpackhi_pd(a, a)),
                     _mm_cvtsd_f64(b), _mm_cvtsd_f64(_mm_unpackhi_pd(b, b)), arc + w);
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
