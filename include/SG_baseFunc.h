// laserprofile: geometry, rotations and scan transforms, scan extent and projection, plane fit,
// ground calibration, rigid transform from point pairs, two-pass labelling.
#ifndef SG_BASEFUNC_H
#define SG_BASEFUNC_H

#include <vector>

#include <opencv2/core.hpp>

#include "SG_baseDataType.h"

// ---- Geometry -------------------------------------------------------------------------------
// The plane operations use x and y of their points and ignore z unless stated.

// Least-squares line y = k*x + b over all points (no guard: fewer than two distinct x give
// non-finite results).
LP_EXPORT void lineFitting(std::vector<SKrNL3DPoint>& pts, double* k, double* b);

// Least-squares line a*x + b*y + c = 0; the first and last points decide whether x is regressed on
// y (steep) or y on x. Fewer than 2 points: outputs untouched.
LP_EXPORT void lineFitting_abc(std::vector<SKrNL3DPoint>& pts, double* a, double* b, double* c);

// Algebraic circle fit. Returns the largest excess of squared distance over squared radius (0
// when no point lies outside); fewer than 3 points: returns the largest double, outputs untouched.
// center.z is not written.
LP_EXPORT double fitCircleByLeastSquare(const std::vector<SKrNL3DPoint>& pts, SKrNL3DPoint& center,
                                        double& radius);

// Least-squares parabola y = a*x^2 + b*x + c with its mean squared and largest absolute residual.
// Two points or fewer: false, outputs untouched.
LP_EXPORT bool leastSquareParabolaFitEigen(const std::vector<cv::Point_<double>>& pts, double& a,
                                           double& b, double& c, double& mse, double& maxErr);

// Mean z of the points with z > 1e-4; 0 when there is none.
LP_EXPORT double computeMeanZ(std::vector<SKrNL3DPoint>& pts);

// Intersection of two implicit lines (z = 0); parallel lines give non-finite coordinates.
LP_EXPORT SKrNL3DPoint computeLineCrossPt_abs(double a1, double b1, double c1, double a2, double b2,
                                              double c2);

// Difference of two angles in degrees, folded into [0, 180] for angles in [0, 360).
LP_EXPORT double computeAngleDiff(double a, double b);

// Implicit line through two points: a = y2 - y1, b = x1 - x2, c = x2*y1 - x1*y2.
LP_EXPORT void compute2ptLine(SKrNL3DPoint p1, SKrNL3DPoint p2, double* a, double* b, double* c);
LP_EXPORT void compute2ptLine_2(double x1, double y1, double x2, double y2, double* a, double* b,
                                double* c);

// Line through (x0, y0) whose normal is (a, b) turned by -45 degrees (c is not used).
LP_EXPORT void rotateLine45Deg(double a, double b, double c, double x0, double y0, double* ra,
                               double* rb, double* rc);

// Angle of an implicit line's normal in degrees: 0 when a == 0, 90 when b == 0, else in (0, 180).
LP_EXPORT double getLineAngle(double a, double b, double c);

// Distance in the x-y plane.
LP_EXPORT double compute2DLen(SKrNL3DPoint p1, SKrNL3DPoint p2);

// Distance of (x, y) from a*x + b*y + c = 0.
LP_EXPORT double computePtDistToLine(double x, double y, double a, double b, double c);

// Foot of the perpendicular from (x0, y0) on y = k*x + b, and on a*x + b*y + c = 0.
LP_EXPORT SKrNL2DPointD sx_getFootPoint(double x0, double y0, double k, double b);
LP_EXPORT SKrNL2DPointD sx_getFootPoint_abc(double x0, double y0, double a, double b, double c);

// Appends the pixels of the digital segment from (x0, y0) to (x1, y1), both included, in order.
LP_EXPORT void drawLine(int x0, int y0, int x1, int y1, std::vector<SKrNL2DPoint>& pts);

// ---- Rotations and scan transforms ----------------------------------------------------------

// Levelling rotation that turns the normal (a, b, c) onto -z, and its inverse. planeHeight is -1.
LP_EXPORT SSG_planeCalibPara adjustPlaneToXYPlane(double a, double b, double c);

// Euler angles (degrees) of a rotation matrix, R = Rz(yaw) Ry(pitch) Rx(roll); at gimbal lock
// roll is 0 and the rotation is folded into yaw.
LP_EXPORT SSG_EulerAngles rotationMatrixToEulerZYX(const double R[3][3]);

// Rotation matrix of Euler angles (degrees), written to R.
LP_EXPORT void eulerToRotationMatrixZYX(const SSG_EulerAngles& angles, double R[3][3]);

// Rotate the measured points (z >= 1e-4) of one line in place with the row-major R. With a
// positive zCut, a rotated point with z' > zCut gets z' = 0 (its rotated x and y are still
// written). Unmeasured points, ptIdx and the host data are untouched.
LP_EXPORT void lineDataRT(SKrNL3DLaserLine* line, const double* R, double zCut);
LP_EXPORT void lineDataRT_vector(std::vector<SKrNL3DPosition>& line, const double* R, double zCut);

// As lineDataRT_vector, with the cut on the rotated y: y' >= yCut gives z' = 0 (yCut > 0 only).
LP_EXPORT void HCamera_lineDataRT_vector(std::vector<SKrNL3DPosition>& line, const double* R,
                                         double yCut);

// As lineDataRT for a coloured line: computed in double from the float values, rounded to float;
// the colour word is kept bit for bit.
LP_EXPORT void lineDataRT_RGBD(SKrNLXYZRGBDLaserLine* line, const double* R, double zCut);

