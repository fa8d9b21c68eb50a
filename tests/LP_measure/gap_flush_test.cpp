// Gap and flush between two panels with rounded edges: exact and tilted panels, holes at the
// edge, edges that are never reached, and the noise statistics of both values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "LP_measure.h"
#include "measure_profiles.h"

namespace {

using namespace lp_test;

constexpr int kPoints = 1100;
constexpr double kRound = 0.5;  // edge radius
constexpr double kDrop = 0.1;
constexpr double kFloor = -3.0;

// Left panel at 0 rounded down to its edge at leftEnd, floor, right panel at `flush` rounded
// up from rightStart (construction frame).
struct Panels {
    double leftEnd = 10.007, rightStart = 11.303, flush = 0.25;
    double operator()(double u) const {
        if (u < leftEnd - kRound) return 0.0;
        if (u <= leftEnd) {
            const double x = u - (leftEnd - kRound);
            return -kRound + std::sqrt(kRound * kRound - x * x);
        }
        if (u < rightStart) return kFloor;
        if (u <= rightStart + kRound) {
            const double x = u - (rightStart + kRound);
            return flush - kRound + std::sqrt(kRound * kRound - x * x);
        }
        return flush;
    }
    // Where each rounded edge lies kDrop below its panel.
    double inset() const {
        return std::sqrt(kRound * kRound - (kRound - kDrop) * (kRound - kDrop));
    }
    double leftEdge() const { return leftEnd - kRound + inset(); }
    double rightEdge() const { return rightStart + kRound - inset(); }
};

double yOf(const Frame& f, double u, double v) {
    double y = 0, z = 0;
    f.place(u, v, y, z);
    return y;
}

struct Scene {
    Frame frame;
    Panels panels;
    lp::Window left() const { return {yOf(frame, 2.0, 0), yOf(frame, 9.3, 0)}; }
    lp::Window right() const {
        return {yOf(frame, 12.0, panels.flush), yOf(frame, 20.0, panels.flush)};
    }
};

TEST(MeasureGapFlush, PanelsWithRoundedEdges) {
    for (double tilt : {0.0, 4.0, -10.0}) {
        for (double flush : {0.25, -0.4}) {
            Scene s{Frame{tilt, 10}, Panels{}};
            s.panels.flush = flush;
            const auto line = sampled(kPoints, kPitch, s.panels, s.frame);
            const lp::GapFlushResult r =
                lp::measureGapFlush(line.data(), kPoints, s.left(), s.right(), {kDrop, {}});
            ASSERT_EQ(r.status, lp::Status::ok) << tilt;
            EXPECT_NEAR(r.gap.value, s.panels.rightEdge() - s.panels.leftEdge(), 1e-3) << tilt;
            EXPECT_NEAR(r.flush.value, flush, 1e-9) << tilt;
            double y = 0, z = 0;
            s.frame.place(s.panels.leftEdge(), -kDrop, y, z);
            EXPECT_NEAR(r.leftEdgeY, y, 1e-3);
            EXPECT_NEAR(r.leftEdgeZ, z, 1e-3);
            s.frame.place(s.panels.rightEdge(), flush - kDrop, y, z);
            EXPECT_NEAR(r.rightEdgeY, y, 1e-3);
            EXPECT_NEAR(r.rightEdgeZ, z, 1e-3);
            EXPECT_NEAR(r.left.angleDeg.value, tilt, 1e-9);
            EXPECT_NEAR(r.right.angleDeg.value, tilt, 1e-9);
        }
    }
}

TEST(MeasureGapFlush, HolesAndEdgesNeverReached) {
    Scene s{Frame{0, 10}, Panels{}};
    auto line = sampled(kPoints, kPitch, s.panels, s.frame);
    // A hole on the left rounding before the drop is stepped over: the edge stays where it is.
    auto holed = line;
    const int hole = static_cast<int>(9.7 / kPitch);
    holed[hole].pt3D.z = 0.0;
    lp::GapFlushResult r = lp::measureGapFlush(holed.data(), kPoints, s.left(), s.right());
    ASSERT_EQ(r.status, lp::Status::ok);
    EXPECT_NEAR(r.leftEdgeY, s.panels.leftEdge(), 1e-3);
    EXPECT_NEAR(r.rightEdgeY, s.panels.rightEdge(), 1e-3);
    // A hole in the crossing's bracket leaves the edge unresolved there: the bracket's middle.
    const int cross = static_cast<int>(s.panels.leftEdge() / kPitch);
    holed = line;
    holed[cross + 1].pt3D.z = 0.0;
    r = lp::measureGapFlush(holed.data(), kPoints, s.left(), s.right());
    ASSERT_EQ(r.status, lp::Status::ok);
    EXPECT_NEAR(r.leftEdgeY, 0.5 * (line[cross].pt3D.y + line[cross + 2].pt3D.y), 1e-9);
    EXPECT_GT(r.gap.sigma, 2 * kPitch / std::sqrt(12.0) * 0.99);
    // A drop larger than the floor's depth is never reached before the other window.
    r = lp::measureGapFlush(line.data(), kPoints, s.left(), s.right(), {5.0, {}});
    EXPECT_EQ(r.status, lp::Status::notFound);
    // A flat profile has no edge at all, and the right walk ends at the line's start.
    const auto flat = sampled(kPoints, kPitch, [](double) { return 0.0; });
    EXPECT_EQ(lp::measureGapFlush(flat.data(), kPoints, s.left(), s.right()).status,
              lp::Status::notFound);
    EXPECT_EQ(lp::measureGapFlush(line.data(), kPoints, s.left(), {0.0, 1.0}).status,
              lp::Status::notFound);
    // A panel without points.
    EXPECT_EQ(lp::measureGapFlush(line.data(), kPoints, s.left(), {30, 31}).status,
              lp::Status::tooFewPoints);
}

// Exact chamfered panels (45 degrees, 1 wide, then a wall to the floor) sampled at 0.1 with the
// drop one pitch past the chamfer's start: the chamfer's start lies beside the bracket, the four
// points beyond it place the edge exactly (a parabola across the break would not). At a pitch
// of 0.5 the chamfer holds two samples: the edge is placed in its bracket with L^2/12.
TEST(MeasureGapFlush, ChamferedEdges) {
    const double start = 9.03, end = 14.07;  // the chamfers' starts, off the samples
    const auto chamfered = [=](double u) {
        if (u < start || u > end) return u < 12 ? 0.0 : 0.2;
        if (u < start + 1) return start - u;
        if (u > end - 1) return 0.2 - (end - u);
        return -2.0;
    };
    for (double pitch : {0.1, 0.5}) {
        const int n = static_cast<int>(25 / pitch);
        const auto line = sampled(n, pitch, chamfered);
        const lp::GapFlushResult r =
            lp::measureGapFlush(line.data(), n, {2, 8.5}, {15.5, 24}, {0.1, {}});
        ASSERT_EQ(r.status, lp::Status::ok) << pitch;
        if (pitch == 0.1) {
            EXPECT_NEAR(r.leftEdgeY, start + 0.1, 1e-9);
            EXPECT_NEAR(r.rightEdgeY, end - 0.1, 1e-9);
            EXPECT_NEAR(r.flush.value, 0.2, 1e-9);
        } else {
            EXPECT_NEAR(r.gap.value, end - start - 0.2, pitch);
            EXPECT_NEAR(r.gap.sigma, pitch / std::sqrt(6.0), 1e-9);  // two placements, pitch^2/12
        }
    }
}

TEST(MeasureGapFlush, NoiseStatistics) {
    for (double tilt : {0.0, 4.0}) {
        Scene s{Frame{tilt, 10}, Panels{}};
        const double gap = s.panels.rightEdge() - s.panels.leftEdge();
        Spread g, f;
        for (uint32_t seed = 1; seed <= 1000; ++seed) {
            const auto line = sampled(kPoints, kPitch, s.panels, s.frame, kSigma, seed);
            const lp::GapFlushResult r =
                lp::measureGapFlush(line.data(), kPoints, s.left(), s.right(), {kDrop, {}});
            ASSERT_EQ(r.status, lp::Status::ok);
            g.add(r.gap.value - gap, r.gap.sigma);
            f.add(r.flush.value - s.panels.flush, r.flush.sigma);
        }
        std::printf(
            "gap/flush tilt %g: gap sd/sigma %.3f bias/sigma %+.3f sigma %.4f | flush sd/sigma "
            "%.3f bias/sigma %+.3f sigma %.4f\n",
            tilt, g.sd() / g.meanSigma(), g.bias() / g.meanSigma(), g.meanSigma(),
            f.sd() / f.meanSigma(), f.bias() / f.meanSigma(), f.meanSigma());
        for (const Spread* v : {&g, &f}) {
            EXPECT_LE(std::fabs(v->bias()), v->meanSigma() / 4) << tilt;
            EXPECT_NEAR(v->sd() / v->meanSigma(), 1.0, 0.2) << tilt;
        }
    }
}

}  // namespace
