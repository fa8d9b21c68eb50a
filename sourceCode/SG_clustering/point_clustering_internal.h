// Internal steps of the point clustering.
#ifndef LP_SG_CLUSTERING_POINT_CLUSTERING_INTERNAL_H
#define LP_SG_CLUSTERING_POINT_CLUSTERING_INTERNAL_H

#include <cmath>
#include <vector>

#include "SG_baseDataType.h"

namespace lp::detail {

// The growth step in its plain quadratic form: the members of cluster are visited in order
// (members appended meanwhile included) and every entry of points whose ptIdx is not negative and
// whose x-y distance to the member is below clusterDist is appended as a copy, then its ptIdx in
// points is set to -1. sg_pointClustering gives the same clusters in the same order through a
// spatial grid; this form is kept as the reference it is measured and checked against.
void _seedClustering(std::vector<SKrNL3DPosition>& cluster, std::vector<SKrNL3DPosition>& points,
                     double clusterDist);

// The x-y distance test shared by both forms, so that they decide every pair identically.
inline bool closerThanXY(double ax, double ay, double bx, double by, double clusterDist) {
    const double dx = ax - bx;
    const double dy = ay - by;
    return std::sqrt(dx * dx + dy * dy) < clusterDist;
}

inline bool closerThan(const SKrNL3DPoint& a, const SKrNL3DPoint& b, double clusterDist) {
    return closerThanXY(a.x, a.y, b.x, b.y, clusterDist);
}

}  // namespace lp::detail

#endif  // LP_SG_CLUSTERING_POINT_CLUSTERING_INTERNAL_H
