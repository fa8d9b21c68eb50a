// The corner family on a 2048-point profile (spacing 0.05) with boxes and grooves, and the
// corner extractor on the live road's noisy plate.
//
// BM_ours_<op> runs an operation; BM_plain_<what> is a neighbour-slope pass over the same line
// (one arc tangent per point, no scale search), the floor any angle-based detector pays.
// items_per_second is lines per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "SG_lineFeature.h"

namespace {

// Serves both as the y step of the profile and as the unit in which param takes its scale, so
// changing it keeps the number of points per scale.
constexpr double kSpacing = 0.05;

// Floor at 50 with raised boxes (+5) and grooves (-3), and a small deterministic ripple.
std::vector<SKrNL3DPosition> profile(int n) {
    std::vector<SKrNL3DPosition> line(static_cast<size_t>(n));
    // A fixed start value and unsigned arithmetic, which wraps modulo 2^32, give the same ripple
    // in each run.
    uint32_t seed = 12345;
    for (int i = 0; i < n; ++i) {
        // The pattern repeats every 512 points: a line of 1024 holds it twice, 2048 four times and
        // 4096 eight times. The features therefore grow in step with the length.
        const int u = i % 512;
        double z = 50.0;
        if (u >= 100 && u < 200) z += 5.0;                    // box
        if (u >= 300 && u < 360) z -= 3.0;                    // groove
        // The top climbs from +2.0 at u = 420 to +3.9 at u = 439. That is 0.1 per 0.05 of y, a
        // slope of 2 or about 63 degrees.
        if (u >= 420 && u < 440) z += 2.0 + 0.1 * (u - 420);  // narrow ridge with a tilted top
        seed = seed * 1664525u + 1013904223u;
        // The shift drops the low bits, which are the least random in such a generator. The
        // remaining 24 bits divided by 2^24 lie in [0, 1), so the ripple stays within 0.002 of the
        // shape.
        z += 0.004 * (static_cast<double>(seed >> 8) / 16777216.0 - 0.5);
        line[static_cast<size_t>(i)] = SKrNL3DPosition{i, {0.0, i * kSpacing, z}};
    }
    return line;
}

// Only the third value varies between benchmarks: 10 spacings become 10 * 0.05 = 0.5. The values
// are matched to the fields by position, so their order must follow the struct.
SSG_cornerParam param(double scaleSpacings) {
    return SSG_cornerParam{0.5, 1.0, scaleSpacings * kSpacing, 30.0, 60.0, 20.0};
}

// The neighbour-only angle pass used as the floor.
void plainSlopes(const std::vector<SKrNL3DPosition>& line, std::vector<double>& angle) {
    // After the first call the size is unchanged, so nothing is allocated in later iterations.
    // Entry 0 has no left neighbour and keeps the zero it got here.
    angle.resize(line.size());
    for (size_t i = 1; i < line.size(); ++i) {
        const double dy = line[i].pt3D.y - line[i - 1].pt3D.y;
        // Dividing by |dy| leaves the sign to the change in z: up is positive, down negative. A
        // box wall of 5 over 0.05 gives atan(100), about 89.4 degrees. Neighbours must differ in
        // y, which profile ensures with its constant step.
        angle[i] = std::atan((line[i].pt3D.z - line[i - 1].pt3D.z) / std::fabs(dy)) * 180.0 /
                   3.141592653589793;
    }
}

// Times sg_getLineCornerFeature on the line; returns the corners of the last call.
size_t timeCorners(benchmark::State& state, std::vector<SKrNL3DPosition>& line,
                   const SSG_cornerParam& p) {
    SSG_lineFeature out;
    const int n = static_cast<int>(line.size());
    for (auto _ : state) {
        out.features.clear();
        out.endings.clear();
        sg_getLineCornerFeature(line.data(), n, 0, p, &out);
        benchmark::DoNotOptimize(out.features.data());
    }
    state.SetItemsProcessed(state.iterations());
    return out.features.size();
}

// Times the neighbour-slope floor on the line.
void timeSlopes(benchmark::State& state, const std::vector<SKrNL3DPosition>& line) {
    std::vector<double> angle;
    for (auto _ : state) {
        plainSlopes(line, angle);
        benchmark::DoNotOptimize(angle.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ours_cornerFeature(benchmark::State& state) {
    std::vector<SKrNL3DPosition> line = profile(2048);
    const size_t corners = timeCorners(state, line, param(static_cast<double>(state.range(0))));
    state.counters["corners"] = static_cast<double>(corners);
}

// The neighbour-slope floor beside each operation of the family, so that every line operation
// prints a ratio; all of them run the same pass over the same line.
void plainLine(benchmark::State& state) { timeSlopes(state, profile(2048)); }

// The scale does not change the plain pass; it runs once per scale so that each prints a ratio.
void BM_plain_cornerFeature(benchmark::State& state) { plainLine(state); }

void BM_ours_cornerFeatureLength(benchmark::State& state) {
    std::vector<SKrNL3DPosition> line = profile(static_cast<int>(state.range(0)));
    timeCorners(state, line, param(10));
}

void BM_plain_cornerFeatureLength(benchmark::State& state) {
    timeSlopes(state, profile(static_cast<int>(state.range(0))));
}

// Every operation of the family at scale = 10 spacings; lines per second as items_per_second.
template <typename Op>
void runLines(benchmark::State& state, Op op) {
    // One line serves all iterations and op receives it by non-const reference, without a fresh
    // copy. Anything op wrote into it would still be there in the next iteration.
    std::vector<SKrNL3DPosition> line = profile(2048);
    const SSG_cornerParam p = param(10);
    for (auto _ : state) op(line, p);
    state.SetItemsProcessed(state.iterations());
}

void BM_ours_lineCorner(benchmark::State& state) {
    // Lives outside the lambda and is captured by reference, so its memory carries over between
    // iterations. runLines knows nothing of the output, so each lambda must empty its own.
    SSG_lineFeature out;
    runLines(state, [&](std::vector<SKrNL3DPosition>& l, const SSG_cornerParam& p) {
        out.features.clear();
        out.endings.clear();
        sg_getLineCornerFeature(l.data(), 2048, 0, p, &out);
    });
}
void BM_ours_lineCornerPSM(benchmark::State& state) {
    SSG_lineFeature out;
    runLines(state, [&](std::vector<SKrNL3DPosition>& l, const SSG_cornerParam& p) {
        out.features.clear();
        out.endings.clear();
        wd_getLineCornerFeature_PSM(l.data(), 2048, 0, 1000.0, p, &out);
    });
}
void BM_ours_lineCornerMask(benchmark::State& state) {
    std::vector<SSG_basicFeature1D> out;
    std::vector<SKrNL3DPosition> masked = profile(2048);
    // Overwrites the running index from profile with 1, the same value that is passed to the call
    // below. The changed line is why this benchmark has its own loop instead of using runLines.
    for (auto& q : masked) q.ptIdx = 1;
    const SSG_cornerParam p = param(10);
    for (auto _ : state) {
        out.clear();
        sg_maskData_getLineCornerFeature(masked, 0, 1, p, out);
    }
    state.SetItemsProcessed(state.iterations());
}
void BM_ours_lineCornerJumps(benchmark::State& state) {
    std::vector<SSG_basicFeature1D> out;
    runLines(state, [&](std::vector<SKrNL3DPosition>& l, const SSG_cornerParam& p) {
        out.clear();
        sg_getLineJumpFeature_cornerMethod(l.data(), 2048, 0, p, out);
    });
}
void BM_ours_lineGaps(benchmark::State& state) {
    std::vector<SSG_basicFeatureGap> out;
    runLines(state, [&](std::vector<SKrNL3DPosition>& l, const SSG_cornerParam& p) {
        out.clear();
        // The groove of the profile covers 60 points, 60 * 0.05 = 3.0 along y, which lies within
        // the range 1.0 to 5.0 given here.
        sg_getLineGapFeature(l, 0, p, SKrNLRangeD{1.0, 5.0}, out);
    });
}
void BM_ours_lineRingArcs(benchmark::State& state) {
    std::vector<SWD_segFeature> out;
    runLines(state, [&](std::vector<SKrNL3DPosition>& l, const SSG_cornerParam& p) {
        out.clear();
        wd_getRingArcFeature(l, 0, p, 3.0, out);
    });
}
void BM_ours_lineCornerBQ(benchmark::State& state) {
    std::vector<SSG_basicFeature1D> out;
    runLines(state, [&](std::vector<SKrNL3DPosition>& l, const SSG_cornerParam& p) {
        out.clear();
        sg_getLineCornerFeature_BQ(l.data(), 2048, 0, 50.0, p, out);
    });
}
void BM_ours_lineGroundMask(benchmark::State& state) {
    std::vector<SSG_basicFeature1D> out;
    std::vector<int> mask(2048, 0);
    // Marks points 0, 7, 14 and so on up to 2044, 293 in all. As 512 is not a multiple of 7, the
    // marks fall on different places in each repeat of the pattern.
    for (size_t i = 0; i < mask.size(); i += 7) mask[i] = 1;
    runLines(state, [&](std::vector<SKrNL3DPosition>& l, const SSG_cornerParam& p) {
        out.clear();
        sg_getLineContourCornerFeature_groundMask_BQ(l, mask, 0, 0.5, p, out);
    });
}

void BM_plain_lineCorner(benchmark::State& state) { plainLine(state); }
void BM_plain_lineCornerPSM(benchmark::State& state) { plainLine(state); }
void BM_plain_lineCornerMask(benchmark::State& state) { plainLine(state); }
void BM_plain_lineCornerJumps(benchmark::State& state) { plainLine(state); }
void BM_plain_lineGaps(benchmark::State& state) { plainLine(state); }
void BM_plain_lineRingArcs(benchmark::State& state) { plainLine(state); }
void BM_plain_lineCornerBQ(benchmark::State& state) { plainLine(state); }
void BM_plain_lineGroundMask(benchmark::State& state) { plainLine(state); }

// The live road's line (laserprofile_stream_bench): a plate at 50 with a 5-high bar, spacing 0.5,
// Gaussian noise of 0.01 in z, and the program's corner parameters (scale 4 spacings).
std::vector<SKrNL3DPosition> noisyPlate() {
    std::mt19937_64 rng(7);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::vector<SKrNL3DPosition> line(2048);
    for (int k = 0; k < 2048; ++k) {
        const double y = k * 0.5;
        const bool bar = y > 256.0 && y < 276.0;
        line[static_cast<size_t>(k)] =
            SKrNL3DPosition{k, {0.0, y, 50.0 + (bar ? 5.0 : 0.0) + noise(rng)}};
    }
    return line;
}

void BM_ours_noisyPlateCorner(benchmark::State& state) {
    std::vector<SKrNL3DPosition> line = noisyPlate();
    timeCorners(state, line, SSG_cornerParam{2.0, 2.0, 2.0, 30.0, 60.0, 20.0});
}

void BM_plain_noisyPlateCorner(benchmark::State& state) { timeSlopes(state, noisyPlate()); }

}  // namespace

BENCHMARK(BM_ours_noisyPlateCorner);
BENCHMARK(BM_plain_noisyPlateCorner);
BENCHMARK(BM_ours_cornerFeature)->Arg(5)->Arg(10)->Arg(20)->Arg(40);
BENCHMARK(BM_plain_cornerFeature)->Arg(5)->Arg(10)->Arg(20)->Arg(40);
BENCHMARK(BM_ours_cornerFeatureLength)->Arg(1024)->Arg(2048)->Arg(4096);
BENCHMARK(BM_plain_cornerFeatureLength)->Arg(1024)->Arg(2048)->Arg(4096);
BENCHMARK(BM_ours_lineCorner);
BENCHMARK(BM_plain_lineCorner);
BENCHMARK(BM_ours_lineCornerPSM);
BENCHMARK(BM_plain_lineCornerPSM);
BENCHMARK(BM_ours_lineCornerMask);
BENCHMARK(BM_plain_lineCornerMask);
BENCHMARK(BM_ours_lineCornerJumps);
BENCHMARK(BM_plain_lineCornerJumps);
BENCHMARK(BM_ours_lineGaps);
BENCHMARK(BM_plain_lineGaps);
BENCHMARK(BM_ours_lineRingArcs);
BENCHMARK(BM_plain_lineRingArcs);
BENCHMARK(BM_ours_lineCornerBQ);
BENCHMARK(BM_plain_lineCornerBQ);
BENCHMARK(BM_ours_lineGroundMask);
BENCHMARK(BM_plain_lineGroundMask);

BENCHMARK_MAIN();
