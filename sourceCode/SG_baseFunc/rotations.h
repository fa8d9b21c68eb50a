// Rotation machinery shared inside the library (the ground calibration builds its result with it).
#ifndef LP_SG_BASEFUNC_ROTATIONS_H
#define LP_SG_BASEFUNC_ROTATIONS_H

#include <array>

#include "SG_baseDataType.h"
#include "kernels/rotate_line.h"

namespace lp::detail {

// The per-point rule of the line transforms lives with their vector kernel.
using lp::kernels::LineCut;
using lp::kernels::rotateLinePoint;
using lp::kernels::rotateMeasured;
using lp::kernels::withLineCut;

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
