// Feature growing over a long scan: the time per line at the start and at the end of a scan of
// 100,000 lines with 10 features each. Half the features form long edges that end now and then
// and are retained, so retained trees pile up in the vector; the other half is noise that starts
// one-node trees, which are erased. Ours keeps the open trees beside the vector; the plain peer
// compares every feature with every tree of the vector, as the rules are written.
//
//   bench/ratios.py build/release/bench/growing_bench
//
// Per line: lastLines / firstLines of the same side, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "SG_featureGrow.h"
#include "SG_featureGrow/tree_growing.h"
#include "growing_builders.h"

namespace {

constexpr int kWindow = 1000;
// Lines grown, untimed, between copying the prefix and the measured last window. Copying the
// retained trees (tens of megabytes) leaves the caches cold, which a real scan never sees at its
// end: there the lines just before have been grown a moment ago.
constexpr int kWarm = 100;

const SSG_treeGrowParam kParam = lp_test::growParam(3.0, 1.0, 3, 0.0, 50.0, 50.0);

// Five edges 100 apart along the lines, each on for 200 lines and off for 5 (phases staggered),
// and five noise features between them at random heights.
std::vector<SSG_lineFeature> makeScan(int lineCount) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<SSG_lineFeature> scan(static_cast<size_t>(lineCount));
    for (int k = 0; k < lineCount; ++k) {
        SSG_lineFeature& l = scan[static_cast<size_t>(k)];
        l.lineIdx = k;
        for (int j = 0; j < 5; ++j) {
            if ((k + 41 * j) % 205 < 200) {
                const double y = 100.0 * j + 2.0 * std::sin(k / 50.0);
                l.features.push_back(lp_test::makeFeature(1, k, 0, k, y, 10.0, 1.0));
            }
            const double ny = 100.0 * j + 50.0 + (u(rng) - 0.5) * 40.0;
            l.features.push_back(
                lp_test::makeFeature(1 + j % 4, k, 0, k, ny, u(rng) * 1000.0, 1.0));
        }
    }
    return scan;
}

const std::vector<SSG_lineFeature>& scanOf(int lineCount) {
    static std::map<int, std::vector<SSG_lineFeature>> cache;
    auto it = cache.find(lineCount);
    if (it == cache.end()) it = cache.emplace(lineCount, makeScan(lineCount)).first;
    return it->second;
}

// The trees after every line before the warm-up lines of the last window (the state is the same
// for both sides).
const std::vector<SSG_featureTree>& prefixOf(int lineCount) {
    static std::map<int, std::vector<SSG_featureTree>> cache;
    auto it = cache.find(lineCount);
    if (it != cache.end()) return it->second;
    const std::vector<SSG_lineFeature>& scan = scanOf(lineCount);
    std::vector<SSG_featureTree> trees;
    {
        lp::detail::FeatureTreeGrower g(
            trees, lp::detail::FeatureTreeRules{kParam, lp::detail::TypeMatch::kRequired},
            kParam.maxLineSkipNum);
        for (int k = 0; k < lineCount - kWindow - kWarm; ++k) {
            for (const SSG_basicFeature1D& f : scan[static_cast<size_t>(k)].features)
                g.place(f, k);
            g.endingPass(k, false);
        }
    }
    return cache.emplace(lineCount, std::move(trees)).first->second;
}

using Clock = std::chrono::steady_clock;

enum class Side { ours, plain, incremental };

void runWindow(Side side, std::vector<SSG_featureTree>& trees,
               const std::vector<SSG_lineFeature>& scan, int from, int count = kWindow) {
    if (side == Side::ours) {
        // One batch call: the grower lives across the lines of the call.
        lp::detail::FeatureTreeGrower g(
            trees, lp::detail::FeatureTreeRules{kParam, lp::detail::TypeMatch::kRequired},
            kParam.maxLineSkipNum);
        for (int k = from; k < from + count; ++k) {
            for (const SSG_basicFeature1D& f : scan[static_cast<size_t>(k)].features)
                g.place(f, k);
            g.endingPass(k, false);
        }
    } else if (side == Side::incremental) {
        for (int k = from; k < from + count; ++k) {
            std::vector<SSG_basicFeature1D>& f =
                const_cast<std::vector<SSG_basicFeature1D>&>(scan[static_cast<size_t>(k)].features);
            sg_lineFeaturesGrowing(k, false, f, trees, kParam);
        }
    } else {
        const lp_test::PlainGrower plain{kParam, &lp::detail::_checkTypeMatch,
                                         &lp::detail::_invalidateVSlopeTrees};
        for (int k = from; k < from + count; ++k) {
            for (const SSG_basicFeature1D& f : scan[static_cast<size_t>(k)].features)
                plain.place(f, k, trees);
            plain.endingPass(k, false, trees);
        }
    }
}

void window(benchmark::State& state, Side side, bool last) {
    const int lineCount = static_cast<int>(state.range(0));
    const std::vector<SSG_lineFeature>& scan = scanOf(lineCount);
    const int from = last ? lineCount - kWindow : 0;
    size_t treeCount = 0;
    for (auto _ : state) {
        std::vector<SSG_featureTree> trees;
        if (last) {
            trees = prefixOf(lineCount);
            runWindow(side, trees, scan, lineCount - kWindow - kWarm, kWarm);
        }
        const auto t0 = Clock::now();
        runWindow(side, trees, scan, from);
        const auto t1 = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        treeCount = trees.size();
        benchmark::DoNotOptimize(trees.data());
    }
    state.counters["trees"] = static_cast<double>(treeCount);
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(kWindow),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ours_firstLines(benchmark::State& s) { window(s, Side::ours, false); }
void BM_plain_firstLines(benchmark::State& s) { window(s, Side::plain, false); }
void BM_ours_lastLines(benchmark::State& s) { window(s, Side::ours, true); }
void BM_plain_lastLines(benchmark::State& s) { window(s, Side::plain, true); }
void BM_ours_firstLinesIncremental(benchmark::State& s) { window(s, Side::incremental, false); }
void BM_plain_firstLinesIncremental(benchmark::State& s) { window(s, Side::plain, false); }
void BM_ours_lastLinesIncremental(benchmark::State& s) { window(s, Side::incremental, true); }
void BM_plain_lastLinesIncremental(benchmark::State& s) { window(s, Side::plain, true); }

// Copying the retained trees before each measured window dominates the wall time of the last-
// window cases, so they run a fixed number of iterations.
#define LP_GROWING_BENCH(fn) \
    BENCHMARK(fn)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(10)

LP_GROWING_BENCH(BM_ours_firstLines);
LP_GROWING_BENCH(BM_plain_firstLines);
LP_GROWING_BENCH(BM_ours_lastLines);
LP_GROWING_BENCH(BM_plain_lastLines);
LP_GROWING_BENCH(BM_ours_firstLinesIncremental);
LP_GROWING_BENCH(BM_plain_firstLinesIncremental);
LP_GROWING_BENCH(BM_ours_lastLinesIncremental);
LP_GROWING_BENCH(BM_plain_lastLinesIncremental);

}  // namespace

BENCHMARK_MAIN();
