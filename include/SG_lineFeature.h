// laserprofile: per-line operations. Outlier removal and smoothing, run segmentation, and the
// feature extractors (jumps, peaks, V shapes, semicircles, glove arcs, corners, corner jumps,
// gaps, ring arcs, flat-line peaks, right angles, reference-height and ground-mask corners).
#ifndef SG_LINEFEATURE_H
#define SG_LINEFEATURE_H

#include <vector>

#include <opencv2/core.hpp>

#include "SG_baseDataType.h"

// ---- Outlier removal and smoothing ----------------------------------------------------------
// A point is valid when z > 1e-4. Runs of valid points are cut where the jump to the previous
// valid point is not below continuityTh; runs with fewer valid points than outlierTh get z = 0
// over their whole index span.

// In place on a raw line.
LP_EXPORT void sg_lineDataRemoveOutlier_changeOriginData(SKrNL3DPosition* lineData, int dataSize,
                                                         SSG_outlierFilterParam filterParam);
// In place on a vector line.
LP_EXPORT void wd_vectorDataRemoveOutlier_overwrite(std::vector<SKrNL3DPosition>& lineData,
                                                    SSG_outlierFilterParam filterParam);
// Into a copy: filerData is resized to the line and receives it; removed indices are appended
// to noisePts.
LP_EXPORT void sg_lineDataRemoveOutlier(SKrNL3DPosition* lineData, int dataSize,
                                        SSG_outlierFilterParam filterParam,
                                        std::vector<SKrNL3DPosition>& filerData,
                                        std::vector<int>& noisePts);
// As sg_lineDataRemoveOutlier with the 3D distance as the jump.
LP_EXPORT void sg_lineDataRemoveOutlier_ptDistMethod(SKrNL3DPosition* lineData, int dataSize,
                                                     SSG_outlierFilterParam filterParam,
                                                     std::vector<SKrNL3DPosition>& filerData,
                                                     std::vector<int>& noisePts);
// Mean z of the valid points in a window of smoothWin_2 points each side; output is resized to
// the input and may be the input itself. A negative smoothWin_2 smooths nothing.
LP_EXPORT void sg_lineDataSmoothing(std::vector<SKrNL3DPosition>& input, int smoothWin_2,
                                    std::vector<SKrNL3DPosition>& output);
// Window smoothing within segments cut at y or z steps; appends the line's points to output.
LP_EXPORT void sg_lineSegSmoothing(std::vector<SKrNL3DPosition>& input, double seg_y_deltaTh,
                                   double seg_z_deltaTh, int smoothWin_2,
                                   std::vector<SKrNL3DPosition>& output);

// ---- Run segmentation -----------------------------------------------------------------------

// Appends the runs of continuous valid points (value = 1-based ordinal). Sets ptIdx of every
// point to 0.
LP_EXPORT void wd_getLineDataIntervals(std::vector<SKrNL3DPosition>& lineData,
                                       SSG_lineSegParam lineSegPara,
                                       std::vector<SSG_RUN>& segs);
// Appends the nearly straight pieces of run (split at the point farthest from the chord while
// that distance is at least distTh), in line order; pieces of two points or fewer are dropped, and
// a run with an unmeasured end point (z < 1e-4) or not inside the line gives nothing. A piece
// whose farthest point is one of its ends is kept whole (this ends a distTh of 0 or less).
LP_EXPORT void split(SSG_RUN run, std::vector<SKrNL3DPosition>& lineData, double distTh,
                     std::vector<SSG_RUN>& pieces);
// Straight segments whose end-to-end length lies in lenRange: the flattest of each run goes to
// flattest, the others to others (both appended).
LP_EXPORT void wd_surfaceLineSegment(std::vector<SKrNL3DPosition>& lineData, int lineIdx,
                                     SKrNLRangeD lenRange, SSG_lineSegParam lineSegPara,
                                     std::vector<SSG_featureSemiCircle>& flattest,
                                     std::vector<SSG_featureSemiCircle>& others);

// ---- Down jumps and local peaks -------------------------------------------------------------

