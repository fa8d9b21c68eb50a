// Template comparison: the golden profile from a line and from the mean of lines, a planted dent
// of known depth and length after the alignment, spikes, the bad inputs, and the noise
// statistics of the alignment with a random sampling phase.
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

// A part with slopes in both directions, so that the alignment along y is determined.
double part(double u) {
    if (u < 4 || u > 16) return 0;
    if (u < 6) return 0.5 * (u - 4);
    if (u < 9) return 1.0;
    if (u < 10) return 1.0 - 0.8 * (u - 9);
    if (u < 14) return 0.2 + 0.1 * std::sin(u - 10);
    return (0.2 + 0.1 * std::sin(4.0)) * (16 - u) / 2;
}

// A dent of depth kDent with a parabolic bottom at u = 7.5; deeper than 0.1 over kDeepLength.
constexpr double kDent = 0.3, kDentAt = 7.5, kDentCurve = 0.5, kBand = 0.1;
const double kDeepLength = 2 * std::sqrt((kDent - kBand) / kDentCurve);
double dent(double u) {
    return std::min(0.0, -kDent + kDentCurve * (u - kDentAt) * (u - kDentAt));
}

// The golden profile from a line sampled ten times finer than the measured ones, so that it
// follows the part's kinks wherever the measured samples fall.
lp::ProfileTemplate golden() {
    constexpr int kFine = 10 * kPoints;
    const auto line = sampled(kFine, kPitch / 10, part, Frame{0, kLift});
    lp::ProfileTemplate t;
    EXPECT_EQ(lp::makeTemplate(line.data(), kFine, {2, 18}, 0.01, t), lp::Status::ok);
    return t;
}

// The part moved by (dy, dz), with the dent, sampled at `phase`.
std::vector<SKrNL3DPosition> moved(double dy, double dz, double phase, bool dented,
                                   double sigma = 0, uint32_t seed = 1) {
    auto shape = [&](double u) { return part(u - dy) + dz + (dented ? dent(u - dy) : 0.0); };
    return phased(kPoints, shape, phase, kLift, sigma, seed);
}

TEST(CompareTemplate, DentAfterAlignment) {
    const lp::ProfileTemplate t = golden();
    EXPECT_EQ(t.z.size(), 1601u);
    lp::TemplateOptions opt;
    opt.band = kBand;
    for (double phase : {0.0, 0.0093}) {
        const auto line = moved(0.37, -0.12, phase, true);
        std::vector<double> dev(kPoints);
        const lp::TemplateResult r = lp::compareTemplate(line.data(), kPoints, t, opt, dev.data());
        ASSERT_EQ(r.status, lp::Status::ok);
        EXPECT_NEAR(r.shiftY.value, 0.37, 1e-6);
        EXPECT_NEAR(r.shiftZ.value, -0.12, 1e-6);
        EXPECT_NEAR(r.minDeviation.value, -kDent, 1e-6);
        EXPECT_NEAR(r.minAtY, kDentAt + 0.37, 1e-6);
        EXPECT_NEAR(r.maxDeviation.value, 0, 1e-6);
        EXPECT_NEAR(r.outsideLength.value, kDeepLength, 5e-4);  // chords across the parabola
        EXPECT_GT(r.rejected, 50);
        // Deviations of the dent's bottom, none outside the golden's cover (2 to 18, moved).
        const size_t bottom = static_cast<size_t>(std::lround((kDentAt + 0.37 + phase) / kPitch));
        EXPECT_NEAR(dev[bottom], dent(line[bottom].pt3D.y - 0.37), 1e-6);
        EXPECT_TRUE(std::isnan(dev[10]));
    }
}

