// Bead: height, width, area, toe angles and mismatch of a bead built by construction, the bad
// inputs, and the noise statistics with a random sampling phase.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include "LP_measure.h"
#include "honesty.h"
#include "measure_profiles.h"

namespace {

using namespace lp_test;

constexpr int kPoints = 1000;  // u from 0 to 20
constexpr double kLift = 10;
constexpr double kLeftToe = 8, kRightToe = 12, kMismatch = 0.2;
constexpr double kLeftDeg = 35, kRightDeg = 50;

// Plates at 0 and kMismatch; between the toes the lowest of the two flanks and a parabolic cap
// whose top over the chord lies far from the kinks where the flanks meet it.
double bead(double u) {
    if (u < kLeftToe) return 0;
    if (u > kRightToe) return kMismatch;
    const double left = (u - kLeftToe) * std::tan(kLeftDeg * kPi / 180);
    const double right = kMismatch + (kRightToe - u) * std::tan(kRightDeg * kPi / 180);
    const double cap = 1.0 - 0.1 * (u - 10.3) * (u - 10.3);
    return std::min({left, right, cap});
}

constexpr lp::Window kLeft{2, 7.5}, kRight{12.5, 18};

// Height above the chord between the toes and the area between them, from a fine sampling.
struct Truth {
    double height = 0, area = 0, width = std::hypot(kRightToe - kLeftToe, kMismatch);
    Truth() {
        constexpr int kSteps = 400000;
        const double du = (kRightToe - kLeftToe) / kSteps;
        for (int i = 0; i <= kSteps; ++i) {
            const double u = kLeftToe + i * du;
            const double above = bead(u) - kMismatch * (u - kLeftToe) / (kRightToe - kLeftToe);
            height = std::max(height, above);
            area += (i == 0 || i == kSteps ? 0.5 : 1.0) * above * du;
        }
        // Heights are taken on the chord's normal, not along z.
        height *= (kRightToe - kLeftToe) / width;
    }
};

TEST(MeasureBead, ExactBead) {
    const Truth truth;
    for (double phase : {0.0, 0.0077, 0.0151}) {
        const auto line = phased(kPoints, bead, phase, kLift);
        const lp::BeadResult b = lp::measureBead(line.data(), kPoints, kLeft, kRight);
        ASSERT_EQ(b.status, lp::Status::ok) << phase;
        EXPECT_NEAR(b.leftToeY, kLeftToe, 1e-9);
        EXPECT_NEAR(b.leftToeZ, kLift, 1e-9);
        EXPECT_NEAR(b.rightToeY, kRightToe, 1e-9);
        EXPECT_NEAR(b.rightToeZ, kLift + kMismatch, 1e-9);
        EXPECT_NEAR(b.width.value, truth.width, 1e-9);
        EXPECT_NEAR(b.height.value, truth.height, 1e-5);  // a parabola turned with the chord
        EXPECT_NEAR(b.area.value, truth.area, 2e-4);  // the trapezoids cut the flanks' kinks
        EXPECT_NEAR(b.leftToeAngleDeg.value, kLeftDeg, 1e-9);
        EXPECT_NEAR(b.rightToeAngleDeg.value, kRightDeg, 1e-9);
        EXPECT_NEAR(b.mismatch.value, kMismatch, 1e-9);
    }
}

TEST(MeasureBead, StatusOfTheParts) {
    const auto line = phased(kPoints, bead, 0, kLift);
    const auto flat = phased(kPoints, [](double) { return 0.0; }, 0, kLift);
    EXPECT_EQ(lp::measureBead(flat.data(), kPoints, kLeft, kRight).status, lp::Status::notFound);
    EXPECT_EQ(lp::measureBead(line.data(), kPoints, kRight, kLeft).status, lp::Status::badInput);
    EXPECT_EQ(lp::measureBead(line.data(), kPoints, {2, 2.03}, kRight).status,
              lp::Status::tooFewPoints);
    lp::BeadOptions bad[4];
    bad[0].toeLevel = 0;
    bad[1].flankLength = NAN;
    bad[2].peakHalfWidth = -1;
    bad[3].fit.rejectSigma = NAN;
    for (const lp::BeadOptions& o : bad)
        EXPECT_EQ(lp::measureBead(line.data(), kPoints, kLeft, kRight, o).status,
                  lp::Status::badInput);
    EXPECT_EQ(lp::measureBead(nullptr, kPoints, kLeft, kRight).status, lp::Status::badInput);
    // A hole over the left toe: a short one is stepped over, one longer than half the flank
    // hides the toe (the flank would be fitted from far up, across the kink to the cap).
    for (const auto& [from, to, status] :
         {std::tuple{7.95, 8.05, lp::Status::ok}, std::tuple{7.9, 8.2, lp::Status::notFound}}) {
        auto holed = line;
        for (SKrNL3DPosition& p : holed)
            if (p.pt3D.y > from && p.pt3D.y < to) p.pt3D.z = 0;
        EXPECT_EQ(lp::measureBead(holed.data(), kPoints, kLeft, kRight).status, status) << from;
    }
}

TEST(MeasureBead, NoiseStatistics) {
    const Truth truth;
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> phase(0, kPitch);
    Spread height, width, area, left, right, mismatch;
    for (uint32_t seed = 1; seed <= 1000; ++seed) {
        const auto line = phased(kPoints, bead, phase(rng), kLift, kSigma, seed);
        const lp::BeadResult b = lp::measureBead(line.data(), kPoints, kLeft, kRight);
        ASSERT_EQ(b.status, lp::Status::ok) << seed;
        height.add(b.height.value - truth.height, b.height.sigma);
        width.add(b.width.value - truth.width, b.width.sigma);
        area.add(b.area.value - truth.area, b.area.sigma);
        left.add(b.leftToeAngleDeg.value - kLeftDeg, b.leftToeAngleDeg.sigma);
        right.add(b.rightToeAngleDeg.value - kRightDeg, b.rightToeAngleDeg.sigma);
        mismatch.add(b.mismatch.value - kMismatch, b.mismatch.sigma);
    }
    for (const auto& [name, s] :
         {std::pair{"height", height}, std::pair{"width", width}, std::pair{"area", area},
          std::pair{"left toe angle", left}, std::pair{"right toe angle", right},
          std::pair{"mismatch", mismatch}}) {
        expectHonest(std::string("bead ") + name, s);
    }
}

}  // namespace

