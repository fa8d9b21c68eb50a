// Tools anchored to tools: a gap tool placed where a position tool found the panel's edge
// follows a part that moves 8 mm and turns 3 degrees over a scan; the order of the anchors is
// resolved once and a cycle is refused when the tools are read.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "stages/measure_stage.h"
#include "tool_error.h"

using namespace lp_tool;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEdge = 20;  // the left panel's edge in the part's frame
constexpr double kPitch = 0.02, kSigma = 0.005;
constexpr double kGap = 4.8;  // between the walls where they lie 0.1 below the panels

// Panels at 0 with a gap between 45-degree walls, 2 deep, its floor 1 wide.
double part(double u) {
    const double d = u - kEdge;
    if (d < 0 || d > 5) return 0;
    if (d < 2) return -d;
    if (d < 3) return -2;
    return -(5 - d);
}

// The part moved by `shift` along y and turned by `tiltDeg`, sampled from a random phase.
Line scanLine(double shift, double tiltDeg, std::mt19937& rng) {
    std::uniform_real_distribution<double> phase(0, kPitch);
    std::normal_distribution<double> noise(0, kSigma);
    const double a = tiltDeg * kPi / 180, p = phase(rng);
    Line line;
    for (int i = 0; i < 2500; ++i) {
        const double u = i * kPitch + p, v = part(u);
        SKrNL3DPosition pt{};
        pt.ptIdx = i;
        pt.pt3D.y = std::cos(a) * u - std::sin(a) * v + shift;
        pt.pt3D.z = std::sin(a) * u + std::cos(a) * v + 10 + noise(rng);
        line.push_back(pt);
    }
    return line;
}

std::vector<ToolSpec> tools(const char* json) {
    return parseTools(nlohmann::json::parse(json), "tools.json");
}

// Each tools file is refused when read, with a message that holds the case's text.
template <size_t N>
void expectRefused(const char* const (&cases)[N][2]) {
    for (const auto& c : cases) {
        try {
            tools(c[0]);
            ADD_FAILURE() << "accepted " << c[0];
        } catch (const ToolError& e) {
            EXPECT_NE(std::string(e.what()).find(c[1]), std::string::npos) << e.what();
        }
    }
}

}  // namespace

TEST(ToolAnchors, FollowAPartThatMovesAndTurns) {
    // Listed before the tool it is anchored to: the order comes from the anchors.
    const std::vector<ToolSpec> t = tools(R"([
        {"name": "gap", "tool": "gapflush", "left": [-6, -1], "right": [6, 11],
         "anchor": {"tool": "edge", "value": "y"}},
        {"name": "flush", "tool": "gapflush", "left": [-6, -1], "right": [6, 11],
         "measure": "flush", "anchor": {"tool": "gap-edge"}},
        {"name": "gap-edge", "tool": "position", "window": [-6, 6], "feature": "corner",
         "measure": "y", "anchor": {"tool": "edge"}},
        {"name": "edge", "tool": "position", "window": [0, 60], "feature": "corner"}])");
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].anchorTool, 3);
    EXPECT_EQ(measurementOrder(t), (std::vector<size_t>{3, 0, 2, 1}));
    const std::vector<ToolSpec> fixed = tools(R"([
        {"name": "gap", "tool": "gapflush", "left": [14, 19], "right": [26, 31]}])");

    std::mt19937 rng(17);
    constexpr int kLines = 41;
    int fixedFailures = 0;
    for (int i = 0; i < kLines; ++i) {
        const double shift = 8.0 * i / (kLines - 1), tilt = 3.0 * i / (kLines - 1);
        const Line line = scanLine(shift, tilt, rng);
        std::vector<Measurement> done(t.size());
        for (size_t k : measurementOrder(t)) done[k] = measureTool(t[k], line, {}, nullptr, &t, &done);
        for (const Measurement& m : done) ASSERT_EQ(m.status, lp::Status::ok) << i;
        // The corner of the edge lies at the part's edge, moved and turned.
        EXPECT_NEAR(done[3].value, kEdge * std::cos(tilt * kPi / 180) + shift, 4 * done[3].sigma);
        EXPECT_NEAR(done[0].value, kGap, 4 * done[0].sigma) << i;
        EXPECT_NEAR(done[1].value, 0, 4 * done[1].sigma) << i;
        EXPECT_DOUBLE_EQ(done[2].value, done[3].value);  // the same corner, found again
        const Measurement f = measureTool(fixed[0], line, {});
        if (f.status != lp::Status::ok || std::fabs(f.value - kGap) > 4 * f.sigma) ++fixedFailures;
    }
    // Windows that stay where the first line had the part lose it as it moves.
    EXPECT_GT(fixedFailures, kLines / 2);
}

TEST(ToolAnchors, RefusedWhenReadingTheTools) {
    const char* bad[][2] = {
        {R"([{"name": "a", "tool": "step", "reference": [0, 1], "target": [2, 3],
              "anchor": {"tool": "b"}},
             {"name": "b", "tool": "position", "window": [0, 9], "anchor": {"tool": "a"}}])",
         "cycle"},
        {R"([{"name": "a", "tool": "step", "reference": [0, 1], "target": [2, 3],
              "anchor": {"tool": "a"}}])",
         "cycle"},
        {R"([{"name": "a", "tool": "step", "reference": [0, 1], "target": [2, 3],
              "anchor": {"tool": "nobody"}}])",
         "no tool named"},
        {R"([{"name": "a", "tool": "step", "reference": [0, 1], "target": [2, 3]},
             {"name": "b", "tool": "line", "window": [0, 1], "anchor": {"tool": "a", "value": "y"}}])",
         "not a value of a step"},
        {R"([{"name": "a", "tool": "line", "window": [0, 1], "anchor": {"value": "y"}}])",
         "expected {\"tool\""},
        {R"([{"name": "a", "tool": "position", "window": [0, 1], "feature": "middle"}])",
         "expected one of highest"},
    };
    expectRefused(bad);
}

