#include <gtest/gtest.h>

#include <vector>

#include "SG_clustering.h"

namespace {

using InfoGrid = std::vector<std::vector<SSG_featureClusteringInfo>>;
using PointGrid = std::vector<std::vector<SKrNL3DPoint>>;

// A grid from a picture: '#' a feature cell, '.' none. Row x of the picture is featureInfo[x].
InfoGrid cells(const std::vector<const char*>& rows) {
    InfoGrid g;
    for (const char* r : rows) {
        g.emplace_back();
        for (const char* c = r; *c; ++c)
            g.back().push_back(SSG_featureClusteringInfo{*c == '#', 11, 12, 0, 0, 13, 14});
    }
    return g;
}

// Cell (x, y) at (x, y, z) unless changed.
PointGrid flatPoints(const InfoGrid& g, double z = 5.0) {
    PointGrid p;
    for (size_t x = 0; x < g.size(); ++x) {
        p.emplace_back();
        for (size_t y = 0; y < g[x].size(); ++y) p.back().push_back({double(x), double(y), z});
    }
    return p;
}

SSG_treeGrowParam grow(double yDev, double zDev, double xDev) {
    return SSG_treeGrowParam{yDev, zDev, 0, xDev, 0.0, 0.0};
}

std::vector<std::pair<int, int>> positions(const std::vector<SKrNL2DPoint>& m) {
    std::vector<std::pair<int, int>> out;
    for (auto p : m) out.emplace_back(p.x, p.y);
    return out;
}

TEST(GridLabelling, AdjacencyGrowthOrderAndRect) {
    InfoGrid g = cells({"##..",
                        ".#..",
                        "...#"});
    g[0][0].flag = 1;  // the host flags its seed
    PointGrid pts;
    std::vector<SKrNL2DPoint> members{{0, 0}};
    SKrNLRect rect{0, 0, 0, 0};
    wd_gridPointClustering_labelling(g, pts, 3, members, rect);
    using P = std::pair<int, int>;
    EXPECT_EQ(positions(members), (std::vector<P>{{0, 0}, {0, 1}, {1, 1}}));
    EXPECT_EQ(g[0][1].clusterID, 3);
    EXPECT_EQ(g[1][1].clusterID, 3);
    EXPECT_EQ(g[2][3].clusterID, 0);  // diagonal distance 2: not adjacent
    EXPECT_EQ(g[1][1].hostData0, 11);
    EXPECT_EQ(g[1][1].hostData3, 14);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.right, 1);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.bottom, 1);

    // A later call never takes a labelled cell.
    std::vector<SKrNL2DPoint> second{{2, 3}};
    g[2][3].flag = 1;
    g[1][2].featureFlag = 1;  // bridges (1,1) and (2,3)
    SKrNLRect r2{2, 2, 3, 3};
    wd_gridPointClustering_labelling(g, pts, 4, second, r2);
    EXPECT_EQ(positions(second), (std::vector<P>{{2, 3}, {1, 2}}));
    EXPECT_EQ(g[1][1].clusterID, 3);
}

TEST(GridLabelling, SingleCellAndUnflaggedSeed) {
    InfoGrid g = cells({"........", "........", "........", "........",
                        ".......#", "........"});
    PointGrid pts;
    std::vector<SKrNL2DPoint> members{{4, 7}};
    SKrNLRect rect{4, 4, 7, 7};
    wd_gridPointClustering_labelling(g, pts, 2, members, rect);
    // The seed's flag was left 0: it finds itself in its own neighbourhood.
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[1].x, 4);
    EXPECT_EQ(members[1].y, 7);
    EXPECT_EQ(rect.left, 4);
    EXPECT_EQ(rect.right, 4);
    EXPECT_EQ(rect.top, 7);
    EXPECT_EQ(rect.bottom, 7);
}

