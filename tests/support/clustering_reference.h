// The point clustering in its plain quadratic form, to check and measure the grid form against.
#ifndef LP_TESTS_CLUSTERING_REFERENCE_H
#define LP_TESTS_CLUSTERING_REFERENCE_H

#include <algorithm>
#include <vector>

#include "SG_baseDataType.h"
#include "SG_clustering/point_clustering_internal.h"

namespace lp_test {

inline void quadraticPointClustering(std::vector<SKrNL3DPosition>& points, double clusterDist,
                                     std::vector<std::vector<SKrNL3DPosition>>& clusters) {
    while (!points.empty()) {
        std::vector<SKrNL3DPosition> cluster{points[0]};
        points[0].ptIdx = -1;
        lp::detail::_seedClustering(cluster, points, clusterDist);
        clusters.push_back(std::move(cluster));
        points.erase(std::remove_if(points.begin(), points.end(),
                                    [](const SKrNL3DPosition& p) { return p.ptIdx < 0; }),
                     points.end());
    }
}

}  // namespace lp_test

#endif  // LP_TESTS_CLUSTERING_REFERENCE_H
