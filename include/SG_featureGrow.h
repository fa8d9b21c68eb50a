// laserprofile: linking per-line features into trees across lines.
#ifndef SG_FEATUREGROW_H
#define SG_FEATUREGROW_H

#include <vector>

#include "SG_baseDataType.h"

// Grows the features of all lines into trees (existing open trees take part); on return every
// tree that was open is ended and either retained (treeState 2) or erased. A feature joins the
// first fitting open tree in vector order (not the nearest); new trees are appended. An empty
// lineFeatures leaves trees untouched. Only lineIdx and features of each entry are read.
LP_EXPORT void sg_getFeatureGrowingTrees(std::vector<SSG_lineFeature>& lineFeatures,
                                         std::vector<SSG_featureTree>& trees,
                                         SSG_treeGrowParam growParam);

// Feeds one line's features; isLastLine ends every open tree after placing them. The whole
// growing state is the trees vector: feeding a scan line by line gives exactly the trees of one
// sg_getFeatureGrowingTrees call. Each call reads the state of every tree once.
LP_EXPORT void sg_lineFeaturesGrowing(int lineIdx, bool isLastLine,
                                      std::vector<SSG_basicFeature1D>& lineFeatures,
                                      std::vector<SSG_featureTree>& trees,
                                      SSG_treeGrowParam growParam);

// Growing without type match: features into featureTrees, endings into endingTrees; the last
// entry ends the open trees of both vectors. An empty lineFeatures returns at once.
LP_EXPORT void wd_getFeatureGrowingTrees_noTypeMatch(std::vector<SSG_lineFeature>& lineFeatures,
                                                     std::vector<SSG_featureTree>& featureTrees,
                                                     std::vector<SSG_featureTree>& endingTrees,
                                                     SSG_treeGrowParam growParam);

// Grows end points given by grid position (lineMajor: x = line, y = point; else transposed, and
// the point's x and y are exchanged). Each entry becomes a feature of type endingType with value
// 0 on line index x; x also serves as the current line of the ending pass, so entries must come
// with x not decreasing. An entry with a negative index, on a line without points or past the
// line's point count is skipped (the ending pass still runs for it). The scan array carries no
// line count: line indices past its end cannot be detected and must not be passed.
LP_EXPORT void sg_getEndingGrowingTrees(std::vector<SSG_2DValueI>& endPts,
                                        SKrNL3DLaserLine* scanLines, bool lineMajor,
                                        int endingType, std::vector<SSG_featureTree>& trees,
                                        SSG_treeGrowParam growParam);
// As sg_getEndingGrowingTrees with the direction check: once a position lies refDist or more
// from a tree's first node, the step from the tree's reference node (refNodeIdx, moved forward
// and kept across calls) must stay within 45 degrees of the across-lines direction.
LP_EXPORT void sg_getEndingGrowingTrees_angleCheck(std::vector<SSG_2DValueI>& endPts,
                                                   SKrNL3DLaserLine* scanLines, bool lineMajor,
                                                   int endingType,
                                                   std::vector<SSG_featureTree>& trees,
                                                   SSG_treeGrowParam growParam, double refDist);

// Grows per-line peaks (the position of a vector is its line index); the last vector ends
// every open tree. sg_peakFeatureGrowing then fills roiX and roiY of every tree in the vector
// (0 for a tree without nodes).
LP_EXPORT void sg_getPeakGrowingTrees(std::vector<std::vector<SSG_basicFeature1D>>& linePeaks,
                                      std::vector<SSG_featureTree>& trees,
                                      SSG_treeGrowParam growParam);
LP_EXPORT void sg_peakFeatureGrowing(std::vector<std::vector<SSG_basicFeature1D>>& linePeaks,
                                     std::vector<SSG_featureTree>& trees,
                                     SSG_treeGrowParam growParam);

// Feeds one line's gaps; they join by their midpoints. Ended trees longer than minLTypeTreeLen
// (midpoint of the first to that of the last gap, in x-y) stay with state 2, the rest are erased.
LP_EXPORT void sg_lineGapsGrowing(int lineIdx, bool isLastLine,
                                  std::vector<SSG_basicFeatureGap>& lineGaps,
                                  std::vector<SSG_gapFeatureTree>& trees,
                                  SSG_treeGrowParam growParam);

// Feeds one line's semicircles; ended trees move out of trees to validTrees (longer than
// minVTypeTreeLen) or invalidTrees. Candidates of one line that fit the same tree compete: the
// one closest in y joins, and all of them get flag 5 in lineFeatures. Flags 1 and 3 never join,
// a last node flagged 2 or 4 closes its tree. The last line is lineIdx == lineNum - 1.
LP_EXPORT void sg_getFeatureGrowingTrees_semiCircle(
    std::vector<SSG_featureSemiCircle>& lineFeatures, int lineIdx, int lineNum,
    std::vector<SSG_semiCircleFeatureTree>& trees,
    std::vector<SSG_semiCircleFeatureTree>& validTrees,
    std::vector<SSG_semiCircleFeatureTree>& invalidTrees, SSG_treeGrowParam growParam);

// Grows per-line segments (the position of a vector is its line index); ended trees whose
// length across the lines does not exceed minLTypeTreeLen are erased.
LP_EXPORT void wd_getSegFeatureGrowingTrees(std::vector<std::vector<SWD_segFeature>>& lineSegs,
                                            std::vector<SWD_segFeatureTree>& trees,
                                            SSG_treeGrowParam growParam);

// L/V growing with head and tail extension; reports the start and end points of objects.
// lineFeatures must hold line k at position k. Segment ends absorbed by a tree are retyped in
// lineFeatures to the tree's type; startPts and endPts receive (appended) the endings still of
// type kFeatureRangeFirst and kFeatureRangeLast. Small slope and V trees are erased from trees;
// roiX and roiY of the others are filled. Node codes outside 0..kFeatureCodeCount - 1 do not
// count for a tree's type; extensions stop at the ends of lineFeatures.
LP_EXPORT void sg_LVFeatureGrowing(std::vector<SSG_lineFeature>& lineFeatures,
                                   std::vector<SSG_featureTree>& trees, SSG_bagParam bagParam,
                                   SSG_treeGrowParam growParam, std::vector<SSG_2DValueI>& startPts,
                                   std::vector<SSG_2DValueI>& endPts);

#endif  // SG_FEATUREGROW_H
