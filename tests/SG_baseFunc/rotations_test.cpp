// Rotations between directions, Euler conversions, the levelling rotation and the line transforms.
#include "SG_baseFunc/rotations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "SG_baseFunc.h"
#include "scan_builders.h"

namespace {

using lp::detail::Quaternion;
using lp::detail::Vector3;

// Row-major, as the transforms read their nine-element matrices.
constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

void expectQuat(const Quaternion& q, double w, double x, double y, double z) {
    EXPECT_NEAR(q.w, w, 1e-12);
    EXPECT_NEAR(q.x, x, 1e-12);
    EXPECT_NEAR(q.y, y, 1e-12);
    EXPECT_NEAR(q.z, z, 1e-12);
}

// A plain row-by-column product written out here, so the checks do not lean on the transforms
// under test.
Vector3 apply(const double R[3][3], const Vector3& v) {
    return {R[0][0] * v.x + R[0][1] * v.y + R[0][2] * v.z,
            R[1][0] * v.x + R[1][1] * v.y + R[1][2] * v.z,
            R[2][0] * v.x + R[2][1] * v.y + R[2][2] * v.z};
}

TEST(RotationBetweenVectors, SentinelsAndHalfTurns) {
    // Opposite vectors leave the axis open, as any perpendicular one gives a valid half turn. The
    // expected value, in the order w, x, y, z, pins the choice to the x axis.
    expectQuat(lp::detail::rotationBetweenVectors({0, 0, 1}, {0, 0, -1}), 0, 1, 0, 0);
    // Here x is the direction being reversed, and a half turn about x would leave it in place, so
    // the axis must be another one: y.
    expectQuat(lp::detail::rotationBetweenVectors({1, 0, 0}, {-1, 0, 0}), 0, 0, 1, 0);
    // A zero vector has no direction, and the agreed answer is the identity rather than a NaN from
    // normalising it.
    expectQuat(lp::detail::rotationBetweenVectors({0, 0, 0}, {0, 0, 1}), 1, 0, 0, 0);
    expectQuat(lp::detail::rotationBetweenVectors({0, 0, 1}, {0, 0, 1e-8}), 1, 0, 0, 0);
    // Parallel vectors of lengths 2 and 5 check that the lengths do not leak into the quaternion.
    expectQuat(lp::detail::rotationBetweenVectors({0, 0, 2}, {0, 0, 5}), 1, 0, 0, 0);
}

TEST(RotationBetweenVectors, MatrixCarriesUOntoV) {
    const std::vector<std::pair<Vector3, Vector3>> cases{
        {{0.1, -0.2, 1.0}, {0, 0, -1}},
        {{0, 0, -1}, {0.1, -0.2, 1.0}},
        {{3, 4, 0}, {0, 0, 1}},
        {{-1, 2, -3}, {5, 0.5, 2}},
    };
    for (const auto& [u, v] : cases) {
        double R[3][3];
        lp::detail::quaternionToMatrix(lp::detail::rotationBetweenVectors(u, v), R);
        const double nu = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
        const double nv = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        // A rotation keeps lengths, so both sides are compared as unit vectors. For the third
        // pair, (3, 4, 0) has length 5 and (0.6, 0.8, 0) must land on (0, 0, 1).
        const Vector3 r = apply(R, {u.x / nu, u.y / nu, u.z / nu});
        EXPECT_NEAR(r.x, v.x / nv, 1e-12);
        EXPECT_NEAR(r.y, v.y / nv, 1e-12);
        EXPECT_NEAR(r.z, v.z / nv, 1e-12);
    }
}

TEST(AdjustPlaneToXYPlane, IdentityFlipAndLevellingOfATiltedNormal) {
    const SSG_planeCalibPara same = adjustPlaneToXYPlane(0, 0, -1);
    const SSG_planeCalibPara flip = adjustPlaneToXYPlane(0, 0, 1);
    // A half turn about x negates y and z. It is its own inverse, so planeCalib and invRMatrix are
    // expected to be equal for the flip.
    const double diag[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(same.planeCalib[i], kIdentity[i], 1e-15);
        EXPECT_NEAR(same.invRMatrix[i], kIdentity[i], 1e-15);
        EXPECT_NEAR(flip.planeCalib[i], diag[i], 1e-15);
        EXPECT_NEAR(flip.invRMatrix[i], diag[i], 1e-15);
    }
    EXPECT_EQ(same.planeHeight, -1.0);

    // The plane z = 0.05 x - 0.03 y + 7 has normal (0.05, -0.03, -1); after levelling, points of
    // the plane share one z and invRMatrix undoes planeCalib.
    const SSG_planeCalibPara p = adjustPlaneToXYPlane(0.05, -0.03, -1);
    EXPECT_EQ(p.planeHeight, -1.0);
    std::vector<SKrNL3DPosition> line;
    for (int i = 0; i < 5; ++i) {
        const double x = i * 3.0, y = 10.0 - i * 2.0;
        // The first point is (0, 10, 6.7). Levelling turns the unit normal onto -z, so the common
        // height is 7 / sqrt(1 + 0.05² + 0.03²), about 6.988.
        line.push_back({i, {x, y, 0.05 * x - 0.03 * y + 7}});
    }
    const std::vector<SKrNL3DPosition> orig = line;
    // A cut of 0 switches cutting off. The heights also stay above 1e-4 before both passes; a
    // point below that would be skipped and the way back would not restore it.
    lineDataRT_vector(line, p.planeCalib, 0);
    for (const auto& q : line) EXPECT_NEAR(q.pt3D.z, line[0].pt3D.z, 1e-12);
    lineDataRT_vector(line, p.invRMatrix, 0);
    for (size_t i = 0; i < line.size(); ++i) {
        EXPECT_NEAR(line[i].pt3D.x, orig[i].pt3D.x, 1e-12);
        EXPECT_NEAR(line[i].pt3D.y, orig[i].pt3D.y, 1e-12);
        EXPECT_NEAR(line[i].pt3D.z, orig[i].pt3D.z, 1e-12);
    }
}

TEST(EulerZYX, RoundTripAndGimbalLock) {
    struct Case {
        double roll, pitch, yaw;
    };
    // Each pitch lies strictly between -90 and 90 degrees, where one set of angles describes the
    // matrix. Yaw 180 must also come back as 180 and not as the equivalent -180.
    for (const Case& t : {Case{10, 20, 30}, Case{-170, 89, 180}, Case{179, -45, -120},
                          Case{0, 0, 0}, Case{45, -89.5, 5}}) {
        double R[3][3];
        eulerToRotationMatrixZYX(SSG_EulerAngles{t.roll, t.pitch, t.yaw}, R);
        const SSG_EulerAngles e = rotationMatrixToEulerZYX(R);
        EXPECT_NEAR(e.roll, t.roll, 1e-9);
        EXPECT_NEAR(e.pitch, t.pitch, 1e-9);
        EXPECT_NEAR(e.yaw, t.yaw, 1e-9);
        // This form takes yaw first and roll last, the reverse of the struct's order. The entries
        // are compared exactly, so both functions have to agree without a tolerance.
        const lp::detail::Matrix3 m = lp::detail::eulerToRotationMatrix(t.yaw, t.pitch, t.roll);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(m[r][c], R[r][c]);
    }
    double R[3][3];
    // At pitch 90 the matrix depends only on yaw minus roll. The split is settled by reporting
    // roll as 0, which leaves 50 - 20 = 30 for yaw.
    eulerToRotationMatrixZYX(SSG_EulerAngles{20, 90, 50}, R);
    const SSG_EulerAngles e = rotationMatrixToEulerZYX(R);
    EXPECT_EQ(e.roll, 0.0);
    EXPECT_NEAR(e.pitch, 90.0, 1e-9);
    EXPECT_NEAR(e.yaw, 30.0, 1e-9);

    // The column order of the table: a pure yaw of 90 degrees turns x onto y.
    eulerToRotationMatrixZYX(SSG_EulerAngles{0, 0, 90}, R);
    // Applying the matrix to (1, 0, 0) picks out its first column, (cos 90, sin 90, 0). A
    // transposed matrix would give y = -1.
    const Vector3 v = apply(R, {1, 0, 0});
    EXPECT_NEAR(v.y, 1.0, 1e-15);
}

TEST(PlaneNormalToEuler, PitchThenRollCarriesZOntoTheNormal) {
    // A zero normal must give zero angles; a NaN from dividing by its length would fail these
    // comparisons.
    const SSG_EulerAngles zero = lp::detail::planeNormalToEuler(0, 0, 0);
    EXPECT_EQ(zero.pitch, 0.0);
    EXPECT_EQ(zero.roll, 0.0);
    const double n[3] = {0.2, -0.3, 0.9};
    const double m = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // The length is sqrt(0.94), about 0.97, so sin(pitch) is about 0.206 and pitch about 11.9
    // degrees. The ratio 0.3 / 0.9 gives a roll of about 18.4 degrees.
    const SSG_EulerAngles e = lp::detail::planeNormalToEuler(n[0], n[1], n[2]);
    EXPECT_EQ(e.yaw, 0.0);
    // Turn z by pitch about y, then by roll about x.
    const double p = e.pitch * 0.017453292519943295, r = e.roll * 0.017453292519943295;
    // The steps expand to (sin p, -sin r cos p, cos r cos p). The minus sign is why a negative y
    // in the normal goes with a positive roll.
    const double x1 = std::sin(p), y1 = 0, z1 = std::cos(p);
    const double x2 = x1, y2 = std::cos(r) * y1 - std::sin(r) * z1, z2 = std::sin(r) * y1 + std::cos(r) * z1;
    EXPECT_NEAR(x2, n[0] / m, 1e-12);
    EXPECT_NEAR(y2, n[1] / m, 1e-12);
    EXPECT_NEAR(z2, n[2] / m, 1e-12);
    // A horizontal normal for which rounding makes the roll ratio 1 + 2^-52: still a finite roll.
    const SSG_EulerAngles edge =
        lp::detail::planeNormalToEuler(0.5275492379532281, -0.4898619485211566, 0.0);
    EXPECT_TRUE(std::isfinite(edge.roll));
    // Inverse sine and cosine are very steep near a ratio of 1: a rounding step of about 1e-16
    // moves the angle by nearly 1e-6 degree, hence the wider tolerance.
    EXPECT_NEAR(edge.roll, 90.0, 1e-6);
}

TEST(LineTransforms, CutRulesAndUnmeasuredPoints) {
    struct Case {
        const char* name;
        double z;       // input z, identity rotation
        double zCut;
        double expectedZ;
    };
    // A height equal to the cut stays, and a cut of zero or less does nothing. In the last case z
    // = 1e-4 counts as measured, so it is cut to 0; taken as unmeasured it would have stayed 1e-4.
    for (const Case& t : {Case{"atCut", 10, 10, 10}, Case{"aboveCut", 10.5, 10, 0},
                          Case{"zeroCutDisables", 10.5, 0, 10.5},
                          Case{"negativeCutDisables", 10.5, -1, 10.5},
                          Case{"thresholdMeasured", 1e-4, 1e-5, 0}}) {
        // One point alone and seventeen in a row: the per-point code and the packed loops.
        for (size_t n : {1, 17}) {
            // Seventeen points make two steps of eight and one left over, so the loop and its tail
            // both run.
            std::vector<SKrNL3DPosition> line(n, SKrNL3DPosition{3, {1.5, 2.5, t.z}});
            lineDataRT_vector(line, kIdentity, t.zCut);
            for (const SKrNL3DPosition& p : line) {
                EXPECT_EQ(p.pt3D.z, t.expectedZ) << t.name << " n " << n;
                EXPECT_EQ(p.pt3D.x, 1.5) << t.name << " n " << n;
                EXPECT_EQ(p.ptIdx, 3) << t.name << " n " << n;
            }
        }
    }

    // A swap of x and z: an unmeasured point must stay where it was.
    const double swapXZ[9] = {0, 0, 1, 0, 1, 0, 1, 0, 0};
    // The third point becomes (2, 6, 5). The first two would get x = 0 and x = 9e-5 if they were
    // rotated by mistake, so x shows whether they were skipped.
    std::vector<SKrNL3DPosition> line{{0, {5, 6, 0}}, {1, {5, 6, 9e-5}}, {2, {5, 6, 2}}};
    lineDataRT_vector(line, swapXZ, 0);
    EXPECT_EQ(line[0].pt3D.x, 5.0);
    EXPECT_EQ(line[1].pt3D.x, 5.0);
    EXPECT_EQ(line[1].pt3D.z, 9e-5);
    EXPECT_EQ(line[2].pt3D.x, 2.0);
    EXPECT_EQ(line[2].pt3D.z, 5.0);

    // A cut point still receives its rotated x and y.
    std::vector<SKrNL3DPosition> cut{{0, {20, 6, 2}}};
    // The cut looks at the rotated height: the input z of 2 is below 10, but the swap makes it 20,
    // which is cut.
    lineDataRT_vector(cut, swapXZ, 10);
    EXPECT_EQ(cut[0].pt3D.x, 2.0);
    EXPECT_EQ(cut[0].pt3D.z, 0.0);
}

// Long lines go through packed loops: eight points a step where the point array lies at a 16-byte
// boundary (every vector), four a step elsewhere (an array-form line may start at any 8-byte
// boundary). Every result must carry the same bits as the plain per-point definition, whatever mix
// of unmeasured, cut and non-finite points, whatever cut and whatever tail length the line has.
TEST(LineTransforms, PackedLoopMatchesThePerPointDefinitionBitForBit) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN with its sign bit set is measured (it is not below 1e-4) and must be rotated.
    const double specials[] = {0.0, -0.0, 9e-5, 1e-4, -3.0, nan, std::copysign(nan, -1.0),
                               inf, -inf, 1e300};
    constexpr size_t kSpecials = sizeof specials / sizeof specials[0];
    // Comparing bit patterns lets equal NaNs match and tells -0.0 from 0.0; a comparison of
    // doubles does neither.
    auto bits = [](double v) {
        uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    enum Layout { Vector, ArrayAligned, ArrayOffset8 };
    // The lengths bracket the step of eight with 7, 8, 9 and 17, while 1027 leaves a tail of three
    // after 128 steps.
    for (int n : {1, 2, 3, 7, 8, 9, 10, 17, 64, 1027}) {
        for (int cutKind = 0; cutKind < 2; ++cutKind) {
            // 1e-5 lies below the unmeasured threshold: points between it and 1e-4 stay as they
            // are.
            for (double cutValue : {0.0, 50.0, 1e-5, inf}) {
                for (Layout layout : {Vector, ArrayAligned, ArrayOffset8}) {
                    if (cutKind == 1 && layout != Vector)
                        continue;  // the y cut has only the vector form
                    // The normal stays within a moderate tilt of straight down, so rotated heights
                    // remain in the region of the cut at 50.
                    const double a = u(rng) * 0.3, b = u(rng) * 0.3, c = -1.0 + u(rng) * 0.1;
                    const SSG_planeCalibPara calib = adjustPlaneToXYPlane(a, b, c);
                    // R points into calib, so calib has to stay alive for the whole pass.
                    const double* R = calib.planeCalib;
                    std::vector<SKrNL3DPosition> line(static_cast<size_t>(n));
                    for (int i = 0; i < n; ++i) {
                        double z = 50.0 + 5.0 * u(rng);
                        // Every eleventh point takes the next special value, the tenth of them at
                        // point 104, so shorter lines see part of the list. Points 27 and 38 are
                        // overwritten on the next line; their values, 9e-5 and 1e-4, return at
                        // points 137 and 148 of the longest line.
                        if (i % 11 == 5) z = specials[static_cast<size_t>(i / 11) % kSpecials];
                        if (i >= 24 && i < 40) z = 5e-5;  // whole groups unmeasured
                        line[static_cast<size_t>(i)] = {i, {20.0 * u(rng), 0.1 * i, z}};
                    }
                    // Copied before the transform runs, as that works in place and would destroy
                    // the input.
                    std::vector<SKrNL3DPosition> expected = line;
                    for (SKrNL3DPosition& p : expected) {
                        const double x = p.pt3D.x, y = p.pt3D.y, z = p.pt3D.z;
                        // Any comparison with a NaN is false, so a NaN height is not skipped. The
                        // seemingly equal test !(z >= 1e-4) would skip it.
                        if (z < 1e-4) continue;
                        const double xr = R[0] * x + R[1] * y + R[2] * z;
                        const double yr = R[3] * x + R[4] * y + R[5] * z;
                        double zr = R[6] * x + R[7] * y + R[8] * z;
                        if (cutValue > 0.0 && cutKind == 0 && zr > cutValue) zr = 0.0;
                        // The y rule includes equality while the z rule does not. With an infinite
                        // cut the z rule therefore zeroes nothing, but the y rule still zeroes a
                        // point whose rotated y is +infinity.
                        if (cutValue > 0.0 && cutKind == 1 && yr >= cutValue) zr = 0.0;
                        p.pt3D = {xr, yr, zr};
                    }

                    // The array forms live in raw storage from operator new (16-byte aligned), at
                    // offset 0 or 8.
                    const size_t offset = layout == ArrayOffset8 ? 8 : 0;
                    // The 16 spare bytes leave room for the shift by 8. The buffer is owned by
                    // raw, and pts merely points into it.
                    std::unique_ptr<unsigned char[]> raw(
                        new unsigned char[sizeof(SKrNL3DPosition) * line.size() + 16]);
                    SKrNL3DPosition* pts = line.data();
                    if (layout != Vector) {
                        pts = reinterpret_cast<SKrNL3DPosition*>(raw.get() + offset);
                        // The raw bytes hold no objects yet, so the records are constructed in
                        // place rather than assigned.
                        std::uninitialized_copy(line.begin(), line.end(), pts);
                        // Guards the setup: if the allocator returned another alignment, the two
                        // array layouts would not exercise the paths they stand for.
                        ASSERT_EQ(reinterpret_cast<uintptr_t>(pts) % 16, offset);
                        SKrNL3DLaserLine arrayLine{pts, n, {}};
                        lineDataRT(&arrayLine, R, cutValue);
                    } else if (cutKind == 0) {
                        ASSERT_EQ(reinterpret_cast<uintptr_t>(pts) % 16, 0u);
                        lineDataRT_vector(line, R, cutValue);
                    } else {
                        HCamera_lineDataRT_vector(line, R, cutValue);
                    }
                    for (size_t i = 0; i < line.size(); ++i) {
                        SCOPED_TRACE(testing::Message()
                                     << "n " << n << " cut " << cutKind << "/" << cutValue
                                     << " layout " << layout << " point " << i);
                        // For array layouts pts leads to the raw buffer and line still holds the
                        // input, so results have to be read through pts.
                        EXPECT_EQ(pts[i].ptIdx, expected[i].ptIdx);
                        EXPECT_EQ(bits(pts[i].pt3D.x), bits(expected[i].pt3D.x));
                        EXPECT_EQ(bits(pts[i].pt3D.y), bits(expected[i].pt3D.y));
                        EXPECT_EQ(bits(pts[i].pt3D.z), bits(expected[i].pt3D.z));
                    }
                }
            }
        }
    }
}

TEST(LineTransforms, HorizontalCameraCutsOnRotatedY) {
    // A rotated y of exactly 5 meets the cut and 4.9 does not. Only z is cleared; y keeps its
    // value.
    std::vector<SKrNL3DPosition> line{{0, {1, 5, 3}}, {1, {1, 4.9, 3}}};
    HCamera_lineDataRT_vector(line, kIdentity, 5);
    EXPECT_EQ(line[0].pt3D.z, 0.0);
    EXPECT_EQ(line[0].pt3D.y, 5.0);
    EXPECT_EQ(line[1].pt3D.z, 3.0);
    // The first point's z is already 0 and says nothing here; the second shows that a cut of 0 is
    // off.
    HCamera_lineDataRT_vector(line, kIdentity, 0);
    EXPECT_EQ(line[1].pt3D.z, 3.0);
}

TEST(LineTransforms, ArrayFormKeepsHostDataAndIgnoresEmptyLines) {
    auto scan = lp_test::makeScan({{1, 2, 0, 4}});
    // The view refers to the points stored in scan, so the in-place changes are read back through
    // scan, which must outlive it.
    auto lines = lp_test::arrayView(scan);
    const double R[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};  // 90 degrees about z
    lineDataRT(&lines[0], R, 3.5);
    EXPECT_TRUE(lp_test::hostDataIntact(lines[0]));
    EXPECT_EQ(scan[0][1].pt3D.x, -1.0);  // (0, 1) -> (-1, 0)
    EXPECT_EQ(scan[0][1].pt3D.y, 0.0);
    EXPECT_EQ(scan[0][2].pt3D.y, 2.0);  // unmeasured, unchanged
    EXPECT_EQ(scan[0][3].pt3D.z, 0.0);  // 4 > 3.5: cut
    EXPECT_EQ(scan[0][3].ptIdx, 3);

    // Taken after the first transform. Another turn would move the measured points, so equal
    // fields prove that the three calls below did nothing.
    auto before = scan;
    lines[0].positionCnt = -3;
    lineDataRT(&lines[0], R, 0);
    lines[0].positionCnt = 0;
    lineDataRT(&lines[0], R, 0);
    lineDataRT(nullptr, R, 0);
    // Field by field: the records carry padding that memcmp would read uninitialised.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(before[0][i].ptIdx, scan[0][i].ptIdx);
        EXPECT_EQ(before[0][i].pt3D.x, scan[0][i].pt3D.x);
        EXPECT_EQ(before[0][i].pt3D.y, scan[0][i].pt3D.y);
        EXPECT_EQ(before[0][i].pt3D.z, scan[0][i].pt3D.z);
    }
}

