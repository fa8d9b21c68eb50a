// laserprofile: clustering of loose points and of grid feature cells.
#ifndef SG_CLUSTERING_H
#define SG_CLUSTERING_H

#include <vector>

#include "SG_baseDataType.h"

// Clusters points closer than clusterDist; points is consumed (empty on return), one vector per
// cluster is appended in order of discovery.
LP_EXPORT void sg_pointClustering(std::vector<SKrNL3DPosition>& points, double clusterDist,
                                  std::vector<std::vector<SKrNL3DPosition>>& clusters);

// Grows a cluster of feature cells from the seeds in clusterMembers within searchRadius.
LP_EXPORT void wd_gridPointClustering(std::vector<std::vector<SSG_featureClusteringInfo>>& featureInfo,
                                      std::vector<std::vector<SKrNL3DPoint>>& featurePts,
                                      int searchRadius, SSG_treeGrowParam growParam, int clusterID,
                                      std::vector<SKrNL2DPoint>& clusterMembers,
                                      SKrNL3DRangeD& clusterRoi);

// Grows a cluster of feature cells on grid adjacency.
LP_EXPORT void wd_gridPointClustering_labelling(
    std::vector<std::vector<SSG_featureClusteringInfo>>& featureInfo,
    std::vector<std::vector<SKrNL3DPoint>>& featurePts, int clusterID,
    std::vector<SKrNL2DPoint>& clusterMembers, SKrNLRect& clusterRect);

#endif  // SG_CLUSTERING_H
