// Grooves between two shoulders: V grooves (bottom on a point) and U grooves (bottom between
// points, refined by the parabola), tilted, with holes, and the noise statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "LP_measure.h"
#include "measure_profiles.h"

namespace {

using namespace lp_test;

constexpr int kPoints = 1000;
// Depth below the shoulder line at which width and centre are taken, passed to the tool as its
// width level; it must stay under kDepth or no wall crosses it.
constexpr double kLevel = 0.1;
constexpr double kHalf = 1.0;  // half width of the groove at the shoulders
constexpr double kDepth = 1.0;

enum class Kind : int { v, u };

// Noise-free profile in the construction frame. x is the offset from the centre in half widths, so
// both shapes meet the level shoulders at x = -1 and 1 without a step and reach -kDepth at x = 0.
struct Groove {
    Kind kind;
    double centre;
    double operator()(double u) const {
        const double x = (u - centre) / kHalf;
        if (std::fabs(x) >= 1) return 0.0;
        return kind == Kind::v ? -kDepth * (1 - std::fabs(x)) : -kDepth * (1 - x * x);
    }
    // Solves the profile for -kLevel. With level 0.1 and depth 1, k is 0.9: the V is crossed at x
    // = 0.9, giving a width of 1.8, and the U at sqrt(0.9), giving about 1.897.
    double width() const {
        const double k = 1 - kLevel / kDepth;
        return 2 * kHalf * (kind == Kind::v ? k : std::sqrt(k));
    }
};

struct Scene {
    Frame frame;
    Groove groove;
    // The 0.3 margin keeps the window on the flat shoulder, clear of the wall: for a centre of 10
    // it ends at u = 8.7. Bounds go through the frame because the tool's windows are in measured
    // y.
    lp::Window left() const { return {y(2.0), y(groove.centre - kHalf - 0.3)}; }
    lp::Window right() const { return {y(groove.centre + kHalf + 0.3), y(18.0)}; }
    double y(double u, double v = 0) const {
        double py = 0, pz = 0;
        frame.place(u, v, py, pz);
        return py;
    }
    // Only the U gets a parabola around its bottom; the V's corner would be rounded off by one, so
    // its half width is 0.
    lp::GrooveOptions options() const { return {kLevel, groove.kind == Kind::u ? 0.2 : 0.0, {}}; }
};

TEST(MeasureGroove, VAndUGrooves) {
    for (double tilt : {0.0, 3.0, -12.0}) {
        for (const Groove g : {Groove{Kind::v, 10.0}, Groove{Kind::u, 10.013}}) {
            const Scene s{Frame{tilt, 10}, g};
            const auto line = sampled(kPoints, kPitch, g, s.frame);
            const lp::GrooveResult r =
                lp::measureGroove(line.data(), kPoints, s.left(), s.right(), s.options());
            ASSERT_EQ(r.status, lp::Status::ok) << tilt;
            // Holds this tightly for the U too, although its bottom falls between samples, because
            // the groove is itself a parabola.
            EXPECT_NEAR(r.depth.value, kDepth, 1e-9) << tilt;
            EXPECT_NEAR(r.width.value, g.width(), 1e-3) << tilt;
            // The expected centre is placed at depth kLevel, not on the shoulder line, since tilt
            // shifts y with depth.
            EXPECT_NEAR(r.center.value, s.y(g.centre, -kLevel), 1e-3) << tilt;
            double y = 0, z = 0;
            s.frame.place(g.centre, -kDepth, y, z);
            EXPECT_NEAR(r.bottomY, y, 1e-6);
            EXPECT_NEAR(r.bottomZ, z, 1e-6);
            EXPECT_NEAR(r.reference.angleDeg.value, tilt, 1e-9);
        }
    }
}

TEST(MeasureGroove, HolesShallowGroovesAndEmptyGrooves) {
    const Scene s{Frame{0, 10}, Groove{Kind::v, 10.0}};
    auto line = sampled(kPoints, kPitch, s.groove, s.frame);
    // Holes on the walls are stepped over: the crossing lies somewhere between the measured
    // neighbours, at their middle with the bracket's sampling variance.
    const int wall = static_cast<int>((10.0 - 0.9) / kPitch + 0.5);
    line[wall].pt3D.z = 0;
    line[wall - 1].pt3D.z = 0;
    lp::GrooveResult r = lp::measureGroove(line.data(), kPoints, s.left(), s.right(), s.options());
    ASSERT_EQ(r.status, lp::Status::ok);
    EXPECT_NEAR(r.width.value, s.groove.width(), 1.5 * kPitch);
    EXPECT_NEAR(r.width.sigma, 3 * kPitch / std::sqrt(12.0), 1e-6);
    // A level below the bottom is never reached.
    r = lp::measureGroove(line.data(), kPoints, s.left(), s.right(), {2.0, 0, {}});
    EXPECT_EQ(r.status, lp::Status::notFound);
    EXPECT_NEAR(r.depth.value, kDepth, 1e-9);
    // Shoulders that touch leave no groove between them.
    r = lp::measureGroove(line.data(), kPoints, {2, 8}, {8, 18}, s.options());
    EXPECT_EQ(r.status, lp::Status::notFound);
}

TEST(MeasureGroove, NoiseStatistics) {
    for (const Groove g : {Groove{Kind::v, 10.0}, Groove{Kind::u, 10.013}}) {
        const Scene s{Frame{3, 10}, g};
        Spread depth, width, centre;
        for (uint32_t seed = 1; seed <= 1000; ++seed) {
            const auto line = sampled(kPoints, kPitch, g, s.frame, kSigma, seed);
            const lp::GrooveResult r =
                lp::measureGroove(line.data(), kPoints, s.left(), s.right(), s.options());
            ASSERT_EQ(r.status, lp::Status::ok);
            depth.add(r.depth.value - kDepth, r.depth.sigma);
            width.add(r.width.value - g.width(), r.width.sigma);
            centre.add(r.center.value - s.y(g.centre, -kLevel), r.center.sigma);
        }
        const char* name = g.kind == Kind::v ? "V" : "U";
        const char* what[] = {"depth", "width", "centre"};
        int k = 0;
        // The order must match the labels in what, which k steps through.
        for (const Spread* v : {&depth, &width, &centre}) {
            std::printf("groove %s %s: sd/sigma %.3f bias/sigma %+.3f sigma %.4f\n", name,
                        what[k++], v->sd() / v->meanSigma(), v->bias() / v->meanSigma(),
                        v->meanSigma());
            EXPECT_LE(std::fabs(v->bias()), v->meanSigma() / 4) << name;
            EXPECT_NEAR(v->sd() / v->meanSigma(), 1.0, 0.2) << name;
        }
    }
}

}  // namespace
