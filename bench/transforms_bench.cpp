// Levelling one scan line in place against a plain copy of the same points (the memory-bound
// floor of any per-point transform).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "SG_baseFunc.h"
#include "scan_builders.h"

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

#include "kernels/dispatch.h"
#define LP_BENCH_LAYOUT_FLOOR 1
#endif

namespace {

std::vector<SKrNL3DPosition> profile(int n) {
    std::vector<double> z(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) z[static_cast<size_t>(i)] = i % 97 == 0 ? 0.0 : 50.0 + (i % 13) * 0.1;
    return lp_test::makeLine(z, 0.05, 12.5);
}

void BM_ours_lineDataRT_vector(benchmark::State& state) {
    std::vector<SKrNL3DPosition> line = profile(static_cast<int>(state.range(0)));
    // A levelling rotation of a few degrees and its inverse, applied in turn so that the line
    // keeps its shape over the iterations.
    const SSG_planeCalibPara calib = adjustPlaneToXYPlane(0.05, -0.03, -1.0);
    bool forward = true;
    for (auto _ : state) {
        lineDataRT_vector(line, forward ? calib.planeCalib : calib.invRMatrix, 1000.0);
        forward = !forward;
        benchmark::DoNotOptimize(line.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void BM_copy_lineDataRT_vector(benchmark::State& state) {
    const std::vector<SKrNL3DPosition> src = profile(static_cast<int>(state.range(0)));
    std::vector<SKrNL3DPosition> dst(src.size());
    for (auto _ : state) {
        std::copy(src.begin(), src.end(), dst.begin());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

#if defined(LP_BENCH_LAYOUT_FLOOR)
// A reference, not an operation of the library: every point rotated with the same loads, lane moves
// and stores as the library's loop for a 16-byte aligned line, two points per register, but
// without the measured test and without the cut. It is the rotation and the data movement the
// point layout needs and nothing else, so its ratio to the copy is a floor for lineDataRT_vector
// on the CPU it runs on.
inline __attribute__((always_inline)) void layoutFloor(double* p, std::size_t pairs,
                                                       const double* R) {
    const __m128d r0 = _mm_set1_pd(R[0]), r1 = _mm_set1_pd(R[1]), r2 = _mm_set1_pd(R[2]);
    const __m128d r3 = _mm_set1_pd(R[3]), r4 = _mm_set1_pd(R[4]), r5 = _mm_set1_pd(R[5]);
    const __m128d r6 = _mm_set1_pd(R[6]), r7 = _mm_set1_pd(R[7]), r8 = _mm_set1_pd(R[8]);
    for (std::size_t k = 0; k < pairs; ++k, p += 8) {
        const __m128d yza = _mm_load_pd(p + 2), yzb = _mm_load_pd(p + 6);
        const __m128d x = _mm_unpackhi_pd(_mm_load_pd(p), _mm_load_pd(p + 4));
        const __m128d y = _mm_unpacklo_pd(yza, yzb), z = _mm_unpackhi_pd(yza, yzb);
        const __m128d xr =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(r0, x), _mm_mul_pd(r1, y)), _mm_mul_pd(r2, z));
        const __m128d yr =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(r3, x), _mm_mul_pd(r4, y)), _mm_mul_pd(r5, z));
        const __m128d zr =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(r6, x), _mm_mul_pd(r7, y)), _mm_mul_pd(r8, z));
        _mm_storel_pd(p + 1, xr);
        _mm_store_pd(p + 2, _mm_unpacklo_pd(yr, zr));
        _mm_storeh_pd(p + 5, xr);
        _mm_store_pd(p + 6, _mm_unpackhi_pd(yr, zr));
    }
}
__attribute__((target("avx"))) void layoutFloorAvx(double* p, std::size_t pairs, const double* R) {
    layoutFloor(p, pairs, R);
}
void layoutFloorSse2(double* p, std::size_t pairs, const double* R) { layoutFloor(p, pairs, R); }

