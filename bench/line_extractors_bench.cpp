// The per-line feature extractors on profiles with the features they are made for. Each
// operation is paired with copying the same line (BM_copy_...), the least any per-line pass
// costs; items per second are lines per second. Lengths 1024, 2048 and 4096 show the time is
// linear in the line length.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "SG_lineFeature.h"
#include "extractor_profiles.h"

namespace {

using Line = std::vector<SKrNL3DPosition>;
using Maker = Line (*)(int);

// Runs `op` on a fresh copy of the profile each iteration: several extractors write into the
// line (ptIdx, and the flat-line peaks also coordinates), which must not leak into the next
// iteration.
void runOnCopies(benchmark::State& state, Maker make, const std::function<void(Line&)>& op) {
    const Line pristine = make(static_cast<int>(state.range(0)));
    Line work = pristine;
    for (auto _ : state) {
        std::copy(pristine.begin(), pristine.end(), work.begin());
        op(work);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// Host numbering would put the jump mark 16 on point 16: the flat-line profile comes cleared.
Line flatClean(int n) {
    Line l = lp_test::flatWithRidges(n);
    for (auto& p : l) p.ptIdx = 0;
    return l;
}

struct Entry {
    const char* what;
    Maker make;
    std::function<void(Line&)> op;
};

std::vector<Entry> entries() {
    std::vector<Entry> e;
    e.push_back({"downJumps", lp_test::stepsAndGrooves, [](Line& l) {
                     std::vector<SSG_basicFeature1D> out;
                     sg_getLineDownJumps(l.data(), int(l.size()), 0, 5.0, out);
                     benchmark::DoNotOptimize(out.data());
                 }});
    e.push_back({"localPeaks", lp_test::stepsAndGrooves, [](Line& l) {
                     std::vector<SSG_basicFeature1D> valleys, peaks;
                     sg_getLineLocalPeaks(l.data(), int(l.size()), 0, 2.0, valleys, peaks);
                     benchmark::DoNotOptimize(peaks.data());
                 }});
    e.push_back({"lvFeature", lp_test::stepsAndGrooves, [](Line& l) {
                     SSG_lineFeature lf;
                     sg_getLineLVFeature(l.data(), int(l.size()), 0, {0, 5, 10, 1}, {4, 10}, &lf);
                     benchmark::DoNotOptimize(lf.features.data());
                 }});
    e.push_back({"semiCircle", lp_test::rodRow, [](Line& l) {
                     static thread_local cv::Mat labels;
                     if (labels.rows != int(l.size()))
                         labels = cv::Mat::zeros(int(l.size()), 1, CV_32SC1);
                     std::vector<SSG_featureSemiCircle> out;
                     sg_getLineUpperSemiCircleFeature(l.data(), int(l.size()), 0, 2.5,
                                                      {3, 5, 10, 0.5}, out, labels);
                     benchmark::DoNotOptimize(out.data());
                 }});
    e.push_back({"gloveArcs", lp_test::roundedRidges, [](Line& l) {
                     std::vector<SSG_basicFeature1D> out;
                     wd_getLineGloveArcs(l, 0, {1, 4, 60}, out);
                     benchmark::DoNotOptimize(out.data());
                 }});
    e.push_back({"flatLinePeaks", flatClean, [](Line& l) {
                     std::vector<SSG_basicFeature1D> out;
                     sg_getFlatLineLocalPeaks_vector(l, 0, 0.5, 1.0, 4.0, out);
                     benchmark::DoNotOptimize(out.data());
                 }});
    e.push_back({"rightAngle", lp_test::boxes, [](Line& l) {
                     SSG_lineFeature lf;
                     const SSG_lineRightAngleParam p{3, 3, 0.5};
                     sg_getLineRigthAngleFeature(l.data(), int(l.size()), 0, p, p, p, p, &lf);
                     benchmark::DoNotOptimize(lf.features.data());
                 }});
    return e;
}

const bool registered = [] {
    for (const Entry& en : entries()) {
        const std::string what = en.what;
        auto ours = benchmark::RegisterBenchmark(
            ("BM_ours_" + what).c_str(),
            [en](benchmark::State& s) { runOnCopies(s, en.make, en.op); });
        auto copy = benchmark::RegisterBenchmark(
            ("BM_copy_" + what).c_str(),
            [en](benchmark::State& s) { runOnCopies(s, en.make, [](Line&) {}); });
        for (auto* b : {ours, copy}) b->Arg(1024)->Arg(2048)->Arg(4096);
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
