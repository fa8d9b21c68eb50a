// Plane tool: the robust plane of a full scan against one plain pass summing every z.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "LP_measure.h"

namespace {

using Scan = std::vector<std::vector<SKrNL3DPosition>>;

constexpr int kLines = 2000;
constexpr int kPoints = 2048;

// A plate tilted by 2 and 1.5 degrees, lines along x, points along y, with a little noise and
// two boxes covering 40 % of it.
Scan boxedPlate() {
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 0.02);
    const double a = std::tan(2.0 * 0.017453292519943295), b = std::tan(1.5 * 0.017453292519943295);
    const double w = (kLines - 1) * 0.1, h = (kPoints - 1) * 0.05;
    auto box = [&](double x, double y) {
        if (x >= 0.1 * w && x <= 0.5 * w && y >= 0.1 * h && y <= 0.6 * h) return 8.0;
        if (x >= 0.55 * w && x <= 0.95 * w && y >= 0.3 * h && y <= 0.8 * h) return 5.0;
        return 0.0;
    };
    Scan scan(kLines, std::vector<SKrNL3DPosition>(kPoints));
    for (int k = 0; k < kLines; ++k)
        for (int i = 0; i < kPoints; ++i) {
            const double x = k * 0.1, y = i * 0.05;
            scan[k][i] = SKrNL3DPosition{i, {x, y, 300.0 + a * x + b * y + box(x, y) + noise(rng)}};
        }
    return scan;
}

const Scan& sharedScan() {
    static const Scan scan = boxedPlate();
    return scan;
}

// Runs `measure` on the shared scan; every point of the scan counts as an item.
template <class Measure>
void overScan(benchmark::State& state, Measure measure) {
    const Scan& scan = sharedScan();
    for (auto _ : state) {
        auto result = measure(scan);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * kLines * kPoints);
}

double sumZ(const Scan& scan) {
    double sum = 0.0;
    for (const auto& line : scan)
        for (const auto& p : line) sum += p.pt3D.z;
    return sum;
}

void BM_ours_fitPlane(benchmark::State& state) {
    overScan(state, [](const Scan& scan) { return lp::fitPlane(scan); });
}
BENCHMARK(BM_ours_fitPlane)->Unit(benchmark::kMillisecond);

void BM_ref_sum_z(benchmark::State& state) { overScan(state, sumZ); }
BENCHMARK(BM_ref_sum_z)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
