// The chamfer distance transform as defined: one whole-image copy, then each pass row by row and
// pixel by pixel. The reference that sg_distanceTrans is held to bit for bit.
#ifndef LP_TEST_DISTANCE_REFERENCE_H
#define LP_TEST_DISTANCE_REFERENCE_H

#include <algorithm>

#include <opencv2/core.hpp>

namespace lp_test::distance_ref {

inline cv::Mat transform(const cv::Mat& src, int distType) {
    cv::Mat D = src.clone();
    const int rows = D.rows, cols = D.cols;
    const float w1 = 1.0f;
    const float wd = distType == 0 ? 1.4142135f : distType == 1 ? 2.0f : 1.0f;
    auto at = [&](int y, int x) -> float& { return D.at<float>(y, x); };
    if (rows > 2) {
        for (int y = 1; y <= rows - 2; ++y)
            for (int x = 1; x < cols; ++x) {
                float v = at(y, x);
                v = std::min(v, at(y - 1, x - 1) + wd);
                v = std::min(v, at(y - 1, x) + w1);
                v = std::min(v, at(y, x - 1) + w1);
                v = std::min(v, at(y + 1, x - 1) + wd);
                at(y, x) = v;
            }
        if (cols >= 2)
            for (int y = rows - 2; y >= 1; --y)
                for (int x = cols - 2; x >= 0; --x) {
                    float v = at(y, x);
                    v = std::min(v, at(y + 1, x) + w1);
                    v = std::min(v, at(y + 1, x + 1) + wd);
                    v = std::min(v, at(y, x + 1) + w1);
                    v = std::min(v, at(y - 1, x + 1) + wd);
                    at(y, x) = v;
                }
    }
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            if (y == 0 || y == rows - 1 || x == 0 || x == cols - 1) at(y, x) = 0.0f;
    return D;
}

}  // namespace lp_test::distance_ref

#endif
