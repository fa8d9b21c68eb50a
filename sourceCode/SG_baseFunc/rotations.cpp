// Rotations between directions, Euler conversions, the levelling rotation and the in-place line
// transforms.
#include "SG_baseFunc/rotations.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "SG_baseFunc/cpu_features.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "SG_baseFunc.h"

namespace lp::detail {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kTinyLength = 1e-7;
constexpr double kParallelDot = 0.9999999;

double norm(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// asin of a ratio that is at most 1 in exact arithmetic but may exceed it by a rounding error.
double asinClamped(double s) { return std::asin(std::clamp(s, -1.0, 1.0)); }

}  // namespace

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
    const double w = std::sqrt((1.0 + d) * 0.5);
    const double s = std::sqrt((1.0 - d) * 0.5);
    return Quaternion{w, s * c.x / nc, s * c.y / nc, s * c.z / nc};
}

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

SSG_EulerAngles planeNormalToEuler(double nx, double ny, double nz) {
    SSG_EulerAngles e{0.0, 0.0, 0.0};
    const double m = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (m < kTinyLength) return e;
    const double sx = nx / m;
    e.pitch = asinClamped(sx) * kRadToDeg;
    const double k = std::sqrt(std::max(0.0, 1.0 - sx * sx));
    e.roll = k > kTinyLength ? asinClamped(-(ny / m) / k) * kRadToDeg : 0.0;
    e.yaw = 0.0;
    return e;
}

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

// Which rotated coordinate a line transform cuts on. A cut point keeps its rotated x and y and
// gets z = 0, so it becomes unmeasured without moving in the line.
enum class Cut { None, ZAbove, YAtOrAbove };

inline void load(const SKrNL3DPosition& p, double& x, double& y, double& z) {
    x = p.pt3D.x;
    y = p.pt3D.y;
    z = p.pt3D.z;
}
inline void store(SKrNL3DPosition& p, double x, double y, double z) {
    p.pt3D.x = x;
    p.pt3D.y = y;
    p.pt3D.z = z;
}
inline void load(const SKrNLPointXYZRGBD& p, double& x, double& y, double& z) {
    x = static_cast<double>(p.x);
    y = static_cast<double>(p.y);
    z = static_cast<double>(p.z);
}
inline void store(SKrNLPointXYZRGBD& p, double x, double y, double z) {
    p.x = static_cast<float>(x);
    p.y = static_cast<float>(y);
    p.z = static_cast<float>(z);
}

// One point of a line transform: rotate it if it is measured, then cut. Every rotated coordinate
// is (r0 * x + r1 * y) + r2 * z in that order, without fused multiply-adds, so that every path
// below gives the same bits.
template <Cut C, class Point>
inline __attribute__((always_inline)) void rotateOne(Point& p, const double* R, double cutValue) {
    double x, y, z;
    load(p, x, y, z);
    if (z < 1e-4) return;
    const double xr = R[0] * x + R[1] * y + R[2] * z;
    const double yr = R[3] * x + R[4] * y + R[5] * z;
    double zr = R[6] * x + R[7] * y + R[8] * z;
    if (C == Cut::ZAbove && zr > cutValue) zr = 0.0;
    if (C == Cut::YAtOrAbove && yr >= cutValue) zr = 0.0;
    store(p, xr, yr, zr);
}

// The one loop behind every line transform: rotate each measured point in place, then cut.
template <Cut C, class Point>
void rotatePoints(Point* pts, std::size_t n, const double* R, double cutValue) {
    for (std::size_t i = 0; i < n; ++i) rotateOne<C>(pts[i], R, cutValue);
}

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define LP_PACKED_ROTATION 1

static_assert(offsetof(SKrNL3DPosition, pt3D) == 8 && sizeof(SKrNL3DPosition) == 32 &&
                  sizeof(SKrNL3DPoint) == 24,
              "the packed rotation reads a point as [ptIdx and padding, x] and [y, z]");

// The matrix and the cut, each entry in both lanes.
struct PackedRotation {
    PackedRotation(const double* R, double cutValue) : cut(_mm_set1_pd(cutValue)) {
        for (int k = 0; k < 9; ++k) r[k] = _mm_set1_pd(R[k]);
    }
    __m128d r[9];
    __m128d cut;
};