// Appends a kFeatureRise feature at every valid point after which z rises by more than jumpTh.
// Sets ptIdx of every visited point to its index. dataSize <= 1: nothing at all.
LP_EXPORT void sg_getLineDownJumps(SKrNL3DPosition* lineData, int dataSize, int lineIdx,
                                   double jumpTh, std::vector<SSG_basicFeature1D>& downJumps);
// Appends local maxima of z (kFeatureValley) to valleys and local minima (kFeaturePeak) to peaks,
// each extreme
// within +-winY along y (equal heights do not drop each other). On a plateau the extreme is its
// last point; the final trend of a line counts only when the line ends on an unmeasured point.
// Sets ptIdx of every visited point to its index. dataSize <= 1: nothing at all.
LP_EXPORT void sg_getLineLocalPeaks(SKrNL3DPosition* lineData, int dataSize, int lineIdx,
                                    double winY, std::vector<SSG_basicFeature1D>& valleys,
                                    std::vector<SSG_basicFeature1D>& peaks);

// ---- V-shape features -----------------------------------------------------------------------

// Appends jumps, steep slopes and V bottoms (kFeatureRise to kFeatureVBottom) to features and the
// ends of the continuous ranges (kFeatureRangeFirst, kFeatureRangeLast, in pairs) to endings. Of two steps of one kind less than 20 apart along
// y only the later is kept; features already in the record are left alone. lineIdx of the record
// is not written; dataSize <= 1 appends nothing.
LP_EXPORT void sg_getLineLVFeature(SKrNL3DPosition* lineData, int dataSize, int lineIdx,
                                   SSG_slopeParam slopeParam, SSG_VFeatureParam vParam,
                                   SSG_lineFeature* lineFeatures);

// ---- Upper semicircles ----------------------------------------------------------------------

// Appends the cross-sections of rounded objects (the top is the smallest z): at most one record
// per continuous stretch, two neighbours joined when labelImg shows one positive label just
// outside both. labelImg (CV_32SC1, rows = points, columns = lines) is only read; lookups outside
// it, or into an image of another type, count as no label. Overwrites ptIdx of the points of every
// stretch with the point's offset in the stretch.
LP_EXPORT void sg_getLineUpperSemiCircleFeature(SKrNL3DPosition* lineData, int dataSize,
                                                int lineIdx, double sieveWidth,
                                                SSG_slopeParam slopeParam,
                                                std::vector<SSG_featureSemiCircle>& semiCircles,
                                                cv::Mat& labelImg);

// ---- Glove arcs -----------------------------------------------------------------------------

// Appends the crests of rounded ridges (kFeaturePeak, featureValue = the angle turn in degrees). The
// line is only read; lines of 9 points or fewer give nothing.
LP_EXPORT void wd_getLineGloveArcs(std::vector<SKrNL3DPosition>& lineData, int lineIdx,
                                   SSG_gloveArcParam arcPara,
                                   std::vector<SSG_basicFeature1D>& gloveArcs);

// ---- Corners --------------------------------------------------------------------------------

// Writes lineIdx, then appends corners (kFeatureRise, kFeatureFall, kFeatureCorner) to features
// and segment ends (kFeatureRangeFirst, kFeatureRangeLast) to endings (neither is cleared; point
// index = array position, featureValue 0). The line is only read; dataSize < 1 writes lineIdx
// only.
LP_EXPORT void sg_getLineCornerFeature(SKrNL3DPosition* lineData, int dataSize, int lineIdx,
                                       SSG_cornerParam cornerPara, SSG_lineFeature* lineFeatures);
// As sg_getLineCornerFeature on the points up to maxZ (higher points get z = 0 in the caller's
// line); corners report the input ptIdx as it was at the call, endings the array position;
// segment ends are marked in ptIdx (kSegmentFirstMark, kSegmentLastMark). A negative dataSize
// throws std::length_error after lineIdx is written.
LP_EXPORT void wd_getLineCornerFeature_PSM(SKrNL3DPosition* lineData, int dataSize, int lineIdx,
                                           double maxZ, SSG_cornerParam cornerPara,
                                           SSG_lineFeature* lineFeatures);
// Corners among the points whose ptIdx equals maskValue, appended to corners (point index =
// array position, featureValue = corner angle). No direction is paired across a hole of 4 scale.
LP_EXPORT void sg_maskData_getLineCornerFeature(std::vector<SKrNL3DPosition>& lineData, int lineIdx,
                                                int maskValue, SSG_cornerParam cornerPara,
                                                std::vector<SSG_basicFeature1D>& corners);