TEST(LineTransforms, ColouredLineRoundsToFloatAndKeepsTheColourWord) {
    const double R[9] = {0.6, -0.8, 0, 0.8, 0.6, 0, 0, 0, 1};
    std::vector<SKrNLPointXYZRGBD> pts{{1.1f, 2.2f, 3.3f, 0xDEADBEEFu}, {1.f, 1.f, 0.f, 0xFFFFFFFFu},
                                       {1.f, 1.f, 20.f, 0x01020304u}};
    SKrNLXYZRGBDLaserLine line{pts.data(), 3};
    lineDataRT_RGBD(&line, R, 10);
    // The products and sum are formed in double and rounded to float once. Working in float
    // throughout could differ in the last bit and fail this exact comparison.
    EXPECT_EQ(pts[0].x, static_cast<float>(0.6 * double(1.1f) - 0.8 * double(2.2f)));
    EXPECT_EQ(pts[0].y, static_cast<float>(0.8 * double(1.1f) + 0.6 * double(2.2f)));
    EXPECT_EQ(pts[0].z, 3.3f);
    EXPECT_EQ(pts[0].color, 0xDEADBEEFu);
    // Height 0 is unmeasured, so x stays 1; rotated it would be 0.6 - 0.8 = -0.2.
    EXPECT_EQ(pts[1].x, 1.f);
    EXPECT_EQ(pts[1].color, 0xFFFFFFFFu);
    EXPECT_EQ(pts[2].z, 0.f);
    EXPECT_EQ(pts[2].color, 0x01020304u);
}

