#include "stages/pipeline.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "stages/grow.h"
#include "stages/image_road.h"
#include "laserprofile.h"
#include "stages/parallel.h"
#include "stages/stage_timer.h"

namespace lp_tool {
namespace {

// Lines between progress reports of a block.
constexpr int kProgressEvery = 64;

long long countValid(const Line& line) {
    long long n = 0;
    for (const SKrNL3DPosition& p : line) n += p.pt3D.z >= kMinValidZ ? 1 : 0;
    return n;
}

long long sumOf(const std::vector<long long>& v) {
    long long n = 0;
    for (long long c : v) n += c;
    return n;
}

// Runs body(line, scratch) over all lines in parallel, reporting progress per block of lines.
void forEachLine(int lines, int threads, const std::string& stage, const ProgressFn& progress,
                 const std::function<void(int, Line&)>& body) {
    std::atomic<long long> done{0};
    parallelFor(lines, threads, [&](int begin, int end) {
        Line scratch;
        int sinceReport = 0;
        for (int i = begin; i < end; ++i) {
            body(i, scratch);
            if (++sinceReport == kProgressEvery || i + 1 == end) {
                const long long now = done.fetch_add(sinceReport) + sinceReport;
                sinceReport = 0;
                if (progress) progress(stage, now, lines);
            }
        }
    });
}

bool sameSummary(const TreeSummary& a, const TreeSummary& b) {
    return a.type == b.type && a.sLine == b.sLine && a.eLine == b.eLine && a.nodes == b.nodes &&
           a.path == b.path;
}

// The corners grown in one batch call, against the trees the stage grew line by line.
bool batchGrowingAgrees(std::vector<SSG_lineFeature> lines, const std::vector<TreeSummary>& got,
                        const SSG_treeGrowParam& g) {
    std::vector<SSG_featureTree> trees;
    sg_getFeatureGrowingTrees(lines, trees, g);
    if (trees.size() != got.size()) return false;
    for (size_t t = 0; t < trees.size(); ++t) {
        TreeSummary s;
        s.type = trees[t].treeType;
        s.sLine = trees[t].sLineIdx;
        s.eLine = trees[t].eLineIdx;
        s.nodes = static_cast<int>(trees[t].treeNodes.size());
        for (const SSG_basicFeature1D& n : trees[t].treeNodes)
            s.path.emplace_back(n.jumpPos.x, n.jumpPos.y);
        if (!sameSummary(s, got[t])) return false;
    }
    return true;
}

}  // namespace

double firstMeasuredX(const Line& line) {
    for (const SKrNL3DPosition& p : line)
        if (p.pt3D.z >= kMinValidZ) return p.pt3D.x;
    return line.empty() ? 0.0 : line.front().pt3D.x;
}

std::string pushedBelowNote(long long points) {
    return "levelling left " + std::to_string(points) +
           " measured points below 1e-4, where they count as unmeasured; raise the levelled "
           "scan with --level-offset (for example the depth of the lowest surface below the "
           "ground)";
}

std::string acrossSkippedNote(int lines, const SSG_outlierFilterParam& param) {
    return "noise filter: the scan has " + std::to_string(lines) +
           " lines, fewer than the run length of " + std::to_string(param.outlierTh) +
           " lines the across-lines pass needs; only the along-line pass ran";
}

void extractAndMeasure(const std::vector<const ExtractorRow*>& rows, const ExtractContext& ctx,
                       const std::vector<ToolSpec>& tools, int i, Line& line, Line& scratch,
                       LineOutput& out) {
    out.valid = countValid(line);
    out.x = firstMeasuredX(line);
    out.kinds.assign(rows.size(), KindFeatures{});
    std::vector<double> cornerY;
    for (size_t r = 0; r < rows.size(); ++r) {
        rows[r]->extract(ctx, i, line, scratch, out.kinds[r]);
        if (extractorBit(*rows[r]) == kCorner)
            for (const SSG_basicFeature1D& f : out.kinds[r].basic) cornerY.push_back(f.jumpPos.y);
    }
    out.measures.assign(tools.size(), Measurement{});
    for (size_t t : ctx.toolOrder ? *ctx.toolOrder : measurementOrder(tools))
        out.measures[t] = measureTool(tools[t], line, cornerY, nullptr, &tools, &out.measures);
}

PipelineResult runPipeline(Scan& scan, const Scan* calibScan, const Params& params,
                           const PipelineOptions& opt, const ProgressFn& progress,
                           const std::vector<ToolSpec>& toolsRead) {
    PipelineResult res;
    res.lines = static_cast<int>(scan.size());
    for (const Line& l : scan) res.points += static_cast<long long>(l.size());
    const int lines = res.lines;
    const size_t L = static_cast<size_t>(lines);
    const int threads = std::max(1, opt.threads);
    res.unit = opt.unit;

    // ---- Calibrate ----
    {
        StageTimer t{res.times, "ground calibration"};
        res.calib = calibrate(scan, calibScan, opt, res.notes);
    }
    if (opt.calib == CalibMethod::None && !opt.haveStoredCalib) res.times.pop_back();
    const CalibrationResult& cal = res.calib;

    // ---- Level and clean ----
    // Measured points per line, counted where a stage has the line at hand.
    std::vector<long long> validFirst(L, 0), validLevelled(L, 0), pushed(L, 0);
    const bool level = opt.level && cal.made;
    const double* R = level ? cal.para.planeCalib : nullptr;
    auto levelOne = [&](int i) {
        Line& line = scan[static_cast<size_t>(i)];
        validFirst[static_cast<size_t>(i)] = countValid(line);
        pushed[static_cast<size_t>(i)] = levelLine(line, R, opt.levelOffset);
        validLevelled[static_cast<size_t>(i)] =
            validFirst[static_cast<size_t>(i)] - pushed[static_cast<size_t>(i)];
    };
    if (opt.noiseFilter) {
        // Each line is levelled just before the filter reads it, while it is in the cache.
        const std::string stage = level ? "levelling and noise filter" : "noise filter";
        StageTimer t{res.times, stage};
        std::atomic<long long> done{0};
        bool across = false;
        res.noiseStatus = noiseFilterParallel(
            scan, params.outlier, threads,
            [&](int i) {
                levelOne(i);
                const long long now = ++done;
                if (progress && (now % kProgressEvery == 0 || now == lines))
                    progress(stage, now, lines);
            },
            &across);
        res.noiseFiltered = true;
        if (res.noiseStatus == 0 && !across && lines > 0 && !scan[0].empty())
            res.notes.push_back(acrossSkippedNote(lines, params.outlier));
    } else {
        StageTimer t{res.times, level ? "levelling" : "counting"};
        forEachLine(lines, threads, level ? "levelling" : "counting", progress,
                    [&](int i, Line&) { levelOne(i); });
    }
    res.levelled = level;
    res.validPoints = sumOf(validFirst);
    res.pushedBelow = sumOf(pushed);
    if (res.pushedBelow > 0) res.notes.push_back(pushedBelowNote(res.pushedBelow));
    if (res.noiseFiltered && res.noiseStatus != 0)
        res.notes.push_back(
            "noise filter: the lines are not all as long as the first; only the along-line pass "
            "ran");

    // Golden profiles from lines of the scan, once it is levelled and cleaned as it is measured.
    const std::vector<ToolSpec> tools = goldensFromLines(toolsRead, scan, opt.firstLine);
    res.tools = tools;

    // ---- Extract and measure, per line ----
    const double groundZ = cal.made ? cal.groundLevel : medianValidZ(scan);
    const std::vector<const ExtractorRow*> rows = chosenRows(opt.extractors);
    const std::vector<size_t> order = measurementOrder(tools);
    ExtractContext ctx{&params, groundZ, &order};
    std::vector<LineOutput> out(L);
    if (!rows.empty() || !tools.empty() || res.noiseFiltered) {
        StageTimer t{res.times, tools.empty() ? "line features" : "line features and measuring"};
        forEachLine(lines, threads, tools.empty() ? "line features" : "measuring", progress,
                    [&](int i, Line& scratch) {
                        extractAndMeasure(rows, ctx, tools, i, scan[static_cast<size_t>(i)],
                                          scratch, out[static_cast<size_t>(i)]);
                    });
    }
    if (res.noiseFiltered) {
        long long after = 0;
        for (const LineOutput& o : out) after += o.valid;
        res.pointsRemoved = sumOf(validLevelled) - after;
    }
    if (!tools.empty()) {
        res.measurements.resize(L);
        res.lineX.resize(L);
        for (size_t i = 0; i < L; ++i) {
            res.measurements[i] = std::move(out[i].measures);
            res.lineX[i] = out[i].x;
        }
        for (size_t t = 0; t < tools.size(); ++t) {
            long long correlated = 0, measured = 0;
            for (const auto& line : res.measurements) {
                measured += line[t].status == lp::Status::ok ? 1 : 0;
                correlated += line[t].correlated ? 1 : 0;
            }
            if (correlated > 0)
                res.notes.push_back(tools[t].name + ": " + std::to_string(correlated) + " of " +
                                    std::to_string(measured) +
                                    " lines have correlated residuals, their sigma is too small; "
                                    "give the sensor's noise (noiseSigma, correlatedSigma, "
                                    "correlationLength)");
        }
    }

    // ---- Grow, across the lines: each kind in line order, the kinds side by side ----
    if (!rows.empty()) {
        StageTimer t{res.times, "growing"};
        std::vector<KindResult> kinds(rows.size());
        std::vector<SSG_lineFeature> cornersForCheck;
        parallelFor(static_cast<int>(rows.size()), threads, [&](int b, int e) {
            for (int r = b; r < e; ++r) {
                const ExtractorRow& row = *rows[static_cast<size_t>(r)];
                KindResult& k = kinds[static_cast<size_t>(r)];
                k.kind = row.name;
                const bool check = opt.checkIncremental && extractorBit(row) == kCorner;
                if (check) cornersForCheck.resize(L);
                GrowState state;
                std::vector<EndedTree> ended;
                for (int i = 0; i < lines; ++i) {
                    KindFeatures& f = out[static_cast<size_t>(i)].kinds[static_cast<size_t>(r)];
                    k.features += f.count();
                    appendFeaturePoints(f, k.points);
                    if (check) {
                        cornersForCheck[static_cast<size_t>(i)].lineIdx = f.lineIdx;
                        cornersForCheck[static_cast<size_t>(i)].features = f.basic;
                    }
                    row.grow(state, f, i, i + 1 == lines, params.grow, ended);
                }
                std::stable_sort(
                    ended.begin(), ended.end(),
                    [](const EndedTree& a, const EndedTree& c) { return a.id < c.id; });
                for (EndedTree& e2 : ended) k.trees.push_back(std::move(e2.tree));
                if (check)
                    res.incrementalAgrees =
                        batchGrowingAgrees(cornersForCheck, k.trees, params.grow) ? 1 : 0;
            }
        });
        res.kinds = std::move(kinds);
    }

    // ---- Image road ----
    if (opt.imageRoad) runImageRoad(scan, groundZ, params, threads, res.image, res.times);
    return res;
}

}  // namespace lp_tool
