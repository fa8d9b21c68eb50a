// Rotations between directions, Euler conversions, the levelling rotation and the in-place line
// transforms.
#include "SG_baseFunc/rotations.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "SG_baseFunc.h"
#include "SG_baseFunc/constants.h"
#include "kernels/rotate_line.h"

namespace lp::detail {

namespace {

// Serves both as the shortest vector length that still has a usable direction and as the tolerance
// for unit components and cosines near zero.
constexpr double kTinyLength = 1e-7;
// A dot product of unit vectors above this means an angle below about 0.026 degrees, which is
// treated as no rotation at all.
constexpr double kParallelDot = 0.9999999;

double norm(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// asin of a ratio that is at most 1 in exact arithmetic but may exceed it by a rounding error.
double asinClamped(double s) { return std::asin(std::clamp(s, -1.0, 1.0)); }

}  // namespace

// Builds the quaternion from the half angle between the normalised inputs, with their cross
// product as axis, so the lengths of u and v do not matter. For u = (1, 0, 0) and v = (0, 1, 0), d
// is 0 and c is (0, 0, 1), giving about (0.707, 0, 0, 0.707), a quarter turn about z.
Quaternion rotationBetweenVectors(const Vector3& u, const Vector3& v) {
    const Quaternion identity{1.0, 0.0, 0.0, 0.0};
    const double nu = norm(u);
    const double nv = norm(v);
    if (nu < kTinyLength || nv < kTinyLength) return identity;
    const Vector3 a{u.x / nu, u.y / nu, u.z / nu};
    const Vector3 b{v.x / nv, v.y / nv, v.z / nv};
    const double d = a.x * b.x + a.y * b.y + a.z * b.z;
    if (d > kParallelDot) return identity;
    if (d < -kParallelDot) {
        // Any axis perpendicular to u gives a half turn onto -u; x unless u lies on x itself.
        if (std::fabs(a.y) < kTinyLength && std::fabs(a.z) < kTinyLength) {
            return Quaternion{0.0, 0.0, 1.0, 0.0};
        }
        return Quaternion{0.0, 1.0, 0.0, 0.0};
    }
    const Vector3 c{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    const double nc = norm(c);
    if (nc < kTinyLength) return identity;
    // Half-angle identities: d is the cosine of the full angle, so w is the cosine of its half and
    // s the sine. The returns above keep d strictly inside -1 to 1, so both radicands are
    // positive.
    const double w = std::sqrt((1.0 + d) * 0.5);
    const double s = std::sqrt((1.0 - d) * 0.5);
    return Quaternion{w, s * c.x / nc, s * c.y / nc, s * c.z / nc};
}

// Expects a unit quaternion, since nothing is normalised here; another length would give a matrix
// that is not a rotation. The result acts on column vectors, R * v.
void quaternionToMatrix(const Quaternion& q, double R[3][3]) {
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    R[0][0] = 1.0 - 2.0 * (y * y + z * z);
    R[0][1] = 2.0 * (x * y - w * z);
    R[0][2] = 2.0 * (x * z + w * y);
    R[1][0] = 2.0 * (x * y + w * z);
    R[1][1] = 1.0 - 2.0 * (x * x + z * z);
    R[1][2] = 2.0 * (y * z - w * x);
    R[2][0] = 2.0 * (x * z - w * y);
    R[2][1] = 2.0 * (y * z + w * x);
    R[2][2] = 1.0 - 2.0 * (x * x + y * y);
}

// Returns degrees with yaw fixed at 0. The normal is scaled to unit length first, and nz enters
// only through that length: (0, 1, 1) and (0, 1, -1) both give pitch 0 and roll -45.
SSG_EulerAngles planeNormalToEuler(double nx, double ny, double nz) {
    SSG_EulerAngles e{0.0, 0.0, 0.0};
    const double m = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (m < kTinyLength) return e;
    const double sx = nx / m;
    e.pitch = asinClamped(sx) * kRadToDeg;
    // This is the cosine of the pitch. Rounding can push sx * sx just above 1, and the max keeps
    // the square root from turning into NaN.
    const double k = std::sqrt(std::max(0.0, 1.0 - sx * sx));
    // With the normal along x, k vanishes and the roll is undefined, so 0 is chosen instead of
    // dividing by it.
    e.roll = k > kTinyLength ? asinClamped(-(ny / m) / k) * kRadToDeg : 0.0;
    e.yaw = 0.0;
    return e;
}

// Takes degrees and forms Rz(yaw) * Ry(pitch) * Rx(roll), so a column vector is rolled first and
// yawed last. With yaw 90 and the rest 0, (1, 0, 0) goes to (0, 1, 0).
Matrix3 eulerToRotationMatrix(double yaw, double pitch, double roll) {
    const double r = roll * kDegToRad, p = pitch * kDegToRad, y = yaw * kDegToRad;
    const double cr = std::cos(r), sr = std::sin(r);
    const double cp = std::cos(p), sp = std::sin(p);
    const double cy = std::cos(y), sy = std::sin(y);
    Matrix3 m{};
    m[0] = {cy * cp, cy * sp * sr - sy * cr, cy * sp * cr + sy * sr};
    m[1] = {sy * cp, sy * sp * sr + cy * cr, sy * sp * cr - cy * sr};
    m[2] = {-sp, cp * sr, cp * cr};
    return m;
}

namespace {

// The float points of a coloured line take the same rule in double, rounded back on store.
template <LineCut C>
void rotateColouredAs(SKrNLPointXYZRGBD* pts, std::size_t n, const double* R, double cutValue) {
    for (std::size_t i = 0; i < n; ++i) {
        SKrNLPointXYZRGBD& p = pts[i];
        double x = p.x, y = p.y, z = p.z;
        // The rotation works on double copies, so a false return leaves the stored floats exactly
        // as they were.
        if (!rotateMeasured<C>(R, cutValue, x, y, z)) continue;
        p.x = static_cast<float>(x);
        p.y = static_cast<float>(y);
        p.z = static_cast<float>(z);
    }
}

// A cut value that is not positive turns the cut off.
LineCut effectiveCut(LineCut cut, double cutValue) { return cutValue > 0.0 ? cut : LineCut::none; }

void rotateLine(SKrNL3DPosition* pts, std::size_t n, const double* R, LineCut cut,
                double cutValue) {
    lp::kernels::rotateLine(pts, n, R, effectiveCut(cut, cutValue), cutValue);
}

void rotateLine(SKrNLPointXYZRGBD* pts, std::size_t n, const double* R, LineCut cut,
                double cutValue) {
    // The cut rule travels in the type of c, so it is picked once per line and not again for each
    // point.
    withLineCut(effectiveCut(cut, cutValue),
                [&](auto c) { rotateColouredAs<decltype(c)::value>(pts, n, R, cutValue); });
}

}  // namespace

}  // namespace lp::detail

using lp::detail::LineCut;

SSG_planeCalibPara adjustPlaneToXYPlane(double a, double b, double c) {
    const lp::detail::Vector3 n{a, b, c};
    // A fit from solvePlane has the normal (a, b, -1), which is already close to this target on
    // nearly level ground, so the levelling rotation stays small.
    const lp::detail::Vector3 down{0.0, 0.0, -1.0};
    double fwd[3][3];
    double inv[3][3];
    lp::detail::quaternionToMatrix(lp::detail::rotationBetweenVectors(n, down), fwd);
    // Swapping the arguments reverses the cross product and keeps the angle, which yields the
    // opposite rotation without inverting a matrix.
    lp::detail::quaternionToMatrix(lp::detail::rotationBetweenVectors(down, n), inv);
    SSG_planeCalibPara para{};
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            para.planeCalib[3 * r + k] = fwd[r][k];
            para.invRMatrix[3 * r + k] = inv[r][k];
        }
    }
    // No ground height is known from a normal alone: report "not calibrated".
    para.planeHeight = -1.0;
    return para;
}