TEST(PointRT, MapsThroughCentroidsAndIgnoresAMatrixOfTheWrongShape) {
    const cv::Mat I = cv::Mat::eye(3, 3, CV_64F);
    cv::Point3_<double> out;
    // (2, 3, 4) less the source centroid is (1, 2, 3), and adding the target centroid gives (6, 7,
    // 8). The empty translation matrix does not matter, as the centroids carry the shift.
    pointRT(I, cv::Mat(), {1, 1, 1}, {5, 5, 5}, {2, 3, 4}, out);
    EXPECT_EQ(out, cv::Point3_<double>(6, 7, 8));

    // A 3x3 view into a larger matrix is not contiguous; the row step must be honoured.
    cv::Mat big = cv::Mat::zeros(5, 5, CV_64F);
    // The view starts at (1, 1), so this is its element (0, 1); the next two set (1, 0) and (2,
    // 2).
    big.at<double>(1, 2) = -1;  // 90 degrees about z at (1, 1)
    big.at<double>(2, 1) = 1;
    big.at<double>(3, 3) = 1;
    // The view shares big's memory, where rows lie five doubles apart. Reading nine doubles in a
    // row would take element (1, 0) from big(1, 4), which is 0 instead of 1.
    const cv::Mat view = big(cv::Rect(1, 1, 3, 3));
    ASSERT_FALSE(view.isContinuous());
    pointRT(view, cv::Mat(), {0, 0, 0}, {0, 0, 0}, {1, 2, 3}, out);
    EXPECT_EQ(out, cv::Point3_<double>(-2, 1, 3));

    // The first three differ from a 3x3 double matrix in element type, size and column count, and
    // the last is empty. The output must keep its 9s in each case.
    const cv::Mat wrong[] = {cv::Mat::eye(3, 3, CV_32F), cv::Mat::eye(2, 2, CV_64F),
                             cv::Mat::eye(3, 4, CV_64F), cv::Mat()};
    for (const cv::Mat& R : wrong) {
        cv::Point3_<double> kept(9, 9, 9);
        pointRT(R, cv::Mat(), {0, 0, 0}, {0, 0, 0}, {1, 2, 3}, kept);
        EXPECT_EQ(kept, cv::Point3_<double>(9, 9, 9));
    }
}

}  // namespace
