// Reading scans: the program's CSV reader against the reader it replaced (kept here as it was),
// and the binary form. Bytes per second are of the file's text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "lp_io/scan_io.h"
#include "scene.h"

using namespace lp_tool;

namespace {

// The previous reader: a row found with find('\n'), its fields split, each trimmed and read.
namespace previous {

// Strips blanks and tabs from both ends, and a carriage return from the back only, so a row ending
// in \r\n reads like one ending in \n.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Reads the whole trimmed field or fails: from_chars must stop exactly at the end, so "12" passes
// while "12a" and an empty field are refused.
template <typename T>
bool parseNumber(std::string_view s, T& out) {
    s = trim(s);
    // from_chars does not accept a leading plus sign, so it is dropped first.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Returns an empty scan as soon as one row is malformed; the rows read before it are thrown away
// too.
Scan parse(const std::string& text) {
    Scan scan;
    size_t pos = 0;
    bool header = false;
    while (pos < text.size()) {
        const size_t eol = text.find('\n', pos);
        const size_t end = eol == std::string::npos ? text.size() : eol;
        std::string_view row(text.data() + pos, end - pos);
        // Without a final newline end is text.size(), so pos lands one past it and the loop ends.
        pos = end + 1;
        row = trim(row);
        if (row.empty()) continue;
        if (!header) {
            std::string h(row);
            h.erase(std::remove(h.begin(), h.end(), ' '), h.end());
            header = true;
            continue;
        }
        std::string_view fields[5];
        size_t n = 0, start = 0;
        // i runs one past the last character so that the end of the row closes the last field as a
        // comma does; "0,1,2,3,4" gives five.
        for (size_t i = 0; i <= row.size(); ++i) {
            if (i == row.size() || row[i] == ',') {
                if (n == 5) return {};
                fields[n++] = row.substr(start, i - start);
                start = i + 1;
            }
        }
        int line = 0, point = 0;
        double x = 0, y = 0, z = 0;
        // from_chars reads "inf" and "nan" as valid doubles, hence the finiteness test on each
        // coordinate.
        if (n != 5 || !parseNumber(fields[0], line) || !parseNumber(fields[1], point) ||
            !parseNumber(fields[2], x) || !std::isfinite(x) || !parseNumber(fields[3], y) ||
            !std::isfinite(y) || !parseNumber(fields[4], z) || !std::isfinite(z))
            return {};
        if (line == static_cast<int>(scan.size())) scan.emplace_back();
        SKrNL3DPosition p;
        p.ptIdx = point;
        p.pt3D = {x, y, z};
        scan.back().push_back(p);
    }
    return scan;
}

}  // namespace previous

const Scan& scene() {
    // Built on the first call and shared by later ones; the spec asks for 400 x 2048 = 819200
    // points.
    static const Scan s = [] {
        SceneSpec scene;
        scene.lines = 400;
        scene.points = 2048;
        return makeScene(scene);
    }();
    return s;
}

// Heights as scanners write them: a few decimals.
const Scan& roundedScene() {
    // Works on a copy, so scene() keeps its full digits. A height of 50.12345 becomes 50123.45,
    // then 50123, then 50.123.
    static const Scan s = [] {
        Scan r = scene();
        for (Line& l : r)
            for (SKrNL3DPosition& p : l) p.pt3D.z = std::round(p.pt3D.z * 1000.0) / 1000.0;
        return r;
    }();
    return s;
}

const Scan& sceneOf(const benchmark::State& state) {
    return state.range(0) ? roundedScene() : scene();
}

void BM_previous_readCsv(benchmark::State& state) {
    // The text is made before the timed loop, so neither building the scene nor formatting it
    // counts.
    const std::string text = formatCsvScan(sceneOf(state));
    for (auto _ : state) benchmark::DoNotOptimize(previous::parse(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
// Argument 0: heights with all their digits; 1: with three decimals.
BENCHMARK(BM_previous_readCsv)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ours_readCsv(benchmark::State& state) {
    const std::string text = formatCsvScan(sceneOf(state));
    for (auto _ : state) benchmark::DoNotOptimize(parseCsvScan(text, "bench.csv"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ours_readCsv)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ours_readBinary(benchmark::State& state) {
    // The rate here is of the binary form's own bytes, so compare it with the CSV readers by time
    // per iteration, not by bytes per second.
    const std::string bytes = formatBinaryScan(scene());
    for (auto _ : state) benchmark::DoNotOptimize(parseBinaryScan(bytes, "bench.lps"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ours_readBinary)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
