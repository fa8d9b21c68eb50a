// The SSE2 forms of the corner kernels. The copy and the search are the plain bodies (x86-64
// compiles them to SSE2 already); the path pass takes two steps per instruction.
#include "kernels/corner_kernels_body.h"

#if defined(__SSE2__)
#include "kernels/corner_measure_sse2.h"
#endif

namespace lp::kernels {

std::size_t cornerCopy_sse2(const SKrNL3DPosition* line, int count, const CornerCopyForm& form,
                            int* pos, double* y, double* z, int32_t* idx) {
    return copyBody(line, count, form, pos, y, z, idx);
}

CornerPath cornerMeasure_sse2(const int* pos, const double* y, const double* z, int n,
                              const CornerCutRule& rule, double* arc, int* starts) {
#if defined(__SSE2__)
    return measurePairs(pos, y, z, n, rule, arc, starts);
#else
    return measureBody(pos, y, z, n, rule, arc, starts);
#endif
}

void cornerSearch_sse2(const CornerSearch& s) { searchBody(s); }

}  // namespace lp::kernels
