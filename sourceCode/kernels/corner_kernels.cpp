// The dispatching forms of the corner kernels.
#include "kernels/corner_kernels.h"

#include "kernels/dispatch.h"

namespace lp::kernels {

namespace {

// The variant of the active instruction set.
template <typename F>
F pick(F scalar, F sse2, F avx) {
    // No default case: scalar leaves the switch and shares the final return, so every path yields
    // a variant.
    switch (activeIsa()) {
        case Isa::avx:
            return avx;
        case Isa::sse2:
            return sse2;
        case Isa::scalar:
            break;
    }
    return scalar;
}

}  // namespace

// Unlisted points are also written, at the next free slot, before the count decides whether to
// keep them; slots past the returned count may hold leftovers.
std::size_t cornerCopy(const SKrNL3DPosition* line, int count, const CornerCopyForm& form, int* pos,
                       double* y, double* z, int32_t* idx) {
    return pick(cornerCopy_scalar, cornerCopy_sse2, cornerCopy_avx)(line, count, form, pos, y, z,
                                                                    idx);
}

// arc[0] is written before n is looked at, so an empty line must not get here.
CornerPath cornerMeasure(const int* pos, const double* y, const double* z, int n,
                         const CornerCutRule& rule, double* arc, int* starts) {
    return pick(cornerMeasure_scalar, cornerMeasure_sse2, cornerMeasure_avx)(pos, y, z, n, rule,
                                                                             arc, starts);
}

// At i = hi the search reads arc[hi + 1]; with hi = n - 1 only the infinite end mark stops that
// scan.
void cornerSearch(const CornerSearch& s) {
    pick(cornerSearch_scalar, cornerSearch_sse2, cornerSearch_avx)(s);
}

}  // namespace lp::kernels
