// Two-pass labelling against OpenCV's connected components with statistics, same connectivity,
// on images of random blobs. "opencv" runs OpenCV on one thread (like for like); "opencvmt" with
// OpenCV's default thread count.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <cstddef>
#include <vector>

#include "SG_baseFunc.h"

namespace {

// Blurred uniform noise thresholded at the quantile that leaves `percent` % foreground (0 / 1).
cv::Mat blobs(int size, int percent) {
    cv::Mat noise(size, size, CV_32F);
    // The fixed seed gives each benchmark the same image for the same size and percentage.
    cv::RNG rng(12345);
    rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::blur(noise, noise, cv::Size(7, 7));
    std::vector<float> values(noise.begin<float>(), noise.end<float>());
    // For 30 percent this is index 0.7 * (count - 1), leaving about 30 percent of the values above
    // it.
    const auto q = values.begin() + static_cast<std::ptrdiff_t>((100 - percent) / 100.0 * (values.size() - 1));
    // Puts the quantile in its place without a full sort. It reorders only the copied values, so
    // the image itself is untouched.
    std::nth_element(values.begin(), q, values.end());
    // The comparison yields 0 or 255, and the division turns that into 0 or 1.
    cv::Mat img = (noise > *q) / 255;
    return img;
}

void BM_ours_label(benchmark::State& state) {
    const cv::Mat img = blobs(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int connectivity = static_cast<int>(state.range(2));
    cv::Mat lab;
    std::vector<SSG_Region> regions;
    for (auto _ : state) {
        regions.clear();
        SG_TwoPassLabel(img, lab, regions, connectivity);
        benchmark::DoNotOptimize(regions.data());
    }
    state.counters["regions"] = static_cast<double>(regions.size());
}

void runOpenCV(benchmark::State& state, int threads) {
    const cv::Mat img = blobs(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int connectivity = static_cast<int>(state.range(2));
    // The thread count is global to OpenCV, so it is saved here and restored after the loop;
    // otherwise the single-thread case would slow the ones after it. A threads value of 0 leaves
    // the count as it is.
    const int before = cv::getNumThreads();
    if (threads > 0) cv::setNumThreads(threads);
    cv::Mat lab, stats, centroids;
    int n = 0;
    for (auto _ : state) {
        n = cv::connectedComponentsWithStats(img, lab, stats, centroids, connectivity, CV_32S);
        benchmark::DoNotOptimize(n);
    }
    cv::setNumThreads(before);
    // OpenCV counts the background as label 0, so one is taken off to give the number of
    // foreground regions.
    state.counters["regions"] = n - 1;
}

void BM_opencv_label(benchmark::State& state) { runOpenCV(state, 1); }
void BM_opencvmt_label(benchmark::State& state) { runOpenCV(state, 0); }

void sizes(benchmark::internal::Benchmark* b) {
    // Four cases; the argument order must match range(0), range(1) and range(2) in the benchmarks.
    for (int percent : {30, 70})
        for (int connectivity : {4, 8}) b->Args({2048, percent, connectivity});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_ours_label)->Apply(sizes);
BENCHMARK(BM_opencv_label)->Apply(sizes);
BENCHMARK(BM_opencvmt_label)->Apply(sizes);

BENCHMARK_MAIN();
