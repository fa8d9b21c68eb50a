// Window searches behind the local peak operations.
#ifndef LP_SG_REGIONGROW_DISTANCE_PEAKS_H
#define LP_SG_REGIONGROW_DISTANCE_PEAKS_H

#include <opencv2/core.hpp>

#include "SG_baseDataType.h"

namespace lp::detail {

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
