// Point clustering through the spatial grid against the plain quadratic form.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "SG_clustering.h"
#include "clustering_reference.h"

namespace {

// Points at constant density (one per unit square) with a distance of 0.6: mostly small
// clusters with some chains, as scattered feature points of a scan. In scan order the points come
// strip by strip along x and sorted by y within a strip, as a host collects them line by line;
// shuffled they come in random order, which costs cache misses once the data outgrow the caches.
std::vector<SKrNL3DPosition> scatter(int n, bool scanOrder) {
    std::mt19937 rng(9);
    const double side = std::sqrt(double(n));
    std::uniform_real_distribution<double> u(0.0, side);
    std::vector<SKrNL3DPosition> pts(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) pts[size_t(i)] = SKrNL3DPosition{i, {u(rng), u(rng), u(rng)}};
    if (scanOrder)
        std::sort(pts.begin(), pts.end(), [](const SKrNL3DPosition& a, const SKrNL3DPosition& b) {
            const int la = int(a.pt3D.x), lb = int(b.pt3D.x);
            return la < lb || (la == lb && a.pt3D.y < b.pt3D.y);
        });
    for (int i = 0; i < n; ++i) pts[size_t(i)].ptIdx = i;
    return pts;
}

constexpr double kDist = 0.6;

template <class Cluster>
void run(benchmark::State& state, Cluster cluster, bool scanOrder = true) {
    const std::vector<SKrNL3DPosition> input = scatter(int(state.range(0)), scanOrder);
    std::vector<SKrNL3DPosition> pts;
    std::vector<std::vector<SKrNL3DPosition>> clusters;
    for (auto _ : state) {
        state.PauseTiming();
        pts = input;
        clusters.clear();
        state.ResumeTiming();
        cluster(pts, kDist, clusters);
        benchmark::DoNotOptimize(clusters.data());
    }
    state.counters["clusters"] = double(clusters.size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ours_pointClustering(benchmark::State& s) { run(s, sg_pointClustering); }
void BM_plain_pointClustering(benchmark::State& s) { run(s, lp_test::quadraticPointClustering); }
void BM_ours_pointClusteringShuffled(benchmark::State& s) { run(s, sg_pointClustering, false); }
void BM_plain_pointClusteringShuffled(benchmark::State& s) {
    run(s, lp_test::quadraticPointClustering, false);
}

BENCHMARK(BM_ours_pointClustering)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_pointClustering)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ours_pointClusteringShuffled)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_pointClusteringShuffled)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
