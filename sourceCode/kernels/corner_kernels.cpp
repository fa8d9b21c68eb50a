// The scalar twins of the corner kernels, the definitions the other forms are tested against, and
// the choice between the forms.
#include "kernels/corner_kernels.h"

#include "kernels/corner_kernels_body.h"

namespace lp::kernels {

std::size_t scalar::cornerCopy(const SKrNL3DPosition* line, int count, const CornerCopyForm& form,
                               int* pos, double* y, double* z, int32_t* idx) {
    return copyBody(line, count, form, pos, y, z, idx);
}

CornerPath scalar::cornerMeasure(const int* pos, const double* y, const double* z, int n,
                                 const CornerCutRule& rule, double* arc, int* starts) {
    return measureBody(pos, y, z, n, rule, arc, starts);
}

void scalar::cornerSearch(const CornerSearch& s) { searchBody(s); }

std::size_t cornerCopy(const SKrNL3DPosition* line, int count, const CornerCopyForm& form, int* pos,
                       double* y, double* z, int32_t* idx) {
    return chosenForm<kCornerCopyForms>()(line, count, form, pos, y, z, idx);
}

CornerPath cornerMeasure(const int* pos, const double* y, const double* z, int n,
                         const CornerCutRule& rule, double* arc, int* starts) {
    return chosenForm<kCornerMeasureForms>()(pos, y, z, n, rule, arc, starts);
}

void cornerSearch(const CornerSearch& s) { chosenForm<kCornerSearchForms>()(s); }

}  // namespace lp::kernels
