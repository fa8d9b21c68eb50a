// laserprofile: clustering of loose points and of grid feature cells.
#ifndef SG_CLUSTERING_H
#define SG_CLUSTERING_H

#include <vector>

#include "SG_baseDataType.h"

// Single-linkage clusters of points closer than clusterDist in x-y (z ignored, strict): one
// vector per cluster is appended, clusters in order of their first input point, members
// breadth-first from it with the joiners of each member in input order. points is consumed
// (empty on return); an entry whose ptIdx is negative never joins and is dropped, unless it is
// the first entry, which starts the first cluster. clusterDist 0 or below: one cluster each.
LP_EXPORT void sg_pointClustering(std::vector<SKrNL3DPosition>& points, double clusterDist,
                                  std::vector<std::vector<SKrNL3DPosition>>& clusters);

// Grows a cluster of feature cells from the seeds in clusterMembers: each member not yet
// labelled takes in the free feature cells (featureFlag set, clusterID not positive, flag 0)
// within searchRadius whose point differs from its own by less than yDeviationMax in y,
// zDeviationMax in z and maxSkipDistance in x; they get flag 1 and are appended. Every member
// gets clusterID and widens clusterRoi. Cells missing from short rows of either grid count as
// outside; seeds outside the grid are skipped (left in the list, untouched).
LP_EXPORT void wd_gridPointClustering(std::vector<std::vector<SSG_featureClusteringInfo>>& featureInfo,
                                      std::vector<std::vector<SKrNL3DPoint>>& featurePts,
                                      int searchRadius, SSG_treeGrowParam growParam, int clusterID,
                                      std::vector<SKrNL2DPoint>& clusterMembers,
                                      SKrNL3DRangeD& clusterRoi);

// As wd_gridPointClustering on the 3 x 3 neighbourhood with no distance tests; clusterRect
// (initialised by the host) is widened to every member's grid position. featurePts is not
// read.
LP_EXPORT void wd_gridPointClustering_labelling(
    std::vector<std::vector<SSG_featureClusteringInfo>>& featureInfo,
    std::vector<std::vector<SKrNL3DPoint>>& featurePts, int clusterID,
    std::vector<SKrNL2DPoint>& clusterMembers, SKrNLRect& clusterRect);

#endif  // SG_CLUSTERING_H
