// laserprofile: distance transform and local peaks, the peak contour scan, contour points.
#ifndef SG_REGIONGROW_H
#define SG_REGIONGROW_H

#include <vector>

#include <opencv2/core.hpp>

#include "SG_baseDataType.h"

// Two-pass chamfer distance transform of a CV_32FC1 image (0 at the sources, a large value
// elsewhere). distType 0 Euclidean (1 / 1.4142135), 1 city block (1 / 2), other chessboard
// (1 / 1). dst is replaced by a new image; a src that is not CV_32FC1 leaves dst unchanged.
LP_EXPORT void sg_distanceTrans(cv::Mat src, cv::Mat& dst, int distType);

// Appends the local peaks of a distance image found by the window-grid search.
LP_EXPORT void sg_getLocalPeaks_distTransform(cv::Mat& distImg, std::vector<SSG_2DValueI>& peaks,
                                              SSG_localPkParam pkParam);

// Appends the local peaks of a grid scan (x = line, y = point, valueD = z).
LP_EXPORT void sg_getLocalPeaks(SKrNL3DLaserLine* scanLines, int lineNum,
                                std::vector<SSG_2DValueI>& peaks, SSG_localPkParam pkParam);

// Walks up, down, left and right from a peak and records contour points per walk.
LP_EXPORT void sg_peakXYScan(SKrNL3DLaserLine* scanLines, int lineNum, cv::Mat& ptLabelImg,
                             SSG_2DValueI peak, SSG_treeGrowParam growParam, SSG_bagParam bagParam,
                             bool useBoundaryMark, std::vector<SSG_lineConotours>& upContours,
                             std::vector<SSG_lineConotours>& downContours,
                             std::vector<SSG_lineConotours>& leftContours,
                             std::vector<SSG_lineConotours>& rightContours, int* maxUpLabel,
                             int* maxDownLabel, int* maxLeftLabel, int* maxRightLabel);

// Appends the contour points of label from the walks.
LP_EXPORT void sg_getContourPts(std::vector<SSG_lineConotours>& contours, int label,
                                std::vector<SSG_2DValueI>& outPts, int* facingFlag);

// Selects the contour points of the best label of pts and appends them with ptTag.
LP_EXPORT void sg_contourPostProc(std::vector<SSG_contourPtInfo>& pts, int maxLabel,
                                  double distRange, std::vector<SSG_2DValueI>& outPts, int ptTag,
                                  int* facingFlag);

// Appends the pairs whose edges form one of idPairs and whose points lie within range.
LP_EXPORT void sg_getPairingContourPts(std::vector<SSG_conotourPair>& pairs,
                                       std::vector<SSG_intPair>& idPairs,
                                       std::vector<SSG_conotourPair>& validPairs, SKrNLRangeD range,
                                       bool checkX, int* flagA, int* flagB);

#endif  // SG_REGIONGROW_H
