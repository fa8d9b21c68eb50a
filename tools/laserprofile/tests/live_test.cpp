// The live stages against the stored-scan run, the stream's input rules and the TOOLS.json
// reader's messages.
#include "stages/live.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "lp_io/file_io.h"
#include "scan.h"
#include "tool_error.h"
#include "stages/pipeline.h"
#include "plate_scene.h"
#include "lp_io/scan_io.h"
#include "scene.h"
#include "stages/live_stream.h"

using namespace lp_tool;

namespace {

std::vector<ToolSpec> sceneTools() {
    const nlohmann::json j = nlohmann::json::parse(R"({"tools": [
        {"name": "slot", "tool": "step", "reference": [140, 155], "target": [162, 170]},
        {"name": "gap", "tool": "gapflush", "left": [140, 155], "right": [177, 190], "edgeDrop": 1},
        {"name": "bar", "tool": "circle", "window": [70, 82], "tolerance": {"min": 11, "max": 13}},
        {"name": "near-corner", "tool": "line", "anchor": "first-corner", "window": [2, 12]}
    ]})");
    return parseTools(j, "tools.json");
}

bool sameMeasurement(const Measurement& a, const Measurement& b) {
    return a.status == b.status && a.pass == b.pass &&
           std::memcmp(&a.value, &b.value, sizeof a.value) == 0 &&
           std::memcmp(&a.sigma, &b.sigma, sizeof a.sigma) == 0;
}

bool sameTree(const TreeSummary& a, const TreeSummary& b) {
    return a.type == b.type && a.sLine == b.sLine && a.eLine == b.eLine && a.nodes == b.nodes &&
           a.path == b.path;
}

PipelineOptions liveOptions() {
    PipelineOptions o;
    o.extractors = parseExtractors("corner,gap,semicircle,jump");
    return o;
}

}  // namespace

TEST(Live, GivesTheStoredScanResultsForEveryThreadCount) {
    const Scan scan = makeScene(plateScene());
    const Params params;
    const std::vector<ToolSpec> tools = sceneTools();
    PipelineOptions opt = liveOptions();

    // Live: calibrated once on the scan, then line by line.
    Scan forCalib = scan;
    std::vector<std::string> notes;
    const CalibrationResult cal = calibrate(forCalib, nullptr, opt, notes);
    ASSERT_TRUE(cal.made);
    LiveRun live(params, opt, cal, tools, cal.groundLevel);
    std::vector<LiveLine> lines;
    std::vector<LiveTree> trees;
    for (size_t i = 0; i < scan.size(); ++i) live.push(static_cast<int>(i), scan[i], lines, trees);
    live.finish(lines, trees);
    ASSERT_EQ(lines.size(), scan.size());

    for (int threads : {1, 2, 5}) {
        Scan batch = scan;
        opt.threads = threads;
        const PipelineResult r = runPipeline(batch, nullptr, params, opt, {}, tools);
        ASSERT_EQ(r.measurements.size(), lines.size());
        long long measured = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(lines[i].line, static_cast<int>(i));
            for (size_t t = 0; t < tools.size(); ++t) {
                EXPECT_TRUE(sameMeasurement(lines[i].measures[t], r.measurements[i][t]))
                    << threads << " threads, line " << i << ", " << tools[t].name;
                measured += r.measurements[i][t].status == lp::Status::ok;
            }
        }
        EXPECT_GT(measured, 200);
        // Trees come out as they end live; per kind, in the order of the stored run once sorted
        // by where they start (the stored run's order is creation order).
        ASSERT_EQ(r.kinds.size(), live.rows().size());
        size_t total = 0;
        for (size_t k = 0; k < r.kinds.size(); ++k) {
            std::vector<TreeSummary> got;
            for (const LiveTree& t : trees)
                if (t.row == k) got.push_back(t.tree);
            ASSERT_EQ(got.size(), r.kinds[k].trees.size()) << r.kinds[k].kind;
            for (const TreeSummary& want : r.kinds[k].trees) {
                bool found = false;
                for (const TreeSummary& g : got) found = found || sameTree(g, want);
                EXPECT_TRUE(found) << r.kinds[k].kind << " tree from line " << want.sLine;
            }
            long long features = 0;
            for (const LiveLine& l : lines) features += l.features[k];
            EXPECT_EQ(features, r.kinds[k].features) << r.kinds[k].kind;
            total += got.size();
        }
        EXPECT_GT(total, 5u);
    }
}