void BM_layout_lineDataRT_vector(benchmark::State& state) {
    std::vector<SKrNL3DPosition> line = profile(static_cast<int>(state.range(0)));
    const SSG_planeCalibPara calib = adjustPlaneToXYPlane(0.05, -0.03, -1.0);
    const bool avx = lp::kernels::activeIsa() == lp::kernels::Isa::avx;
    bool forward = true;
    for (auto _ : state) {
        const double* R = forward ? calib.planeCalib : calib.invRMatrix;
        double* p = reinterpret_cast<double*>(line.data());
        if (avx)
            layoutFloorAvx(p, line.size() / 2, R);
        else
            layoutFloorSse2(p, line.size() / 2, R);
        forward = !forward;
        benchmark::DoNotOptimize(line.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
#endif

// The same line in array form at an 8-byte offset from a 16-byte boundary, which a host's own
// buffer may have: such a line takes the four-points-a-step loop instead of the aligned one.
void BM_ours_lineDataRT_offset8(benchmark::State& state) {
    const std::vector<SKrNL3DPosition> src = profile(static_cast<int>(state.range(0)));
    std::unique_ptr<unsigned char[]> raw(
        new unsigned char[sizeof(SKrNL3DPosition) * src.size() + 16]);
    SKrNL3DPosition* pts = reinterpret_cast<SKrNL3DPosition*>(raw.get() + 8);
    std::uninitialized_copy(src.begin(), src.end(), pts);
    SKrNL3DLaserLine line{pts, static_cast<int32_t>(src.size()), {}};
    const SSG_planeCalibPara calib = adjustPlaneToXYPlane(0.05, -0.03, -1.0);
    bool forward = true;
    for (auto _ : state) {
        lineDataRT(&line, forward ? calib.planeCalib : calib.invRMatrix, 1000.0);
        forward = !forward;
        benchmark::DoNotOptimize(pts);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_copy_lineDataRT_offset8(benchmark::State& state) {
    const std::vector<SKrNL3DPosition> src = profile(static_cast<int>(state.range(0)));
    std::unique_ptr<unsigned char[]> raw(
        new unsigned char[sizeof(SKrNL3DPosition) * src.size() + 16]);
    SKrNL3DPosition* dst = reinterpret_cast<SKrNL3DPosition*>(raw.get() + 8);
    std::uninitialized_copy(src.begin(), src.end(), dst);
    for (auto _ : state) {
        std::copy(src.begin(), src.end(), dst);
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same over a whole scan of 2000 lines, which no cache holds: the case a scanner host has.
void BM_ours_lineDataRT_scan(benchmark::State& state) {
    std::vector<std::vector<SKrNL3DPosition>> scan(static_cast<size_t>(state.range(0)), profile(2048));
    const SSG_planeCalibPara calib = adjustPlaneToXYPlane(0.05, -0.03, -1.0);
    bool forward = true;
    for (auto _ : state) {
        for (auto& line : scan) lineDataRT_vector(line, forward ? calib.planeCalib : calib.invRMatrix, 1000.0);
        forward = !forward;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2048);
}

void BM_copy_lineDataRT_scan(benchmark::State& state) {
    const std::vector<std::vector<SKrNL3DPosition>> src(static_cast<size_t>(state.range(0)), profile(2048));
    std::vector<std::vector<SKrNL3DPosition>> dst = src;
    for (auto _ : state) {
        for (size_t k = 0; k < src.size(); ++k) std::copy(src[k].begin(), src[k].end(), dst[k].begin());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2048);
}

}  // namespace

BENCHMARK(BM_ours_lineDataRT_vector)->Arg(2048);
BENCHMARK(BM_copy_lineDataRT_vector)->Arg(2048);
#if defined(LP_BENCH_LAYOUT_FLOOR)
BENCHMARK(BM_layout_lineDataRT_vector)->Arg(2048);
#endif
BENCHMARK(BM_ours_lineDataRT_offset8)->Arg(2048);
BENCHMARK(BM_copy_lineDataRT_offset8)->Arg(2048);
BENCHMARK(BM_ours_lineDataRT_scan)->Arg(2000);
BENCHMARK(BM_copy_lineDataRT_scan)->Arg(2000);

BENCHMARK_MAIN();