// Jumps found as pairs of corners (kFeatureRise: z increases, kFeatureFall: z decreases), appended
// in line order, each
// at the corner on the higher level; featureValue = the z scale beyond that corner.
LP_EXPORT void sg_getLineJumpFeature_cornerMethod(SKrNL3DPosition* lineData, int dataSize,
                                                  int lineIdx, SSG_cornerParam cornerPara,
                                                  std::vector<SSG_basicFeature1D>& jumps);

// Gaps between two concave corners whose width lies in the open gapRange. Sets ptIdx of every
// point to its position.
LP_EXPORT void sg_getLineGapFeature(std::vector<SKrNL3DPosition>& lineData, int lineIdx,
                                    SSG_cornerParam cornerPara, SKrNLRangeD gapRange,
                                    std::vector<SSG_basicFeatureGap>& gaps);

// Ring cross-sections of about ringWidth, appended as segments. Sets ptIdx of every point to its
// position.
LP_EXPORT void wd_getRingArcFeature(std::vector<SKrNL3DPosition>& lineData, int lineIdx,
                                    SSG_cornerParam cornerPara, double ringWidth,
                                    std::vector<SWD_segFeature>& segs);

// ---- Flat-line peaks ------------------------------------------------------------------------

// Raised features of an otherwise flat line (kFeaturePeak; the top is the largest z). Marks ptIdx:
// kJumpMark on jump ends, kFeatureMark on feature points; a feature point without a measurement
// also receives the feature's averaged coordinates. A point already holding kJumpMark stops
// the slope neighbourhoods: clear ptIdx first when it holds the host's point numbers.
LP_EXPORT void sg_getFlatLineLocalPeaks_vector(std::vector<SKrNL3DPosition>& lineData, int lineIdx,
                                               double slopeLen, double jumpTh, double peakWidth,
                                               std::vector<SSG_basicFeature1D>& features);

// ---- Right angles ---------------------------------------------------------------------------

// Right-angle corners (kFeatureWallAheadFalls to kFeatureWallBehindRises), appended to
// lineFeatures->features, one per run of points of one kind. The four parameter blocks serve
// kFeatureWallAheadRises, kFeatureWallBehindRises, kFeatureWallAheadFalls and
// kFeatureWallBehindFalls in that order. lineIdx and endings are not
// written.
LP_EXPORT void sg_getLineRigthAngleFeature(SKrNL3DPosition* lineData, int dataSize, int lineIdx,
                                           SSG_lineRightAngleParam lineRightAnglePara_1,
                                           SSG_lineRightAngleParam lineRightAnglePara_2,
                                           SSG_lineRightAngleParam lineRightAnglePara_3,
                                           SSG_lineRightAngleParam lineRightAnglePara_4,
                                           SSG_lineFeature* lineFeatures);

// ---- Reference-height and ground-mask corners -----------------------------------------------

// Corners of a line measured against the reference height refZ (kFeatureRise, kFeatureFall).
// Marks corner codes into ptIdx above kCornerMarkShift and segment first/last points with
// kSegmentFirstMark/kSegmentLastMark; marks already present are
// honoured (an end mark on an unmeasured point counts as an end without directions). A negative
// dataSize throws std::length_error.
LP_EXPORT void sg_getLineCornerFeature_BQ(SKrNL3DPosition* lineData, int dataSize, int lineIdx,
                                          double refZ, SSG_cornerParam cornerPara,
                                          std::vector<SSG_basicFeature1D>& corners);
// Concave corners with a ground point within groundDist (x-y plane), given by groundMask
// (indexed by ptIdx; an index outside the mask counts as non-ground). Point index = the corner's
// ptIdx, featureValue = its (negative) corner angle.
LP_EXPORT void sg_getLineContourCornerFeature_groundMask_BQ(std::vector<SKrNL3DPosition>& lineData,
                                                            std::vector<int> groundMask,
                                                            int lineIdx, double groundDist,
                                                            SSG_cornerParam cornerPara,
                                                            std::vector<SSG_basicFeature1D>& corners);

#endif  // SG_LINEFEATURE_H