namespace {

// A coarse sampling (pitch 0.5, 0.03 noise): flanks at 30 and 40 degrees from toes at 6 and 22
// under a cap 4 - 0.02 (u - 14)^2, the cap flat within the noise over several samples.
double coarseBead(double u) {
    if (u <= 6 || u >= 22) return 0;
    return std::min({(u - 6) * std::tan(30 * kPi / 180), (22 - u) * std::tan(40 * kPi / 180),
                     4 - 0.02 * (u - 14) * (u - 14)});
}

}  // namespace

TEST(MeasureBead, CoarseSamplingStatistics) {
    constexpr double kCoarsePitch = 0.5, kCoarseSigma = 0.03;
    constexpr int kCoarsePoints = 61;  // u from 0 to 30
    lp::BeadOptions opt;
    opt.toeLevel = 0.3;
    opt.flankLength = 3.0;
    opt.peakHalfWidth = 1.5;
    // The refinement's stretch about the top averages 0.02 x 1.5^2 / 3 below it.
    const double trueHeight = 4 - 0.015;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> phase(0, kCoarsePitch);
    Spread height, width;
    for (uint32_t seed = 1; seed <= 2000; ++seed) {
        const double ph = phase(rng);
        auto line = sampled(
            kCoarsePoints, kCoarsePitch, [&](double u) { return coarseBead(u - ph); },
            Frame{0, kLift}, kCoarseSigma, seed);
        for (SKrNL3DPosition& p : line) p.pt3D.y -= ph;
        const lp::BeadResult b = lp::measureBead(line.data(), kCoarsePoints, {0, 5}, {23, 29}, opt);
        ASSERT_EQ(b.status, lp::Status::ok) << seed;
        height.add(b.height.value - trueHeight, b.height.sigma);
        width.add(b.width.value - 16, b.width.sigma);
    }
    expectHonest("coarse bead height", height);
    expectHonest("coarse bead width", width);
}
