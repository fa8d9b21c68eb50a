// Position, bounding box and dimension: exact features on constructed profiles, the bad inputs,
// and the noise statistics with a random sampling phase.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "LP_measure.h"
#include "SG_featureCodes.h"
#include "honesty.h"
#include "measure_profiles.h"

namespace {

using namespace lp_test;

constexpr int kPoints = 1200;  // u from 0 to 24
constexpr double kLift = 10;

// A crest at u = 8 and a trough at u = 16 of a wave of height 1 and period 16.
double waves(double u) { return std::cos(2 * kPi * (u - 8) / 16); }

// A trapezoid ridge: flat to 6, rising at 30 degrees to height 2, flat, falling at 45 degrees,
// flat again; measured only up to 20.
constexpr double kRise = 6.0, kTop = 2.0;
const double kTan30 = std::tan(30 * kPi / 180);
const double kTopStart = kRise + kTop / kTan30, kTopEnd = 12.0, kFallEnd = kTopEnd + kTop;
constexpr double kEnd = 20.0;
double ridge(double u) {
    if (u > kEnd) return NAN;
    if (u < kRise) return 0;
    if (u < kTopStart) return (u - kRise) * kTan30;
    if (u < kTopEnd) return kTop;
    if (u < kFallEnd) return kTop - (u - kTopEnd);
    return 0;
}

template <class Shape>
std::vector<SKrNL3DPosition> phased(Shape shape, double phase, double sigma = 0,
                                    uint32_t seed = 1) {
    return lp_test::phased(kPoints, shape, phase, kLift, sigma, seed);
}

lp::PositionOptions kind(lp::FeatureKind k, int index = 0) {
    lp::PositionOptions o;
    o.kind = k;
    o.index = index;
    return o;
}

TEST(MeasurePosition, ExactFeatures) {
    struct Case {
        const char* name;
        double (*shape)(double);
        lp::Window w;
        lp::PositionOptions opt;
        int type;
        double y, z;
    };
    const Case cases[] = {
        {"highest", waves, {2, 22}, kind(lp::FeatureKind::highest), 0, 8, kLift + 1},
        {"lowest", waves, {2, 22}, kind(lp::FeatureKind::lowest), 0, 16, kLift - 1},
        {"first corner", ridge, {0, 24}, kind(lp::FeatureKind::corner), lp::kFeatureCorner,
         kTopStart, kLift + kTop},
        {"last corner", ridge, {0, 24}, kind(lp::FeatureKind::corner, -1), lp::kFeatureCorner,
         kTopEnd, kLift + kTop},
        {"stretch end", ridge, {0, 24}, kind(lp::FeatureKind::stretchEnd), lp::kFeatureRangeLast,
         kEnd, kLift},
    };
    for (const Case& c : cases) {
        for (double phase : {0.0, 0.0071, 0.0133}) {
            const auto line = phased(c.shape, phase);
            const lp::PositionResult r = lp::measurePosition(line.data(), kPoints, c.w, c.opt);
            ASSERT_EQ(r.status, lp::Status::ok) << c.name;
            EXPECT_EQ(r.featureType, c.type) << c.name;
            // The end lies half a pitch past its last sample, wherever the samples fall.
            // A parabola on a smooth crest is exact to its fourth-order term.
            const double tolY = c.type == lp::kFeatureRangeLast ? kPitch / 2 : 1e-4;
            EXPECT_NEAR(r.y.value, c.y, tolY) << c.name << " " << phase;
            EXPECT_NEAR(r.z.value, c.z, 1e-5) << c.name << " " << phase;
        }
    }
}

TEST(MeasurePosition, NotThereAndBadInput) {
    const auto line = phased(ridge, 0);
    // A window on the flat has no corner; the window's bound is no end of the profile.
    EXPECT_EQ(lp::measurePosition(line.data(), kPoints, {0, 5}, kind(lp::FeatureKind::corner))
                  .status,
              lp::Status::notFound);
    EXPECT_EQ(
        lp::measurePosition(line.data(), kPoints, {0, 5}, kind(lp::FeatureKind::stretchEnd)).status,
        lp::Status::notFound);
    EXPECT_EQ(lp::measurePosition(line.data(), kPoints, {0, 24}, kind(lp::FeatureKind::corner, 9))
                  .status,
              lp::Status::notFound);
    EXPECT_EQ(lp::measurePosition(line.data(), kPoints, {3, 3.03}).status,
              lp::Status::tooFewPoints);
    lp::PositionOptions bad[5];
    bad[0].peakHalfWidth = NAN;
    bad[1].fitLength = 0;
    bad[2].cornerGap = -1;
    bad[3].fit.rejectSigma = NAN;
    bad[4].kind = static_cast<lp::FeatureKind>(99);
    for (const lp::PositionOptions& o : bad)
        EXPECT_EQ(lp::measurePosition(line.data(), kPoints, {0, 24}, o).status,
                  lp::Status::badInput);
    EXPECT_EQ(lp::measurePosition(nullptr, kPoints, {0, 24}).status, lp::Status::badInput);
    EXPECT_EQ(lp::measurePosition(line.data(), 0, {0, 24}).status, lp::Status::badInput);
    EXPECT_EQ(lp::measurePosition(line.data(), kPoints, {NAN, 24}).status, lp::Status::badInput);
    EXPECT_EQ(lp::measureBoundingBox(line.data(), kPoints, {5, 4}).status, lp::Status::badInput);
}

struct Truth {
    double y, z;
};

// Spread of y and z over seeded profiles with a fresh sampling phase each.
void expectHonest(const char* name, double (*shape)(double), lp::Window w,
                  const lp::PositionOptions& opt, Truth truth) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> phase(0, kPitch);
    Spread y, z;
    for (uint32_t seed = 1; seed <= 1000; ++seed) {
        const auto line = phased(shape, phase(rng), kSigma, seed);
        const lp::PositionResult r = lp::measurePosition(line.data(), kPoints, w, opt);
        ASSERT_EQ(r.status, lp::Status::ok) << name << " " << seed;
        y.add(r.y.value - truth.y, r.y.sigma);
        z.add(r.z.value - truth.z, r.z.sigma);
    }
    for (const auto& [axis, s] : {std::pair{"y", y}, std::pair{"z", z}}) {
        expectHonest(std::string(name) + " " + axis, s);
    }
}

