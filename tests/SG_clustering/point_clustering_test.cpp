/*
 * Checks sg_pointClustering on small inputs with the expected clusters written out, then on random
 * inputs against a quadratic reference. Both tests reduce clusters to their ptIdx values without
 * sorting, so a different order of clusters or members fails just as a wrong grouping does. The
 * call empties its input vector, so each run works on a copy of the points.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "SG_clustering.h"
#include "clustering_reference.h"

namespace {

SKrNL3DPosition pt(int idx, double x, double y, double z = 0.0) {
    return SKrNL3DPosition{idx, {x, y, z}};
}

std::vector<std::vector<int>> ids(const std::vector<std::vector<SKrNL3DPosition>>& clusters) {
    std::vector<std::vector<int>> out;
    for (auto& c : clusters) {
        out.emplace_back();
        for (auto& p : c) out.back().push_back(p.ptIdx);
    }
    return out;
}

using Ids = std::vector<std::vector<int>>;

TEST(PointClustering, ChainingAndStrictThreshold) {
    struct Case {
        const char* name;
        std::vector<SKrNL3DPosition> pts;
        double dist;
        Ids expected;
    };
    // Neighbours are 1 apart and the ends 2 apart: a distance of 1.5 links the ends only through
    // the middle point, and exactly 1.0 links nothing.
    const std::vector<SKrNL3DPosition> line{pt(0, 0, 0), pt(1, 1, 0), pt(2, 2, 0)};
    // In "breadth first", x 0.5 and -0.5 join from 0. Then 1.2 joins through 0.5, being 0.7 away,
    // though it is 1.2 from the first point. The point at 5 stays alone.
    const Case cases[] = {
        {"chained", line, 1.5, {{0, 1, 2}}},
        {"strict", line, 1.0, {{0}, {1}, {2}}},
        {"z ignored", {pt(0, 3, 3, 0.0), pt(1, 3, 3, 100.0)}, 1e-9, {{0, 1}}},
        {"zero distance", line, 0.0, {{0}, {1}, {2}}},
        {"negative distance", line, -1.0, {{0}, {1}, {2}}},
        // Breadth-first from the first point; joiners of one member come in input order.
        {"breadth first", {pt(0, 0, 0), pt(1, 5, 0), pt(2, 0.5, 0), pt(3, -0.5, 0), pt(4, 1.2, 0)},
         0.8, {{0, 2, 3, 4}, {1}}},
        // A negative ptIdx never joins and is dropped, unless it is the very first entry.
        {"taken entries", {pt(-3, 0, 0), pt(1, 0.1, 0), pt(-1, 0.2, 0), pt(4, 9, 9)}, 1.0,
         {{-3, 1}, {4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SKrNL3DPosition> points = c.pts;
        // The existing cluster sits at (0, 0), where several cases have a point, so the test also
        // shows that new points do not join it.
        std::vector<std::vector<SKrNL3DPosition>> clusters{{pt(77, 0, 0)}};
        sg_pointClustering(points, c.dist, clusters);
        EXPECT_TRUE(points.empty());
        Ids expected = c.expected;
        expected.insert(expected.begin(), {77});  // appended after what was there
        EXPECT_EQ(ids(clusters), expected);
    }
    std::vector<SKrNL3DPosition> none;
    std::vector<std::vector<SKrNL3DPosition>> clusters;
    sg_pointClustering(none, 1.0, clusters);
    EXPECT_TRUE(clusters.empty());
}

// The grid form must give the plain form's clusters member for member, whatever the density,
// the distance (tiny, huge, infinite) or odd coordinates.
TEST(PointClustering, MatchesQuadraticForm) {
    std::mt19937 rng(11);
    const double inf = std::numeric_limits<double>::infinity();
    const double dists[] = {1e-7, 0.3, 1.0, 2.5, 40.0, 1e6, inf};
    int trial = 0;
    for (double dist : dists) {
        for (int rep = 0; rep < 12; ++rep, ++trial) {
            const int n = 1 + int(rng() % 400);
            // The three extents range from crowded to very sparse for at most 400 points.
            const double extent = rep % 3 == 0 ? 5.0 : (rep % 3 == 1 ? 60.0 : 1e5);
            std::uniform_real_distribution<double> u(-extent, extent);
            std::vector<SKrNL3DPosition> pts;
            for (int i = 0; i < n; ++i) {
                double x = u(rng), y = u(rng);
                if (rng() % 7 == 0) {  // snapped coordinates give exact-distance ties
                    x = std::round(x);
                    y = std::round(y);
                }
                pts.push_back(pt(rng() % 23 == 0 ? -1 : i, x, y, u(rng)));
            }
            // n is at least 1, so n / 2 and n / 3 are valid indices even for a single point.
            if (rep == 5) pts[n / 2].pt3D.x = std::numeric_limits<double>::quiet_NaN();
            if (rep == 6) pts[n / 3].pt3D.y = inf;
            std::vector<SKrNL3DPosition> a = pts, b = pts;
            std::vector<std::vector<SKrNL3DPosition>> ours, ref;
            sg_pointClustering(a, dist, ours);
            lp_test::quadraticPointClustering(b, dist, ref);
            SCOPED_TRACE(testing::Message() << "trial " << trial << " dist " << dist);
            // Stops at the first mismatch; the fixed seed makes the traced trial number
            // repeatable.
            ASSERT_EQ(ids(ours), ids(ref));
        }
    }
}

}  // namespace
