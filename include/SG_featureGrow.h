// laserprofile: linking per-line features into trees across lines.
#ifndef SG_FEATUREGROW_H
#define SG_FEATUREGROW_H

#include <vector>

#include "SG_baseDataType.h"

// Grows the features of all lines into trees (existing open trees take part); on return every
// tree that was open is ended and either retained (treeState 2) or erased.
LP_EXPORT void sg_getFeatureGrowingTrees(std::vector<SSG_lineFeature>& lineFeatures,
                                         std::vector<SSG_featureTree>& trees,
                                         SSG_treeGrowParam growParam);

// Feeds one line's features; isLastLine ends every open tree after placing them.
LP_EXPORT void sg_lineFeaturesGrowing(int lineIdx, bool isLastLine,
                                      std::vector<SSG_basicFeature1D>& lineFeatures,
                                      std::vector<SSG_featureTree>& trees,
                                      SSG_treeGrowParam growParam);

// Growing without type match: features into featureTrees, endings into endingTrees.
LP_EXPORT void wd_getFeatureGrowingTrees_noTypeMatch(std::vector<SSG_lineFeature>& lineFeatures,
                                                     std::vector<SSG_featureTree>& featureTrees,
                                                     std::vector<SSG_featureTree>& endingTrees,
                                                     SSG_treeGrowParam growParam);

// Grows end points given by grid position (lineMajor: x = line, y = point; else transposed).
// Entries that address no line or point of the scan are skipped.
LP_EXPORT void sg_getEndingGrowingTrees(std::vector<SSG_2DValueI>& endPts,
                                        SKrNL3DLaserLine* scanLines, bool lineMajor,
                                        int endingType, std::vector<SSG_featureTree>& trees,
                                        SSG_treeGrowParam growParam);
// As sg_getEndingGrowingTrees with the direction check over refDist.
LP_EXPORT void sg_getEndingGrowingTrees_angleCheck(std::vector<SSG_2DValueI>& endPts,
                                                   SKrNL3DLaserLine* scanLines, bool lineMajor,
                                                   int endingType,
                                                   std::vector<SSG_featureTree>& trees,
                                                   SSG_treeGrowParam growParam, double refDist);

// Grows per-line peaks (the position of a vector is its line index).
LP_EXPORT void sg_getPeakGrowingTrees(std::vector<std::vector<SSG_basicFeature1D>>& linePeaks,
                                      std::vector<SSG_featureTree>& trees,
                                      SSG_treeGrowParam growParam);
LP_EXPORT void sg_peakFeatureGrowing(std::vector<std::vector<SSG_basicFeature1D>>& linePeaks,
                                     std::vector<SSG_featureTree>& trees,
                                     SSG_treeGrowParam growParam);

// Feeds one line's gaps.
LP_EXPORT void sg_lineGapsGrowing(int lineIdx, bool isLastLine,
                                  std::vector<SSG_basicFeatureGap>& lineGaps,
                                  std::vector<SSG_gapFeatureTree>& trees,
                                  SSG_treeGrowParam growParam);

// Feeds one line's semicircles; ended trees move to validTrees or invalidTrees.
LP_EXPORT void sg_getFeatureGrowingTrees_semiCircle(
    std::vector<SSG_featureSemiCircle>& lineFeatures, int lineIdx, int lineNum,
    std::vector<SSG_semiCircleFeatureTree>& trees,
    std::vector<SSG_semiCircleFeatureTree>& validTrees,
    std::vector<SSG_semiCircleFeatureTree>& invalidTrees, SSG_treeGrowParam growParam);

// Grows per-line segments (the position of a vector is its line index).
LP_EXPORT void wd_getSegFeatureGrowingTrees(std::vector<std::vector<SWD_segFeature>>& lineSegs,
                                            std::vector<SWD_segFeatureTree>& trees,
                                            SSG_treeGrowParam growParam);

// L/V growing with head and tail extension; reports the start and end points of objects.
LP_EXPORT void sg_LVFeatureGrowing(std::vector<SSG_lineFeature>& lineFeatures,
                                   std::vector<SSG_featureTree>& trees, SSG_bagParam bagParam,
                                   SSG_treeGrowParam growParam, std::vector<SSG_2DValueI>& startPts,
                                   std::vector<SSG_2DValueI>& endPts);

#endif  // SG_FEATUREGROW_H
