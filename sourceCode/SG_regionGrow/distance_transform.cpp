// Chamfer distance transform of a floating-point image, two passes over the inner pixels.
#include <algorithm>
#include <cstring>

#include "SG_regionGrow.h"

namespace {

// Rows swept together, each one pixel behind the row it reads. A row's minima are one chain of
// dependent additions along x; with several rows in step the chains overlap instead of waiting.
constexpr int kWaveRows = 8;

// Diagonal chamfer weight of a metric code; the orthogonal weight is always 1.
float diagonalWeight(int distType) {
    if (distType == 0) return 1.4142135f;
    if (distType == 1) return 2.0f;
    return 1.0f;
}

// Runs pixel(k, i) for rows k < K and steps i < count in the order where row k takes step i
// after row k - 1 took step i + 1: what row k reads of row k - 1 is final, what it reads of
// row k + 1 is still untouched. Needs count >= K.
template <int K, class Pixel>
void skewedSweep(int count, const Pixel& pixel) {
    for (int t = 0; t < K - 1; ++t)
        for (int k = 0; k <= t; ++k) pixel(k, t - k);
    for (int t = K - 1; t < count; ++t) {
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k) pixel(k, t - k);
    }
    for (int t = count; t < count + K - 1; ++t)
        for (int k = t - count + 1; k < K; ++k) pixel(k, t - k);
}

struct Plane {
    float* d;
    size_t step;  // in floats
    int rows;
    int cols;
    float* row(int y) const { return d + size_t(y) * step; }
};

// Forward: above-left, above, left and below-left; the last column is included.
template <int K>
void forwardRows(const Plane& p, int y0, float wd) {
    const float w1 = 1.0f;
    float* base = p.row(y0);
    const size_t step = p.step;
    skewedSweep<K>(p.cols - 1, [=](int k, int i) {
        float* cur = base + size_t(k) * step;
        const float* up = cur - step;
        const float* dn = cur + step;
        const int x = 1 + i;
        float v = cur[x];
        v = std::min(v, up[x - 1] + wd);
        v = std::min(v, up[x] + w1);
        v = std::min(v, cur[x - 1] + w1);
        v = std::min(v, dn[x - 1] + wd);
        cur[x] = v;
    });
}

// Backward: below, below-right, right and above-right; column 0 is included. Row k of the
// block is y0 - k, so the row it reads below is the one swept before it.
template <int K>
void backwardRows(const Plane& p, int y0, float wd) {
    const float w1 = 1.0f;
    float* base = p.row(y0);
    const size_t step = p.step;
    const int last = p.cols - 2;
    skewedSweep<K>(p.cols - 1, [=](int k, int i) {
        float* cur = base - size_t(k) * step;
        const float* up = cur - step;
        const float* dn = cur + step;
        const int x = last - i;
        float v = cur[x];
        v = std::min(v, dn[x] + w1);
        v = std::min(v, dn[x + 1] + wd);
        v = std::min(v, cur[x + 1] + w1);
        v = std::min(v, up[x + 1] + wd);
        cur[x] = v;
    });
}

// The caller's buffer is written in place only when nobody else can see it: sole owner, no
// device copy, one block. Otherwise the result gets a buffer of its own, as a clone would.
void prepareDestination(const cv::Mat& src, cv::Mat& dst) {
    const bool own = !dst.empty() && dst.type() == CV_32FC1 && dst.dims == 2 &&
                     dst.size() == src.size() && dst.isContinuous() && dst.u != nullptr &&
                     dst.u->refcount == 1 && dst.u->urefcount == 0;
    if (!own) dst = cv::Mat(src.size(), CV_32FC1);
}

void copyRow(const cv::Mat& src, const Plane& p, int y) {
    std::memcpy(p.row(y), src.ptr<float>(y), size_t(p.cols) * sizeof(float));
}

}  // namespace

void sg_distanceTrans(cv::Mat src, cv::Mat& dst, int distType) {
    if (src.type() != CV_32FC1 || src.dims != 2) return;
    if (src.empty()) {
        dst = src.clone();
        return;
    }
    prepareDestination(src, dst);
    const Plane p{dst.ptr<float>(0), dst.step[0] / sizeof(float), dst.rows, dst.cols};
    const float wd = diagonalWeight(distType);
    // Every pixel of an image without inner rows or columns is on the frame.
    if (p.rows > 2 && p.cols > 2) {
        // The source rows are copied just ahead of the sweep that reads them, while in cache.
        copyRow(src, p, 0);
        copyRow(src, p, 1);
        const int inner = p.rows - 2;
        const int wave = p.cols - 1 >= kWaveRows ? kWaveRows : 1;
        int y = 1;
        for (; y + wave <= inner + 1; y += wave) {
            for (int r = y + 1; r <= y + wave; ++r) copyRow(src, p, r);
            if (wave == kWaveRows) forwardRows<kWaveRows>(p, y, wd);
            else forwardRows<1>(p, y, wd);
        }
        for (; y <= inner; ++y) {
            copyRow(src, p, y + 1);
            forwardRows<1>(p, y, wd);
        }
        y = inner;
        for (; y - wave >= 0; y -= wave) {
            if (wave == kWaveRows) backwardRows<kWaveRows>(p, y, wd);
            else backwardRows<1>(p, y, wd);
        }
        for (; y >= 1; --y) backwardRows<1>(p, y, wd);
    }
    std::fill(p.d, p.d + p.cols, 0.0f);
    std::fill(p.row(p.rows - 1), p.row(p.rows - 1) + p.cols, 0.0f);
    for (int y = 0; y < p.rows; ++y) {
        p.row(y)[0] = 0.0f;
        p.row(y)[p.cols - 1] = 0.0f;
    }
}
