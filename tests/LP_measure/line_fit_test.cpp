// Line fit: known lines, the window rule, residual signs, rejection and the noise statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "LP_measure.h"
#include "measure_profiles.h"

namespace {

using namespace lp_test;

double flat(double) { return 0.0; }

TEST(FitLine, RecoversTiltedLinesWithTheDirectionConvention) {
    for (double tilt : {-60.0, -5.0, 0.0, 5.0, 45.0, 89.0}) {
        const Frame f{tilt, 10};
        const auto line = sampled(400, kPitch, flat, f);
        const lp::LineFit fit = lp::fitLine(line.data(), 400, {-100, 100});
        ASSERT_EQ(fit.status, lp::Status::ok) << tilt;
        EXPECT_EQ(fit.points, 400);
        EXPECT_NEAR(fit.angleDeg.value, tilt, 1e-9) << tilt;
        EXPECT_GE(fit.dy, 0.0);
        EXPECT_NEAR(fit.dy * fit.dy + fit.dz * fit.dz, 1.0, 1e-12);
        EXPECT_LT(fit.rms, 1e-9);
        EXPECT_LT(fit.angleDeg.sigma, 1e-6);
    }
    // A vertical run of points, walked upwards or downwards: the direction points up.
    for (double step : {1.0, -1.0}) {
        std::vector<SKrNL3DPosition> wall;
        for (int i = 0; i < 10; ++i) wall.push_back({i, {0, 3.0, 15.0 + step * i}});
        const lp::LineFit v = lp::fitLine(wall.data(), 10, {3, 3});
        ASSERT_EQ(v.status, lp::Status::ok);
        EXPECT_NEAR(v.dy, 0.0, 1e-12);
        EXPECT_GE(v.dy, 0.0);
        EXPECT_GT(v.dz, 0.0) << step;
        EXPECT_NEAR(v.angleDeg.value, 90.0, 1e-9);
    }
}

TEST(FitLine, ResidualsArePositiveAboveTheLine) {
    // z = 1 everywhere except two points 0.4 up and one 0.4 down, placed so that the line
    // stays level.
    std::vector<SKrNL3DPosition> line;
    for (int i = 0; i < 21; ++i) line.push_back({i, {0.0, i * 0.1, 1.0}});
    line[5].pt3D.z = 1.4;
    line[15].pt3D.z = 1.4;
    line[10].pt3D.z = 0.6;
    const lp::LineFit fit = lp::fitLine(line.data(), 21, {0, 2});
    ASSERT_EQ(fit.status, lp::Status::ok);
    const double shift = 0.4 / 21;
    EXPECT_NEAR(fit.angleDeg.value, 0.0, 1e-12);
    EXPECT_NEAR(fit.z0, 1.0 + shift, 1e-12);
    EXPECT_NEAR(fit.maxError, 0.4 - shift, 1e-12);
    EXPECT_NEAR(fit.minError, -0.4 - shift, 1e-12);
    const double sum2 =
        2 * std::pow(0.4 - shift, 2) + std::pow(0.4 + shift, 2) + 18 * shift * shift;
    EXPECT_NEAR(fit.rms, std::sqrt(sum2 / 21), 1e-12);
}

TEST(FitLine, OnlyMeasuredPointsInsideTheWindowTakePartAndTheLineIsNotWritten) {
    auto line = sampled(50, 0.1, flat);  // y = 0 .. 4.9, z = 10
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    line[3].pt3D.z = 1e-4;  // not above the threshold
    line[4].pt3D.z = nan;
    line[5].pt3D.z = inf;
    line[6].pt3D.y = nan;
    line[7].pt3D.y = inf;
    line[8].pt3D.z = 500.0;  // outside the window below
    const auto before = line;
    // Window [1.0, 2.0]: points 10..20, both ends included; the outlier at 8 stays out.
    const lp::LineFit fit = lp::fitLine(line.data(), 50, {1.0, 2.0});
    ASSERT_EQ(fit.status, lp::Status::ok);
    EXPECT_EQ(fit.points, 11);
    EXPECT_NEAR(fit.z0, 10.0, 1e-12);
    const lp::LineFit all = lp::fitLine(line.data(), 50, {-inf, inf});
    EXPECT_EQ(all.points, 45);
    for (size_t i = 0; i < line.size(); ++i) {
        EXPECT_EQ(std::memcmp(&line[i], &before[i], sizeof line[i]), 0) << i;
    }
}

TEST(FitLine, TooFewAndCoincidentPoints) {
    const auto line = sampled(10, 0.1, flat);
    EXPECT_EQ(lp::fitLine(line.data(), 10, {0.0, 0.1}).status, lp::Status::tooFewPoints);
    EXPECT_EQ(lp::fitLine(line.data(), 10, {5.0, 6.0}).points, 0);
    std::vector<SKrNL3DPosition> same(5, SKrNL3DPosition{0, {0, 1.0, 2.0}});
    EXPECT_EQ(lp::fitLine(same.data(), 5, {0, 2}).status, lp::Status::degenerate);
}

// Seeded noisy lines: the angle is unbiased and its spread matches the reported sigma.
TEST(FitLine, NoiseStatistics) {
    struct Case {
        double tilt;
        lp_test::Noise noise;
    };
    for (const Case c :
         {Case{5.0, lp_test::Noise::alongZ}, Case{30.0, lp_test::Noise::isotropic}}) {
        Spread angle;
        for (uint32_t seed = 1; seed <= 1000; ++seed) {
            const auto line = sampled(400, kPitch, flat, Frame{c.tilt, 10}, kSigma, seed, c.noise);
            const lp::LineFit fit = lp::fitLine(line.data(), 400, {-100, 100});
            ASSERT_EQ(fit.status, lp::Status::ok);
            angle.add(fit.angleDeg.value - c.tilt, fit.angleDeg.sigma);
        }
        std::printf("line tilt %g: angle sd/sigma %.3f bias/sigma %+.3f sigma %.5f deg\n", c.tilt,
                    angle.sd() / angle.meanSigma(), angle.bias() / angle.meanSigma(),
                    angle.meanSigma());
        EXPECT_LE(std::fabs(angle.bias()), angle.meanSigma() / 4) << c.tilt;
        EXPECT_NEAR(angle.sd() / angle.meanSigma(), 1.0, 0.15) << c.tilt;
    }
}

// 10 % of the points replaced by spikes of 50 sigma: with rejection the fit is the one of the
// same profile without spikes, within 2 of its sigmas.
TEST(FitLine, RejectionRemovesSpikes) {
    const lp::FitOptions robust{3.0, 5};
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        const auto clean = sampled(400, kPitch, flat, Frame{5, 10}, kSigma, seed);
        auto spiky = clean;
        lp_test::addSpikes(spiky, 50 * kSigma, seed);
        const lp::LineFit ref = lp::fitLine(clean.data(), 400, {-100, 100});
        const lp::LineFit fit = lp::fitLine(spiky.data(), 400, {-100, 100}, robust);
        ASSERT_EQ(fit.status, lp::Status::ok);
        EXPECT_NEAR(fit.angleDeg.value, ref.angleDeg.value, 2 * ref.angleDeg.sigma) << seed;
        EXPECT_NEAR(fit.rms, ref.rms, 0.1 * ref.rms) << seed;
        EXPECT_LE(fit.points, 400 - 40);
    }
    // Rejection never goes below three points, and any number of rounds ends.
    const std::vector<SKrNL3DPosition> four = {
        {0, {0, 0, 1}}, {1, {0, 1, 2}}, {2, {0, 2, 1}}, {3, {0, 3, 2}}};
    const lp::LineFit few = lp::fitLine(four.data(), 4, {0, 3}, {0.01, 1000});
    EXPECT_EQ(few.status, lp::Status::ok);
    EXPECT_GE(few.points, 3);
    auto spiky = sampled(400, kPitch, flat, Frame{5, 10}, kSigma, 7);
    lp_test::addSpikes(spiky, 50 * kSigma, 7);
    for (int rounds : {0, -5, std::numeric_limits<int>::max()}) {
        const lp::LineFit f = lp::fitLine(spiky.data(), 400, {-100, 100}, {1.0, rounds});
        EXPECT_EQ(f.status, lp::Status::ok);
        EXPECT_GE(f.points, 3);
    }
}

}  // namespace
