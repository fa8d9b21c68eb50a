/*
 * Builds synthetic scan lines from flat stretches and vertical walls and checks which corners the
 * right-angle detector reports on them, by type code and point index. The profile helpers append
 * to the same y and z vectors, so the order of their calls is the point order of the line and
 * fixes the expected indices. A shared runner makes the detector call and returns types and
 * indices as parallel lists. One test calls the group-point choice directly, and the last covers a
 * zero point count and non-finite values.
 */
#include "SG_lineFeature/right_angle.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "SG_lineFeature.h"
#include "scan_builders.h"

using lp_test::makeLineYZ;

namespace {

// Appends a flat stretch at height z from y0 (excluded when skipFirst) to y1, step 1.
void flat(std::vector<double>& y, std::vector<double>& z, double y0, double y1, double h) {
    // Both ends are included, so 0 to 49 appends 50 points; y0 above y1 appends none.
    for (double v = y0; v <= y1; v += 1) {
        y.push_back(v);
        z.push_back(h);
    }
}
// Appends a wall at y from z0 to z1 in steps of 1 (both included).
void wall(std::vector<double>& y, std::vector<double>& z, double at, double z0, double z1) {
    // The sign lets one loop condition serve rising and falling walls; equal heights give a single
    // point.
    const double s = z1 > z0 ? 1 : -1;
    for (double v = z0; s * (z1 - v) >= 0; v += s) {
        y.push_back(at);
        z.push_back(v);
    }
}

struct Found {
    std::vector<int> types, idx;
};

Found rightAngles(std::vector<SKrNL3DPosition>& line, SSG_lineRightAngleParam p = {3, 3, 0.5}) {
    SSG_lineFeature lf;
    // An arbitrary marker: the detector must leave lineIdx as the caller set it.
    lf.lineIdx = 77;
    // The same p fills all four parameter slots, so the results do not depend on which slot serves
    // which corner.
    sg_getLineRigthAngleFeature(line.data(), static_cast<int>(line.size()), 2, p, p, p, p, &lf);
    EXPECT_EQ(lf.lineIdx, 77);
    EXPECT_TRUE(lf.endings.empty());
    Found f;
    for (const auto& e : lf.features) {
        f.types.push_back(e.featureType);
        f.idx.push_back(e.jumpPos2D.y);
        EXPECT_EQ(e.jumpPos2D.x, 2);
        EXPECT_EQ(e.jumpPos.z, line[e.jumpPos2D.y].pt3D.z);
    }
    return f;
}

}  // namespace

TEST(RightAngle, CornerKinds) {
    struct Case {
        const char* name;
        std::vector<double> y, z;
        std::vector<int> types, idx;
    };
    std::vector<Case> cases;
    {
        Case c{"flat then wall growing in z", {}, {}, {10}, {49}};
        flat(c.y, c.z, 0, 49, 50);
        // Starts at 51 because the flat's last point, index 49 at height 50, already is the
        // corner; starting at 50 would duplicate it.
        wall(c.y, c.z, 49, 51, 60);
        cases.push_back(c);
    }
    {
        Case c{"flat then wall falling in z", {}, {}, {9}, {49}};
        flat(c.y, c.z, 0, 49, 50);
        wall(c.y, c.z, 49, 49, 40);
        cases.push_back(c);
    }
    {
        Case c{"wall above, then flat", {}, {}, {11}, {10}};
        // 60 down to 50 gives 11 points, so the corner at the wall's foot has index 10.
        wall(c.y, c.z, 0, 60, 50);
        flat(c.y, c.z, 1, 40, 50);
        cases.push_back(c);
    }
    {
        Case c{"wall below, then flat", {}, {}, {12}, {10}};
        wall(c.y, c.z, 0, 40, 50);
        flat(c.y, c.z, 1, 40, 50);
        cases.push_back(c);
    }
    {
        // The backward walk from the corner runs off the start of the line.
        Case c{"too short a flat side", {}, {}, {}, {}};
        flat(c.y, c.z, 47, 49, 50);
        wall(c.y, c.z, 49, 51, 60);
        cases.push_back(c);
    }
    for (Case& c : cases) {
        auto line = makeLineYZ(c.y, c.z);
        const Found f = rightAngles(line);
        EXPECT_EQ(f.types, c.types) << c.name;
        EXPECT_EQ(f.idx, c.idx) << c.name;
    }
}

