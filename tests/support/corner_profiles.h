// Profile builders and parameter shorthands for the corner-family tests.
#ifndef LP_TESTS_CORNER_PROFILES_H
#define LP_TESTS_CORNER_PROFILES_H

#include <utility>
#include <vector>

#include "SG_baseDataType.h"
#include "scan_builders.h"

namespace lp_test {

// Flat levels one after the other: {number of points, z}. y = index * dy, ptIdx = index.
// {{10, 10}, {10, 20}, {10, 10}} is a box; {{10, 20}, {10, 10}, {10, 20}} a groove.
inline std::vector<SKrNL3DPosition> makeLevels(const std::vector<std::pair<int, double>>& runs,
                                               double dy = 1.0) {
    std::vector<double> z;
    for (const auto& r : runs) z.insert(z.end(), static_cast<size_t>(r.first), r.second);
    return makeLine(z, dy);
}

// A polyline through the knots (y, z), sampled at y = 0, dy, 2 dy, ... up to the last knot;
// ptIdx = index. Knots must ascend in y and start at y = 0.
inline std::vector<SKrNL3DPosition> makePolyline(
    const std::vector<std::pair<double, double>>& knots, double dy = 1.0) {
    std::vector<double> z;
    size_t k = 0;
    for (int i = 0;; ++i) {
        const double y = i * dy;
        if (y > knots.back().first + 1e-9) break;
        while (k + 2 < knots.size() && y > knots[k + 1].first) ++k;
        const auto& a = knots[k];
        const auto& b = knots[k + 1];
        z.push_back(a.second + (b.second - a.second) * (y - a.first) / (b.first - a.first));
    }
    return makeLine(z, dy);
}

inline SSG_cornerParam cornerParam(double jumpWidth, double jumpHeight, double scale,
                                   double minCornerAngle, double steepAngle = 60.0,
                                   double flatAngle = 20.0) {
    return SSG_cornerParam{jumpWidth, jumpHeight, scale, minCornerAngle, steepAngle, flatAngle};
}

// (featureType, point index) of each feature, for compact expectations.
inline std::vector<std::pair<int, int>> typesAt(const std::vector<SSG_basicFeature1D>& f) {
    std::vector<std::pair<int, int>> out;
    for (const auto& e : f) out.emplace_back(e.featureType, e.jumpPos2D.y);
    return out;
}

}  // namespace lp_test

#endif  // LP_TESTS_CORNER_PROFILES_H