TEST(GridLabelling, ShortRowsAndSeedsOutsideAreSafe) {
    InfoGrid g = cells({"###", "#", "###"});  // row 1 is shorter than the first
    g[0][0].flag = 1;
    PointGrid pts;
    std::vector<SKrNL2DPoint> members{{-1, 0}, {0, 9}, {0, 0}};
    SKrNLRect rect{0, 0, 0, 0};
    wd_gridPointClustering_labelling(g, pts, 5, members, rect);
    using P = std::pair<int, int>;
    EXPECT_EQ(positions(members),
              (std::vector<P>{{-1, 0}, {0, 9}, {0, 0}, {0, 1}, {1, 0}, {0, 2}, {2, 0}, {2, 1},
                              {2, 2}}));
    EXPECT_EQ(rect.right, 2);
    EXPECT_EQ(rect.bottom, 2);
    EXPECT_EQ(rect.left, 0);  // the skipped seeds widen nothing
}

TEST(GridPointClustering, DistancesFromTheVisitedMember) {
    // One row of cells whose z climbs by 1 per cell: each neighbour is within zDev 1.5 of the
    // previous one, though the far end is 9 above the seed.
    InfoGrid g = cells({"##########"});
    PointGrid pts = flatPoints(g);
    for (int y = 0; y < 10; ++y) pts[0][y].z = y;
    g[0][0].flag = 1;
    std::vector<SKrNL2DPoint> members{{0, 0}};
    SKrNL3DRangeD roi{{0, 0}, {0, 0}, {0, 0}};
    wd_gridPointClustering(g, pts, 1, grow(5.0, 1.5, 5.0), 6, members, roi);
    ASSERT_EQ(members.size(), 10u);
    EXPECT_EQ(g[0][9].clusterID, 6);
    EXPECT_EQ(roi.zRange.min, 0.0);
    EXPECT_EQ(roi.zRange.max, 9.0);
    EXPECT_EQ(roi.yRange.max, 9.0);
}

TEST(GridPointClustering, ThresholdsAreStrictAndRadiusCounts) {
    struct Case {
        const char* name;
        int radius;
        SSG_treeGrowParam param;
        size_t members;
    };
    // Cells (0,0) and (0,2): y differs by 2, x by 0, z by 0; (0,1) has no feature.
    const Case cases[] = {
        {"within", 2, grow(2.5, 1.0, 1.0), 2},
        {"y equal to limit", 2, grow(2.0, 1.0, 1.0), 1},
        {"z limit 0", 2, grow(2.5, 0.0, 1.0), 1},
        {"x limit 0", 2, grow(2.5, 1.0, 0.0), 1},
        {"radius too small", 1, grow(2.5, 1.0, 1.0), 1},
        {"negative radius", -1, grow(2.5, 1.0, 1.0), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InfoGrid g = cells({"#.#"});
        PointGrid pts = flatPoints(g);
        g[0][0].flag = 1;
        std::vector<SKrNL2DPoint> members{{0, 0}};
        SKrNL3DRangeD roi{{0, -1}, {0, -1}, {0, -1}};  // empty: the first member sets it
        wd_gridPointClustering(g, pts, c.radius, c.param, 2, members, roi);
        EXPECT_EQ(members.size(), c.members);
        EXPECT_EQ(g[0][0].clusterID, 2);
        EXPECT_EQ(roi.zRange.min, 5.0);
        EXPECT_EQ(roi.zRange.max, 5.0);
    }
}

TEST(GridPointClustering, ShortRowsOfEitherGridAreNeverReadPast) {
    InfoGrid g = cells({"###", "##", "###"});
    PointGrid pts = flatPoints(cells({"###", "###", "#"}));
    g[0][0].flag = 1;
    std::vector<SKrNL2DPoint> members{{0, 0}, {7, 7}};
    SKrNL3DRangeD roi{{0, 0}, {0, 0}, {5, 5}};
    wd_gridPointClustering(g, pts, 3, grow(10, 10, 10), 1, members, roi);
    // (1, 2) lacks an info cell and (2, 1), (2, 2) lack points: none of them joins.
    using P = std::pair<int, int>;
    EXPECT_EQ(positions(members), (std::vector<P>{{0, 0}, {7, 7}, {0, 1}, {0, 2}, {1, 0}, {1, 1},
                                                  {2, 0}}));
    EXPECT_EQ(g[2][1].clusterID, 0);
}

}  // namespace
