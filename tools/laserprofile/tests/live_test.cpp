// The live stages against the stored-scan run, the stream's input rules and the TOOLS.json
// reader's messages.
#include "stages/live.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <sstream>

#include "lp_io/file_io.h"
#include "scan.h"
#include "tool_error.h"
#include "stages/pipeline.h"
#include "plate_scene.h"
#include "lp_io/scan_io.h"
#include "scene.h"
#include "stages/live_stream.h"
#include "stages/parallel.h"
#include "stream_source.h"

using namespace lp_tool;

namespace {

// The list goes through parseTools, so these tests use the same reader as a tools file. The order
// of the entries matters: results are matched to tools by position, measures[t] belonging to
// tools[t]. One entry has a tolerance and one an anchor, so the comparisons cover those fields as
// well as plain windows.
std::vector<ToolSpec> sceneTools() {
    const nlohmann::json j = nlohmann::json::parse(R"({"tools": [
        {"name": "slot", "tool": "step", "reference": [140, 155], "target": [162, 170]},
        {"name": "gap", "tool": "gapflush", "left": [140, 155], "right": [177, 190], "edgeDrop": 1},
        {"name": "bar", "tool": "circle", "window": [70, 82], "tolerance": {"min": 11, "max": 13}},
        {"name": "near-corner", "tool": "line", "anchor": "first-corner", "window": [2, 12]}
    ]})");
    return parseTools(j, "tools.json");
}

// The doubles are compared bit for bit, since the live run must give the very same number and not
// just a close one. This also lets two NaN values with the same bits count as equal, which ==
// would refuse, while 0.0 and -0.0 count as different.
bool sameMeasurement(const Measurement& a, const Measurement& b) {
    return a.status == b.status && a.pass == b.pass &&
           std::memcmp(&a.value, &b.value, sizeof a.value) == 0 &&
           std::memcmp(&a.sigma, &b.sigma, sizeof a.sigma) == 0;
}

// The two runs list their trees in different orders, so a tree is recognised by its content and
// not by its position.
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
    // Calibration gets a copy of its own, so that scan stays the raw input for the live run and
    // for every stored run below.
    const CalibrationResult cal = calibrate(forCalib, nullptr, opt, notes);
    ASSERT_TRUE(cal.made);
    LiveRun live(params, opt, cal, tools, cal.groundLevel);
    std::vector<LiveLine> lines;
    std::vector<LiveTree> trees;
    // A push need not give the result of the line just pushed: with the noise filter on, results
    // come some lines later. The vectors therefore collect across calls, and lines matches scan in
    // size only after finish has released the lines still held.
    for (size_t i = 0; i < scan.size(); ++i) live.push(static_cast<int>(i), scan[i], lines, trees);
    live.finish(lines, trees);
    ASSERT_EQ(lines.size(), scan.size());

    for (int threads : {1, 2, 5}) {
        // runPipeline levels and filters the scan in place, so each thread count needs a fresh
        // copy. Reusing one would filter points that were already filtered.
        Scan batch = scan;
        opt.threads = threads;
        const PipelineResult r = runPipeline(batch, nullptr, params, opt, {}, tools);
        ASSERT_EQ(r.measurements.size(), lines.size());
        long long measured = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            // Live results must come out in input order with none skipped, otherwise index i would
            // pair different lines in the comparison below.
            ASSERT_EQ(lines[i].line, static_cast<int>(i));
            for (size_t t = 0; t < tools.size(); ++t) {
                EXPECT_TRUE(sameMeasurement(lines[i].measures[t], r.measurements[i][t]))
                    << threads << " threads, line " << i << ", " << tools[t].name;
                measured += r.measurements[i][t].status == lp::Status::ok;
            }
        }
        // Two runs in which every measurement failed would also agree. The scene has 160 lines and
        // there are four tools, so 640 measurements are compared, and more than 200 of them must
        // be ok.
        EXPECT_GT(measured, 200);
        // Trees come out as they end live; per kind, in the order of the stored run once sorted
        // by where they start (the stored run's order is creation order).
        ASSERT_EQ(r.kinds.size(), live.rows().size());
        size_t total = 0;
        // The index k names the same feature kind in r.kinds, in live.rows(), in LiveTree::row and
        // in LiveLine::features.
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
            // A live line carries only its own feature counts, so their sum over all lines has to
            // reach the total that the stored run keeps per kind.
            for (const LiveLine& l : lines) features += l.features[k];
            EXPECT_EQ(features, r.kinds[k].features) << r.kinds[k].kind;
            total += got.size();
        }
        // As with the measurements, this keeps the tree comparison from passing on empty lists.
        EXPECT_GT(total, 5u);
    }
}

