// Reference-height corners with their marks, and ground-mask concave corners.
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "SG_lineFeature.h"
#include "corner_profiles.h"

using lp_test::cornerParam;
using lp_test::makeLevels;
using lp_test::makeLine;
using lp_test::typesAt;
using Typed = std::vector<std::pair<int, int>>;

namespace {

// Segments cut at steps of 15 or gaps of 3 in y; scale 3, minimum corner 30, steep 60.
const SSG_cornerParam kParam = cornerParam(3, 15, 3, 30);

Typed runBQ(std::vector<SKrNL3DPosition>& line, double refZ) {
    std::vector<SSG_basicFeature1D> corners;
    sg_getLineCornerFeature_BQ(line.data(), static_cast<int>(line.size()), 1, refZ, kParam,
                               corners);
    return typesAt(corners);
}

}  // namespace

TEST(ReferenceCorners, BoxCornersNearTheReferenceAndGentleSegmentEnds) {
    // Box: floor 10, top 20 at y = 10..19. The rising top corner has a gentle outgoing side
    // (code 2), the falling one a gentle incoming side (code 1).
    std::vector<SKrNL3DPosition> line = makeLevels({{10, 10.0}, {10, 20.0}, {10, 10.0}});
    EXPECT_EQ(runBQ(line, 10.0), (Typed{{2, 0}, {1, 29}}));  // |20 - 10| = 10 is not near
    EXPECT_EQ(line[0].ptIdx, 0 | 0x100000);
    EXPECT_EQ(line[29].ptIdx, 29 | 0x200000);
    EXPECT_EQ(line[10].ptIdx, 10 | 0x20000);
    EXPECT_EQ(line[19].ptIdx, 19 | 0x10000);

    line = makeLevels({{10, 10.0}, {10, 20.0}, {10, 10.0}});
    const Typed near{{2, 0}, {2, 10}, {1, 19}, {1, 29}};
    EXPECT_EQ(runBQ(line, 10.01), near);
    // A second call reads the first call's marks back and reports the same again.
    EXPECT_EQ(runBQ(line, 10.01), near);
    // A mark the host left on a flat point is honoured as a corner of its code.
    line[5].ptIdx |= 0x10000;
    EXPECT_EQ(runBQ(line, 10.01), (Typed{{2, 0}, {1, 5}, {2, 10}, {1, 19}, {1, 29}}));
}

TEST(ReferenceCorners, SegmentRules) {
    struct Case {
        const char* name;
        std::vector<SKrNL3DPosition> line;
        Typed expected;
    };
    std::vector<double> ys, zs;
    for (int i = 0; i < 20; ++i) {
        ys.push_back(i < 10 ? i : i + 2);  // a gap of exactly 3 = jumpWidth between 9 and 10
        zs.push_back(10.0);
    }
    std::vector<double> nearYs = ys;
    for (int i = 10; i < 20; ++i) nearYs[static_cast<size_t>(i)] -= 0.01;
    std::vector<double> hole(20, 10.0);
    hole[7] = 0.0;
    const std::vector<Case> cases = {
        {"a segment shorter than scale reports both ends",
         makeLine({0, 0, 10, 10, 0, 0}),
         {{2, 2}, {1, 3}}},
        {"a one-point segment is not an end", makeLine({0, 0, 10, 0, 0}), {}},
        {"a gap of exactly jumpWidth splits",
         lp_test::makeLineYZ(ys, zs),
         {{2, 0}, {1, 9}, {2, 10}, {1, 19}}},
        {"a gap just under jumpWidth does not", lp_test::makeLineYZ(nearYs, zs), {{2, 0}, {1, 19}}},
        {"an unmeasured point does not split", makeLine(hole), {{2, 0}, {1, 19}}},
        // A steep end: the last point rises 10 over 1 (84 degrees), so its incoming side is steep.
        {"an end with a steep side is not reported",
         makeLine({10, 10, 10, 10, 10, 10, 10, 10, 10, 20}),
         {{2, 0}}},
    };
    for (const Case& c : cases) {
        std::vector<SKrNL3DPosition> line = c.line;
        EXPECT_EQ(runBQ(line, 10.0), c.expected) << c.name;
    }
    std::vector<SKrNL3DPosition> lone = makeLine({0, 0, 10, 0, 0});
    runBQ(lone, 10.0);
    EXPECT_EQ(lone[2].ptIdx, 2 | 0x100000 | 0x200000);
}