TEST(CompareTemplate, AngleAndSpikes) {
    const lp::ProfileTemplate t = golden();
    // The part turned by 1 degree about the golden's centre and lifted.
    const double a = 1.0 * kPi / 180, gy = 10, gz = kLift + 0.33;
    auto line = moved(0, 0, 0.004, false);
    for (SKrNL3DPosition& p : line) {
        const double y = p.pt3D.y - gy, z = p.pt3D.z - gz;
        p.pt3D.y = gy + std::cos(a) * y - std::sin(a) * z;
        p.pt3D.z = gz + std::sin(a) * y + std::cos(a) * z + 0.05;
    }
    lp::TemplateOptions opt;
    opt.fitAngle = true;
    const lp::TemplateResult clean = lp::compareTemplate(line.data(), kPoints, t, opt);
    ASSERT_EQ(clean.status, lp::Status::ok);
    EXPECT_NEAR(clean.angleDeg.value, 1.0, 1e-3);
    EXPECT_LT(clean.rms.value, 1e-3);
    auto spiky = moved(0.2, 0.1, 0.004, false, kSigma, 3);
    addSpikes(spiky, 2.0, 3);
    const lp::TemplateResult r = lp::compareTemplate(spiky.data(), kPoints, t);
    ASSERT_EQ(r.status, lp::Status::ok);
    EXPECT_NEAR(r.shiftY.value, 0.2, 4 * r.shiftY.sigma);
    EXPECT_NEAR(r.shiftZ.value, 0.1, 4 * r.shiftZ.sigma);
    EXPECT_GE(r.rejected, 80);
    EXPECT_NEAR(r.rms.value, kSigma, 0.1 * kSigma);
}

// The robust rounds before the last stop at a coarser step, as they only place the limit: on
// lines without outliers they end where a single round does, within the last round's stop.
TEST(CompareTemplate, RobustRoundsEndWhereOneRoundDoes) {
    const lp::ProfileTemplate t = golden();
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> phase(0, kPitch), shift(-0.3, 0.3);
    lp::TemplateOptions plain;
    plain.rejectSigma = 0;
    double worst = 0;
    for (uint32_t seed = 1; seed <= 50; ++seed) {
        const auto line = moved(shift(rng), shift(rng), phase(rng), false, kSigma, seed);
        const lp::TemplateResult r = lp::compareTemplate(line.data(), kPoints, t);
        const lp::TemplateResult one = lp::compareTemplate(line.data(), kPoints, t, plain);
        ASSERT_EQ(r.status, lp::Status::ok);
        ASSERT_EQ(one.status, lp::Status::ok);
        if (r.rejected > 0) continue;
        worst = std::max({worst, std::fabs(r.shiftY.value - one.shiftY.value) / r.shiftY.sigma,
                          std::fabs(r.shiftZ.value - one.shiftZ.value) / r.shiftZ.sigma});
    }
    EXPECT_LE(worst, 0.02);
}

// Without samples about an extreme for its parabola (a half width of 0 here, or an extreme at
// an end of the compared points) the extremes are the samples: the other values stand.
TEST(CompareTemplate, ExtremesWithoutARefinementAreTheSamples) {
    const lp::ProfileTemplate t = golden();
    const auto line = moved(0.2, 0.1, 0.004, true, kSigma, 7);
    lp::TemplateOptions opt;
    opt.peakHalfWidth = 0;
    std::vector<double> dev(kPoints);
    const lp::TemplateResult r = lp::compareTemplate(line.data(), kPoints, t, opt, dev.data());
    ASSERT_EQ(r.status, lp::Status::ok);
    double hi = -HUGE_VAL, lo = HUGE_VAL;
    for (double d : dev)
        if (!std::isnan(d)) hi = std::max(hi, d), lo = std::min(lo, d);
    EXPECT_EQ(r.maxDeviation.value, hi);
    EXPECT_EQ(r.minDeviation.value, lo);
    EXPECT_NEAR(r.maxDeviation.sigma, std::hypot(r.rms.value, r.shiftZ.sigma), 0.1 * kSigma);
    EXPECT_EQ(r.shiftY.value, lp::compareTemplate(line.data(), kPoints, t).shiftY.value);
}

