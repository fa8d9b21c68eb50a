// The input rules every tool shares: bad pointers, counts, windows and options give badInput
// without reading the line; lines of NaN and infinities give a status, never a crash.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "LP_measure.h"
#include "measure_profiles.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Every tool with two windows (one-window tools use the first), with options from a table.
struct Options {
    lp::FitOptions fit;
    double edgeDrop = 0.1, widthLevel = 0.1, bottomHalfWidth = 0;
};

std::vector<std::pair<std::string, lp::Status>> runAll(const SKrNL3DPosition* pts, int count,
                                                       lp::Window a, lp::Window b, Options o) {
    std::vector<SKrNL3DPosition> base;
    for (int i = 0; i < 10; ++i) base.push_back({i, {0, double(i), 1.0 + 0.1 * i}});
    const lp::LineFit good = lp::fitLine(base.data(), 10, {0, 10});
    return {
        {"fitLine", lp::fitLine(pts, count, a, o.fit).status},
        {"fitCircle", lp::fitCircle(pts, count, a, o.fit).status},
        {"measureStep", lp::measureStep(pts, count, a, b, o.fit).status},
        {"measureGapFlush", lp::measureGapFlush(pts, count, a, b, {o.edgeDrop, o.fit}).status},
        {"measureGroove",
         lp::measureGroove(pts, count, a, b, {o.widthLevel, o.bottomHalfWidth, o.fit}).status},
        {"measureArea", lp::measureArea(pts, count, a, good).status},
    };
}

TEST(MeasureInput, BadPointersCountsWindowsAndOptions) {
    // A short line passed with a long count: a tool that read it would be caught by ASan.
    std::vector<SKrNL3DPosition> line(4, SKrNL3DPosition{0, {0, 1.0, 1.0}});
    const int huge = 1 << 30;
    const lp::Window ok{0, 10}, ok2{20, 30};
    struct Case {
        const char* what;
        const SKrNL3DPosition* pts;
        int count;
        lp::Window a, b;
        Options o;
    };
    const Case cases[] = {
        {"null", nullptr, 100, ok, ok2, {}},
        {"count 0", line.data(), 0, ok, ok2, {}},
        {"count -1", line.data(), -1, ok, ok2, {}},
        {"count min", line.data(), std::numeric_limits<int>::min(), ok, ok2, {}},
        {"reversed first window", line.data(), huge, {5, 4}, ok2, {}},
        {"NaN yMin", line.data(), huge, {kNaN, 4}, ok2, {}},
        {"NaN yMax", line.data(), huge, {0, kNaN}, ok2, {}},
    };
    for (const Case& c : cases)
        for (const auto& r : runAll(c.pts, c.count, c.a, c.b, c.o))
            EXPECT_EQ(r.second, lp::Status::badInput) << c.what << " " << r.first;

    // The second window of the two-window tools, and the options of each tool.
    for (const lp::Window w : {lp::Window{3, 2}, lp::Window{kNaN, 1}, lp::Window{1, kNaN}}) {
        EXPECT_EQ(lp::measureStep(line.data(), huge, ok, w).status, lp::Status::badInput);
        EXPECT_EQ(lp::measureGapFlush(line.data(), huge, ok, w).status, lp::Status::badInput);
        EXPECT_EQ(lp::measureGroove(line.data(), huge, ok, w).status, lp::Status::badInput);
    }
    // A NaN rejection, a noise model with a negative, NaN or infinite part, or a correlated part
    // without a positive finite length.
    const lp::FitOptions badFits[] = {{kNaN, 5},           {0, 5, -1.0},       {0, 5, kNaN},
                                      {0, 5, kInf},        {0, 5, 0, -1.0, 1}, {0, 5, 0, 1.0, 0},
                                      {0, 5, 0, 1.0, kInf}, {0, 5, 0, 1.0, kNaN}};
    for (const lp::FitOptions& bad : badFits) {
        EXPECT_EQ(lp::fitLine(line.data(), huge, ok, bad).status, lp::Status::badInput);
        EXPECT_EQ(lp::fitCircle(line.data(), huge, ok, bad).status, lp::Status::badInput);
        EXPECT_EQ(lp::measureStep(line.data(), huge, ok, ok2, bad).status, lp::Status::badInput);
        EXPECT_EQ(lp::measureGapFlush(line.data(), huge, ok, ok2, {0.1, bad}).status,
                  lp::Status::badInput);
        EXPECT_EQ(lp::measureGroove(line.data(), huge, ok, ok2, {0.1, 0, bad}).status,
                  lp::Status::badInput);
    }
    for (double drop : {kNaN, 0.0, -1.0, kInf})
        EXPECT_EQ(lp::measureGapFlush(line.data(), huge, ok, ok2, {drop, {}}).status,
                  lp::Status::badInput)
            << drop;
    for (double level : {kNaN, 0.0, -1.0, kInf})
        EXPECT_EQ(lp::measureGroove(line.data(), huge, ok, ok2, {level, 0, {}}).status,
                  lp::Status::badInput)
            << level;
    EXPECT_EQ(lp::measureGroove(line.data(), huge, ok, ok2, {0.1, kNaN, {}}).status,
              lp::Status::badInput);
}

