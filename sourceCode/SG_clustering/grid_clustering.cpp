// Growth of one cluster over a grid of feature cells, from host-chosen seeds.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "SG_baseFunc/range_rule.h"
#include "SG_clustering.h"

namespace {

using InfoGrid = std::vector<std::vector<SSG_featureClusteringInfo>>;
using PointGrid = std::vector<std::vector<SKrNL3DPoint>>;

// Walks the members list (entries appended meanwhile included). A member not yet labelled looks
// at the cells of rows x - R .. x + R and, within a row, columns y - R .. y + R; a free feature
// cell that `joins` accepts is flagged and appended. The member is then labelled and handed to
// `visited`. `inside` tells the cells that exist, so that short rows are never read past.
template <class Inside, class Joins, class Visited>
void growGridCluster(InfoGrid& featureInfo, int R, int clusterID,
                     std::vector<SKrNL2DPoint>& clusterMembers, Inside inside, Joins joins,
                     Visited visited) {
    const int64_t rows = int64_t(featureInfo.size());
    const int64_t cols = int64_t(featureInfo[0].size());
    for (size_t m = 0; m < clusterMembers.size(); ++m) {
        const SKrNL2DPoint pos = clusterMembers[m];
        if (!inside(pos.x, pos.y)) continue;  // a seed outside the grid is skipped
        if (featureInfo[pos.x][pos.y].clusterID == 0 && R >= 0) {
            const int64_t r0 = std::max<int64_t>(0, int64_t(pos.x) - R);
            const int64_t r1 = std::min<int64_t>(rows - 1, int64_t(pos.x) + R);
            const int64_t c0 = std::max<int64_t>(0, int64_t(pos.y) - R);
            const int64_t c1 = std::min<int64_t>(cols - 1, int64_t(pos.y) + R);
            for (int64_t r = r0; r <= r1; ++r) {
                for (int64_t c = c0; c <= c1; ++c) {
                    const int x = int(r), y = int(c);
                    if (!inside(x, y)) continue;
                    SSG_featureClusteringInfo& n = featureInfo[x][y];
                    if (n.featureFlag == 0 || n.clusterID > 0 || n.flag != 0) continue;
                    if (!joins(pos, x, y)) continue;
                    n.flag = 1;
                    clusterMembers.push_back(SKrNL2DPoint{x, y});
                }
            }
        }
        featureInfo[pos.x][pos.y].clusterID = clusterID;
        visited(pos);
    }
}

bool insideInfo(const InfoGrid& g, int x, int y) {
    return x >= 0 && y >= 0 && size_t(x) < g.size() && size_t(y) < g[0].size() &&
           size_t(y) < g[size_t(x)].size();
}

}  // namespace

void wd_gridPointClustering(std::vector<std::vector<SSG_featureClusteringInfo>>& featureInfo,
                            std::vector<std::vector<SKrNL3DPoint>>& featurePts, int searchRadius,
                            SSG_treeGrowParam growParam, int clusterID,
                            std::vector<SKrNL2DPoint>& clusterMembers, SKrNL3DRangeD& clusterRoi) {
    if (featureInfo.empty() || clusterMembers.empty()) return;
    const PointGrid& pts = featurePts;
    auto inside = [&](int x, int y) {
        return insideInfo(featureInfo, x, y) && size_t(x) < pts.size() &&
               size_t(y) < pts[size_t(x)].size();
    };
    // Distances are taken from the member being visited, not from the seed.
    auto joins = [&](SKrNL2DPoint from, int x, int y) {
        const SKrNL3DPoint& p = pts[from.x][from.y];
        const SKrNL3DPoint& q = pts[x][y];
        return std::fabs(p.y - q.y) < growParam.yDeviationMax &&
               std::fabs(p.z - q.z) < growParam.zDeviationMax &&
               std::fabs(p.x - q.x) < growParam.maxSkipDistance;
    };
    auto visited = [&](SKrNL2DPoint at) { lp::detail::widenBox(clusterRoi, pts[at.x][at.y]); };
    growGridCluster(featureInfo, searchRadius, clusterID, clusterMembers, inside, joins, visited);
}

void wd_gridPointClustering_labelling(
    std::vector<std::vector<SSG_featureClusteringInfo>>& featureInfo,
    std::vector<std::vector<SKrNL3DPoint>>& featurePts, int clusterID,
    std::vector<SKrNL2DPoint>& clusterMembers, SKrNLRect& clusterRect) {
    (void)featurePts;  // adjacency alone decides
    if (featureInfo.empty() || clusterMembers.empty()) return;
    auto inside = [&](int x, int y) { return insideInfo(featureInfo, x, y); };
    auto joins = [](SKrNL2DPoint, int, int) { return true; };
    auto visited = [&](SKrNL2DPoint at) {
        clusterRect.left = std::min(clusterRect.left, at.x);
        clusterRect.right = std::max(clusterRect.right, at.x);
        clusterRect.top = std::min(clusterRect.top, at.y);
        clusterRect.bottom = std::max(clusterRect.bottom, at.y);
    };
    growGridCluster(featureInfo, 1, clusterID, clusterMembers, inside, joins, visited);
}