TEST(Live, EndedTreesLeaveTheWorkingSet) {
    // Short bars across the lines, one after the other: every tree ends, and the open set stays
    // as small as the bars that are open at once.
    Params params;
    PipelineOptions opt;
    opt.extractors = kCorner;
    opt.noiseFilter = false;
    LiveRun live(params, opt, CalibrationResult{}, {}, 0.0);
    std::vector<LiveLine> lines;
    std::vector<LiveTree> trees;
    size_t mostOpen = 0;
    for (int i = 0; i < 3000; ++i) {
        Line line(200);
        const bool bar = (i / 20) % 2 == 0;
        for (int k = 0; k < 200; ++k) {
            line[k].ptIdx = k;
            line[k].pt3D = {i * 1.0, k * 0.5, 10.0 + ((bar && k >= 80 && k < 120) ? 5.0 : 0.0)};
        }
        live.push(i, std::move(line), lines, trees);
        mostOpen = std::max(mostOpen, live.openTrees());
        lines.clear();
    }
    live.finish(lines, trees);
    EXPECT_GE(trees.size(), 50u);
    EXPECT_LE(mostOpen, 8u);
    EXPECT_EQ(live.openTrees(), 0u);
}

TEST(Stream, CsvAndBinaryFramesGiveTheSameLines) {
    Scan scan = makeScene(plateScene());
    scan.resize(40);
    const Params params;
    const std::vector<ToolSpec> tools = sceneTools();
    std::string frames;
    for (size_t i = 0; i < scan.size(); ++i)
        appendFrame(frames, static_cast<long long>(i), scan[i]);
    std::string outs[2];
    int k = 0;
    for (const std::string& input : {formatCsvScan(scan), frames}) {
        LiveRun run(params, liveOptions(), CalibrationResult{}, tools, 0.0);
        std::istringstream in(input);
        std::ostringstream out, err;
        // On the first 40 lines the gap tool finds no edge: it measures nothing, a failed run.
        EXPECT_EQ(runStream(in, out, err, run), 1) << err.str();
        EXPECT_NE(err.str().find("no line measured by tool \"gap\"; the profiles' "
                                 "measured points lie at y "),
                  std::string::npos)
            << err.str();
        outs[k++] = out.str();
    }
    EXPECT_EQ(outs[0], outs[1]);
    EXPECT_NE(outs[0].find("{\"start\":{\"noiseFilterDelayLines\":4"), std::string::npos);
    EXPECT_NE(outs[0].find("{\"end\":{\"lines\":40,\"rejected\":0,\"ended\":\"input\","
                           "\"unmeasured\":\"no line measured by tool \\\"gap\\\""),
              std::string::npos)
        << outs[0].substr(outs[0].rfind("{\"end"));
}

TEST(Stream, BadRowsAreRejectedAndTheStreamGoesOn) {
    const std::string csv =
        "line,point,x,y,z\n"
        "0,0,0,0,1\n0,1,0,1,1\n0,2,0,2,1\n"
        "1,0,1,0,1\n1,1,1,1,abc\n1,2,1,2,1\n"  // not a number
        "2,0,2,0,1\n2,1,2,1\n2,2,2,2,1\n"      // a field short
        "3,0,3,0,1\n3,2,3,2,1\n3,3,3,3,1\n"    // a point skipped
        "x,0,3,0,1\n"                          // no line number
        "4,0,4,0,1\n4,1,4,1,1\n"               // a point short of the first line's
        "5,0,5,0,1\n5,1,5,1,1\n5,2,5,2,1\n"
        "6,0,6,0,1e999\n"                   // beyond a double
        "7,0,7,0,1\n7,1,7,1,1\n7,2,7,2,1";  // cut: no line end
    PipelineOptions opt;
    opt.extractors = 0;
    opt.noiseFilter = false;
    LiveRun run(Params{}, opt, CalibrationResult{}, {}, 0.0);
    std::istringstream in(csv);
    std::ostringstream out, err;
    EXPECT_EQ(runStream(in, out, err, run), 0);
    const std::string o = out.str();
    for (const char* want :
         {"\"row\":6,\"line\":1,\"reason\":\"expected a number for z, got 'abc'",
          "\"row\":9,\"line\":2,\"reason\":\"expected 5 fields line,point,x,y,z, got 4",
          "\"row\":12,\"line\":3,\"reason\":\"expected point 1, got point 2",
          "\"row\":14,\"reason\":\"expected an integer line number, got 'x'",
          "\"line\":4,\"reason\":\"expected 3 points as on the first line, got 2",
          "\"row\":20,\"line\":6,\"reason\":\"expected a number for z, got '1e999'",
          "\"line\":7,\"reason\":\"the row is cut short", "{\"line\":0,", "{\"line\":5,",
          "\"end\":{\"lines\":2,\"rejected\":7,\"ended\":\"input\"}"})
        EXPECT_NE(o.find(want), std::string::npos) << want << "\n" << o;
}

