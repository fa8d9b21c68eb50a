// The walks of the peak contour scan.
#ifndef LP_SG_REGIONGROW_PEAK_CONTOUR_SCAN_H
#define LP_SG_REGIONGROW_PEAK_CONTOUR_SCAN_H

#include <vector>

#include <opencv2/core.hpp>

#include "SG_baseDataType.h"

namespace lp::detail {

// A vertical walk on line lineIdx from point peak.y, towards lower point indices (up) or higher
// ones (down). Clears *stop, appends the contour points met to pts and sets *stop when a plain
// point with a cross code 1 or 2 and no own code in the next four points ends the whole pass.
// Nothing is walked when the peak, the line or the label image (CV_32SC4, ptNum x lineNum) does
// not fit the grid; points missing from a short line end the walk as the range end does.
void _searchUpDownEdgePts(SKrNL3DLaserLine* scanLines, int lineNum, cv::Mat& ptLabelImg,
                          SSG_2DValueI peak, int lineIdx, bool useBoundaryMark, double maxDist,
                          bool towardsLower, std::vector<SSG_contourPtInfo>& pts, bool* stop);

// The same across the lines at point index ptIdx, from line peak.x, towards lower line indices
// (left) or higher ones (right).
void _searchLeftRightEdgePts(SKrNL3DLaserLine* scanLines, int lineNum, cv::Mat& ptLabelImg,
                             SSG_2DValueI peak, int ptIdx, bool useBoundaryMark, double maxDist,
                             bool towardsLower, std::vector<SSG_contourPtInfo>& pts, bool* stop);

}  // namespace lp::detail

#endif  // LP_SG_REGIONGROW_PEAK_CONTOUR_SCAN_H
