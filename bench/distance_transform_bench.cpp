// Chamfer distance transform against OpenCV's 3x3 mask transform on the same masks.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "SG_regionGrow.h"

namespace {

// A mask of random discs on background 0, as the foreground masks of a top-view projection.
cv::Mat blobMask(int size) {
    cv::Mat mask(size, size, CV_8UC1, cv::Scalar(0));
    std::mt19937 rng(3);
    const int blobs = std::max(4, size * size / 20000);
    for (int i = 0; i < blobs; ++i) {
        const cv::Point c(int(rng() % size), int(rng() % size));
        cv::circle(mask, c, 8 + int(rng() % (size / 16 + 1)), cv::Scalar(255), cv::FILLED);
    }
    return mask;
}

// Our transform measures from the 0 pixels: background 0, foreground a value above any distance.
cv::Mat sources(const cv::Mat& mask) {
    cv::Mat src;
    mask.convertTo(src, CV_32F, 1e6 / 255.0);
    return src;
}

void oursTransform(benchmark::State& state, int code) {
    const cv::Mat src = sources(blobMask(int(state.range(0))));
    cv::Mat dst;
    for (auto _ : state) {
        sg_distanceTrans(src, dst, code);
        benchmark::DoNotOptimize(dst.data);
    }
    state.SetItemsProcessed(state.iterations() * src.total());
}

void opencvTransform(benchmark::State& state, int type) {
    const cv::Mat mask = blobMask(int(state.range(0)));
    cv::Mat dst;
    for (auto _ : state) {
        cv::distanceTransform(mask, dst, type, 3, CV_32F);
        benchmark::DoNotOptimize(dst.data);
    }
    state.SetItemsProcessed(state.iterations() * mask.total());
}

void BM_ours_distanceTransL1(benchmark::State& s) { oursTransform(s, 1); }
void BM_opencv_distanceTransL1(benchmark::State& s) { opencvTransform(s, cv::DIST_L1); }
void BM_ours_distanceTransC(benchmark::State& s) { oursTransform(s, 2); }
void BM_opencv_distanceTransC(benchmark::State& s) { opencvTransform(s, cv::DIST_C); }

BENCHMARK(BM_ours_distanceTransL1)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_opencv_distanceTransL1)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ours_distanceTransC)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_opencv_distanceTransC)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
