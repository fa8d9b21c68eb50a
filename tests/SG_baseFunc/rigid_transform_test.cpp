/*
 * Checks the least-squares fit of a rotation and translation to paired 3D points, and the mapping
 * of points with its result. Most tests send their pairs through estimate, which collects the two
 * matrices and two centroids, and compare the matrices with expectMat. Expected values come from
 * motions applied by hand, from properties of a proper rotation, and from Eigen's umeyama as an
 * independent reference. The last test covers unequal and empty inputs, where what stays unwritten
 * matters as much as what is returned.
 */
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <random>
#include <vector>

#include "SG_baseFunc.h"

namespace {

using P3 = cv::Point3_<double>;

struct Result {
    cv::Mat R, T;
    // The finite value -7 marks a centroid that the fit did not write, which the empty-input check
    // relies on.
    P3 srcCenter{-7, -7, -7}, dstCenter{-7, -7, -7};
};

Result estimate(const std::vector<P3>& src, const std::vector<P3>& dst) {
    Result r;
    caculateRT(src, dst, r.R, r.T, r.srcCenter, r.dstCenter);
    return r;
}

// Reads the matrix row by row: with three columns, i = 5 is row 1, column 2. The type check comes
// first because at<double> on another element type would misread memory. A failing ASSERT leaves
// this helper but not the calling test.
void expectMat(const cv::Mat& m, const std::vector<double>& want, double tol) {
    ASSERT_EQ(m.type(), CV_64F);
    ASSERT_EQ(static_cast<size_t>(m.total()), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(m.at<double>(static_cast<int>(i / m.cols), static_cast<int>(i % m.cols)),
                    want[i], tol)
            << "element " << i;
}

// The first three points lie on x + y + z = 1 and the fourth does not, so the set is not flat and
// fixes the rotation uniquely. Its centroid is (0.8, 0.2, 1).
const std::vector<P3> kSrc = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {2, -1, 3}};
const std::vector<double> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

}  // namespace

TEST(RigidTransform, KnownMotions) {
    Result same = estimate(kSrc, kSrc);
    ASSERT_EQ(same.R.rows, 3);
    ASSERT_EQ(same.T.rows, 3);
    ASSERT_EQ(same.T.cols, 1);
    expectMat(same.R, kIdentity, 1e-12);
    expectMat(same.T, {0, 0, 0}, 1e-12);
    EXPECT_EQ(same.srcCenter, same.dstCenter);
    EXPECT_NEAR(same.srcCenter.x, 0.8, 1e-15);

    std::vector<P3> shifted;
    for (const auto& p : kSrc) shifted.push_back(p + P3(1, 2, 3));
    Result shift = estimate(kSrc, shifted);
    expectMat(shift.R, kIdentity, 1e-12);
    expectMat(shift.T, {1, 2, 3}, 1e-12);

    const std::vector<P3> src = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    // Each target is its source turned 90 degrees about z, (x, y, z) -> (-y, x, z), so (1, 1, 1)
    // becomes (-1, 1, 1).
    const std::vector<P3> dst = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {-1, 1, 1}};
    Result turn = estimate(src, dst);
    expectMat(turn.R, {0, -1, 0, 1, 0, 0, 0, 0, 1}, 1e-12);
    // The turn is about the origin, so T is zero although the centroids differ: (0.5, 0.5, 0.5)
    // and (-0.5, 0.5, 0.5).
    expectMat(turn.T, {0, 0, 0}, 1e-12);
    // pointRT with the outputs maps every source point onto its target.
    for (size_t i = 0; i < src.size(); ++i) {
        P3 out;
        // For the first pair, (1, 0, 0) less the source centroid is (0.5, -0.5, -0.5); turned it
        // is (0.5, 0.5, -0.5), and adding the target centroid gives (0, 1, 0).
        pointRT(turn.R, turn.T, turn.srcCenter, turn.dstCenter, src[i], out);
        EXPECT_NEAR(cv::norm(out - dst[i]), 0.0, 1e-12) << "pair " << i;
    }
}

