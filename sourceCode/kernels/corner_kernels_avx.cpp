#if defined(__x86_64__) || defined(__i386__)
#pragma GCC target("avx")
#endif
// The AVX forms of the corner kernels: the sse2 forms in their three-operand VEX encoding, which
// saves most register copies of the two-operand form. No FMA, so every result keeps its bits.
#include "kernels/corner_kernels_body.h"

#if defined(__SSE2__)
#include "kernels/corner_measure_sse2.h"
#endif

namespace lp::kernels {

std::size_t cornerCopy_avx(const SKrNL3DPosition* line, int count, const CornerCopyForm& form,
                           int* pos, double* y, double* z, int32_t* idx) {
    return copyBody(line, count, form, pos, y, z, idx);
}

CornerPath cornerMeasure_avx(const int* pos, const double* y, const double* z, int n,
                             const CornerCutRule& rule, double* arc, int* starts) {
#if defined(__SSE2__)
    return measurePairs(pos, y, z, n, rule, arc, starts);
#else
    return measureBody(pos, y, z, n, rule, arc, starts);
#endif
}

void cornerSearch_avx(const CornerSearch& s) { searchBody(s); }

}  // namespace lp::kernels
