// Chamfer distance transform of a floating-point image, two passes over the inner pixels.
#include <algorithm>

#include "SG_regionGrow.h"

namespace {

// Diagonal chamfer weight of a metric code; the orthogonal weight is always 1.
float diagonalWeight(int distType) {
    if (distType == 0) return 1.4142135f;
    if (distType == 1) return 2.0f;
    return 1.0f;
}

}  // namespace

void sg_distanceTrans(cv::Mat src, cv::Mat& dst, int distType) {
    if (src.type() != CV_32FC1 || src.dims != 2) return;
    cv::Mat D = src.clone();
    const int rows = D.rows;
    const int cols = D.cols;
    const float w1 = 1.0f;
    const float wd = diagonalWeight(distType);
    const size_t step = D.step[0] / sizeof(float);
    float* d = D.ptr<float>(0);
    if (rows > 2) {
        // Forward: above-left, above, left and below-left; the last column is included.
        for (int y = 1; y <= rows - 2; ++y) {
            float* up = d + (y - 1) * step;
            float* cur = d + y * step;
            float* dn = d + (y + 1) * step;
            for (int x = 1; x < cols; ++x) {
                float v = cur[x];
                v = std::min(v, up[x - 1] + wd);
                v = std::min(v, up[x] + w1);
                v = std::min(v, cur[x - 1] + w1);
                v = std::min(v, dn[x - 1] + wd);
                cur[x] = v;
            }
        }
        // Backward: below, below-right, right and above-right; column 0 is included.
        if (cols >= 2) {
            for (int y = rows - 2; y >= 1; --y) {
                float* up = d + (y - 1) * step;
                float* cur = d + y * step;
                float* dn = d + (y + 1) * step;
                for (int x = cols - 2; x >= 0; --x) {
                    float v = cur[x];
                    v = std::min(v, dn[x] + w1);
                    v = std::min(v, dn[x + 1] + wd);
                    v = std::min(v, cur[x + 1] + w1);
                    v = std::min(v, up[x + 1] + wd);
                    cur[x] = v;
                }
            }
        }
    }
    if (rows > 0 && cols > 0) {
        std::fill(d, d + cols, 0.0f);
        std::fill(d + (rows - 1) * step, d + (rows - 1) * step + cols, 0.0f);
        for (int y = 0; y < rows; ++y) {
            d[y * step] = 0.0f;
            d[y * step + cols - 1] = 0.0f;
        }
    }
    dst = D;
}