TEST(MeasurePosition, NoiseStatistics) {
    expectHonest("highest", waves, {2, 22}, kind(lp::FeatureKind::highest), {8, kLift + 1});
    expectHonest("corner", ridge, {0, 24}, kind(lp::FeatureKind::corner),
                 {kTopStart, kLift + kTop});
    expectHonest("stretch end", ridge, {0, 24}, kind(lp::FeatureKind::stretchEnd), {kEnd, kLift});
}

// The waves measured from u = 1 to 20.006 only: both ends are ends of the part, its length no
// whole number of pitches.
constexpr double kShortEnd = 20.006;
double shortWaves(double u) { return u < 1 || u > kShortEnd ? NAN : waves(u); }

TEST(MeasureBoundingBox, ExactExtent) {
    for (double phase : {0.0071, 0.0133}) {
        const auto line = phased(ridge, phase);
        const auto wave = phased(waves, phase);
        // The profile goes on past 0: that end is the window's; it stops at 20.
        const lp::BoundingBoxResult b = lp::measureBoundingBox(line.data(), kPoints, {0, 24});
        ASSERT_EQ(b.status, lp::Status::ok);
        EXPECT_EQ(b.yMin.value, 0);
        EXPECT_EQ(b.yMin.sigma, 0);
        EXPECT_NEAR(b.yMax.value, kEnd, kPitch / 2);
        EXPECT_NEAR(b.yMax.sigma, kPitch / std::sqrt(12.0), 1e-3 * kPitch);
        EXPECT_NEAR(b.width.value, b.yMax.value, 1e-12);
        EXPECT_NEAR(b.centerY.value, b.yMax.value / 2, 1e-12);
        const lp::BoundingBoxResult w = lp::measureBoundingBox(wave.data(), kPoints, {2, 22});
        ASSERT_EQ(w.status, lp::Status::ok);
        EXPECT_NEAR(w.zMax.value, kLift + 1, 1e-5);
        EXPECT_NEAR(w.zMin.value, kLift - 1, 1e-5);
        EXPECT_NEAR(w.height.value, 2, 2e-5);
    }
}

TEST(MeasureBoundingBox, NoiseStatistics) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> phase(0, kPitch);
    Spread width, height, centre;
    for (uint32_t seed = 1; seed <= 1000; ++seed) {
        const auto line = phased(shortWaves, phase(rng), kSigma, seed);
        const lp::BoundingBoxResult b = lp::measureBoundingBox(line.data(), kPoints, {0, 24});
        ASSERT_EQ(b.status, lp::Status::ok);
        width.add(b.width.value - (kShortEnd - 1), b.width.sigma);
        height.add(b.height.value - 2, b.height.sigma);
        centre.add(b.centerY.value - (kShortEnd + 1) / 2, b.centerY.sigma);
    }
    for (const auto& [name, s] :
         {std::pair{"width", width}, std::pair{"height", height}, std::pair{"centre", centre}}) {
        expectHonest(std::string("box ") + name, s);
    }
}

lp::PositionResult at(double y, double z, double sy, double sz) {
    return {lp::Status::ok, 0, {y, sy}, {z, sz}, false};
}

TEST(MeasureDimension, ValuesSigmasAndBadInput) {
    const lp::PositionResult a = at(1, 2, 0.03, 0.04), b = at(4, 6, 0.0, 0.0);
    struct Case {
        lp::DimensionKind kind;
        double value, sigma;
    };
    // The distance's sigma is that of the difference projected on the direction (0.6, 0.8).
    for (const Case c : {Case{lp::DimensionKind::distance, 5, std::hypot(0.6 * 0.03, 0.8 * 0.04)},
                         Case{lp::DimensionKind::width, 3, 0.03},
                         Case{lp::DimensionKind::height, 4, 0.04}}) {
        const lp::DimensionResult d = lp::measureDimension(a, b, c.kind);
        ASSERT_EQ(d.status, lp::Status::ok);
        EXPECT_NEAR(d.value.value, c.value, 1e-12);
        EXPECT_NEAR(d.value.sigma, c.sigma, 1e-12);
    }
    EXPECT_NEAR(lp::measureDimension(a, a, lp::DimensionKind::distance).value.sigma,
                std::sqrt(2.0) * 0.05, 1e-12);
    lp::PositionResult failed = b;
    failed.status = lp::Status::notFound;
    const lp::PositionResult nan = at(NAN, 0, 0, 0), inf = at(0, 0, HUGE_VAL, 0);
    for (const lp::PositionResult& bad : {failed, nan, inf})
        EXPECT_EQ(lp::measureDimension(a, bad, lp::DimensionKind::width).status,
                  lp::Status::badInput);
    EXPECT_EQ(lp::measureDimension(a, b, static_cast<lp::DimensionKind>(7)).status,
              lp::Status::badInput);
}

}  // namespace