// Row r of the rotation for the two points whose coordinates fill the lanes of x, y and z:
// (m0 x + m1 y) + m2 z, the order of the per-point code.
inline __attribute__((always_inline)) __m128d rotatedRow(const PackedRotation& m, int r, __m128d x,
                                                         __m128d y, __m128d z) {
    return _mm_add_pd(_mm_add_pd(_mm_mul_pd(m.r[r], x), _mm_mul_pd(m.r[r + 1], y)),
                      _mm_mul_pd(m.r[r + 2], z));
}

// Two points a and b (their x, y, z) at once, one point per lane. Both are measured.
template <Cut C>
inline __attribute__((always_inline)) void rotatePair(double* a, double* b, __m128d z,
                                                      const PackedRotation& m) {
    const __m128d xya = _mm_loadu_pd(a), xyb = _mm_loadu_pd(b);
    const __m128d x = _mm_unpacklo_pd(xya, xyb), y = _mm_unpackhi_pd(xya, xyb);
    const __m128d xr = rotatedRow(m, 0, x, y, z);
    const __m128d yr = rotatedRow(m, 3, x, y, z);
    __m128d zr = rotatedRow(m, 6, x, y, z);
    // Ordered compares: a NaN never cuts, as in the scalar loop.
    if (C == Cut::ZAbove) zr = _mm_andnot_pd(_mm_cmpgt_pd(zr, m.cut), zr);
    if (C == Cut::YAtOrAbove) zr = _mm_andnot_pd(_mm_cmpge_pd(yr, m.cut), zr);
    _mm_storeu_pd(a, _mm_unpacklo_pd(xr, yr));
    _mm_storeu_pd(b, _mm_unpackhi_pd(xr, yr));
    _mm_storel_pd(a + 2, zr);
    _mm_storeh_pd(b + 2, zr);
}

// Four points per step, two per SSE2 register, for a point array at any 8-byte boundary; a group
// holding an unmeasured point goes through the per-point code, as does the tail.
template <Cut C>
inline __attribute__((always_inline)) void rotatePacked(SKrNL3DPosition* pts, std::size_t n,
                                                        const double* R, double cutValue) {
    const PackedRotation m(R, cutValue);
    const __m128d unmeasured = _mm_set1_pd(1e-4);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        double* a = &pts[i].pt3D.x;
        double* b = &pts[i + 1].pt3D.x;
        double* c = &pts[i + 2].pt3D.x;
        double* d = &pts[i + 3].pt3D.x;
        const __m128d zab = _mm_loadh_pd(_mm_load_sd(a + 2), b + 2);
        const __m128d zcd = _mm_loadh_pd(_mm_load_sd(c + 2), d + 2);
        if (_mm_movemask_pd(_mm_or_pd(_mm_cmplt_pd(zab, unmeasured),
                                      _mm_cmplt_pd(zcd, unmeasured))) != 0) {
            for (int k = 0; k < 4; ++k) rotateOne<C>(pts[i + k], R, cutValue);
            continue;
        }
        rotatePair<C>(a, b, zab, m);
        rotatePair<C>(c, d, zcd, m);
    }
    for (; i < n; ++i) rotateOne<C>(pts[i], R, cutValue);
}

// The bits of a double as a signed integer. For every z that is not a NaN with its sign bit set,
// bitsOf(z) < bitsOf(1e-4) exactly when z < 1e-4: non-negative doubles order as their bits, and
// negative ones (and -0) are negative integers. A negative NaN, which is measured, also falls
// below; the gate below sends it to the per-point code, which tests it as a double.
inline std::int64_t bitsOf(double v) {
    std::int64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}
// The same, read straight from memory into an integer register.
inline std::int64_t bitsAt(const double* v) {
    std::int64_t b;
    std::memcpy(&b, v, sizeof b);
    return b;
}