TEST(RigidTransform, MirrorGivesAProperRotation) {
    std::vector<P3> mirrored;
    for (const auto& p : kSrc) mirrored.push_back({p.x, p.y, -p.z});
    Result r = estimate(kSrc, mirrored);
    // No rotation maps these points onto their mirror image, so the test asks for a valid rotation
    // and not for a close fit. Orthogonality alone would also accept a reflection, whose
    // determinant is -1.
    EXPECT_NEAR(cv::determinant(r.R), 1.0, 1e-12);
    expectMat(r.R * r.R.t(), kIdentity, 1e-12);
}

TEST(RigidTransform, MatchesUmeyamaOnNoiseFreePairs) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-500.0, 500.0);
    const Eigen::Matrix3d rot =
        (Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, -2, 0.5).normalized())).toRotationMatrix();
    const Eigen::Vector3d t(12.5, -40.0, 300.0);
    const int n = 2000;
    std::vector<P3> src, dst;
    Eigen::Matrix3Xd es(3, n), ed(3, n);
    for (int i = 0; i < n; ++i) {
        // The order in which the three arguments are evaluated is unspecified, so coordinates may
        // differ between compilers; both fits still receive identical points.
        const Eigen::Vector3d p(u(rng), u(rng), u(rng));
        const Eigen::Vector3d q = rot * p + t;
        src.emplace_back(p.x(), p.y(), p.z());
        dst.emplace_back(q.x(), q.y(), q.z());
        es.col(i) = p;
        ed.col(i) = q;
    }
    // The last argument turns scaling off, leaving the rotation in the upper left 3x3 block and
    // the translation in column 3.
    const Eigen::Matrix4d ref = Eigen::umeyama(es, ed, false);
    Result r = estimate(src, dst);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(r.R.at<double>(i, j), ref(i, j), 1e-9);
        EXPECT_NEAR(r.T.at<double>(i, 0), ref(i, 3), 1e-9);
    }
}

TEST(RigidTransform, PairCounts) {
    // Extra target points are ignored.
    std::vector<P3> longer;
    for (const auto& p : kSrc) longer.push_back(p + P3(1, 2, 3));
    Result base = estimate(kSrc, longer);
    // Were this sixth point counted, the target centroid's x would jump from 1.8 to about 168.
    longer.push_back({1000, 1000, 1000});
    Result more = estimate(kSrc, longer);
    expectMat(more.T, {1, 2, 3}, 1e-12);
    EXPECT_EQ(more.dstCenter, base.dstCenter);

    // Fewer targets than sources: nothing is read past the targets, and nothing is written.
    cv::Mat R = cv::Mat::eye(2, 2, CV_32F), T;
    // Different marks for the two centroids also reveal a swap. R starts as a 2x2 float matrix, a
    // shape and type the fit does not produce, so any write to it shows.
    P3 sc(-7, -7, -7), dc(-8, -8, -8);
    caculateRT(kSrc, std::vector<P3>(kSrc.begin(), kSrc.begin() + 2), R, T, sc, dc);
    EXPECT_EQ(R.type(), CV_32F);
    EXPECT_EQ(R.rows, 2);
    EXPECT_TRUE(T.empty());
    EXPECT_EQ(sc, P3(-7, -7, -7));
    EXPECT_EQ(dc, P3(-8, -8, -8));

    // No pairs: non-finite centroids and translation.
    Result none = estimate({}, {});
    // A non-finite value also proves that the centroid was written, unlike in the case above,
    // since -7 is finite.
    EXPECT_FALSE(std::isfinite(none.srcCenter.x));
    EXPECT_FALSE(std::isfinite(none.dstCenter.z));
    ASSERT_EQ(none.T.rows, 3);
    EXPECT_FALSE(std::isfinite(none.T.at<double>(0, 0)));
}
