// Which library operations this build of the program can call.
//
// The program is built together with the library, module by module. Every operation the
// pipeline calls is redeclared weak here, so the program links against a library that does not
// (yet) export one of them; `LP_HAVE(fn)` then tells at run time whether the operation exists,
// and the pipeline leaves a missing step out (and says so in the report) instead of failing to
// link. With the complete library every reference resolves as usual.
#ifndef LP_TOOL_AVAILABLE_H
#define LP_TOOL_AVAILABLE_H

#include "laserprofile.h"

#define LP_WEAK __attribute__((weak))

LP_WEAK SSG_planeCalibPara adjustPlaneToXYPlane(double, double, double);
LP_WEAK void lineDataRT_vector(std::vector<SKrNL3DPosition>&, const double*, double);
LP_WEAK SWD_pointCloudPara wd_getPointCloudPara(std::vector<std::vector<SKrNL3DPosition>>&);
LP_WEAK void pointClout2DProjection(std::vector<std::vector<SKrNL3DPosition>>&, SKrNLRangeD,
                                    SKrNLRangeD, double, double, int, double, cv::Mat&, cv::Mat&);
LP_WEAK SSG_planeCalibPara sg_getPlaneCalibPara2(std::vector<std::vector<SKrNL3DPosition>>&);
LP_WEAK SSG_planeCalibPara sg_getPlaneCalibPara_ROIs(SKrNL3DLaserLine*, int,
                                                     std::vector<SKrNL3DRangeD>&);
LP_WEAK SSG_planeCalibPara sg_getHolePlaneCalibPara(std::vector<std::vector<SKrNL3DPosition>>&);
LP_WEAK void SG_TwoPassLabel(const cv::Mat&, cv::Mat&, std::vector<SSG_Region>&, int);

LP_WEAK void wd_vectorDataRemoveOutlier_overwrite(std::vector<SKrNL3DPosition>&,
                                                  SSG_outlierFilterParam);
LP_WEAK void sg_lineDataRemoveOutlier_changeOriginData(SKrNL3DPosition*, int, SSG_outlierFilterParam);
LP_WEAK void wd_noiseFilter(std::vector<std::vector<SKrNL3DPosition>>&, SSG_outlierFilterParam,
                            int*);

LP_WEAK void sg_getLineCornerFeature(SKrNL3DPosition*, int, int, SSG_cornerParam,
                                     SSG_lineFeature*);
LP_WEAK void sg_getLineJumpFeature_cornerMethod(SKrNL3DPosition*, int, int, SSG_cornerParam,
                                                std::vector<SSG_basicFeature1D>&);
LP_WEAK void sg_getLineGapFeature(std::vector<SKrNL3DPosition>&, int, SSG_cornerParam, SKrNLRangeD,
                                  std::vector<SSG_basicFeatureGap>&);
LP_WEAK void sg_getLineLVFeature(SKrNL3DPosition*, int, int, SSG_slopeParam, SSG_VFeatureParam,
                                 SSG_lineFeature*);
LP_WEAK void sg_getLineUpperSemiCircleFeature(SKrNL3DPosition*, int, int, double, SSG_slopeParam,
                                              std::vector<SSG_featureSemiCircle>&, cv::Mat&);
LP_WEAK void wd_getRingArcFeature(std::vector<SKrNL3DPosition>&, int, SSG_cornerParam, double,
                                  std::vector<SWD_segFeature>&);
LP_WEAK void wd_getLineGloveArcs(std::vector<SKrNL3DPosition>&, int, SSG_gloveArcParam,
                                 std::vector<SSG_basicFeature1D>&);
LP_WEAK void sg_getLineRigthAngleFeature(SKrNL3DPosition*, int, int, SSG_lineRightAngleParam,
                                         SSG_lineRightAngleParam, SSG_lineRightAngleParam,
                                         SSG_lineRightAngleParam, SSG_lineFeature*);
LP_WEAK void sg_getFlatLineLocalPeaks_vector(std::vector<SKrNL3DPosition>&, int, double, double,
                                             double, std::vector<SSG_basicFeature1D>&);

LP_WEAK void sg_getFeatureGrowingTrees(std::vector<SSG_lineFeature>&, std::vector<SSG_featureTree>&,
                                       SSG_treeGrowParam);
LP_WEAK void sg_lineFeaturesGrowing(int, bool, std::vector<SSG_basicFeature1D>&,
                                    std::vector<SSG_featureTree>&, SSG_treeGrowParam);
LP_WEAK void sg_lineGapsGrowing(int, bool, std::vector<SSG_basicFeatureGap>&,
                                std::vector<SSG_gapFeatureTree>&, SSG_treeGrowParam);
LP_WEAK void sg_getFeatureGrowingTrees_semiCircle(std::vector<SSG_featureSemiCircle>&, int, int,
                                                  std::vector<SSG_semiCircleFeatureTree>&,
                                                  std::vector<SSG_semiCircleFeatureTree>&,
                                                  std::vector<SSG_semiCircleFeatureTree>&,
                                                  SSG_treeGrowParam);
LP_WEAK void wd_getSegFeatureGrowingTrees(std::vector<std::vector<SWD_segFeature>>&,
                                          std::vector<SWD_segFeatureTree>&, SSG_treeGrowParam);

LP_WEAK void sg_distanceTrans(cv::Mat, cv::Mat&, int);
LP_WEAK void sg_getLocalPeaks_distTransform(cv::Mat&, std::vector<SSG_2DValueI>&, SSG_localPkParam);
LP_WEAK void wd_seedWatershed(SWD_waterShedImage&, std::vector<SSG_2DValueI>&, int, int);
LP_WEAK void sg_pointClustering(std::vector<SKrNL3DPosition>&, double,
                                std::vector<std::vector<SKrNL3DPosition>>&);

// True when the library in use exports fn.
#define LP_HAVE(fn) (&(fn) != nullptr)

#endif  // LP_TOOL_AVAILABLE_H