TEST(CompareTemplate, MeanOfLinesAndBadInput) {
    std::vector<std::vector<SKrNL3DPosition>> lines;
    for (uint32_t seed = 1; seed <= 16; ++seed) lines.push_back(moved(0, 0, 0, false, kSigma, seed));
    lp::ProfileTemplate mean;
    ASSERT_EQ(lp::averageTemplate(lines, {2, 18}, 0.02, mean), lp::Status::ok);
    double worst = 0;
    for (size_t k = 0; k < mean.z.size(); ++k)
        worst = std::max(worst, std::fabs(mean.z[k] - kLift - part(mean.y0 + k * mean.pitch)));
    EXPECT_LT(worst, 5 * kSigma / 4);  // the noise of 16 lines averaged

    const auto line = moved(0, 0, 0, false);
    lp::ProfileTemplate t;
    EXPECT_EQ(lp::makeTemplate(line.data(), kPoints, {2, 18}, 0, t), lp::Status::badInput);
    EXPECT_EQ(lp::makeTemplate(line.data(), kPoints, {2, 18}, 1e-9, t), lp::Status::badInput);
    EXPECT_EQ(lp::makeTemplate(line.data(), kPoints, {30, 40}, 0.01, t), lp::Status::tooFewPoints);
    EXPECT_EQ(lp::averageTemplate({}, {2, 18}, 0.01, t), lp::Status::badInput);
    const lp::ProfileTemplate g = golden();
    lp::TemplateOptions bad[3];
    bad[0].band = NAN;
    bad[1].maxIterations = 0;
    bad[2].rejectSigma = NAN;
    for (const lp::TemplateOptions& o : bad)
        EXPECT_EQ(lp::compareTemplate(line.data(), kPoints, g, o).status, lp::Status::badInput);
    // An iteration limit beyond reason is capped: the call ends, its answer unchanged.
    lp::TemplateOptions many;
    many.maxIterations = 2000000000;
    const auto shifted = moved(0.2, 0.1, 0.004, true, kSigma, 5);
    const lp::TemplateResult capped = lp::compareTemplate(shifted.data(), kPoints, g, many);
    ASSERT_EQ(capped.status, lp::Status::ok);
    EXPECT_EQ(capped.shiftY.value, lp::compareTemplate(shifted.data(), kPoints, g).shiftY.value);
    EXPECT_EQ(lp::compareTemplate(line.data(), kPoints, lp::ProfileTemplate{}).status,
              lp::Status::badInput);
    // A golden profile that the line does not reach.
    lp::ProfileTemplate far = g;
    far.y0 = 100;
    EXPECT_EQ(lp::compareTemplate(line.data(), kPoints, far).status, lp::Status::tooFewPoints);
}

TEST(CompareTemplate, NoiseStatistics) {
    const lp::ProfileTemplate t = golden();
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> phase(0, kPitch), shift(-0.3, 0.3);
    Spread sy, sz, depth, length;
    for (uint32_t seed = 1; seed <= 1000; ++seed) {
        const double dy = shift(rng), dz = shift(rng);
        const auto line = moved(dy, dz, phase(rng), true, kSigma, seed);
        const lp::TemplateResult r = lp::compareTemplate(line.data(), kPoints, t);
        ASSERT_EQ(r.status, lp::Status::ok) << seed;
        sy.add(r.shiftY.value - dy, r.shiftY.sigma);
        sz.add(r.shiftZ.value - dz, r.shiftZ.sigma);
        depth.add(r.minDeviation.value + kDent, r.minDeviation.sigma);
        length.add(r.outsideLength.value - kDeepLength, r.outsideLength.sigma);
    }
    for (const auto& [name, s] : {std::pair{"shift y", sy}, std::pair{"shift z", sz},
                                  std::pair{"dent depth", depth},
                                  std::pair{"outside length", length}}) {
        expectHonest(std::string("template ") + name, s);
    }
}

}  // namespace
