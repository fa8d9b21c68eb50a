// The stream's input: lines per second of 2048-point profiles read from CSV on standard input
// (here a string stream) by the row parser the stream shares with the batch reader, against the
// stream's previous row reader (a row at a time through getline, fields by from_chars, kept here
// as it was) and against binary frames. The live stages do no work (no extractor, no filter, no
// tool), so that the figures are of the reading; each profile still leaves as a JSON line.
//
//   Arg 0: the program's own CSV (shortest round-trip numbers: z with 16-17 digits)
//   Arg 1: rows with 4 decimals, as scanner software commonly writes them
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "lp_io/scan_io.h"
#include "scene.h"
#include "stages/live_stream.h"

using namespace lp_tool;

namespace {

constexpr int kLines = 400, kPoints = 2048;

const Scan& scene() {
    static const Scan s = [] {
        SceneSpec layout;
        layout.lines = kLines;
        layout.points = kPoints;
        return makeScene(layout);
    }();
    return s;
}

std::string csvOf(int form) {
    if (form == 0) return formatCsvScan(scene());
    std::string out = "line,point,x,y,z\n";
    char b[96];
    for (size_t i = 0; i < scene().size(); ++i)
        for (size_t k = 0; k < scene()[i].size(); ++k) {
            const SKrNL3DPoint& p = scene()[i][k].pt3D;
            std::snprintf(b, sizeof b, "%zu,%zu,%.4f,%.4f,%.4f\n", i, k, p.x, p.y, p.z);
            out += b;
        }
    return out;
}

const std::string& csv(int form) {
    static const std::string forms[2] = {csvOf(0), csvOf(1)};
    return forms[form];
}

LiveRun idleRun() {
    PipelineOptions o;
    o.extractors = 0;
    o.noiseFilter = false;
    CalibrationResult none;
    return LiveRun(Params{}, o, none, {}, 0.0);
}

// The previous reader: one std::string per row, each field by from_chars.
namespace previous {

template <class T>
bool field(const char*& p, const char* end, T& v) {
    while (p < end && *p == ' ') ++p;
    const auto r = std::from_chars(p, end, v);
    if (r.ec != std::errc() || r.ptr == p) return false;
    p = r.ptr;
    while (p < end && (*p == ' ' || *p == '\r')) ++p;
    return true;
}

bool row(const std::string& s, long long& line, long long& point, double v[3]) {
    const char* p = s.data();
    const char* end = p + s.size();
    if (!field(p, end, line) || p == end || *p++ != ',' || !field(p, end, point)) return false;
    for (int k = 0; k < 3; ++k) {
        if (p == end || *p++ != ',' || !field(p, end, v[k]) || !std::isfinite(v[k])) return false;
    }
    return p == end;
}

long long stream(std::istream& in, std::ostream& out, LiveRun& run) {
    std::string s;
    long long current = -1, lines = 0;
    Line points;
    std::vector<LiveLine> done;
    std::vector<LiveTree> trees;
    auto flush = [&]() {
        if (current < 0) return;
        run.push(static_cast<int>(current), std::move(points), done, trees);
        for (const LiveLine& l : done) out << lineJson(run, l);
        done.clear();
        points.clear();
        ++lines;
    };
    std::getline(in, s);  // the header
    while (std::getline(in, s)) {
        long long line = 0, point = 0;
        double v[3];
        if (!row(s, line, point, v)) continue;
        if (line != current) {
            flush();
            current = line;
        }
        SKrNL3DPosition q{};
        q.ptIdx = static_cast<int32_t>(point);
        q.pt3D = {v[0], v[1], v[2]};
        points.push_back(q);
    }
    flush();
    run.finish(done, trees);
    return lines;
}

}  // namespace previous

void BM_previous_streamCsv(benchmark::State& state) {
    const std::string& text = csv(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        LiveRun run = idleRun();
        std::istringstream in(text);
        std::ostringstream out;
        benchmark::DoNotOptimize(previous::stream(in, out, run));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLines);
}
BENCHMARK(BM_previous_streamCsv)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ours_streamCsv(benchmark::State& state) {
    const std::string& text = csv(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        LiveRun run = idleRun();
        std::istringstream in(text);
        std::ostringstream out, err;
        benchmark::DoNotOptimize(runStream(in, out, err, run));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLines);
}
BENCHMARK(BM_ours_streamCsv)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ours_streamFrames(benchmark::State& state) {
    static const std::string frames = [] {
        std::string f;
        for (size_t i = 0; i < scene().size(); ++i)
            appendFrame(f, static_cast<long long>(i), scene()[i]);
        return f;
    }();
    for (auto _ : state) {
        LiveRun run = idleRun();
        std::istringstream in(frames);
        std::ostringstream out, err;
        benchmark::DoNotOptimize(runStream(in, out, err, run));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLines);
}
BENCHMARK(BM_ours_streamFrames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