// Undoes eulerToRotationMatrix, reading the angles in degrees from a rotation matrix whose R[2][0]
// must lie within -1 to 1, the domain of asin.
SSG_EulerAngles rotationMatrixToEulerZYX(const double R[3][3]) {
    SSG_EulerAngles e{};
    const double pitch = std::asin(-R[2][0]);
    double roll, yaw;
    // The entries used in this branch all carry the factor cos(pitch), which is not negative for
    // an asin result and cancels inside atan2. Near a pitch of 90 degrees they shrink to rounding
    // noise.
    if (std::fabs(std::cos(pitch)) > 1e-6) {
        yaw = std::atan2(R[1][0], R[0][0]);
        roll = std::atan2(R[2][1], R[2][2]);
    } else {
        // Gimbal lock: only yaw - roll (or yaw + roll) is defined; fold it all into yaw.
        roll = 0.0;
        // At pitch 90 these entries are -sin(yaw - roll) and cos(yaw - roll), so yaw 50 with roll
        // 20 comes back as yaw 30 with roll 0, which describes the same matrix.
        yaw = std::atan2(-R[0][1], R[1][1]);
    }
    e.roll = roll * lp::kRadToDeg;
    e.pitch = pitch * lp::kRadToDeg;
    e.yaw = yaw * lp::kRadToDeg;
    return e;
}