TEST(Live, EndedTreesLeaveTheWorkingSet) {
    // Short bars across the lines, one after the other: every tree ends, and the open set stays
    // as small as the bars that are open at once.
    Params params;
    PipelineOptions opt;
    opt.extractors = kCorner;
    // Without the filter no line is held back for it, so the open-tree count read after a push
    // already reflects the line just pushed.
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
            // Points 80 to 119 of a bar line lie at z = 15 and the others at z = 10, which gives
            // two steps per bar line for the corner extractor.
            line[k].pt3D = {i * 1.0, k * 0.5, 10.0 + ((bar && k >= 80 && k < 120) ? 5.0 : 0.0)};
        }
        live.push(i, std::move(line), lines, trees);
        // The peak is taken after every push. A look at the end alone would miss a set that grows
        // during the run and is emptied by finish.
        mostOpen = std::max(mostOpen, live.openTrees());
        // Only the line results are dropped here. The trees must stay, because their total is
        // checked after the loop.
        lines.clear();
    }
    live.finish(lines, trees);
    // The two limits work together: at least 50 trees prove that the bars were followed, and a
    // peak of at most 8 proves that ended trees did not pile up in the run.
    EXPECT_GE(trees.size(), 50u);
    EXPECT_LE(mostOpen, 8u);
    EXPECT_EQ(live.openTrees(), 0u);
}

namespace {

// Lines over a plate with noise, holes and specks, and in the first columns runs of two points
// among hundreds of unmeasured lines: their lines leave undecided at the filter's longest
// delay, before the runs are judged (a batch may hold both).
Scan noisyStrip(int lines, int points, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.02);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Scan scan(static_cast<size_t>(lines), Line(static_cast<size_t>(points)));
    for (int i = 0; i < lines; ++i)
        for (int k = 0; k < points; ++k) {
            SKrNL3DPosition& p = scan[static_cast<size_t>(i)][static_cast<size_t>(k)];
            p.ptIdx = k;
            double z = 20.0 + noise(rng) + (k > points / 2 ? 3.0 : 0.0);
            const double r = u(rng);
            if (r < 0.03) z = 0.0;                // a hole
            else if (r < 0.05) z += 4.0 * u(rng);  // a speck
            if (k < 12 && i < 420) z = i == 10 || i == 11 ? 35.0 : 0.0;
            p.pt3D = {i * 0.5, k * 0.5, z};
        }
    return scan;
}

bool sameLines(const std::vector<std::pair<int, Line>>& a,
               const std::vector<std::pair<int, Line>>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].first != b[i].first || a[i].second.size() != b[i].second.size()) return false;
        if (std::memcmp(a[i].second.data(), b[i].second.data(),
                        a[i].second.size() * sizeof(SKrNL3DPosition)) != 0)
            return false;
    }
    return true;
}

// The JSON lines of a run fed in batches of the given sizes (cycling), written as the stream
// writes them after each profile; {} feeds one profile after the other through push.
std::string fedInBatches(LiveRun& run, const Scan& scan, const std::vector<size_t>& sizes) {
    std::string out;
    std::vector<LiveLine> lines;
    std::vector<LiveTree> trees;
    auto emit = [&] {
        for (const LiveLine& l : lines) out += lineJson(run, l);
        for (const LiveTree& t : trees) out += treeJson(run, t);
        lines.clear();
        trees.clear();
    };
    for (size_t i = 0, b = 0; i < scan.size(); ++b) {
        if (sizes.empty()) {
            run.push(static_cast<int>(i), scan[i], lines, trees);
            emit();
            ++i;
            continue;
        }
        std::vector<std::pair<int, Line>> batch;
        for (size_t n = 0; n < sizes[b % sizes.size()] && i < scan.size(); ++n, ++i)
            batch.emplace_back(static_cast<int>(i), scan[i]);
        run.pushBatch(batch, lines, trees, emit);
    }
    run.finish(lines, trees);
    emit();
    return out;
}

PipelineOptions everyLiveExtractor() {
    PipelineOptions o;
    for (const ExtractorRow& r : kExtractorRows)
        if (r.live) o.extractors |= extractorBit(r);
    return o;
}

}  // namespace

