// Rotating the points of one scan line in place, the loop behind lineDataRT, lineDataRT_vector and
// HCamera_lineDataRT_vector. Every variant gives the bits of rotateLine_scalar, which applies
// lp::detail::rotateLinePoint (SG_baseFunc/rotations.h) to each point in order.
#ifndef LP_KERNELS_ROTATE_LINE_H
#define LP_KERNELS_ROTATE_LINE_H

#include <cstddef>

#include "SG_baseFunc/rotations.h"

namespace lp::kernels {

using lp::detail::LineCut;

// pts[0 .. n) at any 8-byte boundary; R row-major 3x3. The cut is applied as given (the caller
// turns a cut value that is not positive into LineCut::none).
void rotateLine(SKrNL3DPosition* pts, std::size_t n, const double* R, LineCut cut, double cutValue);

void rotateLine_scalar(SKrNL3DPosition* pts, std::size_t n, const double* R, LineCut cut,
                       double cutValue);
void rotateLine_sse2(SKrNL3DPosition* pts, std::size_t n, const double* R, LineCut cut,
                     double cutValue);
void rotateLine_avx(SKrNL3DPosition* pts, std::size_t n, const double* R, LineCut cut,
                    double cutValue);

}  // namespace lp::kernels

#endif  // LP_KERNELS_ROTATE_LINE_H
