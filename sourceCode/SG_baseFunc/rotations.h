// Rotation machinery shared inside the library (the ground calibration builds its result with it).
#ifndef LP_SG_BASEFUNC_ROTATIONS_H
#define LP_SG_BASEFUNC_ROTATIONS_H

#include <array>
#include <cstddef>
#include <type_traits>

#include "SG_baseDataType.h"
#include "SG_baseFunc/constants.h"

namespace lp::detail {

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
// fused multiply-adds, and then cut. The vector kernels of sourceCode/kernels/ give the same bits.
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

struct Vector3 {
    double x;
    double y;
    double z;
};

// Unit quaternion (w, x, y, z); a turn by t about the unit axis a is (cos t/2, a sin t/2).
struct Quaternion {
    double w;
    double x;
    double y;
    double z;
};

using Matrix3 = std::array<std::array<double, 3>, 3>;

// The shortest rotation turning the direction of u into that of v; the identity for vectors
// shorter than 1e-7; a half turn about x (about y when u lies on the x axis) for opposite ones.
Quaternion rotationBetweenVectors(const Vector3& u, const Vector3& v);

// Rotation matrix of a unit quaternion.
void quaternionToMatrix(const Quaternion& q, double R[3][3]);

// Pitch and roll (yaw 0) of a plane normal.
SSG_EulerAngles planeNormalToEuler(double nx, double ny, double nz);

// Matrix of Euler angles in degrees, as eulerToRotationMatrixZYX computes it.
Matrix3 eulerToRotationMatrix(double yaw, double pitch, double roll);

}  // namespace lp::detail

#endif  // LP_SG_BASEFUNC_ROTATIONS_H
