// Automatic watershed against OpenCV's marker watershed on the same relief.
#include <benchmark/benchmark.h>

#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "WD_watershed.h"

namespace {

// A relief of about 50 basins: the scaled distance to the nearest of 50 random centres, 0..255.
struct Relief {
    int size;
    // x is the column and y the row. The random draws may put two centres on the same pixel.
    std::vector<cv::Point> centres;
    cv::Mat gray;  // CV_8UC1
};

Relief makeRelief(int size, int basins = 50) {
    Relief r{size, {}, cv::Mat(size, size, CV_8UC1)};
    std::mt19937 rng(5);
    for (int i = 0; i < basins; ++i) r.centres.emplace_back(int(rng() % size), int(rng() % size));
    // The scale depends on the largest distance in the image, so the distances are kept here in a
    // first pass and turned into grey values in a second.
    std::vector<float> d(size_t(size) * size);
    float maxD = 0.0f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The start value is larger than any distance in the image, whose diagonal is about
            // 1447 at size 1024.
            float best = 1e30f;
            for (const cv::Point& c : r.centres)
                best = std::min(best, float(std::hypot(x - c.x, y - c.y)));
            d[size_t(y) * size + x] = best;
            maxD = std::max(maxD, best);
        }
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            r.gray.at<uchar>(y, x) = uchar(std::lround(255.0f * d[size_t(y) * size + x] / maxD));
    return r;
}

const Relief& relief(int size) {
    // Both reliefs are built on the first call, whichever size is asked for. Any size above 128
    // gets the 1024 one, so callers take their dimensions from the relief and not from the
    // argument.
    static const Relief small = makeRelief(128, 12);
    static const Relief large = makeRelief(1024);
    return size <= 128 ? small : large;
}

// Times run(img) on the relief, every label reset to 0 before each call (untimed).
template <class Run>
void oursOnRelief(benchmark::State& state, Run run) {
    const Relief& r = relief(int(state.range(0)));
    SWD_waterShedImage img;
    img.width = img.height = r.size;
    img.grayImg.assign(r.size, std::vector<int32_t>(r.size));
    for (int y = 0; y < r.size; ++y)
        for (int x = 0; x < r.size; ++x) img.grayImg[y][x] = r.gray.at<uchar>(y, x);
    const std::vector<std::vector<int32_t>> blank(r.size, std::vector<int32_t>(r.size, 0));
    for (auto _ : state) {
        state.PauseTiming();
        img.markerImg = blank;
        state.ResumeTiming();
        run(img);
        benchmark::DoNotOptimize(img.markerImg.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(r.size) * r.size);
}

void BM_ours_watershed(benchmark::State& state) {
    oursOnRelief(state, [](SWD_waterShedImage& img) { watershed(img); });
}

// The seeded form from the basin centres, OpenCV's markers below: the same seeds on both sides.
void BM_ours_seedWatershed(benchmark::State& state) {
    std::vector<SSG_2DValueI> seeds;
    for (const cv::Point& c : relief(int(state.range(0))).centres)
        seeds.push_back(SSG_2DValueI{c.x, c.y, 0, 0.0, 0});
    oursOnRelief(state, [&seeds](SWD_waterShedImage& img) { wd_seedWatershed(img, seeds, 255, 1); });
}

// OpenCV is handed the basin centres as markers: it does no minimum search of its own.
void BM_opencv_watershed(benchmark::State& state) {
    const Relief& r = relief(int(state.range(0)));
    cv::Mat colour;
    // cv::watershed accepts only 8-bit three-channel images, so the grey value is repeated in each
    // channel.
    cv::cvtColor(r.gray, colour, cv::COLOR_GRAY2BGR);
    cv::Mat seedMarkers(r.size, r.size, CV_32SC1, cv::Scalar(0));
    for (size_t i = 0; i < r.centres.size(); ++i)
        seedMarkers.at<int32_t>(r.centres[i]) = int32_t(i + 1);
    cv::Mat markers;
    for (auto _ : state) {
        state.PauseTiming();
        // cv::watershed overwrites the markers with its labels and -1 on the boundaries, so each
        // run needs fresh seeds.
        seedMarkers.copyTo(markers);
        state.ResumeTiming();
        cv::watershed(colour, markers);
        benchmark::DoNotOptimize(markers.data);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(r.size) * r.size);
}

BENCHMARK(BM_ours_watershed)->Arg(128)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_opencv_watershed)->Arg(128)->Arg(1024)->Unit(benchmark::kMillisecond);
// The same OpenCV run again, so that the seeded form prints its own ratio.
void BM_opencv_seedWatershed(benchmark::State& state) { BM_opencv_watershed(state); }
BENCHMARK(BM_ours_seedWatershed)->Arg(128)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_opencv_seedWatershed)->Arg(128)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
