// The measurement tools on a 2048-point profile (pitch 0.02, Gaussian noise 0.005 in z) with
// windows of 400 points.
//
// BM_ours_<tool> runs a tool; BM_ref_<tool> is the same reference for every tool: one plain
// pass over the line summing y and z of the window's points (the window rule included), the
// floor any tool that reads the window pays. items_per_second is profiles per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "LP_measure.h"
#include "measure_profiles.h"

namespace {

using lp_test::Frame;
using lp_test::kPitch;
using lp_test::kSigma;
using lp_test::sampled;

constexpr int kPoints = 2048;
constexpr double kWindow = 400 * kPitch;  // 400 points

// Left panel, a gap with rounded edges, a right panel, a V groove and an arc, one after another.
double scene(double u) {
    auto round = [](double x) { return -0.5 + std::sqrt(std::max(0.0, 0.25 - x * x)); };
    if (u < 8.0) return 0.0;                                 // left panel [0, 8)
    if (u < 8.5) return round(u - 8.0);                      // its rounded edge
    if (u < 9.5) return -3.0;                                // gap floor
    if (u < 10.0) return 0.3 + round(u - 10.0);              // right panel's rounded edge
    if (u < 18.0) return 0.3;                                // right panel [10, 18)
    if (u < 20.0) return 0.3 - (1.0 - std::fabs(u - 19.0));  // V groove, shoulders at 0.3
    if (u < 28.0) return 0.3;                                // shoulder [20, 28)
    const double x = u - 34.0;                               // arc of radius 6 over [28, 40]
    return 0.3 + std::sqrt(std::max(0.0, 36.0 - x * x));
}

const std::vector<SKrNL3DPosition>& line() {
    static const std::vector<SKrNL3DPosition> l =
        sampled(kPoints, kPitch, scene, Frame{0, 10}, kSigma, 7);
    return l;
}

constexpr lp::Window kLeft{8.0 - kWindow, 8.0 - 0.02};
constexpr lp::Window kRight{10.02, 10.02 + kWindow};
constexpr lp::Window kShoulderL{18.0 - kWindow, 18.0 - 0.02};
constexpr lp::Window kShoulderR{20.02, 20.02 + kWindow};
constexpr lp::Window kArc{30.0, 30.0 + kWindow};

void reference(benchmark::State& state) {
    const std::vector<SKrNL3DPosition>& l = line();
    const lp::Window w = kLeft;
    for (auto _ : state) {
        double sy = 0, sz = 0;
        for (const SKrNL3DPosition& p : l) {
            const double y = p.pt3D.y, z = p.pt3D.z;
            if (z > 1e-4 && z <= 1.7976931348623157e308 && y >= w.yMin && y <= w.yMax) {
                sy += y;
                sz += z;
            }
        }
        benchmark::DoNotOptimize(sy);
        benchmark::DoNotOptimize(sz);
    }
    state.SetItemsProcessed(state.iterations());
}

template <class F>
void run(benchmark::State& state, F f) {
    const std::vector<SKrNL3DPosition>& l = line();
    for (auto _ : state) {
        auto r = f(l.data());
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ours_line(benchmark::State& s) {
    run(s, [](const SKrNL3DPosition* p) { return lp::fitLine(p, kPoints, kLeft); });
}
void BM_ours_circle(benchmark::State& s) {
    run(s, [](const SKrNL3DPosition* p) { return lp::fitCircle(p, kPoints, kArc); });
}
void BM_ours_step(benchmark::State& s) {
    run(s, [](const SKrNL3DPosition* p) { return lp::measureStep(p, kPoints, kLeft, kRight); });
}
void BM_ours_gapFlush(benchmark::State& s) {
    run(s, [](const SKrNL3DPosition* p) { return lp::measureGapFlush(p, kPoints, kLeft, kRight); });
}
void BM_ours_groove(benchmark::State& s) {
    run(s, [](const SKrNL3DPosition* p) {
        return lp::measureGroove(p, kPoints, kShoulderL, kShoulderR);
    });
}
void BM_ours_area(benchmark::State& s) {
    static const lp::LineFit base = lp::fitLine(line().data(), kPoints, kShoulderL);
    run(s, [](const SKrNL3DPosition* p) {
        return lp::measureArea(p, kPoints, {18.0, 18.0 + kWindow}, base);
    });
}
void BM_ours_intersect(benchmark::State& s) {
    static const lp::LineFit a = lp::fitLine(line().data(), kPoints, {18.0, 19.0});
    static const lp::LineFit b = lp::fitLine(line().data(), kPoints, {19.0, 20.0});
    run(s, [](const SKrNL3DPosition*) { return lp::intersect(a, b); });
}

// Every tool beside the same reference pass, so that bench/ratios.py prints a ratio for each.
void BM_ref_line(benchmark::State& s) { reference(s); }
void BM_ref_circle(benchmark::State& s) { reference(s); }
void BM_ref_step(benchmark::State& s) { reference(s); }
void BM_ref_gapFlush(benchmark::State& s) { reference(s); }
void BM_ref_groove(benchmark::State& s) { reference(s); }
void BM_ref_area(benchmark::State& s) { reference(s); }
void BM_ref_intersect(benchmark::State& s) { reference(s); }

BENCHMARK(BM_ours_line);
BENCHMARK(BM_ref_line);
BENCHMARK(BM_ours_circle);
BENCHMARK(BM_ref_circle);
BENCHMARK(BM_ours_step);
BENCHMARK(BM_ref_step);
BENCHMARK(BM_ours_gapFlush);
BENCHMARK(BM_ref_gapFlush);
BENCHMARK(BM_ours_groove);
BENCHMARK(BM_ref_groove);
BENCHMARK(BM_ours_area);
BENCHMARK(BM_ref_area);
BENCHMARK(BM_ours_intersect);
BENCHMARK(BM_ref_intersect);

}  // namespace

BENCHMARK_MAIN();
