// The scalar twins of the corner kernels: the definitions the other variants are tested against.
#include "kernels/corner_kernels_body.h"

namespace lp::kernels {

std::size_t cornerCopy_scalar(const SKrNL3DPosition* line, int count, const CornerCopyForm& form,
                              int* pos, double* y, double* z, int32_t* idx) {
    return copyBody(line, count, form, pos, y, z, idx);
}

CornerPath cornerMeasure_scalar(const int* pos, const double* y, const double* z, int n,
                                const CornerCutRule& rule, double* arc, int* starts) {
    return measureBody(pos, y, z, n, rule, arc, starts);
}

void cornerSearch_scalar(const CornerSearch& s) { searchBody(s); }

}  // namespace lp::kernels