// Two points at a 16-byte boundary: each is read as [ptIdx and padding, x] and [y, z] and written
// as x alone and [y, z], so that neither the loads nor the stores cross a 16-byte boundary and
// ptIdx is never written. The measured test runs on the integer side, off the vector units.
template <Cut C>
inline __attribute__((always_inline)) void rotateAlignedPair(SKrNL3DPosition* pts, const double* R,
                                                             double cutValue,
                                                             const PackedRotation& m,
                                                             std::int64_t unmeasuredBits) {
    double* p = reinterpret_cast<double*>(pts);
    const int unmeasured = static_cast<int>(bitsAt(p + 3) < unmeasuredBits) |
                           static_cast<int>(bitsAt(p + 7) < unmeasuredBits);
    if (__builtin_expect(unmeasured, 0)) {
        rotateOne<C>(pts[0], R, cutValue);
        rotateOne<C>(pts[1], R, cutValue);
        return;
    }
    const __m128d yza = _mm_load_pd(p + 2), yzb = _mm_load_pd(p + 6);
    const __m128d x = _mm_unpackhi_pd(_mm_load_pd(p), _mm_load_pd(p + 4));
    const __m128d y = _mm_unpacklo_pd(yza, yzb), z = _mm_unpackhi_pd(yza, yzb);
    const __m128d xr = rotatedRow(m, 0, x, y, z);
    const __m128d yr = rotatedRow(m, 3, x, y, z);
    __m128d zr = rotatedRow(m, 6, x, y, z);
    if (C == Cut::ZAbove) {
        // Where cut - z' has a clear sign bit, z' > cut is false: the difference of two different
        // doubles is never zero, and a NaN is never cut. So the compare is needed only where a
        // sign is set, which for the usual cut far above the scene is never.
        if (__builtin_expect(_mm_movemask_pd(_mm_sub_pd(m.cut, zr)) != 0, 0))
            zr = _mm_andnot_pd(_mm_cmpgt_pd(zr, m.cut), zr);
    }
    if (C == Cut::YAtOrAbove) zr = _mm_andnot_pd(_mm_cmpge_pd(yr, m.cut), zr);
    _mm_storel_pd(p + 1, xr);
    _mm_store_pd(p + 2, _mm_unpacklo_pd(yr, zr));
    _mm_storeh_pd(p + 5, xr);
    _mm_store_pd(p + 6, _mm_unpackhi_pd(yr, zr));
}

// Eight points per step as four aligned pairs, for a point array at a 16-byte boundary (the data
// of a std::vector always is); any other array goes through rotatePacked.
template <Cut C>
inline __attribute__((always_inline)) void rotateLinePacked(SKrNL3DPosition* pts, std::size_t n,
                                                            const double* R, double cutValue) {
    if ((reinterpret_cast<std::uintptr_t>(pts) & 15) != 0)
        return rotatePacked<C>(pts, n, R, cutValue);
    const PackedRotation m(R, cutValue);
    const std::int64_t unmeasuredBits = bitsOf(1e-4);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        rotateAlignedPair<C>(pts + i, R, cutValue, m, unmeasuredBits);
        rotateAlignedPair<C>(pts + i + 2, R, cutValue, m, unmeasuredBits);
        rotateAlignedPair<C>(pts + i + 4, R, cutValue, m, unmeasuredBits);
        rotateAlignedPair<C>(pts + i + 6, R, cutValue, m, unmeasuredBits);
    }
    for (; i + 2 <= n; i += 2) rotateAlignedPair<C>(pts + i, R, cutValue, m, unmeasuredBits);
    if (i < n) rotateOne<C>(pts[i], R, cutValue);
}

#if defined(__x86_64__) || defined(__i386__)
// The same instructions in their three-operand VEX form, which saves the register copies of the
// two-operand SSE form. Only AVX's encoding is used: no FMA, no wider registers.
template <Cut C>
__attribute__((target("avx"))) void rotateLineVex(SKrNL3DPosition* pts, std::size_t n,
                                                  const double* R, double cutValue) {
    rotateLinePacked<C>(pts, n, R, cutValue);
}
#endif
#endif

template <Cut C>
void rotateLineAs(SKrNL3DPosition* pts, std::size_t n, const double* R, double cutValue) {
#if defined(LP_PACKED_ROTATION)
#if defined(__x86_64__) || defined(__i386__)
    if (cpuHasAvx()) return rotateLineVex<C>(pts, n, R, cutValue);
#endif
    rotateLinePacked<C>(pts, n, R, cutValue);
#else
    rotatePoints<C>(pts, n, R, cutValue);
#endif
}

template <Cut C>
void rotateLineAs(SKrNLPointXYZRGBD* pts, std::size_t n, const double* R, double cutValue) {
    rotatePoints<C>(pts, n, R, cutValue);
}

