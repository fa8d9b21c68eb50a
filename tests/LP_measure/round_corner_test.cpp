// Round corner: the radius and the feet of a rounded edge built by construction, the bad
// inputs, and the noise statistics with a random sampling phase.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "LP_measure.h"
#include "honesty.h"
#include "measure_profiles.h"

namespace {

using namespace lp_test;

constexpr int kPoints = 1000;  // u from 0 to 20
constexpr double kLift = 10;
constexpr double kFlatEnd = 10.0;  // where the flat meets the arc
constexpr double kWallDeg = 60;    // the wall falls at this angle

struct Corner {
    double radius;
    double wallY() const { return kFlatEnd + radius * std::sin(kWallDeg * kPi / 180); }
    double wallZ() const { return -radius + radius * std::cos(kWallDeg * kPi / 180); }
    double operator()(double u) const {
        if (u <= kFlatEnd) return 0;
        if (u <= wallY()) return -radius + std::sqrt(radius * radius - (u - kFlatEnd) * (u - kFlatEnd));
        return wallZ() - (u - wallY()) * std::tan(kWallDeg * kPi / 180);
    }
    lp::Window flat() const { return {kFlatEnd - 4, kFlatEnd - 0.3}; }
    lp::Window wall() const { return {wallY() + 0.1, wallY() + 1.0}; }
};

TEST(MeasureRoundCorner, ExactRadiusAndFeet) {
    for (double radius : {0.5, 1.0, 2.0}) {
        const Corner c{radius};
        for (double phase : {0.0, 0.0077}) {
            const auto line = phased(kPoints, c, phase, kLift);
            const lp::RoundCornerResult r =
                lp::measureRoundCorner(line.data(), kPoints, c.flat(), c.wall());
            ASSERT_EQ(r.status, lp::Status::ok) << radius;
            EXPECT_NEAR(r.radius.value, radius, 1e-9) << radius;
            EXPECT_NEAR(r.centerY.value, kFlatEnd, 1e-9);
            EXPECT_NEAR(r.centerZ.value, kLift - radius, 1e-9);
            EXPECT_NEAR(r.flatY.value, kFlatEnd, 1e-9);
            EXPECT_NEAR(r.flatZ.value, kLift, 1e-9);
            EXPECT_NEAR(r.wallY.value, c.wallY(), 1e-9);
            EXPECT_NEAR(r.wallZ.value, kLift + c.wallZ(), 1e-9);
            EXPECT_NEAR(r.wall.angleDeg.value, -kWallDeg, 1e-9);
            EXPECT_GT(r.arcPoints, 20 * radius);
        }
    }
}

TEST(MeasureRoundCorner, StatusOfTheParts) {
    const Corner c{1.0};
    const auto line = phased(kPoints, c, 0, kLift);
    // Overlapping windows, and windows with nothing between them.
    EXPECT_EQ(lp::measureRoundCorner(line.data(), kPoints, {5, 11}, c.wall()).status,
              lp::Status::badInput);
    EXPECT_EQ(lp::measureRoundCorner(line.data(), kPoints, c.flat(), {9.71, 9.8}).status,
              lp::Status::tooFewPoints);
    const lp::RoundCornerResult flatOnly =
        lp::measureRoundCorner(line.data(), kPoints, {1, 3}, {5, 9});
    EXPECT_NE(flatOnly.status, lp::Status::ok);
    lp::RoundCornerOptions bad;
    bad.arcMargin = NAN;
    EXPECT_EQ(lp::measureRoundCorner(line.data(), kPoints, c.flat(), c.wall(), bad).status,
              lp::Status::badInput);
    EXPECT_EQ(lp::measureRoundCorner(nullptr, kPoints, c.flat(), c.wall()).status,
              lp::Status::badInput);
}

TEST(MeasureRoundCorner, NoiseStatistics) {
    for (double radius : {0.5, 2.0}) {
        const Corner c{radius};
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> phase(0, kPitch);
        Spread r, flatY, wallY;
        for (uint32_t seed = 1; seed <= 1000; ++seed) {
            const auto line = phased(kPoints, c, phase(rng), kLift, kSigma, seed);
            const lp::RoundCornerResult m =
                lp::measureRoundCorner(line.data(), kPoints, c.flat(), c.wall());
            ASSERT_EQ(m.status, lp::Status::ok) << seed << " " << m.arcPoints;
            r.add(m.radius.value - radius, m.radius.sigma);
            flatY.add(m.flatY.value - kFlatEnd, m.flatY.sigma);
            wallY.add(m.wallY.value - c.wallY(), m.wallY.sigma);
        }
        for (const auto& [name, s] :
             {std::pair{"radius", r}, std::pair{"flat foot y", flatY}, std::pair{"wall foot y", wallY}}) {
            expectHonest("round corner R " + std::to_string(radius) + " " + name, s);
        }
    }
}

}  // namespace

namespace {

// The demo's block at pitch 0.5 and 0.03 noise: a flat at 10 up to y = 12, rounding (radius 6)
// into a wall falling at 60 degrees to the ground at 0.
double coarseBlock(double y) {
    constexpr double kEdge = 12, kR = 6, kH = 10;
    const double arcEnd = kEdge + kR * std::sin(60 * kPi / 180);
    if (y <= kEdge) return kH;
    if (y <= arcEnd) return kH - kR + std::sqrt(kR * kR - (y - kEdge) * (y - kEdge));
    return std::max(0.0, kH - kR * 0.5 - (y - arcEnd) * std::tan(60 * kPi / 180));
}

}  // namespace

TEST(MeasureRoundCorner, CoarseSamplingStatistics) {
    constexpr double kCoarsePitch = 0.5, kCoarseSigma = 0.03;
    constexpr int kCoarsePoints = 60;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> phase(0, kCoarsePitch);
    Spread radius;
    for (uint32_t seed = 1; seed <= 2000; ++seed) {
        const double ph = phase(rng);
        auto shape = [&](double u) { return coarseBlock(u - ph); };
        auto line = sampled(kCoarsePoints, kCoarsePitch, shape, Frame{0, 10}, kCoarseSigma, seed);
        for (SKrNL3DPosition& p : line) p.pt3D.y -= ph;
        const lp::RoundCornerResult c =
            lp::measureRoundCorner(line.data(), kCoarsePoints, {2, 11}, {17.7, 20.7});
        ASSERT_EQ(c.status, lp::Status::ok) << seed;
        radius.add(c.radius.value - 6, c.radius.sigma);
    }
    expectHonest("coarse corner radius", radius);
}
