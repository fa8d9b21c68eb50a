// laserprofile: distance transform and local peaks, the peak contour scan, contour points.
#ifndef SG_REGIONGROW_H
#define SG_REGIONGROW_H

#include <vector>

#include <opencv2/core.hpp>

#include "SG_baseDataType.h"

// Two-pass chamfer distance transform of a CV_32FC1 image (0 at the sources, a large value
// elsewhere). distType 0 Euclidean (1 / 1.4142135), 1 city block (1 / 2), other chessboard
// (1 / 1). dst is replaced by a new image whose outer frame is 0 (an image of fewer than three
// rows is all 0); src is not changed. A src that is not CV_32FC1 leaves dst unchanged.
LP_EXPORT void sg_distanceTrans(cv::Mat src, cv::Mat& dst, int distType);

// Appends the local maxima of a CV_32FC1 image: windows of searchWinX x searchWinY laid out in
// steps of half a window; a window's first-found maximum (leftmost, then topmost) is reported
// when it lies off the window's border, each position once. x = column, y = row, valueD = the
// value, value = tag = 0. Window sizes below 2 or another image type: nothing is appended.
LP_EXPORT void sg_getLocalPeaks_distTransform(cv::Mat& distImg, std::vector<SSG_2DValueI>& peaks,
                                              SSG_localPkParam pkParam);

// Appends the local height peaks of a grid scan (every line as long as the first): as above
// with the smallest valid z (z >= 1e-4) of each window. x = line, y = point, valueD = z,
// value = tag = 0. Window sizes below 2 or lineNum below 1: nothing is appended; points missing
// from a line shorter than the first count as unmeasured.
LP_EXPORT void sg_getLocalPeaks(SKrNL3DLaserLine* scanLines, int lineNum,
                                std::vector<SSG_2DValueI>& peaks, SSG_localPkParam pkParam);

// Walks up and down each line near the peak, and left and right at each point index near it,
// recording the edge points met (codes packed into ptIdx: bits 0-3 vertical, 4-7 horizontal,
// 8-15 a boundary mark; labels in channel 0 of the CV_32SC4 ptNum x lineNum label image).
// Lines and points within bagWidth - peak.valueD / 2 of the peak are walked. Walks on the lower
// side are inserted in front of what the vectors hold, in increasing index; the others are
// appended. Counters: the largest label recorded per direction (0 when none). A peak whose
// channel 3 is 0, a peak outside the grid or a label image of another type or size: nothing
// changes. growParam is not read.
LP_EXPORT void sg_peakXYScan(SKrNL3DLaserLine* scanLines, int lineNum, cv::Mat& ptLabelImg,
                             SSG_2DValueI peak, SSG_treeGrowParam growParam, SSG_bagParam bagParam,
                             bool useBoundaryMark, std::vector<SSG_lineConotours>& upContours,
                             std::vector<SSG_lineConotours>& downContours,
                             std::vector<SSG_lineConotours>& leftContours,
                             std::vector<SSG_lineConotours>& rightContours, int* maxUpLabel,
                             int* maxDownLabel, int* maxLeftLabel, int* maxRightLabel);

// Appends the contour points of label from the walks (x = line, y = point, value = edge type,
// valueD = z, tag = 0). *facingFlag = 1 when the appended points whose dirFlag is positive are
// more than half of the whole of outPts, earlier entries included; else 0.
LP_EXPORT void sg_getContourPts(std::vector<SSG_lineConotours>& contours, int label,
                                std::vector<SSG_2DValueI>& outPts, int* facingFlag);

// Appends, grouped by label in order of first appearance, the points of the labels that hold
// more than (3 * pts.size()) / 10 points (integer division) and whose mean dist is less than
// distRange above the smallest such mean (tag = ptTag). Labels outside 0 .. maxLabel are ignored. *facingFlag as sg_getContourPts.
LP_EXPORT void sg_contourPostProc(std::vector<SSG_contourPtInfo>& pts, int maxLabel,
                                  double distRange, std::vector<SSG_2DValueI>& outPts, int ptTag,
                                  int* facingFlag);

// Appends the pairs whose (idA, idB) is the (first, second) of an entry of idPairs and whose
// two points lie strictly inside range (pt.x when checkX, else pt.y). *flagA (*flagB) = 1 when
// more than half of validPairs, earlier entries included, were appended with ptA (ptB) facing.
LP_EXPORT void sg_getPairingContourPts(std::vector<SSG_conotourPair>& pairs,
                                       std::vector<SSG_intPair>& idPairs,
                                       std::vector<SSG_conotourPair>& validPairs, SKrNLRangeD range,
                                       bool checkX, int* flagA, int* flagB);

#endif  // SG_REGIONGROW_H
