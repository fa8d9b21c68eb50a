// What one event of the page costs against measuring one line: the event's JSON of a 2048-point
// profile with two tools and the trend of 32 lines (as many as an event holds), beside the
// live stages on one such line (corners, growing, the same two tools). At 5 kHz the page adds
// about 30 / 5000 of the ratio to the measuring time, once for all viewers.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "stages/live.h"
#include "web/live_board.h"
#include "web/tools_file.h"

using namespace lp_tool;

namespace {

constexpr int kPoints = 2048;
constexpr int kTrend = 32;

Line profile(int i) {
    static std::mt19937_64 rng(7);
    std::normal_distribution<double> noise(0.0, 0.01);
    Line l(kPoints);
    for (int k = 0; k < kPoints; ++k) {
        const double y = k * 0.25;
        const bool slot = y > 150 && y < 170;
        l[k].ptIdx = k;
        l[k].pt3D = {i * 0.5, y, 100.0 - (slot ? 10.0 : 0.0) + noise(rng)};
    }
    return l;
}

std::vector<ToolSpec> tools(nlohmann::ordered_json& defs) {
    std::vector<ToolSpec> t;
    std::string why;
    lp_web::parseToolsRequest(R"({"tools": [
        {"name": "slot-depth", "tool": "step", "reference": [120, 145], "target": [155, 165],
         "tolerance": {"min": -10.2, "max": -9.8}},
        {"name": "slot-width", "tool": "gapflush", "left": [120, 145], "right": [175, 200]}]})",
                              t, defs, why);
    return t;
}

void BM_ours_event(benchmark::State& state) {
    nlohmann::ordered_json defs;
    lp_web::Snapshot s;
    s.tools = tools(defs);
    s.profile = profile(0);
    s.stats.resize(s.tools.size());
    for (const ToolSpec& t : s.tools) s.measures.push_back(measureTool(t, s.profile, {}));
    for (int i = 0; i < kTrend; ++i) s.trend.push_back({i, s.measures});
    for (auto _ : state) benchmark::DoNotOptimize(lp_web::snapshotJson(s));
}

void BM_measureLine_event(benchmark::State& state) {
    nlohmann::ordered_json defs;
    PipelineOptions o;
    o.extractors = kCorner;
    o.noiseFilter = true;
    Params p;
    LiveRun run(p, o, CalibrationResult{}, tools(defs), 0.0);
    std::vector<Line> lines;
    for (int i = 0; i < 64; ++i) lines.push_back(profile(i));
    std::vector<LiveLine> out;
    std::vector<LiveTree> trees;
    int i = 0;
    for (auto _ : state) {
        run.push(i, lines[static_cast<size_t>(i % 64)], out, trees);
        ++i;
        out.clear();
        trees.clear();
    }
}

}  // namespace

BENCHMARK(BM_ours_event);
BENCHMARK(BM_measureLine_event);
BENCHMARK_MAIN();
