// Fits, implicit line algebra, the rasteriser and the union-find.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "SG_baseFunc.h"
#include "SG_baseFunc/union_find.h"

namespace {

// Sets z to 0, so that the tests can list just the coordinates the 2D fits use.
std::vector<SKrNL3DPoint> pts2(const std::vector<std::pair<double, double>>& xy) {
    std::vector<SKrNL3DPoint> out;
    for (const auto& p : xy) out.push_back({p.first, p.second, 0.0});
    return out;
}

TEST(LineFitting, ExactLineAndDegenerateInputGiveNonFiniteResults) {
    auto pts = pts2({{0, 1}, {1, 3}, {2, 5}});
    double k = 0, b = 0;
    lineFitting(pts, &k, &b);
    EXPECT_DOUBLE_EQ(k, 2.0);
    EXPECT_DOUBLE_EQ(b, 1.0);

    // Both points share x = 1, so the spread in x that the slope is divided by is 0. A caller has
    // to check k with isfinite before using it.
    auto vertical = pts2({{1, 0}, {1, 5}});
    lineFitting(vertical, &k, &b);
    EXPECT_FALSE(std::isfinite(k));
}

TEST(LineFitting, AbcChoosesDirectionFromEndPointsOnly) {
    // Steep: x regressed on y. Points on x = 0.1 y + 0.
    auto steep = pts2({{0, 0}, {0.5, 5}, {1, 10}});
    double a = 0, b = 0, c = 0;
    // The ends differ by 1 in x and 10 in y, so x is fitted on y and a is fixed at 1: x - 0.1 y =
    // 0.
    lineFitting_abc(steep, &a, &b, &c);
    EXPECT_DOUBLE_EQ(a, 1.0);
    EXPECT_NEAR(b, -0.1, 1e-12);
    EXPECT_NEAR(c, 0.0, 1e-12);

    auto flat = pts2({{0, 0}, {5, 0.5}, {10, 1}});
    // The ends differ more in x, so y is fitted on x and b is fixed at -1: 0.1 x - y = 0.
    lineFitting_abc(flat, &a, &b, &c);
    EXPECT_NEAR(a, 0.1, 1e-12);
    EXPECT_DOUBLE_EQ(b, -1.0);
    EXPECT_NEAR(c, 0.0, 1e-12);

    // The middle point is far off, but the ends are level: still y on x.
    auto endsLevel = pts2({{0, 0}, {1, 100}, {2, 0}});
    lineFitting_abc(endsLevel, &a, &b, &c);
    EXPECT_DOUBLE_EQ(b, -1.0);

    // The 7s are markers: a single point gives no line, and the outputs must keep their old
    // values.
    a = b = c = 7.0;
    auto one = pts2({{1, 1}});
    lineFitting_abc(one, &a, &b, &c);
    EXPECT_EQ(a, 7.0);
    EXPECT_EQ(b, 7.0);
    EXPECT_EQ(c, 7.0);
}

TEST(CircleFit, FourPointsOnACircleAndTooFewPoints) {
    // Right, top, left and bottom of the circle around (1, 2) with radius 3.
    auto pts = pts2({{4, 2}, {1, 5}, {-2, 2}, {1, -1}});
    // The 42 shows that the fit writes x and y of the centre but leaves z alone.
    SKrNL3DPoint center{0, 0, 42.0};
    double radius = 0;
    const double excess = fitCircleByLeastSquare(pts, center, radius);
    EXPECT_NEAR(center.x, 1.0, 1e-9);
    EXPECT_NEAR(center.y, 2.0, 1e-9);
    EXPECT_EQ(center.z, 42.0);
    EXPECT_NEAR(radius, 3.0, 1e-9);
    EXPECT_GE(excess, 0.0);
    EXPECT_NEAR(excess, 0.0, 1e-9);

    // A point outside the fitted circle shows up as a positive excess.
    auto noisy = pts2({{4, 2}, {1, 5}, {-2, 2}, {1, -1.5}});
    EXPECT_GT(fitCircleByLeastSquare(noisy, center, radius), 0.0);

    SKrNL3DPoint untouched{9, 9, 9};
    double r = 5;
    auto two = pts2({{0, 0}, {1, 1}});
    // Two points fix no circle; the largest double reports that, and the centre and radius stay as
    // they were.
    EXPECT_EQ(fitCircleByLeastSquare(two, untouched, r), std::numeric_limits<double>::max());
    EXPECT_EQ(untouched.x, 9.0);
    EXPECT_EQ(r, 5.0);
}

TEST(ParabolaFit, ExactParabolaAndTooFewPoints) {
    // Points of y = x * x + 1.
    std::vector<cv::Point_<double>> pts{{-1, 2}, {0, 1}, {1, 2}, {2, 5}};
    // The errors start at -1, so a fit that forgot to write them would fail the checks for 0.
    double a = 0, b = 0, c = 0, mse = -1, maxErr = -1;
    ASSERT_TRUE(leastSquareParabolaFitEigen(pts, a, b, c, mse, maxErr));
    EXPECT_NEAR(a, 1.0, 1e-12);
    EXPECT_NEAR(b, 0.0, 1e-12);
    EXPECT_NEAR(c, 1.0, 1e-12);
    EXPECT_NEAR(mse, 0.0, 1e-20);
    EXPECT_NEAR(maxErr, 0.0, 1e-10);

    // One residual of 1 among four points off a least-squares fit: maxErr reflects the worst.
    std::vector<cv::Point_<double>> off{{-1, 2}, {0, 1}, {1, 2}, {2, 6}};
    ASSERT_TRUE(leastSquareParabolaFitEigen(off, a, b, c, mse, maxErr));
    EXPECT_GT(maxErr, 0.0);
    // The worst squared residual cannot be below the mean one. The fit spreads the error as 0.05,
    // 0.15, 0.15 and 0.05, so 0.0225 stands against a mean of 0.0125.
    EXPECT_GE(maxErr * maxErr, mse);

    a = 3;
    std::vector<cv::Point_<double>> two{{0, 0}, {1, 1}};
    EXPECT_FALSE(leastSquareParabolaFitEigen(two, a, b, c, mse, maxErr));
    EXPECT_EQ(a, 3.0);
}

TEST(MeanZ, SkipsUnmeasuredIncludingTheThreshold) {
    std::vector<SKrNL3DPoint> pts{{0, 0, 0}, {0, 0, 1e-4}, {0, 0, 2}, {0, 0, 4}};
    // A z of exactly 1e-4 is still unmeasured, so just 2 and 4 are averaged; counting all four
    // points would give about 1.5.
    EXPECT_DOUBLE_EQ(computeMeanZ(pts), 3.0);
    std::vector<SKrNL3DPoint> none;
    // No points must give 0, not the NaN of 0 / 0.
    EXPECT_EQ(computeMeanZ(none), 0.0);
}

TEST(ImplicitLines, TwoPointLineCrossingDistanceAndFootPoints) {
    double a, b, c;
    compute2ptLine_2(1, 2, 4, 6, &a, &b, &c);
    EXPECT_EQ(a * 1 + b * 2 + c, 0.0);
    EXPECT_EQ(a * 4 + b * 6 + c, 0.0);
    double a2, b2, c2;
    // The 3D form must ignore z, so the differing heights 9 and -9 change nothing.
    compute2ptLine({1, 2, 9}, {4, 6, -9}, &a2, &b2, &c2);
    EXPECT_EQ(a, a2);
    EXPECT_EQ(b, b2);
    EXPECT_EQ(c, c2);
    // Coinciding points define no line, and all three coefficients become 0; a caller can
    // recognise the case by that.
    compute2ptLine_2(3, 3, 3, 3, &a, &b, &c);
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(b, 0.0);
    EXPECT_EQ(c, 0.0);

    // x = 2 and y = 3.
    const SKrNL3DPoint p = computeLineCrossPt_abs(1, 0, -2, 0, 1, -3);
    EXPECT_DOUBLE_EQ(p.x, 2.0);
    EXPECT_DOUBLE_EQ(p.y, 3.0);
    EXPECT_EQ(p.z, 0.0);
    // The lines are parallel: the determinant 1 * 2 - 2 * 1 is 0, so the crossing is not finite.
    EXPECT_FALSE(std::isfinite(computeLineCrossPt_abs(1, 1, 0, 2, 2, 1).x));

    EXPECT_DOUBLE_EQ(computePtDistToLine(3, 4, 3, 4, 0), 5.0);
    EXPECT_DOUBLE_EQ(compute2DLen({0, 0, 100}, {3, 4, -100}), 5.0);

    // Foot of (0, 2) on y = x is (1, 1), in both forms.
    const SKrNL2DPointD f1 = sx_getFootPoint(0, 2, 1, 0);
    // The first form takes slope and intercept, y = 1 x + 0, the second the implicit x - y + 0 =
    // 0.
    const SKrNL2DPointD f2 = sx_getFootPoint_abc(0, 2, 1, -1, 0);
    EXPECT_DOUBLE_EQ(f1.x, 1.0);
    EXPECT_DOUBLE_EQ(f1.y, 1.0);
    EXPECT_DOUBLE_EQ(f2.x, 1.0);
    EXPECT_DOUBLE_EQ(f2.y, 1.0);
}

TEST(ImplicitLines, AnglesAndTheFortyFiveDegreeTurn) {
    struct Case {
        double a, b, expected;
    };
    // The sign follows a / b: 1, -1, which is y = x, is expected at 135 and 1, 1 at 45. The
    // constant 123 must have no effect, and a = b = 0 gives 0.
    for (const Case& t : {Case{0, 0, 0}, Case{0, 5, 0}, Case{1, 0, 90}, Case{1, -1, 135},
                          Case{1, 1, 45}}) {
        EXPECT_NEAR(getLineAngle(t.a, t.b, 123.0), t.expected, 1e-12) << t.a << "," << t.b;
    }
    struct Diff {
        double a, b, expected;
    };
    // Differences wrap at 360 and ignore the order: 10 and 350 are 20 apart, not 340.
    for (const Diff& t : {Diff{10, 350, 20}, Diff{350, 10, 20}, Diff{90, 270, 180}, Diff{5, 5, 0}}) {
        EXPECT_DOUBLE_EQ(computeAngleDiff(t.a, t.b), t.expected) << t.a << "," << t.b;
    }
    double ra, rb, rc;
    rotateLine45Deg(0, 1, 99, 2, 3, &ra, &rb, &rc);
    EXPECT_EQ(ra, 1.0);
    EXPECT_EQ(rb, 1.0);
    // The old constant 99 is dropped; the new one makes the turned line pass through (2, 3), as 2
    // + 3 - 5 = 0.
    EXPECT_EQ(rc, -5.0);
}

TEST(DrawLine, PixelOrderTiesAndAppending) {
    struct Case {
        const char* name;
        int x0, y0, x1, y1;
        std::vector<std::pair<int, int>> expected;
    };
    // Halfway between two pixels the line stays on the side it started from, so at x = 1 "tie" has
    // y = 0 but "reversed" has y = 1. Swapping the end points can thus change the pixels.
    const std::vector<Case> cases{
        {"single", 0, 0, 0, 0, {{0, 0}}},
        {"alongX", 0, 0, 3, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {"tie", 0, 0, 2, 1, {{0, 0}, {1, 0}, {2, 1}}},
        {"reversed", 2, 1, 0, 0, {{2, 1}, {1, 1}, {0, 0}}},
        {"steepDown", 0, 0, -1, -3, {{0, 0}, {0, -1}, {-1, -2}, {-1, -3}}},
        {"diagonal", 0, 0, 2, 2, {{0, 0}, {1, 1}, {2, 2}}},
    };
    for (const Case& t : cases) {
        std::vector<SKrNL2DPoint> pts{{7, 7}};
        drawLine(t.x0, t.y0, t.x1, t.y1, pts);
        // Must stop the test on a mismatch, since the loop below indexes pts by the expected size.
        ASSERT_EQ(pts.size(), t.expected.size() + 1) << t.name;
        EXPECT_EQ(pts[0].x, 7) << t.name;  // appended, not cleared
        for (size_t i = 0; i < t.expected.size(); ++i) {
            EXPECT_EQ(pts[i + 1].x, t.expected[i].first) << t.name << " " << i;
            EXPECT_EQ(pts[i + 1].y, t.expected[i].second) << t.name << " " << i;
        }
    }
}

TEST(UnionFind, SmallerRootWinsInEitherOrder) {
    std::vector<int> parent{0, 1, 2, 3, 4, 5};
    lp::detail::unionSet(5, 3, parent);
    EXPECT_EQ(parent[5], 3);
    std::vector<int> parent2{0, 1, 2, 3, 4, 5};
    lp::detail::unionSet(3, 5, parent2);
    EXPECT_EQ(parent2[5], 3);
    // 5 already hangs under 3, so the union has to join the roots: 3 goes under 1, and both 5 and
    // 3 then lead to 1.
    lp::detail::unionSet(5, 1, parent2);
    EXPECT_EQ(lp::detail::find(5, parent2), 1);
    EXPECT_EQ(lp::detail::find(3, parent2), 1);
}

TEST(UnionFind, LongChainIsFoundWithoutRecursionAndFullyCompressed) {
    // A chain of a million links would overflow the stack of a recursive find.
    const int n = 1000000;
    std::vector<int> parent(n);
    parent[0] = 0;
    // Each element points to the one before, so the last is 999999 links away from root 0.
    for (int i = 1; i < n; ++i) parent[i] = i - 1;
    EXPECT_EQ(lp::detail::find(n - 1, parent), 0);
    // A single find must have relinked the whole path straight to the root. ASSERT stops at the
    // first failure instead of reporting up to a million.
    for (int i = 0; i < n; ++i) ASSERT_EQ(parent[i], 0) << i;
}

}  // namespace
