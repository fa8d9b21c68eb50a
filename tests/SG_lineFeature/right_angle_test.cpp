#include "SG_lineFeature/right_angle.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "SG_featureCodes.h"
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

// A profile as pieces: flat stretches (from, to, height) and walls (at, from z, to z).
struct Piece {
    enum { kFlat, kWall } kind;
    double a, b, c;
};

std::vector<SKrNL3DPosition> profile(std::initializer_list<Piece> pieces) {
    std::vector<double> y, z;
    for (const Piece& p : pieces) {
        if (p.kind == Piece::kFlat)
            flat(y, z, p.a, p.b, p.c);
        else
            wall(y, z, p.a, p.b, p.c);
    }
    return makeLineYZ(y, z);
}

constexpr auto F = Piece::kFlat;
constexpr auto W = Piece::kWall;

}  // namespace

TEST(RightAngle, CornerKinds) {
    struct Case {
        const char* name;
        std::vector<SKrNL3DPosition> line;
        std::vector<int> types, idx;
    };
    Case cases[] = {
        {"flat then wall growing in z", profile({{F, 0, 49, 50}, {W, 49, 51, 60}}),
         {lp::kFeatureWallAheadRises}, {49}},
        {"flat then wall falling in z", profile({{F, 0, 49, 50}, {W, 49, 49, 40}}),
         {lp::kFeatureWallAheadFalls}, {49}},
        {"wall above, then flat", profile({{W, 0, 60, 50}, {F, 1, 40, 50}}),
         {lp::kFeatureWallBehindFalls}, {10}},
        {"wall below, then flat", profile({{W, 0, 40, 50}, {F, 1, 40, 50}}),
         {lp::kFeatureWallBehindRises}, {10}},
        // The backward walk from the corner runs off the start of the line.
        {"too short a flat side", profile({{F, 47, 49, 50}, {W, 49, 51, 60}}), {}, {}},
        // Ground at 100, a box whose top is at 80 (towards the sensor) between y = 40 and 80:
        // ground -> wall (z falls), wall -> top, top -> wall (z grows), wall -> ground.
        {"box on the ground",
         profile({{F, 0, 40, 100}, {W, 40, 99, 80}, {F, 41, 80, 80}, {W, 80, 81, 100},
                  {F, 81, 120, 100}}),
         {lp::kFeatureWallAheadFalls, lp::kFeatureWallBehindFalls, lp::kFeatureWallAheadRises,
          lp::kFeatureWallBehindRises},
         {40, 60, 100, 120}},
    };
    for (Case& c : cases) {
        const Found f = rightAngles(c.line);
        EXPECT_EQ(f.types, c.types) << c.name;
        EXPECT_EQ(f.idx, c.idx) << c.name;
    }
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
    auto line = profile({{F, 0, 49, 50}, {W, 49, 51, 60}});
    sg_getLineRigthAngleFeature(line.data(), 0, 1, {3, 3, .5}, {3, 3, .5}, {3, 3, .5}, {3, 3, .5},
                                &lf);
    EXPECT_EQ(lf.lineIdx, 3);
    EXPECT_TRUE(lf.features.empty());
    // Non-finite coordinates and sizes: no crash, no feature outside the line.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    line[20].pt3D.z = nan;
    line[52].pt3D.y = std::numeric_limits<double>::infinity();
    const Found f = rightAngles(line, {nan, 3, 0.5});
    for (int i : f.idx) EXPECT_TRUE(i >= 0 && i < int(line.size()));
}
