// The point clustering in its plain quadratic form, to check and measure the grid form against.
#ifndef LP_TESTS_CLUSTERING_REFERENCE_H
#define LP_TESTS_CLUSTERING_REFERENCE_H

#include <algorithm>
#include <vector>

#include "SG_baseDataType.h"
#include "SG_clustering/point_clustering_internal.h"

namespace lp_test {

// The growth step: the members of cluster are visited in order (members appended meanwhile
// included) and every entry of points whose ptIdx is not negative and whose x-y distance to the
// member is below clusterDist is appended as a copy, then its ptIdx in points is set to -1.
inline void seedClustering(std::vector<SKrNL3DPosition>& cluster,
                           std::vector<SKrNL3DPosition>& points, double clusterDist) {
    for (size_t m = 0; m < cluster.size(); ++m) {
        const SKrNL3DPoint member = cluster[m].pt3D;
        for (SKrNL3DPosition& e : points) {
            if (e.ptIdx < 0 ||
                !lp::detail::closerThanXY(e.pt3D.x, e.pt3D.y, member.x, member.y, clusterDist))
                continue;
            cluster.push_back(e);
            e.ptIdx = -1;
        }
    }
}

inline void quadraticPointClustering(std::vector<SKrNL3DPosition>& points, double clusterDist,
                                     std::vector<std::vector<SKrNL3DPosition>>& clusters) {
    while (!points.empty()) {
        std::vector<SKrNL3DPosition> cluster{points[0]};
        points[0].ptIdx = -1;
        seedClustering(cluster, points, clusterDist);
        clusters.push_back(std::move(cluster));
        points.erase(std::remove_if(points.begin(), points.end(),
                                    [](const SKrNL3DPosition& p) { return p.ptIdx < 0; }),
                     points.end());
    }
}

}  // namespace lp_test

#endif  // LP_TESTS_CLUSTERING_REFERENCE_H
