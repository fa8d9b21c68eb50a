// Intersection of two fitted lines and the area between a profile and a base line.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "LP_measure.h"
#include "measure_profiles.h"

namespace {

using namespace lp_test;

lp::LineFit lineAt(double tiltDeg, double lift, double sigma = 0, uint32_t seed = 1) {
    const auto pts = sampled(
        400, kPitch, [](double) { return 0.0; }, Frame{tiltDeg, lift}, sigma, seed);
    return lp::fitLine(pts.data(), 400, {-100, 100});
}

TEST(Intersect, CrossingAndAngleOfKnownLines) {
    // Both lines pass through (0, lift): the crossing is there whatever the angles.
    struct Case {
        double a, b, angle;
    };
    for (const Case c :
         {Case{10, 50, 40}, Case{-30, 30, 60}, Case{-80, 80, 160}, Case{0, 90, 90}}) {
        const lp::IntersectResult r = lp::intersect(lineAt(c.a, 4), lineAt(c.b, 4));
        ASSERT_EQ(r.status, lp::Status::ok) << c.a << " " << c.b;
        EXPECT_NEAR(r.y.value, 0.0, 1e-9);
        EXPECT_NEAR(r.z.value, 4.0, 1e-9);
        EXPECT_NEAR(r.angleDeg.value, c.angle, 1e-9);
        const lp::IntersectResult s = lp::intersect(lineAt(c.b, 4), lineAt(c.a, 4));
        EXPECT_NEAR(s.angleDeg.value, c.angle, 1e-9);
    }
    // The angle's sigma combines both lines' angle sigmas.
    const lp::LineFit a = lineAt(10, 4, 0.005, 3), b = lineAt(50, 4, 0.005, 4);
    const lp::IntersectResult r = lp::intersect(a, b);
    EXPECT_NEAR(r.angleDeg.sigma, std::hypot(a.angleDeg.sigma, b.angleDeg.sigma), 1e-15);
}

TEST(Intersect, ParallelAndUnusableLines) {
    EXPECT_EQ(lp::intersect(lineAt(20, 4), lineAt(20, 6)).status, lp::Status::degenerate);
    lp::LineFit bad = lineAt(20, 4);
    bad.status = lp::Status::tooFewPoints;
    EXPECT_EQ(lp::intersect(bad, lineAt(0, 4)).status, lp::Status::badInput);
    lp::LineFit nan = lineAt(20, 4);
    nan.dz = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(lp::intersect(lineAt(0, 4), nan).status, lp::Status::badInput);
}

// A base line at z = 10 and a profile that is a triangle 2 above on [1, 3] and a rectangle 1
// below on [4, 6], with a hole in the rectangle; the split at the crossings is exact.
TEST(MeasureArea, AboveAndBelowSplitWhereTheyCross) {
    std::vector<SKrNL3DPosition> base;
    for (int i = 0; i <= 100; ++i) base.push_back({i, {0, i * 0.1, 10.0}});
    const lp::LineFit line = lp::fitLine(base.data(), 101, {0, 10});
    auto profile = base;
    for (auto& p : profile) {
        const double y = p.pt3D.y;
        if (y > 1 && y < 3) p.pt3D.z = 10 + 2 - 2 * std::fabs(y - 2);
        if (y > 3.95 && y < 6.05) p.pt3D.z = 9.0;
    }
    // Triangle area 2 at (2, 10 + 2/3); the rectangle has sloped ends from 3.9 to 4.0 and 6.0
    // to 6.1 (0.05 below each) and 2.0 * 1 inside.
    lp::AreaResult r = lp::measureArea(profile.data(), 101, {0, 10}, line);
    ASSERT_EQ(r.status, lp::Status::ok);
    EXPECT_NEAR(r.above.value, 2.0, 1e-9);
    EXPECT_NEAR(r.below.value, 2.1, 1e-9);
    const double cy = (2.0 * 2.0 + 2.1 * 5.0) / 4.1;
    EXPECT_NEAR(r.centroidY.value, cy, 1e-9);
    // A profile crossing the base inside a segment: a line through the base at y = 5.05.
    auto slope = base;
    for (auto& p : slope) p.pt3D.z = 10 + (p.pt3D.y - 5.05);
    r = lp::measureArea(slope.data(), 101, {0, 10}, line);
    EXPECT_NEAR(r.above.value, 4.95 * 4.95 / 2, 1e-9);
    EXPECT_NEAR(r.below.value, 5.05 * 5.05 / 2, 1e-9);
    // A hole: the two segments touching the unmeasured point contribute nothing.
    auto holed = profile;
    holed[50].pt3D.z = 0;  // y = 5.0, inside the rectangle
    r = lp::measureArea(holed.data(), 101, {0, 10}, line);
    EXPECT_NEAR(r.below.value, 2.1 - 0.2, 1e-9);
    EXPECT_NEAR(r.above.value, 2.0, 1e-9);
    // Fewer than two points, an unusable base.
    EXPECT_EQ(lp::measureArea(profile.data(), 101, {5, 5}, line).status, lp::Status::tooFewPoints);
    lp::LineFit failed = line;
    failed.status = lp::Status::degenerate;
    EXPECT_EQ(lp::measureArea(profile.data(), 101, {0, 10}, failed).status, lp::Status::badInput);
}

}  // namespace
