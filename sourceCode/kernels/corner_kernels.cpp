// The dispatching forms of the corner kernels.
#include "kernels/corner_kernels.h"

#include "kernels/dispatch.h"

namespace lp::kernels {

std::size_t cornerCopy(const SKrNL3DPosition* line, int count, const CornerCopyForm& form, int* pos,
                       double* y, double* z, int32_t* idx) {
    switch (activeIsa()) {
        case Isa::avx:
            return cornerCopy_avx(line, count, form, pos, y, z, idx);
        case Isa::sse2:
            return cornerCopy_sse2(line, count, form, pos, y, z, idx);
        case Isa::scalar:
            break;
    }
    return cornerCopy_scalar(line, count, form, pos, y, z, idx);
}

CornerPath cornerMeasure(const int* pos, const double* y, const double* z, int n,
                         const CornerCutRule& rule, double* arc, int* starts) {
    switch (activeIsa()) {
        case Isa::avx:
            return cornerMeasure_avx(pos, y, z, n, rule, arc, starts);
        case Isa::sse2:
            return cornerMeasure_sse2(pos, y, z, n, rule, arc, starts);
        case Isa::scalar:
            break;
    }
    return cornerMeasure_scalar(pos, y, z, n, rule, arc, starts);
}

void cornerSearch(const CornerSearch& s) {
    switch (activeIsa()) {
        case Isa::avx:
            return cornerSearch_avx(s);
        case Isa::sse2:
            return cornerSearch_sse2(s);
        case Isa::scalar:
            break;
    }
    cornerSearch_scalar(s);
}

}  // namespace lp::kernels