// outPt = R * (pt - srcCenter) + dstCenter. T is not read. An R that is not a 3x3 double matrix
// leaves outPt unchanged.
LP_EXPORT void pointRT(const cv::Mat& R, const cv::Mat& T, const cv::Point3_<double>& srcCenter,
                       const cv::Point3_<double>& dstCenter, const cv::Point3_<double>& pt,
                       cv::Point3_<double>& outPt);

// ---- Scan extent and projection -------------------------------------------------------------

// Bounding box of the measured points (z >= 1e-4); empty ranges {0, -1} when there is none.
LP_EXPORT SKrNL3DRangeD sg_getScanDataROI(SKrNL3DLaserLine* scanLines, int lineNum);
LP_EXPORT SKrNL3DRangeD sg_getScanDataROI_vector(std::vector<std::vector<SKrNL3DPosition>>& scan);

// Bounding box plus mean line spacing (|dx| of same-index points on consecutive lines) and mean
// point spacing (|dy| of consecutive points); -1 where no pair was found.
LP_EXPORT SWD_pointCloudPara wd_getPointCloudPara(std::vector<std::vector<SKrNL3DPosition>>& scan);

// Top-view projection into host images of one size: projImg (CV_32FC1) gets 1000000.0 on every
// projected pixel, on the links between close neighbours of a line and on short row gaps;
// idxImg (CV_32SC2) gets (line, point) at each projected point; link and gap pixels leave idxImg
// as it was. A point whose pixel falls outside the images is not written, but its links to its
// neighbours are drawn up to the image border. Images of the wrong type or of different sizes,
// or a scan without lines: nothing is written.
LP_EXPORT void pointClout2DProjection(std::vector<std::vector<SKrNL3DPosition>>& scan,
                                      SKrNLRangeD xRange, SKrNLRangeD yRange, double scale,
                                      double zCut, int edgeMargin, double maxLinkDist,
                                      cv::Mat& projImg, cv::Mat& idxImg);

// ---- Calibration ----------------------------------------------------------------------------

// Least-squares plane z = a*x + b*y + c over every point given; appends a, b, -1, c to plane (not
// cleared). A singular system (no point, fewer than three, or collinear in x-y) appends 0, 0, -1, 0.
LP_EXPORT void krCaculateLaserPlane(std::vector<cv::Point3_<float>> pts, std::vector<double>& plane);

// Ground calibration from the points around the lowest z-histogram peak holding more than a
// tenth of the points (bins of 1 in z; NaN and infinite z count as unmeasured). No lines, no
// measured point or no such peak (all heights within one bin give none): the no-calibration
// record. planeHeight is the smallest levelled z; an empty window gives identity and height 0.
LP_EXPORT SSG_planeCalibPara sg_getPlaneCalibPara(SKrNL3DLaserLine* scanLines, int lineNum);
LP_EXPORT SSG_planeCalibPara sg_getPlaneCalibPara2(std::vector<std::vector<SKrNL3DPosition>>& scan);

// Ground calibration from the measured points inside any of the boxes (bounds inclusive, each
// point counted once); planeHeight is the smallest levelled z. Nothing inside: identity, height 0.
LP_EXPORT SSG_planeCalibPara sg_getPlaneCalibPara_ROIs(SKrNL3DLaserLine* scanLines, int lineNum,
                                                       std::vector<SKrNL3DRangeD>& rois);

// Ground calibration from the lines that form one continuous run; planeHeight is the mean
// levelled z (identity and 0 when no line qualifies). Sets ptIdx of every point to 0.
LP_EXPORT SSG_planeCalibPara sg_getHolePlaneCalibPara(std::vector<std::vector<SKrNL3DPosition>>& scan);

// Ground calibration for a horizontally mounted scanner: the ground is levelled onto +y or -y,
// whichever leaves the mean levelled y (planeHeight) non-negative. Sets ptIdx of every point to 0,
// then 1 on every point used as ground. No ground found: the quarter turn of -z onto +y, height 0.
LP_EXPORT SSG_planeCalibPara sg_HCameraVScan_getGroundCalibPara(
    std::vector<std::vector<SKrNL3DPosition>>& scan);

// Rotation and translation carrying srcPts onto dstPts (Kabsch, proper rotation), and the two
// centroids. R (3x3) and T (3x1) are new CV_64F matrices. dstPts shorter than srcPts: every output
// is left unchanged. No pairs: non-finite centroids and translation, identity rotation.
LP_EXPORT void caculateRT(const std::vector<cv::Point3_<double>>& srcPts,
                          const std::vector<cv::Point3_<double>>& dstPts, cv::Mat& R, cv::Mat& T,
                          cv::Point3_<double>& srcCenter, cv::Point3_<double>& dstCenter);

// ---- Two-pass labelling ---------------------------------------------------------------------

// Labels the foreground (every non-zero pixel) of a CV_8UC1 image. labelImg becomes CV_32SC1:
// 0 background, 1 foreground on the image border (never labelled), 2, 3, ... regions in raster
// order of first appearance. One SSG_Region per label is appended to regions. connectivity 8
// selects 8-connectivity, anything else 4. A bwImg of another type: both outputs unchanged.
LP_EXPORT void SG_TwoPassLabel(const cv::Mat& bwImg, cv::Mat& labelImg,
                               std::vector<SSG_Region>& regions, int connectivity);

#endif  // SG_BASEFUNC_H