// A dimension between two features of windows of its own, and between the points two position
// tools found, which follow the part as it moves.
TEST(DimensionTool, BetweenFeaturesAndBetweenPositionTools) {
    const std::vector<ToolSpec> t = tools(R"([
        {"name": "span", "tool": "dimension", "first": {"tool": "edge"},
         "second": {"tool": "far"}, "measure": "width"},
        {"name": "edge", "tool": "position", "window": [0, 60], "feature": "corner"},
        {"name": "far", "tool": "position", "window": [0, 60], "feature": "corner", "index": -1},
        {"name": "depth", "tool": "dimension", "first": [-3, 1], "second": [2.2, 2.8],
         "feature": ["corner", "lowest"], "measure": "height", "anchor": {"tool": "edge"}},
        {"name": "walls", "tool": "dimension", "first": [15, 21], "second": [24, 30],
         "feature": "corner"}])");
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[0].pointTool[0], 1);
    EXPECT_EQ(t[0].pointTool[1], 2);
    EXPECT_EQ(t[3].point[1].kind, lp::FeatureKind::lowest);
    std::mt19937 rng(3);
    for (int i = 0; i < 6; ++i) {
        const double shift = 1.6 * i;
        const Line line = scanLine(shift, 0, rng);
        std::vector<Measurement> done(t.size());
        for (size_t k : measurementOrder(t))
            done[k] = measureTool(t[k], line, {}, nullptr, &t, &done);
        for (size_t k = 0; k < 4; ++k) ASSERT_EQ(done[k].status, lp::Status::ok) << i << " " << k;
        EXPECT_NEAR(done[0].value, 5, 4 * done[0].sigma) << i;
        EXPECT_NEAR(done[3].value, -2, 4 * done[3].sigma) << i;
        // Fixed windows: the walls' corners while the part's stay inside them.
        if (shift < 0.9) {
            ASSERT_EQ(done[4].status, lp::Status::ok);
            EXPECT_NEAR(done[4].value, 5, 4 * done[4].sigma) << i;
        }
    }
    // Without the line's other measurements the named points are not known.
    EXPECT_EQ(measureTool(t[0], scanLine(0, 0, rng), {}).status, lp::Status::notFound);

    const char* bad[][2] = {
        {R"([{"name": "d", "tool": "dimension", "first": {"tool": "s"}, "second": [0, 1]},
             {"name": "s", "tool": "step", "reference": [0, 1], "target": [2, 3]}])",
         "is not a position tool"},
        {R"([{"name": "d", "tool": "dimension", "first": {"tool": "x"}, "second": [0, 1]}])",
         "no tool named \"x\""},
        {R"([{"name": "d", "tool": "dimension", "first": [0, 1], "second": [2, 3]},
             {"name": "p", "tool": "position", "window": [0, 1], "anchor": {"tool": "d"}}])",
         "is a dimension, no place on the line"},
        {R"([{"name": "d", "tool": "dimension", "first": [0, 1], "second": [2, 3],
              "feature": ["corner"]}])",
         "expected one or a pair"},
        {R"([{"name": "p", "tool": "position", "window": [0, 1], "feature": ["corner", "lowest"]}])",
         "expected one of highest"},
        {R"([{"name": "d", "tool": "dimension", "first": {"tool": "p", "value": "y"},
              "second": [2, 3]}])",
         "expected a window [yMin, yMax] or {\"tool\""},
    };
    expectRefused(bad);
}

// The job's noise model reaches the feature tools: a white noise said to be ten times the
// line's raises their sigmas several times (a top that noise no longer shows as curved is a
// mean, whose sigma is smaller than a vertex's).
TEST(FeatureTools, TakeTheJobsNoiseModel) {
    const char* list = R"([
        {"name": "floor", "tool": "position", "window": [22.2, 22.8], "feature": "lowest",
         "measure": "z"},
        {"name": "box", "tool": "box", "window": [15, 24], "measure": "height"},
        {"name": "deep", "tool": "dimension", "first": [15, 19], "second": [22.2, 22.8],
         "feature": ["highest", "lowest"], "measure": "height"}])";
    const std::vector<ToolSpec> plain = tools(list);
    const std::vector<ToolSpec> modelled =
        tools((std::string(R"({"noise": {"noiseSigma": 0.05}, "tools": )") + list + "}").c_str());
    std::mt19937 rng(5);
    const Line line = scanLine(0, 0, rng);
    for (size_t k = 0; k < plain.size(); ++k) {
        const Measurement a = measureTool(plain[k], line, {}),
                          b = measureTool(modelled[k], line, {});
        ASSERT_EQ(a.status, lp::Status::ok) << plain[k].name;
        ASSERT_EQ(b.status, lp::Status::ok) << plain[k].name;
        EXPECT_GT(b.sigma / a.sigma, 4) << plain[k].name;
    }
}