TEST(Live, TheNoiseFilterLetsOutTheSameLinesWhateverTheBatches) {
    const Scan scan = noisyStrip(900, 96, 7);
    const SSG_outlierFilterParam param = Params{}.outlier;
    auto along = [&](size_t i) {
        Line l = scan[i];
        filterAlongLine(l, param);
        return l;
    };
    DelayedNoiseFilter one(param, true);
    std::vector<std::pair<int, Line>> want;
    for (size_t i = 0; i < scan.size(); ++i) one.pushAlongDone(static_cast<int>(i), along(i), want);
    one.finish(want);
    ASSERT_EQ(want.size(), scan.size());
    // The short run in column 5 left before it was judged: its points stay.
    EXPECT_NE(want[10].second[5].pt3D.z, 0.0);
    EXPECT_NE(want[11].second[5].pt3D.z, 0.0);

    WorkerPool pool(3);
    const std::vector<std::vector<size_t>> patterns = {{1}, {7}, {64}, {300}, {1, 5, 64, 2, 250}, {900}};
    for (int blocks : {1, 3, 4})
        for (const std::vector<size_t>& sizes : patterns) {
            DelayedNoiseFilter f(param, true);
            f.setColumnBlocks(blocks);
            std::vector<std::pair<int, Line>> got;
            for (size_t i = 0, b = 0; i < scan.size(); ++b) {
                std::vector<std::pair<int, Line>> batch;
                for (size_t n = 0; n < sizes[b % sizes.size()] && i < scan.size(); ++n, ++i)
                    batch.emplace_back(static_cast<int>(i), along(i));
                std::vector<size_t> ends;
                const size_t before = got.size();
                f.pushBatch(batch, 0, got, ends, pool);
                ASSERT_EQ(ends.size(), batch.size());
                EXPECT_TRUE(std::is_sorted(ends.begin(), ends.end()));
                EXPECT_GE(ends.front(), before);
                EXPECT_EQ(ends.back(), got.size());
            }
            f.finish(got);
            EXPECT_TRUE(sameLines(got, want)) << blocks << " blocks, batches of " << sizes[0];
        }
}

TEST(Live, RowsMeasuredSideBySideGiveTheOneAfterTheOtherOutput) {
    const Scan scan = makeScene(plateScene());
    const std::vector<ToolSpec> tools = sceneTools();
    const PipelineOptions sequential = everyLiveExtractor();
    Scan forCalib = scan;
    std::vector<std::string> notes;
    const CalibrationResult cal = calibrate(forCalib, nullptr, sequential, notes);
    ASSERT_TRUE(cal.made);
    // The ground given, or found on the first 30 profiles (held, then let out one by one).
    for (const bool given : {true, false}) {
        auto makeRun = [&](int threads) {
            PipelineOptions o = sequential;
            o.threads = threads;
            LiveRun run(Params{}, o, given ? cal : CalibrationResult{}, tools,
                        given ? cal.groundLevel : 0.0);
            if (!given) run.calibrateOnFirst(30, true);
            return run;
        };
        LiveRun first = makeRun(1);
        const std::string want = fedInBatches(first, scan, {});
        EXPECT_GT(std::count(want.begin(), want.end(), '\n'), 160);
        EXPECT_NE(want.find("\"tree\""), std::string::npos);
        for (const int threads : {2, 5})
            for (const std::vector<size_t>& sizes :
                 std::vector<std::vector<size_t>>{{64}, {1, 13, 64, 3}, {200}}) {
                LiveRun run = makeRun(threads);
                EXPECT_EQ(fedInBatches(run, scan, sizes), want)
                    << threads << " threads, batches of " << sizes[0] << (given ? "" : ", held");
            }
        // Through the stream's own road: the source read on one thread, measured on others.
        for (const int threads : {1, 3}) {
            LiveRun run = makeRun(threads);
            auto source = lp_io::openScanSource(scan, "scan");
            std::ostringstream out, err;
            EXPECT_EQ(runSource(*source, out, err, run, SourceRun{}), 0) << err.str();
            const std::string text = out.str();
            const size_t body = text.find('\n') + 1, end = text.rfind("{\"end\"");
            ASSERT_NE(end, std::string::npos);
            // The start record apart (it names the calibration), and the end record.
            std::string lines = text.substr(body, end - body);
            const size_t calibration = lines.find("{\"calibration\"");
            if (calibration != std::string::npos)
                lines.erase(calibration, lines.find('\n', calibration) + 1 - calibration);
            EXPECT_EQ(lines, want) << threads << " threads through runSource";
        }
    }
}

TEST(Live, APoolCallsEveryIndexOnceAndHandsBackTheFirstError) {
    WorkerPool pool(4);
    for (int round = 0; round < 50; ++round) {
        std::vector<int> calls(static_cast<size_t>(round + 1), 0);
        pool.run(round + 1, [&](int i, int worker) {
            EXPECT_TRUE(worker >= 0 && worker < 4) << worker;
            ++calls[static_cast<size_t>(i)];
        });
        EXPECT_EQ(std::count(calls.begin(), calls.end(), 1), round + 1);
    }
    EXPECT_THROW(pool.run(20, [](int i, int) {
        if (i == 7) throw ToolError("line 7");
    }),
                 ToolError);
    std::atomic<int> after{0};
    pool.run(3, [&](int, int) { ++after; });
    EXPECT_EQ(after.load(), 3);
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