TEST(ReferenceCorners, MarkedUnmeasuredPointAndCounts) {
    // A segment-end mark left on a point that is not measured now: it has no direction record,
    // so it is reported like an end without a pair instead of reading outside the records.
    std::vector<SKrNL3DPosition> line = makeLine(std::vector<double>(10, 10.0));
    line[5].pt3D.z = 0.0;
    line[5].ptIdx |= 0x100000;
    EXPECT_EQ(runBQ(line, 10.0), (Typed{{2, 0}, {2, 5}, {1, 9}}));

    std::vector<SSG_basicFeature1D> corners;
    EXPECT_THROW(sg_getLineCornerFeature_BQ(line.data(), -1, 1, 10.0, kParam, corners),
                 std::length_error);
    sg_getLineCornerFeature_BQ(line.data(), 0, 1, 10.0, kParam, corners);
    EXPECT_TRUE(corners.empty());
}

TEST(GroundMaskCorners, GroundWithinDistance) {
    struct Case {
        const char* name;
        std::vector<int> ground;  // ptIdx values flagged as ground
        int displaced;            // point moved 6 across the line (x), or -1
        Typed expected;
    };
    // Groove: concave corners at 10 (code 2, steep incoming side) and 19 (code 1).
    const std::vector<Case> cases = {
        {"ground 4 away", {6}, -1, {{2, 10}}},
        {"ground exactly groundDist away", {5}, -1, {{2, 10}}},
        {"ground beyond groundDist", {4}, -1, {}},
        {"the corner's own point is not examined", {10}, -1, {}},
        {"a far point on the way ends that side", {7}, 8, {}},
        {"the same ground without the far point", {7}, -1, {{2, 10}}},
        {"forward side", {23}, -1, {{1, 19}}},
    };
    for (const Case& c : cases) {
        std::vector<SKrNL3DPosition> line = makeLevels({{10, 20.0}, {10, 10.0}, {10, 20.0}});
        if (c.displaced >= 0) line[static_cast<size_t>(c.displaced)].pt3D.x = 6.0;
        std::vector<int> mask(30, 0);
        for (int g : c.ground) mask[static_cast<size_t>(g)] = 1;
        std::vector<SSG_basicFeature1D> corners;
        sg_getLineContourCornerFeature_groundMask_BQ(line, mask, 4, 5.0, kParam, corners);
        EXPECT_EQ(typesAt(corners), c.expected) << c.name;
    }
}

TEST(GroundMaskCorners, RecordAndPtIdxOutsideTheMask) {
    std::vector<SKrNL3DPosition> line = makeLevels({{10, 20.0}, {10, 10.0}, {10, 20.0}});
    // Every point near corner 10 carries a ptIdx outside the mask: not ground.
    for (int i = 5; i <= 15; ++i)
        if (i != 10) line[static_cast<size_t>(i)].ptIdx = (i % 2) ? 1000 : -3;
    const std::vector<SKrNL3DPosition> before = line;
    std::vector<SSG_basicFeature1D> corners;
    sg_getLineContourCornerFeature_groundMask_BQ(line, std::vector<int>(30, 1), 4, 5.0, kParam,
                                                 corners);
    ASSERT_EQ(typesAt(corners), (Typed{{1, 19}}));
    EXPECT_EQ(corners[0].jumpPos2D.x, 4);
    EXPECT_EQ(corners[0].jumpPos.y, 19.0);
    EXPECT_NEAR(corners[0].featureValue, -84.2894, 1e-4);
    for (size_t i = 0; i < line.size(); ++i) EXPECT_EQ(line[i].ptIdx, before[i].ptIdx);

    // The corner reports the host's ptIdx as its point index.
    std::vector<SKrNL3DPosition> shifted = makeLevels({{10, 20.0}, {10, 10.0}, {10, 20.0}});
    for (auto& p : shifted) p.ptIdx += 100;
    std::vector<SSG_basicFeature1D> moved;
    sg_getLineContourCornerFeature_groundMask_BQ(shifted, std::vector<int>(200, 1), 4, 5.0, kParam,
                                                 moved);
    EXPECT_EQ(typesAt(moved), (Typed{{2, 110}, {1, 119}}));
}