// Lines made of values that break numeric code: each tool returns a status and reports no
// non-finite value as ok.
TEST(MeasureInput, LinesOfEdgeValues) {
    const double values[] = {kNaN, kInf, -kInf, 0.0, 1e-4, 1e300, -1e300, 1.0};
    std::vector<SKrNL3DPosition> line;
    for (int i = 0; i < 400; ++i) {
        const double y = (i % 7 == 0) ? values[i % 8] : i * 0.05;
        const double z = (i % 5 == 0) ? values[(i / 5) % 8] : 1.0 + (i % 3);
        line.push_back({i, {0, y, z}});
    }
    const lp::Window all{-kInf, kInf}, left{0, 8}, right{12, 20};
    for (const lp::FitOptions fit : {lp::FitOptions{}, lp::FitOptions{kInf, 5},
                                     lp::FitOptions{1e-300, std::numeric_limits<int>::max()}}) {
        const Options o{fit};
        for (const auto& r : runAll(line.data(), 400, all, all, o)) (void)r;
        for (const auto& r : runAll(line.data(), 400, left, right, o)) (void)r;
        const lp::LineFit f = lp::fitLine(line.data(), 400, all, fit);
        if (f.status == lp::Status::ok) {
            EXPECT_TRUE(std::isfinite(f.angleDeg.value) && std::isfinite(f.rms));
        }
        const lp::CircleFit c = lp::fitCircle(line.data(), 400, left, fit);
        if (c.status == lp::Status::ok) {
            EXPECT_TRUE(std::isfinite(c.radius.value));
        }
    }
}

// The tools skip blocks of points on a quick test of y against the windows; that test must
// never drop a point the window holds. Points one ulp apart straddle each bound, at every
// magnitude and sign, with infinite bounds and with the window on a single y; the points taken
// must be those of a plain count, with one window (fitLine) and with two (measureStep's target).
TEST(MeasureInput, WindowBoundsTakeExactlyThePointsBetweenThemAtAnyMagnitude) {
    const double scales[] = {1e-300, 3e-5, 1.0, -7.0, 1e5, 1e300, -1e300};
    for (const double scale : scales) {
        std::vector<SKrNL3DPosition> line;
        // Far points fill whole blocks outside; the bounds sit one ulp from their neighbours.
        for (int i = 0; i < 40; ++i) line.push_back({i, {0, -std::fabs(scale) * 4, 1.0 + i}});
        double y = scale;
        for (int i = 0; i < 24; ++i) {
            line.push_back({40 + i, {0, y, 2.0 + (i % 3)}});
            y = std::nextafter(y, kInf);
        }
        for (int i = 0; i < 40; ++i) line.push_back({64 + i, {0, std::fabs(scale) * 4, 1.0 + i}});
        const int n = static_cast<int>(line.size());
        const lp::Window farLeft{line[0].pt3D.y, line[0].pt3D.y};  // a vertical reference
        const double at5 = line[45].pt3D.y, at20 = line[60].pt3D.y, at33 = line[52].pt3D.y;
        const lp::Window windows[] = {
            {at5, at20}, {at33, at33}, {-kInf, at5}, {at20, kInf}, {-kInf, kInf}};
        for (const lp::Window w : windows) {
            int want = 0;
            for (const SKrNL3DPosition& p : line) want += p.pt3D.y >= w.yMin && p.pt3D.y <= w.yMax;
            EXPECT_EQ(lp::fitLine(line.data(), n, w).points, want) << scale << " " << w.yMin;
            EXPECT_EQ(lp::measureStep(line.data(), n, farLeft, w).targetPoints, want)
                << scale << " " << w.yMin;
        }
    }
}