TEST(Stream, ABadFrameEndsTheRunAfterTheResultsAndTheEndRecordSaysSo) {
    Scan scan = makeScene(plateScene());
    scan.resize(12);
    std::string good;
    for (size_t i = 0; i < 10; ++i) appendFrame(good, static_cast<long long>(i), scan[i]);
    Line shorter = scan[10];
    shorter.resize(shorter.size() - 1);
    std::string wrongSize = good, cut = good, huge = good;
    appendFrame(wrongSize, 10, shorter);
    appendFrame(wrongSize, 11, scan[11]);
    appendFrame(cut, 10, scan[10]);
    cut.resize(cut.size() - 100);
    // A header claiming 2^31 points, with no points behind it.
    appendFrame(huge, 10, Line{});
    huge[huge.size() - 16 + 4 + 3] = static_cast<char>(0x80);
    const std::pair<const std::string*, const char*> cases[] = {
        {&wrongSize, "frame 11: holds 399 points where the stream's frames hold 400"},
        {&cut, "frame 11: cut short"},
        {&huge, "frame 11: claims 2147483648 points, more than the 1048576 a frame may hold"},
    };
    for (const auto& [input, message] : cases) {
        LiveRun run(Params{}, liveOptions(), CalibrationResult{}, {}, 0.0);
        std::istringstream in(*input);
        std::ostringstream out, err;
        EXPECT_EQ(runStream(in, out, err, run), 3);
        EXPECT_NE(err.str().find(message), std::string::npos) << err.str();
        // Every line before the bad frame got its result, the held ones too; then the end.
        const std::string o = out.str();
        EXPECT_NE(o.find("{\"line\":9,"), std::string::npos);
        EXPECT_EQ(o.find("{\"line\":10,"), std::string::npos);
        const size_t last = o.rfind('\n', o.size() - 2);
        const nlohmann::json end = nlohmann::json::parse(o.substr(last + 1))["end"];
        EXPECT_EQ(end["lines"], 10);
        EXPECT_EQ(end["ended"], "error");
        EXPECT_NE(end["error"].get<std::string>().find(message), std::string::npos) << o;
    }
}