void eulerToRotationMatrixZYX(const SSG_EulerAngles& angles, double R[3][3]) {
    const lp::detail::Matrix3 m =
        lp::detail::eulerToRotationMatrix(angles.yaw, angles.pitch, angles.roll);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) R[r][c] = m[r][c];
}

void lineDataRT(SKrNL3DLaserLine* line, const double* R, double zCut) {
    // The count is tested while still signed, because a negative one would become a huge size_t in
    // the cast below.
    if (line == nullptr || R == nullptr || line->positions == nullptr || line->positionCnt <= 0)
        return;
    lp::detail::rotateLine(line->positions, static_cast<std::size_t>(line->positionCnt), R,
                           LineCut::zAbove, zCut);
}

void lineDataRT_vector(std::vector<SKrNL3DPosition>& line, const double* R, double zCut) {
    if (R == nullptr || line.empty()) return;
    lp::detail::rotateLine(line.data(), line.size(), R, LineCut::zAbove, zCut);
}

// Differs from lineDataRT_vector in cutting on y instead of z; a yCut of zero or less likewise
// disables the cut.
void HCamera_lineDataRT_vector(std::vector<SKrNL3DPosition>& line, const double* R, double yCut) {
    if (R == nullptr || line.empty()) return;
    lp::detail::rotateLine(line.data(), line.size(), R, LineCut::yAtOrAbove, yCut);
}

void lineDataRT_RGBD(SKrNLXYZRGBDLaserLine* line, const double* R, double zCut) {
    if (line == nullptr || R == nullptr || line->positions == nullptr || line->positionCnt <= 0)
        return;
    lp::detail::rotateLine(line->positions, static_cast<std::size_t>(line->positionCnt), R,
                           LineCut::zAbove, zCut);
}

void pointRT(const cv::Mat& R, const cv::Mat& T, const cv::Point3_<double>& srcCenter,
             const cv::Point3_<double>& dstCenter, const cv::Point3_<double>& pt,
             cv::Point3_<double>& outPt) {
    (void)T;  // R and the two centroids determine the map; T = dstCenter - R * srcCenter.
    // Any other shape or element type leaves outPt unchanged; the row pointers below read three
    // doubles each.
    if (R.dims != 2 || R.rows != 3 || R.cols != 3 || R.type() != CV_64FC1) return;
    // The point is rotated about the source centroid and then moved to the target one. With R the
    // identity, centroids (1, 0, 0) and (4, 0, 0) take (2, 0, 0) to (5, 0, 0).
    const double d[3] = {pt.x - srcCenter.x, pt.y - srcCenter.y, pt.z - srcCenter.z};
    double o[3];
    for (int r = 0; r < 3; ++r) {
        const double* row = R.ptr<double>(r);
        o[r] = row[0] * d[0] + row[1] * d[1] + row[2] * d[2];
    }
    outPt = cv::Point3_<double>(o[0] + dstCenter.x, o[1] + dstCenter.y, o[2] + dstCenter.z);
}