// The quick test takes the least and greatest y of a block: a NaN y, first or last in a block or
// the whole block, must not hide the block's other points from either window.
TEST(MeasureInput, NaNsInABlockHideNoPointOfIt) {
    std::vector<SKrNL3DPosition> line;
    for (int i = 0; i < 96; ++i) {
        const bool nan = i % 8 == 0 || i % 8 == 7 || (i >= 48 && i < 56);
        line.push_back({i, {0, nan ? kNaN : i * 0.5, 1.0 + (i % 3)}});
    }
    const int n = static_cast<int>(line.size());
    const lp::Window left{1.0, 20.0}, right{30.0, 45.0};
    for (const lp::Window w : {left, right}) {
        int want = 0;
        for (const SKrNL3DPosition& p : line) want += p.pt3D.y >= w.yMin && p.pt3D.y <= w.yMax;
        EXPECT_EQ(lp::fitLine(line.data(), n, w).points, want) << w.yMin;
    }
    const lp::StepResult step = lp::measureStep(line.data(), n, left, right);
    EXPECT_EQ(step.reference.points, lp::fitLine(line.data(), n, left).points);
    EXPECT_EQ(step.targetPoints, lp::fitLine(line.data(), n, right).points);
}

// Windows of more points than the tools keep on the stack take their points a second time into
// the heap: noise-free profiles whose answers are exact, with every window beyond that size.
TEST(MeasureInput, WindowsOfThousandsOfPointsGiveTheExactAnswer) {
    using lp_test::Frame;
    constexpr int kLong = 6000;
    constexpr double kPitch = 0.01;  // 60 units of profile
    // A panel [0, 25), a gap 0.5 deep to 30, a panel 0.2 higher from 30; a V groove 1 deep and 2
    // wide at 45 on it; an arc of radius 30 above from 50 on.
    auto shape = [](double u) {
        if (u < 25.0) return 0.0;
        if (u < 30.0) return -0.5;
        if (u < 50.0) return 0.2 - std::max(0.0, 1.0 - std::fabs(u - 45.0));
        return 0.2 + std::sqrt(900.0 - (u - 55.0) * (u - 55.0)) - 30.0;
    };
    const std::vector<SKrNL3DPosition> line = lp_test::sampled(kLong, kPitch, shape, Frame{0, 10});
    const SKrNL3DPosition* p = line.data();
    auto inside = [&line](lp::Window w) {
        int n = 0;
        for (const SKrNL3DPosition& q : line) n += q.pt3D.y >= w.yMin && q.pt3D.y <= w.yMax;
        return n;
    };
    const lp::LineFit f = lp::fitLine(p, kLong, {0, 24.99});  // 2500 points
    EXPECT_EQ(f.points, inside({0, 24.99}));
    EXPECT_NEAR(f.angleDeg.value, 0.0, 1e-9);
    EXPECT_NEAR(f.rms, 0.0, 1e-9);
    const lp::StepResult st = lp::measureStep(p, kLong, {0, 24.99}, {30.0, 43.99});
    EXPECT_EQ(st.targetPoints, inside({30.0, 43.99}));
    EXPECT_NEAR(st.height.value, 0.2, 1e-9);
    const lp::GapFlushResult gf = lp::measureGapFlush(p, kLong, {0, 24.99}, {30.0, 43.0});
    ASSERT_EQ(gf.status, lp::Status::ok);
    EXPECT_NEAR(gf.flush.value, 0.2, 1e-9);
    EXPECT_NEAR(gf.gap.value, 5.0, kPitch);
    const lp::GrooveResult g = lp::measureGroove(p, kLong, {30.0, 43.9}, {46.1, 49.99});
    ASSERT_EQ(g.status, lp::Status::ok);
    EXPECT_EQ(g.reference.points, inside({30.0, 43.9}) + inside({46.1, 49.99}));
    EXPECT_NEAR(g.depth.value, 1.0, 1e-9);
    EXPECT_NEAR(g.center.value, 45.0, 1e-9);
    const lp::CircleFit c = lp::fitCircle(p, kLong, {50.0, 59.99});  // 1000 points
    ASSERT_EQ(c.status, lp::Status::ok);
    EXPECT_EQ(c.points, inside({50.0, 59.99}));
    EXPECT_NEAR(c.radius.value, 30.0, 1e-6);
    EXPECT_NEAR(c.yc.value, 55.0, 1e-6);
}

}  // namespace