TEST(Tools, MalformedFilesNameTheToolAndTheField) {
    struct Case {
        const char* json;
        const char* message;
    };
    const Case cases[] = {
        {R"({"tools": []})", "t.json: \"tools\": expected a non-empty list"},
        {R"({"tools": [{"tool": "step"}]})", "t.json: tool 1: field \"name\""},
        {R"({"tools": [{"name": "a", "tool": "stepp"}]})",
         "tool \"a\": field \"tool\": unknown tool 'stepp'"},
        {R"({"tools": [{"name": "a", "tool": "step", "reference": [0, 1]}]})",
         "tool \"a\": field \"target\": missing"},
        {R"({"tools": [{"name": "a", "tool": "step", "reference": [2, 1], "target": [0, 1]}]})",
         "tool \"a\": field \"reference\": yMin is greater than yMax"},
        {R"({"tools": [{"name": "a", "tool": "line", "window": [0, "x"]}]})",
         "tool \"a\": field \"window\": expected a finite number"},
        {R"({"tools": [{"name": "a", "tool": "line", "window": [0, 1], "widow": 1}]})",
         "tool \"a\": field \"widow\": not a field of a line"},
        {R"({"tools": [{"name": "a", "tool": "line", "window": [0, 1], "tolerance": {"min": 2, "max": 1}}]})",
         "tool \"a\": field \"tolerance\": min is greater than max"},
        {R"({"tools": [{"name": "a", "tool": "line", "window": [0, 1], "anchor": "top"}]})",
         "tool \"a\": field \"anchor\": expected one of"},
        {R"({"tools": [{"name": "a", "tool": "groove", "left": [0, 1], "right": [2, 3], "measure": "area"}]})",
         "tool \"a\": field \"measure\": 'area' is not a value of a groove"},
        {R"({"tools": [{"name": "a", "tool": "line", "window": [0, 1]}, {"name": "a", "tool": "line", "window": [0, 1]}]})",
         "tool \"a\": field \"name\": used by an earlier tool"},
        {R"({"tools": [{"name": "a/b", "tool": "line", "window": [0, 1]}]})",
         "field \"name\": only letters"},
        // Settings that can never measure.
        {R"({"tools": [{"name": "a", "tool": "gapflush", "left": [0, 1], "right": [2, 3], "edgeDrop": 0}]})",
         "tool \"a\": field \"edgeDrop\": expected a number above 0, got 0"},
        {R"({"tools": [{"name": "a", "tool": "groove", "left": [0, 1], "right": [2, 3], "widthLevel": 0}]})",
         "tool \"a\": field \"widthLevel\": expected a number above 0, got 0"},
        {R"({"tools": [{"name": "a", "tool": "line", "window": [4, 4]}]})",
         "tool \"a\": field \"window\": a window of zero width"},
        {R"({"tools": [{"name": "a", "tool": "gapflush", "left": [5, 6], "right": [0, 1]}]})",
         "fields \"left\" and \"right\": \"left\" [5, 6] must lie left of \"right\" [0, 1] (swapped?)"},
        {R"({"tools": [{"name": "a", "tool": "groove", "left": [0, 3], "right": [2, 5]}]})",
         "\"left\" [0, 3] must lie left of \"right\" [2, 5] (they overlap)"},
        {R"({"tools": [{"name": "a", "tool": "step", "reference": [0, 1], "target": [0, 1]}]})",
         "fields \"reference\" and \"target\": the same window [0, 1] twice"},
        {R"({"tools": [{"name": "a", "tool": "line", "window": [0, 1], "noiseSigma": -1}]})",
         "tool \"a\": field \"noiseSigma\": below 0"},
        {R"({"tools": [{"name": "a", "tool": "line", "window": [0, 1], "correlatedSigma": 0.01}]})",
         "tool \"a\": field \"correlationLength\": a correlated part"},
        {R"({"tools": [{"name": "a", "tool": "line", "window": [0, 1]}], "noise": {"sigma": 1}})",
         "\"noise\": field \"sigma\": not one of"},
        {R"({"tools": [{"name": "a", "tool": "line", "window": [0, 1]}], "noise": 0.01})",
         "\"noise\": expected an object"},
        {R"({"tools": [{"name": "a", "tool": "line", "window": [0, 1]}], "other": 1})",
         "expected {\"tools\""},
    };
    // The job's noise model reaches every tool; a tool's own fields override it.
    const std::vector<ToolSpec> noisy = parseTools(nlohmann::json::parse(R"({"tools": [
        {"name": "a", "tool": "line", "window": [0, 1]},
        {"name": "b", "tool": "line", "window": [0, 1], "noiseSigma": 0.02}],
        "noise": {"noiseSigma": 0.005, "correlatedSigma": 0.01, "correlationLength": 2}})"),
                                                   "t.json");
    EXPECT_EQ(noisy[0].fit.noiseSigma, 0.005);
    EXPECT_EQ(noisy[0].fit.correlationLength, 2.0);
    EXPECT_EQ(noisy[1].fit.noiseSigma, 0.02);
    EXPECT_EQ(noisy[1].fit.correlatedSigma, 0.01);
    for (const Case& c : cases) {
        try {
            parseTools(nlohmann::json::parse(c.json), "t.json");
            ADD_FAILURE() << "accepted " << c.json;
        } catch (const ToolError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// The measured range in the message of an unmeasured tool is std::min and std::max over the
// points in line order, down to the sign of a zero bound: the first zero met.
TEST(Live, TheMeasuredRangeKeepsTheFirstZeroMet) {
    const nlohmann::json j = nlohmann::json::parse(
        R"({"tools": [{"name": "far", "tool": "step", "reference": [1000, 1010],
            "target": [1020, 1030]}]})");
    const std::vector<ToolSpec> tools = parseTools(j, "tools.json");
    struct Case {
        std::vector<double> y;
        const char* range;
    };
    const Case cases[] = {
        {{7, -0.0, 7, 7, 0.0}, "at y -0 to 7"},
        {{7, 0.0, 7, 7, -0.0}, "at y 0 to 7"},
        {{-7, -0.0, -7, -7, 0.0}, "at y -7 to -0"},
        {{-7, 0.0, -7, -7, -0.0}, "at y -7 to 0"},
        {{-0.0, 3, 0.0, 1, 2, 0.0, 3, 4, -0.0}, "at y -0 to 4"},
    };
    for (const Case& c : cases) {
        LiveRun run(Params{}, PipelineOptions{}, CalibrationResult{}, tools, 0.0);
        std::vector<LiveLine> lines;
        std::vector<LiveTree> trees;
        for (int i = 0; i < 8; ++i) {
            Line l;
            for (size_t k = 0; k < c.y.size(); ++k)
                l.push_back({static_cast<int>(k), {i * 0.5, c.y[k], 50.0}});
            run.push(i, std::move(l), lines, trees);
        }
        run.finish(lines, trees);
        EXPECT_NE(run.unmeasuredTools().find(c.range), std::string::npos) << run.unmeasuredTools();
    }
}