TEST(RightAngle, BoxProfile) {
    // Ground at 100, a box whose top is at 80 (towards the sensor) between y = 40 and 80.
    std::vector<double> y, z;
    flat(y, z, 0, 40, 100);
    wall(y, z, 40, 99, 80);
    flat(y, z, 41, 80, 80);
    wall(y, z, 80, 81, 100);
    flat(y, z, 81, 120, 100);
    auto line = makeLineYZ(y, z);
    const Found f = rightAngles(line);
    // ground -> wall (z falls: 9), wall -> top (11), top -> wall (z grows: 10), wall -> ground
    // (12).
    EXPECT_EQ(f.types, (std::vector<int>{9, 11, 10, 12}));
    // The pieces hold 41, 20, 40, 20 and 40 points, and each corner is the last point of its
    // piece: 40, 40 + 20 = 60, 60 + 40 = 100, 100 + 20 = 120.
    EXPECT_EQ(f.idx, (std::vector<int>{40, 60, 100, 120}));
}

TEST(RightAngle, GroupPoint) {
    struct Case {
        const char* name;
        std::vector<double> z;
        std::vector<int> marks;
        int expected;
    };
    // A mark outranks the middle. Without marks the neighbours at distance one are tried right
    // then left, so the fourth case gives 1 although point 4 is measured too.
    const Case cases[] = {
        {"last marked point", {5, 5, 5, 5, 5}, {0, 1, 0, 1, 0}, 3},
        {"middle point", {5, 5, 5, 5, 5}, {0, 0, 0, 0, 0}, 2},
        {"invalid middle: right side first", {5, 5, 0, 5, 5}, {0, 0, 0, 0, 0}, 3},
        {"invalid middle and right: left", {5, 5, 0, 0, 5}, {0, 0, 0, 0, 0}, 1},
        {"nothing measured: the middle", {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 2},
    };
    for (const Case& c : cases) {
        std::vector<double> y(c.z.size());
        for (size_t i = 0; i < y.size(); ++i) y[i] = double(i);
        auto line = makeLineYZ(y, c.z);
        EXPECT_EQ(lp::detail::rightAngleGroupPoint(line.data(), 0, 4, c.marks.data()), c.expected)
            << c.name;
    }
}

TEST(RightAngle, DegenerateInput) {
    SSG_lineFeature lf;
    lf.lineIdx = 3;
    std::vector<double> y, z;
    flat(y, z, 0, 49, 50);
    wall(y, z, 49, 51, 60);
    auto line = makeLineYZ(y, z);
    // The line holds a real corner, but a count of 0 must keep the detector from reporting it.
    sg_getLineRigthAngleFeature(line.data(), 0, 1, {3, 3, .5}, {3, 3, .5}, {3, 3, .5}, {3, 3, .5},
                                &lf);
    EXPECT_EQ(lf.lineIdx, 3);
    EXPECT_TRUE(lf.features.empty());
    // Non-finite coordinates and sizes: no crash, no feature outside the line.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Index 20 lies on the flat and 52 on the wall, so both sides of the corner at 49 are
    // disturbed.
    line[20].pt3D.z = nan;
    line[52].pt3D.y = std::numeric_limits<double>::infinity();
    const Found f = rightAngles(line, {nan, 3, 0.5});
    for (int i : f.idx) EXPECT_TRUE(i >= 0 && i < int(line.size()));
}
