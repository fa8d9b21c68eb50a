// The distance test of the point clustering.
#ifndef LP_SG_CLUSTERING_POINT_CLUSTERING_INTERNAL_H
#define LP_SG_CLUSTERING_POINT_CLUSTERING_INTERNAL_H

#include <cmath>
#include <vector>

#include "SG_baseDataType.h"

namespace lp::detail {

// The x-y distance test shared by the grid form and the plain quadratic reference of the tests,
// so that they decide every pair identically.
inline bool closerThanXY(double ax, double ay, double bx, double by, double clusterDist) {
    const double dx = ax - bx;
    const double dy = ay - by;
    return std::sqrt(dx * dx + dy * dy) < clusterDist;
}

}  // namespace lp::detail

#endif  // LP_SG_CLUSTERING_POINT_CLUSTERING_INTERNAL_H
