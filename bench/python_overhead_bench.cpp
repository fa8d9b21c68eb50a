// The C++ side of the Python figures: the calls bench/python_bench.py makes from Python, made
// here directly on the same 2048-point lines and 500-line scans (bench/python_bench.py runs this
// program and its own timings side by side and prints the differences and ratios).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "laserprofile.h"

namespace {

constexpr int kPoints = 2048;
constexpr int kLines = 500;
constexpr double kPitch = 0.02;

// Must match profile() in bench/python_bench.py: a step at y = 20 with a fine texture.
std::vector<SKrNL3DPosition> profile(int line) {
    std::vector<SKrNL3DPosition> p(kPoints);
    for (int k = 0; k < kPoints; ++k) {
        const double y = k * kPitch;
        const double z = 10.0 + (y >= 20.0 ? 2.5 : 0.0) + 0.003 * std::sin(y * 37.0 + line);
        p[static_cast<size_t>(k)] = SKrNL3DPosition{k, {line * 0.1, y, z}};
    }
    return p;
}

// One block of kLines x kPoints, laid out as the numpy array of the Python side.
struct Scan {
    std::vector<SKrNL3DPosition> points;
    size_t size() const { return kLines; }
    SKrNL3DPosition* operator[](size_t i) { return points.data() + i * kPoints; }
};

Scan scan() {
    Scan s;
    s.points.reserve(static_cast<size_t>(kLines) * kPoints);
    for (int i = 0; i < kLines; ++i) {
        const auto p = profile(i);
        s.points.insert(s.points.end(), p.begin(), p.end());
    }
    return s;
}

const SSG_cornerParam kCorner{1.0, 1.0, 0.5, 30.0, 60.0, 20.0};
const lp::Window kReference{2.0, 18.0}, kTarget{22.0, 38.0};
const double kRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

void BM_cpp_cornerFeature(benchmark::State& state) {
    auto line = profile(0);
    for (auto _ : state) {
        SSG_lineFeature f{};
        sg_getLineCornerFeature(line.data(), kPoints, 0, kCorner, &f);
        benchmark::DoNotOptimize(f.features.data());
    }
}
BENCHMARK(BM_cpp_cornerFeature);

void BM_cpp_fitLine(benchmark::State& state) {
    auto line = profile(0);
    for (auto _ : state) benchmark::DoNotOptimize(lp::fitLine(line.data(), kPoints, kReference));
}
BENCHMARK(BM_cpp_fitLine);

void BM_cpp_measureStep(benchmark::State& state) {
    auto line = profile(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(lp::measureStep(line.data(), kPoints, kReference, kTarget));
}
BENCHMARK(BM_cpp_measureStep);

void BM_cpp_lineDataRT(benchmark::State& state) {
    auto line = profile(0);
    SKrNL3DLaserLine l{line.data(), kPoints, {}};
    for (auto _ : state) {
        lineDataRT(&l, kRotation, 0.0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_cpp_lineDataRT);

void BM_cpp_scanCornerFeatures(benchmark::State& state) {
    auto s = scan();
    for (auto _ : state) {
        std::vector<SSG_lineFeature> out(s.size());
        for (size_t i = 0; i < s.size(); ++i) {
            out[i].lineIdx = static_cast<int>(i);
            sg_getLineCornerFeature(s[i], kPoints, static_cast<int>(i), kCorner, &out[i]);
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_cpp_scanCornerFeatures)->Unit(benchmark::kMillisecond);

void BM_cpp_scanMeasureStep(benchmark::State& state) {
    auto s = scan();
    for (auto _ : state) {
        std::vector<lp::StepResult> out(s.size());
        for (size_t i = 0; i < s.size(); ++i)
            out[i] = lp::measureStep(s[i], kPoints, kReference, kTarget);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_cpp_scanMeasureStep)->Unit(benchmark::kMillisecond);

void BM_cpp_scanLevel(benchmark::State& state) {
    auto s = scan();
    for (auto _ : state) {
        for (size_t i = 0; i < s.size(); ++i) {
            SKrNL3DLaserLine l{s[i], kPoints, {}};
            lineDataRT(&l, kRotation, 0.0);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_cpp_scanLevel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
