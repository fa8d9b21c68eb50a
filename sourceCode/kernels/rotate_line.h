// Rotating the points of one scan line in place, the loop behind lineDataRT, lineDataRT_vector and
// HCamera_lineDataRT_vector. Every form gives the bits of scalar::rotateLine, which applies
// rotateLinePoint to each point in order.
#ifndef LP_KERNELS_ROTATE_LINE_H
#define LP_KERNELS_ROTATE_LINE_H

#include <cstddef>
#include <type_traits>

#include "SG_baseDataType.h"
#include "kernels/dispatch.h"
#include "kernels/measured.h"

namespace lp::kernels {

// Which rotated coordinate a line transform cuts on. A cut point keeps its rotated x and y and
// gets z = 0, so it becomes unmeasured without moving in the line.
enum class LineCut { none, zAbove, yAtOrAbove };

// Calls f with the cut as a compile-time constant, std::integral_constant<LineCut, C>.
template <class F>
inline __attribute__((always_inline)) void withLineCut(LineCut cut, F&& f) {
    switch (cut) {
        case LineCut::none:
            return f(std::integral_constant<LineCut, LineCut::none>{});
        case LineCut::zAbove:
            return f(std::integral_constant<LineCut, LineCut::zAbove>{});
        case LineCut::yAtOrAbove:
            return f(std::integral_constant<LineCut, LineCut::yAtOrAbove>{});
    }
}

// The line transforms, point by point: a point with z below 1e-4 is left as it is (false); any
// other is rotated by the row-major R, each coordinate as (r0 * x + r1 * y) + r2 * z without
// fused multiply-adds, and then cut. The vector forms of rotateLine give the same bits.
template <LineCut C>
inline __attribute__((always_inline)) bool rotateMeasured(const double* R, double cutValue,
                                                          double& x, double& y, double& z) {
    if (z < lp::kMeasuredZ) return false;  // the inclusive rule: NaN and 1e-4 are rotated
    const double xr = R[0] * x + R[1] * y + R[2] * z;
    const double yr = R[3] * x + R[4] * y + R[5] * z;
    double zr = R[6] * x + R[7] * y + R[8] * z;
    if (C == LineCut::zAbove && zr > cutValue) zr = 0.0;
    if (C == LineCut::yAtOrAbove && yr >= cutValue) zr = 0.0;
    x = xr;
    y = yr;
    z = zr;
    return true;
}

template <LineCut C>
inline __attribute__((always_inline)) void rotateLinePoint(SKrNL3DPosition& p, const double* R,
                                                           double cutValue) {
    rotateMeasured<C>(R, cutValue, p.pt3D.x, p.pt3D.y, p.pt3D.z);
}

// pts[0 .. n) at any 8-byte boundary; R row-major 3x3. The cut is applied as given (the caller
// turns a cut value that is not positive into LineCut::none).
void rotateLine(SKrNL3DPosition* pts, std::size_t n, const double* R, LineCut cut, double cutValue);

using RotateLineFn = void(SKrNL3DPosition* pts, std::size_t n, const double* R, LineCut cut,
                          double cutValue);
namespace scalar {
RotateLineFn rotateLine;
}
namespace sse2 {
RotateLineFn rotateLine;
}
namespace avx {
RotateLineFn rotateLine;
}
inline constexpr KernelForms<RotateLineFn*> kRotateLineForms{scalar::rotateLine, sse2::rotateLine,
                                                             avx::rotateLine};

}  // namespace lp::kernels

#endif  // LP_KERNELS_ROTATE_LINE_H
