// Reading point clouds: binary PLY and PCD of a 2000 x 2048 scan, double and float coordinates,
// beside the .lps reader and a plain pass over the same bytes (a copy into the points' memory).
// Bytes per second are of the file.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "lp_io/point_cloud.h"
#include "lp_io/scan_io.h"
#include "scene.h"

using namespace lp_tool;

namespace {

const Scan& scene() {
    static const Scan s = [] {
        SceneSpec layout;
        layout.lines = 2000;
        layout.points = 2048;
        return makeScene(layout);
    }();
    return s;
}

enum File { kPly, kPcd, kLps };

std::string fileBytes(File f, bool single) {
    const lp_io::CloudFormat format{true, single};
    switch (f) {
        case kPly:
            return lp_io::formatPlyScan(scene(), format);
        case kPcd:
            return lp_io::formatPcdScan(scene(), format);
        default:
            return lp_io::formatBinaryScan(scene());
    }
}

void setBytes(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// Argument 0: double x, y, z; 1: float.
void BM_readPlyBinary(benchmark::State& state) {
    const std::string bytes = fileBytes(kPly, state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(lp_io::parsePlyScan(bytes, "bench.ply"));
    setBytes(state, bytes.size());
}
BENCHMARK(BM_readPlyBinary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_readPcdBinary(benchmark::State& state) {
    const std::string bytes = fileBytes(kPcd, state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(lp_io::parsePcdScan(bytes, "bench.pcd"));
    setBytes(state, bytes.size());
}
BENCHMARK(BM_readPcdBinary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_readLps(benchmark::State& state) {
    const std::string bytes = fileBytes(kLps, false);
    for (auto _ : state) benchmark::DoNotOptimize(lp_io::parseBinaryScan(bytes, "bench.lps"));
    setBytes(state, bytes.size());
}
BENCHMARK(BM_readLps)->Unit(benchmark::kMillisecond);

// The floor: the double PLY's points copied into freshly allocated lines, no decoding.
void BM_plainPass(benchmark::State& state) {
    const std::string bytes = fileBytes(kPly, false);
    const size_t width = 2048, lines = 2000, record = 24;
    const char* data = bytes.data() + bytes.size() - width * lines * record;
    for (auto _ : state) {
        Scan scan(lines);
        for (size_t r = 0; r < lines; ++r) {
            scan[r].resize(width);
            for (size_t c = 0; c < width; ++c)
                std::memcpy(&scan[r][c].pt3D, data + (r * width + c) * record, record);
        }
        benchmark::DoNotOptimize(scan);
    }
    setBytes(state, bytes.size());
}
BENCHMARK(BM_plainPass)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
