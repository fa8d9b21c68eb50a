// The live stages' figures: lines per second and latency on 2048-point lines with corners,
// growing and two measurement tools on one core; then a long stream whose edges end and restart,
// for the time per line and the resident memory late against early.
//
//   laserprofile_stream_bench [lines for the long stream, default 1000000]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "stages/live.h"

using namespace lp_tool;
using Clock = std::chrono::steady_clock;

namespace {

// A plate at 50 with a 5-high bar whose place drifts along the line; the bar is there for 30
// lines out of 50, so its edges end and start again.
Line profile(int i, int points, std::mt19937_64& rng) {
    std::normal_distribution<double> noise(0.0, 0.01);
    Line l(static_cast<size_t>(points));
    const bool bar = i % 50 < 30;
    // The bar starts near a quarter of the line's length and swings 10 either way, once in about
    // 628 lines: for 2048 points, 256 +/- 10.
    const double y0 = 0.25 * points * 0.5 + 10.0 * std::sin(i * 0.01);
    for (int k = 0; k < points; ++k) {
        const double y = k * 0.5;
        const bool on = bar && y > y0 && y < y0 + 20;
        l[static_cast<size_t>(k)].ptIdx = k;
        l[static_cast<size_t>(k)].pt3D = {i * 0.5, y, 50.0 + (on ? 5.0 : 0.0) + noise(rng)};
    }
    return l;
}

// Resident memory in MB: the second number of statm is a page count, multiplied by the page size.
// It stays 0 when the file cannot be read.
double rssMb() {
    std::ifstream f("/proc/self/statm");
    long pages = 0, resident = 0;
    f >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1048576.0;
}

std::vector<ToolSpec> twoTools(double span) {
    const std::string j =
        "{\"tools\": [{\"name\": \"step\", \"tool\": \"step\", \"reference\": [0, " +
        std::to_string(span * 0.2) + "], \"target\": [" + std::to_string(span * 0.6) + ", " +
        std::to_string(span * 0.9) +
        "]}, {\"name\": \"bar\", \"tool\": \"gapflush\", "
        "\"left\": [0, " +
        std::to_string(span * 0.2) + "], \"right\": [" + std::to_string(span * 0.6) + ", " +
        std::to_string(span * 0.9) + "]}]}";
    return parseTools(nlohmann::json::parse(j), "bench");
}

PipelineOptions liveOptions() {
    PipelineOptions o;
    o.extractors = kCorner;
    o.threads = 1;
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const long long longLines = argc > 1 ? std::atoll(argv[1]) : 1000000;
    // A fixed seed gives the same noise on each run. Both parts below draw from this one generator
    // in turn.
    std::mt19937_64 rng(7);
    {
        constexpr int kPoints = 2048, kLines = 20000;
        std::vector<Line> lines;
        // 500 prepared lines hold ten turns of the bar's 50-line cycle; they are made ahead so
        // that the noise generator is not in the timings.
        for (int i = 0; i < 500; ++i) lines.push_back(profile(i, kPoints, rng));
        LiveRun run(Params{}, liveOptions(), CalibrationResult{}, twoTools(kPoints * 0.5), 0.0);
        std::vector<LiveLine> out;
        std::vector<LiveTree> trees;
        std::vector<double> us;
        us.reserve(kLines);
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < kLines; ++i) {
            // The copy is taken before the latency clock starts, but it does count in the lines
            // per second, which are timed from t0.
            Line l = lines[static_cast<size_t>(i) % lines.size()];
            const Clock::time_point a = Clock::now();
            run.push(i, std::move(l), out, trees);
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
            out.clear();
            trees.clear();
        }
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        // Sorted, the figures can be picked by place: of 20000, index 10000 is the median and
        // 19800 the p99.
        std::sort(us.begin(), us.end());
        std::printf(
            "live, 2048-point lines, corners + growing + step + gap/flush, one core:\n"
            "  %.0f lines/s; latency median %.3f ms, p99 %.3f ms, max %.3f ms "
            "(noise filter delay %d lines apart)\n",
            kLines / s, us[us.size() / 2] / 1000, us[us.size() * 99 / 100] / 1000, us.back() / 1000,
            run.delay());
    }
    {
        constexpr int kPoints = 256, kWindow = 1000;
        LiveRun run(Params{}, liveOptions(), CalibrationResult{}, twoTools(kPoints * 0.5), 0.0);
        std::vector<LiveLine> out;
        std::vector<LiveTree> trees;
        long long treesEnded = 0;
        double firstMs = 0, lastMs = 0, rss100k = 0, rssEnd = 0;
        Clock::time_point windowStart = Clock::now();
        for (long long i = 0; i < longLines; ++i) {
            if (i == kWindow)
                firstMs =
                    std::chrono::duration<double, std::milli>(Clock::now() - windowStart).count();
            if (i == longLines - kWindow) windowStart = Clock::now();
            // The profile is made inside the timed window, so both windows carry its cost.
            run.push(static_cast<int>(i), profile(static_cast<int>(i), kPoints, rng), out, trees);
            treesEnded += static_cast<long long>(trees.size());
            out.clear();
            trees.clear();
            // Taken once 100000 lines have gone through; in a shorter stream it stays 0 and so
            // does the printed ratio.
            if (i + 1 == 100000) rss100k = rssMb();
        }
        lastMs = std::chrono::duration<double, std::milli>(Clock::now() - windowStart).count();
        rssEnd = rssMb();
        // Milliseconds for 1000 lines equal microseconds per line, so lastMs and firstMs are
        // printed unconverted: 5 ms for 1000 lines is 5 us each.
        std::printf(
            "long stream, %lld lines of %d points, edges ending and restarting (%lld trees "
            "ended):\n"
            "  time per line, last 1000 / first 1000: %.3f / %.3f us = %.2f\n"
            "  resident memory at line 100000: %.1f MB, at the end: %.1f MB = %.3f\n",
            longLines, kPoints, treesEnded, lastMs, firstMs, firstMs > 0 ? lastMs / firstMs : 0.0,
            rss100k, rssEnd, rss100k > 0 ? rssEnd / rss100k : 0.0);
    }
    return 0;
}
