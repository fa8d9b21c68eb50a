// Step height on tilted lines: exact steps, the noise statistics and rejection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "LP_measure.h"
#include "measure_profiles.h"

namespace {

using namespace lp_test;

constexpr int kPoints = 1200;

// Reference at 0 for u < 12, target of height h for u >= 12 (construction frame).
auto stepShape(double h) {
    return [h](double u) { return u < 12.0 ? 0.0 : h; };
}

// The windows of the construction stretches [4, 12) and [16, 24) on a frame tilted by tiltDeg
// (the tilt stays small, so each stretch stays a stretch of y).
lp::Window ref(double tilt) {
    return {4.0 * std::cos(tilt * lp_test::kPi / 180), 11.0 * std::cos(tilt * lp_test::kPi / 180)};
}
lp::Window tgt(double tilt) {
    return {16.0 * std::cos(tilt * lp_test::kPi / 180), 23.0 * std::cos(tilt * lp_test::kPi / 180)};
}

TEST(MeasureStep, ExactStepsOnTiltedLines) {
    for (double tilt : {-8.0, 0.0, 3.0}) {
        for (double h : {-1.5, 0.0, 0.7}) {
            const auto line = sampled(kPoints, kPitch, stepShape(h), Frame{tilt, 10});
            const lp::StepResult s = lp::measureStep(line.data(), kPoints, ref(tilt), tgt(tilt));
            ASSERT_EQ(s.status, lp::Status::ok);
            EXPECT_NEAR(s.height.value, h, 1e-9) << tilt << " " << h;
            EXPECT_LT(s.height.sigma, 1e-7);  // rounding only
            EXPECT_NEAR(s.reference.angleDeg.value, tilt, 1e-9);
            EXPECT_GT(s.targetPoints, 300);
        }
    }
}

TEST(MeasureStep, StatusOfTheParts) {
    const auto line = sampled(kPoints, kPitch, stepShape(1.0));
    EXPECT_EQ(lp::measureStep(line.data(), kPoints, {4, 4.03}, tgt(0)).status,
              lp::Status::tooFewPoints);
    const lp::StepResult few = lp::measureStep(line.data(), kPoints, ref(0), {16, 16.03});
    EXPECT_EQ(few.status, lp::Status::tooFewPoints);
    EXPECT_EQ(few.targetPoints, 2);
    EXPECT_EQ(few.reference.status, lp::Status::ok);
}

// A target tilted against the reference: its own trend does not count as noise.
TEST(MeasureStep, NoiseStatistics) {
    struct Case {
        double tilt;
        bool slopedTarget;
    };
    for (const Case c : {Case{3.0, false}, Case{-8.0, true}}) {
        auto shape = [&](double u) {
            return u < 12.0 ? 0.0 : 0.7 + (c.slopedTarget ? 0.05 * (u - 19.5) : 0.0);
        };
        // The true height of the target's centroid: the mean height of its points.
        const auto exact = sampled(kPoints, kPitch, shape, Frame{c.tilt, 10});
        double sum = 0;
        int m = 0;
        for (int i = 0; i < kPoints; ++i) {
            const double y = exact[static_cast<size_t>(i)].pt3D.y;
            if (y < tgt(c.tilt).yMin || y > tgt(c.tilt).yMax) continue;
            sum += shape(i * kPitch);
            ++m;
        }
        const double truth = sum / m;
        Spread height;
        for (uint32_t seed = 1; seed <= 1000; ++seed) {
            const auto line = sampled(kPoints, kPitch, shape, Frame{c.tilt, 10}, kSigma, seed);
            const lp::StepResult s =
                lp::measureStep(line.data(), kPoints, ref(c.tilt), tgt(c.tilt));
            ASSERT_EQ(s.status, lp::Status::ok);
            height.add(s.height.value - truth, s.height.sigma);
        }
        std::printf("step tilt %g%s: height sd/sigma %.3f bias/sigma %+.3f sigma %.5f\n", c.tilt,
                    c.slopedTarget ? " (sloped target)" : "", height.sd() / height.meanSigma(),
                    height.bias() / height.meanSigma(), height.meanSigma());
        EXPECT_LE(std::fabs(height.bias()), height.meanSigma() / 4) << c.tilt;
        EXPECT_NEAR(height.sd() / height.meanSigma(), 1.0, 0.15) << c.tilt;
    }
}

TEST(MeasureStep, RejectionRemovesSpikes) {
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        const auto clean = sampled(kPoints, kPitch, stepShape(0.7), Frame{3, 10}, kSigma, seed);
        auto spiky = clean;
        lp_test::addSpikes(spiky, 50 * kSigma, seed);
        // Spikes only in the reference: the target's centroid is not a robust fit.
        for (size_t i = 800; i < spiky.size(); ++i) spiky[i] = clean[i];
        const lp::StepResult a = lp::measureStep(clean.data(), kPoints, ref(3), tgt(3));
        const lp::StepResult b = lp::measureStep(spiky.data(), kPoints, ref(3), tgt(3), {3.0, 5});
        ASSERT_EQ(b.status, lp::Status::ok);
        EXPECT_NEAR(b.height.value, a.height.value, 2 * a.height.sigma) << seed;
    }
}

}  // namespace
