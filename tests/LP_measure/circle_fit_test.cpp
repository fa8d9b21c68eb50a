// Circle fit: exact arcs, collinear points, rejection, and the radius against the Cramer-Rao
// bound of the arc on seeded noisy arcs (beside the library's algebraic fit).
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "LP_measure.h"
#include "SG_baseFunc.h"
#include "measure_profiles.h"

namespace {

using namespace lp_test;

constexpr double kRadius = 2.0;
constexpr double kCy = 5.0, kCz = 3.0;
constexpr double kArcStep = 0.02;  // along the arc

// Points of the upper arc centred on the top, noise along z (as a scanner has), in profile order.
std::vector<SKrNL3DPosition> arc(double spanDeg, double sigma, uint32_t seed,
                                 std::vector<double>* angles = nullptr) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, sigma);
    const double span = spanDeg * kPi / 180.0;
    const int n = static_cast<int>(span * kRadius / kArcStep) + 1;
    std::vector<SKrNL3DPosition> pts;
    for (int i = 0; i < n; ++i) {
        const double a = kPi / 2 + span / 2 - span * i / (n - 1);  // from left to right
        if (angles) angles->push_back(a);
        const double y = kCy + kRadius * std::cos(a), z = kCz + kRadius * std::sin(a);
        pts.push_back({i, {0, y, sigma > 0 ? z + g(rng) : z}});
    }
    return pts;
}

// Standard deviation of the radius of the geometric fit for noise sigma along z at the given
// angles: a point's distance moves by sin(a) dz, so (J^T J)^-1 J^T W J (J^T J)^-1 sigma^2 with
// J_i = d(distance_i)/d(yc, zc, r) = (-cos, -sin, -1) and W = diag(sin^2 a).
double radiusBound(const std::vector<double>& angles, double sigma) {
    Eigen::Matrix3d h = Eigen::Matrix3d::Zero(), w = Eigen::Matrix3d::Zero();
    for (double a : angles) {
        const Eigen::Vector3d j(-std::cos(a), -std::sin(a), -1.0);
        h += j * j.transpose();
        w += std::sin(a) * std::sin(a) * j * j.transpose();
    }
    return sigma * std::sqrt((h.inverse() * w * h.inverse())(2, 2));
}

constexpr lp::Window kAll{-1e9, 1e9};

TEST(FitCircle, RecoversExactArcs) {
    for (double span : {20.0, 90.0, 180.0, 300.0}) {
        const auto pts = arc(span, 0, 1);
        const lp::CircleFit c = lp::fitCircle(pts.data(), static_cast<int>(pts.size()), kAll);
        ASSERT_EQ(c.status, lp::Status::ok) << span;
        EXPECT_NEAR(c.yc.value, kCy, 1e-9);
        EXPECT_NEAR(c.zc.value, kCz, 1e-9);
        EXPECT_NEAR(c.radius.value, kRadius, 1e-9);
        EXPECT_LT(c.rms, 1e-9);
        EXPECT_EQ(c.points, static_cast<int>(pts.size()));
    }
}

TEST(FitCircle, CollinearAndTooFewPoints) {
    std::vector<SKrNL3DPosition> line;
    for (int i = 0; i < 50; ++i) line.push_back({i, {0, 0.1 * i, 1.0 + 0.05 * i}});
    EXPECT_EQ(lp::fitCircle(line.data(), 50, kAll).status, lp::Status::degenerate);
    const auto pts = arc(90, 0, 1);
    EXPECT_EQ(lp::fitCircle(pts.data(), 3, kAll).status, lp::Status::tooFewPoints);
    EXPECT_EQ(lp::fitCircle(pts.data(), 4, kAll).status, lp::Status::ok);
}

// Over 1000 noisy arcs of 60 to 180 degrees: radius spread within 10 % of the bound, no bias
// beyond a quarter sigma, reported sigmas within 15 % of the spreads. The algebraic fit of the
// library on the same arcs is printed beside it.
TEST(FitCircle, RadiusReachesTheCramerRaoBound) {
    for (double span : {60.0, 120.0, 180.0}) {
        std::vector<double> angles;
        arc(span, 0, 1, &angles);
        const double crb = radiusBound(angles, kSigma);
        Spread r, yc, zc, kasa;
        for (uint32_t seed = 1; seed <= 1000; ++seed) {
            const auto pts = arc(span, kSigma, seed);
            const lp::CircleFit c = lp::fitCircle(pts.data(), static_cast<int>(pts.size()), kAll);
            ASSERT_EQ(c.status, lp::Status::ok);
            r.add(c.radius.value - kRadius, c.radius.sigma);
            yc.add(c.yc.value - kCy, c.yc.sigma);
            zc.add(c.zc.value - kCz, c.zc.sigma);
            std::vector<SKrNL3DPoint> xy;
            for (const SKrNL3DPosition& p : pts) xy.push_back({p.pt3D.y, p.pt3D.z, 0});
            SKrNL3DPoint centre{};
            double radius = 0;
            fitCircleByLeastSquare(xy, centre, radius);
            kasa.add(radius - kRadius, 0);
        }
        std::printf(
            "arc %3.0f deg, %zu points, sigma %.3f: CRB %.5f | fitCircle sd %.5f (%.3f CRB) "
            "bias %+.5f | fitCircleByLeastSquare sd %.5f (%.3f CRB) bias %+.5f\n",
            span, angles.size(), kSigma, crb, r.sd(), r.sd() / crb, r.bias(), kasa.sd(),
            kasa.sd() / crb, kasa.bias());
        EXPECT_LE(r.sd(), 1.1 * crb) << span;
        for (const Spread* s : {&r, &yc, &zc}) {
            EXPECT_LE(std::fabs(s->bias()), s->meanSigma() / 4) << span;
            EXPECT_NEAR(s->sd() / s->meanSigma(), 1.0, 0.15) << span;
        }
    }
}

TEST(FitCircle, RejectionRemovesSpikes) {
    for (uint32_t seed = 1; seed <= 100; ++seed) {
        const auto clean = arc(120, kSigma, seed);
        auto spiky = clean;
        lp_test::addSpikes(spiky, 50 * kSigma, seed);
        const int n = static_cast<int>(clean.size());
        const lp::CircleFit ref = lp::fitCircle(clean.data(), n, kAll);
        const lp::CircleFit c = lp::fitCircle(spiky.data(), n, kAll, {3.0, 5});
        ASSERT_EQ(c.status, lp::Status::ok);
        EXPECT_NEAR(c.radius.value, ref.radius.value, 2 * ref.radius.sigma) << seed;
        EXPECT_NEAR(c.yc.value, ref.yc.value, 2 * ref.yc.sigma) << seed;
        EXPECT_NEAR(c.zc.value, ref.zc.value, 2 * ref.zc.sigma) << seed;
    }
}

}  // namespace
