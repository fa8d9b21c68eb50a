// The measurement tools on a 2048-point profile (pitch 0.02, Gaussian noise 0.005 in z) with
// windows of 400 points; the template compares a 1000-point golden profile with the line.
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
void run(benchmark::State& state, F f, const std::vector<SKrNL3DPosition>& l = line()) {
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

// The feature tools on a second profile: a plate, a bead, a plate, a flat that rounds (R 1) into
// a wall falling at 60 degrees, and a floor.
constexpr double kBeadLeftToe = 8, kBeadRightToe = 12, kTopEnd = 28, kRadius = 1;
const double kTan60 = std::sqrt(3.0), kArcEnd = kTopEnd + kRadius * std::sqrt(3.0) / 2;

double features(double u) {
    if (u < kBeadLeftToe) return 0;
    if (u <= kBeadRightToe) {
        const double left = (u - kBeadLeftToe) * std::tan(35 * 3.14159265358979 / 180);
        const double right = 0.2 + (kBeadRightToe - u) * std::tan(50 * 3.14159265358979 / 180);
        return std::min({left, right, 1.0 - 0.1 * (u - 10.3) * (u - 10.3)});
    }
    if (u <= kTopEnd) return 0.2;
    if (u <= kArcEnd) return 0.2 - kRadius + std::sqrt(kRadius * kRadius - (u - kTopEnd) * (u - kTopEnd));
    return std::max(-3.0, 0.2 - kRadius / 2 - (u - kArcEnd) * kTan60);
}

const std::vector<SKrNL3DPosition>& featureLine() {
    static const std::vector<SKrNL3DPosition> l =
        sampled(kPoints, kPitch, features, Frame{0, 10}, kSigma, 11);
    return l;
}

// 400-point windows: the bead's with its plates, the flat and wall of the round corner together.
constexpr lp::Window kBead{6.0, 6.0 + kWindow};
constexpr lp::Window kPlateL{4.5, 7.5}, kPlateR{12.5, 15.5};
constexpr lp::Window kFlat{kTopEnd - 6.5, kTopEnd - 0.3};
const lp::Window kWall{kArcEnd + 0.1, kArcEnd + 1.6};

template <class F>
void runFeatures(benchmark::State& state, F f) {
    run(state, f, featureLine());
}

void BM_ours_positionHighest(benchmark::State& s) {
    runFeatures(s, [](const SKrNL3DPosition* p) { return lp::measurePosition(p, kPoints, kBead); });
}
void BM_ours_positionCorner(benchmark::State& s) {
    lp::PositionOptions o;
    o.kind = lp::FeatureKind::corner;
    runFeatures(s, [&](const SKrNL3DPosition* p) {
        return lp::measurePosition(p, kPoints, {kTopEnd - 4, kTopEnd + 4}, o);
    });
}
void BM_ours_boundingBox(benchmark::State& s) {
    runFeatures(s, [](const SKrNL3DPosition* p) { return lp::measureBoundingBox(p, kPoints, kBead); });
}
void BM_ours_dimension(benchmark::State& s) {
    static const lp::PositionResult a = lp::measurePosition(featureLine().data(), kPoints, kBead);
    lp::PositionOptions o;
    o.kind = lp::FeatureKind::lowest;
    static const lp::PositionResult b = lp::measurePosition(featureLine().data(), kPoints, kBead, o);
    runFeatures(s, [](const SKrNL3DPosition*) {
        return lp::measureDimension(a, b, lp::DimensionKind::distance);
    });
}
void BM_ours_roundCorner(benchmark::State& s) {
    runFeatures(s, [](const SKrNL3DPosition* p) {
        return lp::measureRoundCorner(p, kPoints, kFlat, kWall);
    });
}
void BM_ours_bead(benchmark::State& s) {
    runFeatures(s, [](const SKrNL3DPosition* p) {
        return lp::measureBead(p, kPoints, kPlateL, kPlateR);
    });
}
// A 1000-point golden profile (the line's first 20 units, without noise) against the line.
void BM_ours_template(benchmark::State& s) {
    static const lp::ProfileTemplate golden = [] {
        const auto clean = sampled(kPoints, kPitch, features, Frame{0, 10});
        lp::ProfileTemplate t;
        lp::makeTemplate(clean.data(), kPoints, {0, 1000 * kPitch - kPitch / 2}, kPitch, t);
        return t;
    }();
    runFeatures(s, [](const SKrNL3DPosition* p) { return lp::compareTemplate(p, kPoints, golden); });
}

// Every tool beside the same reference pass, so that bench/ratios.py prints a ratio for each.
void BM_ref_line(benchmark::State& s) { reference(s); }
void BM_ref_circle(benchmark::State& s) { reference(s); }
void BM_ref_step(benchmark::State& s) { reference(s); }
void BM_ref_gapFlush(benchmark::State& s) { reference(s); }
void BM_ref_groove(benchmark::State& s) { reference(s); }
void BM_ref_area(benchmark::State& s) { reference(s); }
void BM_ref_intersect(benchmark::State& s) { reference(s); }
void BM_ref_positionHighest(benchmark::State& s) { reference(s); }
void BM_ref_positionCorner(benchmark::State& s) { reference(s); }
void BM_ref_boundingBox(benchmark::State& s) { reference(s); }
void BM_ref_dimension(benchmark::State& s) { reference(s); }
void BM_ref_roundCorner(benchmark::State& s) { reference(s); }
void BM_ref_bead(benchmark::State& s) { reference(s); }
void BM_ref_template(benchmark::State& s) { reference(s); }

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
BENCHMARK(BM_ours_positionHighest);
BENCHMARK(BM_ref_positionHighest);
BENCHMARK(BM_ours_positionCorner);
BENCHMARK(BM_ref_positionCorner);
BENCHMARK(BM_ours_boundingBox);
BENCHMARK(BM_ref_boundingBox);
BENCHMARK(BM_ours_dimension);
BENCHMARK(BM_ref_dimension);
BENCHMARK(BM_ours_roundCorner);
BENCHMARK(BM_ref_roundCorner);
BENCHMARK(BM_ours_bead);
BENCHMARK(BM_ref_bead);
BENCHMARK(BM_ours_template);
BENCHMARK(BM_ref_template);

}  // namespace

BENCHMARK_MAIN();
