// Window searches behind the local peak operations.
#ifndef LP_SG_REGIONGROW_DISTANCE_PEAKS_H
#define LP_SG_REGIONGROW_DISTANCE_PEAKS_H

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <opencv2/core.hpp>

#include "SG_baseDataType.h"

namespace lp::detail {

// Point-to-point metrics of the distance codes: 0 Euclidean, 1 city block, any other chessboard.
inline float EDistance(int x1, int y1, int x2, int y2) {
    const float dx = float(x1 - x2), dy = float(y1 - y2);
    return std::sqrt(dx * dx + dy * dy);
}
inline float MDistance(int x1, int y1, int x2, int y2) {
    return float(std::abs(x1 - x2) + std::abs(y1 - y2));
}
inline float CDistance(int x1, int y1, int x2, int y2) {
    return float(std::max(std::abs(x1 - x2), std::abs(y1 - y2)));
}
inline float Distance(int x1, int y1, int x2, int y2, int distType) {
    if (distType == 0) return EDistance(x1, y1, x2, y2);
    if (distType == 1) return MDistance(x1, y1, x2, y2);
    return CDistance(x1, y1, x2, y2);
}

// Maximum of one window of a CV_32FC1 image, visiting columns then rows; the first strict maximum
// wins. An empty window gives x = y = -1, valueD 0.
void _findDistTransformPeak(cv::Mat& distImg, SKrNL2DPoint start, SSG_localPkParam pkParam,
                            SSG_2DValueI* result);

// Smallest valid z (z >= 1e-4) of one window of a grid scan, visiting lines then points; the
// first strict minimum wins. Points missing from a line shorter than the first are unmeasured.
// A window without a valid point gives x = y = -1, valueD 0.
void _findPeak(SKrNL3DLaserLine* scanLines, int lineNum, SKrNL2DPoint start,
               SSG_localPkParam pkParam, SSG_2DValueI* result);

}  // namespace lp::detail

#endif  // LP_SG_REGIONGROW_DISTANCE_PEAKS_H
