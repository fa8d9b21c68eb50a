// Profile preprocessing: the noise filter against a plain copy of the scan, and the growth of
// every outlier, smoothing and segmentation operation with the data.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "SG_lineFeature.h"
#include "WD_noiseFilter.h"

namespace {

using Scan = std::vector<std::vector<SKrNL3DPosition>>;

// A full scan holds 2000 x 2048 = 4,096,000 points. The item counts below multiply by these
// constants, so they must stay the sizes the scans are built with.
constexpr int kLines = 2000;
constexpr int kPoints = 2048;

// A tilted plate with a ridge, measurement noise, unmeasured points and isolated specks.
std::vector<SKrNL3DPosition> plateLine(int k, int points, std::mt19937& rng) {
    std::normal_distribution<double> noise(0.0, 0.05);
    // Both bounds are included, so each of the 500 values comes up once in 500 draws: a 2048-point
    // line gets about four unmeasured points and about four specks.
    std::uniform_int_distribution<int> pick(0, 499);
    std::vector<SKrNL3DPosition> line(static_cast<size_t>(points));
    for (int i = 0; i < points; ++i) {
        const double x = k * 0.5, y = i * 0.05;
        // The ridge term touches zero every 10 * pi = 31.4 units of y, about 628 points, so a
        // 2048-point line crosses a little more than three arches. The slope in y lowers the
        // longest line, 32768 points, by only about 49 from 300, so a real height never comes near
        // the 0 that marks an unmeasured point.
        double z = 300.0 + 0.02 * x - 0.03 * y + 5.0 * std::fabs(std::sin(y * 0.1)) + noise(rng);
        // One draw decides both defects, so a point is either unmeasured or a speck, never both.
        const int r = pick(rng);
        // Only z is zeroed; the point keeps its index, x and y, so the line keeps its length and
        // spacing.
        if (r == 0) z = 0.0;
        if (r == 1) z += 40.0;
        line[static_cast<size_t>(i)] = SKrNL3DPosition{i, {x, y, z}};
    }
    return line;
}

Scan plateScan(int lines, int points) {
    // One generator with a fixed seed runs through all the lines: the lines differ from each
    // other, yet a scan is the same on every run. With equal line length, a smaller scan is also
    // the beginning of a larger one.
    std::mt19937 rng(3);
    Scan scan;
    scan.reserve(static_cast<size_t>(lines));
    for (int k = 0; k < lines; ++k) scan.push_back(plateLine(k, points, rng));
    return scan;
}

const SSG_outlierFilterParam kFilter{2.0, 5.0};
const SSG_lineSegParam kSeg{1.0, 2.0, 0.5};

// ---- noise filter against a plain copy of the same scan -----------------------------------

void BM_ours_noiseFilter(benchmark::State& state) {
    // The scan is built once, outside the timed loop, and is not restored between iterations: each
    // call works on the scan as the call before left it.
    Scan scan = plateScan(kLines, kPoints);
    int status = 0;
    for (auto _ : state) {
        wd_noiseFilter(scan, kFilter, &status);
        benchmark::DoNotOptimize(scan[0].data());
    }
    // The iteration count is a 64-bit value and stands first, so the whole product is computed in
    // 64 bits.
    state.SetItemsProcessed(state.iterations() * kLines * kPoints);
}
BENCHMARK(BM_ours_noiseFilter)->Unit(benchmark::kMillisecond);

void BM_copy_noiseFilter(benchmark::State& state) {
    const Scan scan = plateScan(kLines, kPoints);
    Scan copy = scan;  // the destination exists: the copy measured is the data movement alone
    for (auto _ : state) {
        // Each line is an allocation of its own, so the copy goes line by line, into rows that
        // already have the right length.
        for (size_t k = 0; k < scan.size(); ++k)
            std::copy(scan[k].begin(), scan[k].end(), copy[k].begin());
        benchmark::DoNotOptimize(copy[0].data());
        // The line above exposes only the pointer to the first row; this barrier makes the
        // compiler treat all the written points as observed, so the copy can't be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLines * kPoints);
}
BENCHMARK(BM_copy_noiseFilter)->Unit(benchmark::kMillisecond);

// ---- growth with the data: 1x, 4x and 16x ----------------------------------------------------

void BM_scale_noiseFilter(benchmark::State& state) {
    // The argument is the number of lines here, not of points: 125, 500 and 2000 lines give
    // 256,000, 1,024,000 and 4,096,000 points. Since items are points, a filter whose cost is
    // linear shows the same items per second for all three.
    Scan scan = plateScan(static_cast<int>(state.range(0)), kPoints);
    int status = 0;
    for (auto _ : state) {
        wd_noiseFilter(scan, kFilter, &status);
        benchmark::DoNotOptimize(scan[0].data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * kPoints);
}
BENCHMARK(BM_scale_noiseFilter)->Arg(125)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

// Per-line operations on one long line of 1x, 4x and 16x 2048 points.
std::vector<SKrNL3DPosition> longLine(int64_t points) {
    // The seed is fixed and the points are drawn in order, so the 2048-point line is the beginning
    // of the 8192-point one, and that of the 32768-point one.
    std::mt19937 rng(9);
    return plateLine(0, static_cast<int>(points), rng);
}

void BM_scale_removeOutlier(benchmark::State& state) {
    const auto line = longLine(state.range(0));
    std::vector<SKrNL3DPosition> out;
    std::vector<int> removed;
    for (auto _ : state) {
        // clear() keeps the capacity, so later iterations can refill the same storage, and indices
        // from the previous iteration don't pile up.
        removed.clear();
        // The cast only drops the const of the line for the pointer argument. The same line serves
        // every iteration, so the timings are comparable only while the call leaves its points
        // unchanged.
        sg_lineDataRemoveOutlier(const_cast<SKrNL3DPosition*>(line.data()),
                                 static_cast<int>(line.size()), kFilter, out, removed);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_scale_removeOutlier)->Arg(2048)->Arg(8192)->Arg(32768);

void BM_scale_removeOutlierPtDist(benchmark::State& state) {
    const auto line = longLine(state.range(0));
    std::vector<SKrNL3DPosition> out;
    std::vector<int> removed;
    for (auto _ : state) {
        removed.clear();
        sg_lineDataRemoveOutlier_ptDistMethod(const_cast<SKrNL3DPosition*>(line.data()),
                                              static_cast<int>(line.size()), kFilter, out,
                                              removed);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_scale_removeOutlierPtDist)->Arg(2048)->Arg(8192)->Arg(32768);

void BM_scale_removeOutlierInPlace(benchmark::State& state) {
    auto line = longLine(state.range(0));
    for (auto _ : state) {
        // There is no separate output: from the second iteration on, the input is the line the
        // previous call left. The item count below uses the requested length, not the current size
        // of the line.
        wd_vectorDataRemoveOutlier_overwrite(line, kFilter);
        benchmark::DoNotOptimize(line.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_scale_removeOutlierInPlace)->Arg(2048)->Arg(8192)->Arg(32768);

void BM_scale_smoothing(benchmark::State& state) {
    auto line = longLine(state.range(0));
    std::vector<SKrNL3DPosition> out;
    for (auto _ : state) {
        sg_lineDataSmoothing(line, 5, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_scale_smoothing)->Arg(2048)->Arg(8192)->Arg(32768);

void BM_scale_segSmoothing(benchmark::State& state) {
    auto line = longLine(state.range(0));
    std::vector<SKrNL3DPosition> out;
    for (auto _ : state) {
        out.clear();
        sg_lineSegSmoothing(line, 1.0, 2.0, 5, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_scale_segSmoothing)->Arg(2048)->Arg(8192)->Arg(32768);

void BM_scale_lineIntervals(benchmark::State& state) {
    auto line = longLine(state.range(0));
    std::vector<SSG_RUN> runs;
    for (auto _ : state) {
        runs.clear();
        wd_getLineDataIntervals(line, kSeg, runs);
        benchmark::DoNotOptimize(runs.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_scale_lineIntervals)->Arg(2048)->Arg(8192)->Arg(32768);

// Balanced splits: points on a circular arc split at the middle of every piece.
void BM_scale_split(benchmark::State& state) {
    // The arc has radius 100 around y = 0, z = 200, and t runs from -1 to just under 1 radian:
    // with n = 2048, from -1024 / 1024 to 1023 / 1024. The angle is the same for every n, so a
    // larger n puts the points closer together, about 0.098 apart at 2048 and 0.006 at 32768, and
    // doesn't make the arc longer.
    const int n = static_cast<int>(state.range(0));
    std::vector<SKrNL3DPosition> line(static_cast<size_t>(n));
    const double step = 2.0 / n;
    for (int i = 0; i < n; ++i) {
        const double t = (i - n / 2) * step;
        line[static_cast<size_t>(i)].pt3D = {0.0, 100.0 * std::sin(t), 200.0 - 100.0 * std::cos(t)};
    }
    std::vector<SSG_RUN> pieces;
    for (auto _ : state) {
        pieces.clear();
        split({0, n, 1}, line, 0.01, pieces);
        benchmark::DoNotOptimize(pieces.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_scale_split)->Arg(2048)->Arg(8192)->Arg(32768);

void BM_scale_surfaceSegment(benchmark::State& state) {
    auto line = longLine(state.range(0));
    std::vector<SSG_featureSemiCircle> flat, others;
    for (auto _ : state) {
        // Both result lists are emptied before each call, so neither carries segments over from
        // the iteration before.
        flat.clear();
        others.clear();
        wd_surfaceLineSegment(line, 0, {0.5, 50.0}, kSeg, flat, others);
        benchmark::DoNotOptimize(flat.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_scale_surfaceSegment)->Arg(2048)->Arg(8192)->Arg(32768);

}  // namespace

// This defines the program's main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