template <class Point>
void rotateLine(Point* pts, std::size_t n, const double* R, Cut cut, double cutValue) {
    if (!(cutValue > 0.0)) cut = Cut::None;
    switch (cut) {
        case Cut::None: return rotateLineAs<Cut::None>(pts, n, R, cutValue);
        case Cut::ZAbove: return rotateLineAs<Cut::ZAbove>(pts, n, R, cutValue);
        case Cut::YAtOrAbove: return rotateLineAs<Cut::YAtOrAbove>(pts, n, R, cutValue);
    }
}

}  // namespace

}  // namespace lp::detail

using lp::detail::Cut;

SSG_planeCalibPara adjustPlaneToXYPlane(double a, double b, double c) {
    const lp::detail::Vector3 n{a, b, c};
    const lp::detail::Vector3 down{0.0, 0.0, -1.0};
    double fwd[3][3];
    double inv[3][3];
    lp::detail::quaternionToMatrix(lp::detail::rotationBetweenVectors(n, down), fwd);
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

SSG_EulerAngles rotationMatrixToEulerZYX(const double R[3][3]) {
    constexpr double kRadToDeg = 57.29577951308232;
    SSG_EulerAngles e{};
    const double pitch = std::asin(-R[2][0]);
    double roll, yaw;
    if (std::fabs(std::cos(pitch)) > 1e-6) {
        yaw = std::atan2(R[1][0], R[0][0]);
        roll = std::atan2(R[2][1], R[2][2]);
    } else {
        // Gimbal lock: only yaw - roll (or yaw + roll) is defined; fold it all into yaw.
        roll = 0.0;
        yaw = std::atan2(-R[0][1], R[1][1]);
    }
    e.roll = roll * kRadToDeg;
    e.pitch = pitch * kRadToDeg;
    e.yaw = yaw * kRadToDeg;
    return e;
}

void eulerToRotationMatrixZYX(const SSG_EulerAngles& angles, double R[3][3]) {
    const lp::detail::Matrix3 m =
        lp::detail::eulerToRotationMatrix(angles.yaw, angles.pitch, angles.roll);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) R[r][c] = m[r][c];
}

void lineDataRT(SKrNL3DLaserLine* line, const double* R, double zCut) {
    if (line == nullptr || R == nullptr || line->positions == nullptr || line->positionCnt <= 0)
        return;
    lp::detail::rotateLine(line->positions, static_cast<std::size_t>(line->positionCnt), R,
                           Cut::ZAbove, zCut);
}

void lineDataRT_vector(std::vector<SKrNL3DPosition>& line, const double* R, double zCut) {
    if (R == nullptr || line.empty()) return;
    lp::detail::rotateLine(line.data(), line.size(), R, Cut::ZAbove, zCut);
}

void HCamera_lineDataRT_vector(std::vector<SKrNL3DPosition>& line, const double* R, double yCut) {
    if (R == nullptr || line.empty()) return;
    lp::detail::rotateLine(line.data(), line.size(), R, Cut::YAtOrAbove, yCut);
}

void lineDataRT_RGBD(SKrNLXYZRGBDLaserLine* line, const double* R, double zCut) {
    if (line == nullptr || R == nullptr || line->positions == nullptr || line->positionCnt <= 0)
        return;
    lp::detail::rotateLine(line->positions, static_cast<std::size_t>(line->positionCnt), R,
                           Cut::ZAbove, zCut);
}

void pointRT(const cv::Mat& R, const cv::Mat& T, const cv::Point3_<double>& srcCenter,
             const cv::Point3_<double>& dstCenter, const cv::Point3_<double>& pt,
             cv::Point3_<double>& outPt) {
    (void)T;  // R and the two centroids determine the map; T = dstCenter - R * srcCenter.
    if (R.dims != 2 || R.rows != 3 || R.cols != 3 || R.type() != CV_64FC1) return;
    const double d[3] = {pt.x - srcCenter.x, pt.y - srcCenter.y, pt.z - srcCenter.z};
    double o[3];
    for (int r = 0; r < 3; ++r) {
        const double* row = R.ptr<double>(r);
        o[r] = row[0] * d[0] + row[1] * d[1] + row[2] * d[2];
    }
    outPt = cv::Point3_<double>(o[0] + dstCenter.x, o[1] + dstCenter.y, o[2] + dstCenter.z);
}
