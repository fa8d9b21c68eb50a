/*
 * Runs the glove arc search over ridge profiles and checks where each arc is reported and how
 * strong it is. The profiles are built as plain z lists, turned into lines and passed through one
 * helper with a fixed line index of 6. A ridge is reported at its apex, with the turn between its
 * two sides in degrees as the value, and the last parameter is the least turn accepted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "SG_lineFeature.h"
#include "scan_builders.h"

using lp_test::makeLine;

namespace {

// z rising by 1 per point for 20 points to the apex at index 20, then falling by 1 per point.
std::vector<double> triangle() {
    // The heights run from 10 up to 30 and back, so no point has the z = 0 that stands for
    // unmeasured.
    std::vector<double> z;
    for (int i = 0; i <= 40; ++i) z.push_back(10 + 20 - std::abs(i - 20));
    return z;
}

std::vector<SSG_basicFeature1D> arcs(std::vector<SKrNL3DPosition>& line, SSG_gloveArcParam p) {
    std::vector<SSG_basicFeature1D> out;
    wd_getLineGloveArcs(line, 6, p, out);
    return out;
}

}  // namespace

TEST(GloveArcs, TriangularRidge) {
    auto line = makeLine(triangle());
    const auto before = line;
    auto found = arcs(line, {3, 10, 60});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].featureType, 13);
    EXPECT_EQ(found[0].jumpPos2D.x, 6);
    EXPECT_EQ(found[0].jumpPos2D.y, 20);
    EXPECT_EQ(found[0].jumpPos.z, 30.0);
    // The sides rise and fall at 45 degrees, which makes a turn of 90: enough for a limit of 60,
    // too little for the 100 tried below.
    EXPECT_NEAR(found[0].featureValue, 90.0, 1e-9);
    // Unlike the down jump search, this one leaves ptIdx as it was.
    for (size_t i = 0; i < line.size(); ++i) EXPECT_EQ(line[i].ptIdx, before[i].ptIdx);

    EXPECT_TRUE(arcs(line, {3, 10, 100}).empty());
}

TEST(GloveArcs, NothingFromShortOrFlatLines) {
    auto nine = makeLine({1, 2, 3, 4, 9, 4, 3, 2, 1});
    EXPECT_TRUE(arcs(nine, {1, 3, 1}).empty());
    auto flatLine = makeLine(std::vector<double>(50, 10.0));
    // Even a limit of almost zero must not turn a straight line into an arc.
    EXPECT_TRUE(arcs(flatLine, {3, 10, 1e-9}).empty());
    auto empty = makeLine(std::vector<double>(20, 0.0));
    EXPECT_TRUE(arcs(empty, {3, 10, 1}).empty());
}

TEST(GloveArcs, InvalidPointsAreSkipped) {
    auto z = triangle();
    // With point 10 gone the apex is the 20th valid point, at position 19 among them, so an index
    // into the valid points would show.
    z[10] = 0;
    z[25] = 0;
    auto line = makeLine(z);
    auto found = arcs(line, {3, 10, 60});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].jumpPos2D.y, 20);  // the index in the line, not among the valid points
    EXPECT_NEAR(found[0].featureValue, 90.0, 1e-9);
}

TEST(GloveArcs, RoundedRidgesOnAFlatBase) {
    std::vector<double> z(400, 50.0);
    for (int c : {80, 200, 320})
        for (int i = c - 20; i <= c + 20; ++i) {
            // A half circle of radius 5 in y: 20 points times 0.25 reaches exactly 5, where the
            // height drops to 0 and meets the base.
            const double d = (i - c) * 0.25;
            z[i] = 50 + std::sqrt(std::max(0.0, 25 - d * d));
        }
    auto line = makeLine(z, 0.25);
    auto found = arcs(line, {1, 4, 60});
    ASSERT_EQ(found.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(found[k].jumpPos2D.y, 80 + 120 * k);
        EXPECT_GT(found[k].featureValue, 60.0);
    }
}

TEST(GloveArcs, NonFiniteCoordinates) {
    auto z = triangle();
    z[5] = std::numeric_limits<double>::quiet_NaN();
    z[30] = std::numeric_limits<double>::infinity();
    auto line = makeLine(z);
    line[12].pt3D.y = std::numeric_limits<double>::quiet_NaN();
    for (const auto& f : arcs(line, {3, 10, 60}))
        EXPECT_TRUE(f.jumpPos2D.y >= 0 && f.jumpPos2D.y < int(line.size()));
    // Here the parameter is not finite either; only the index range is checked, not which arcs are
    // found.
    for (const auto& f : arcs(line, {std::numeric_limits<double>::quiet_NaN(), 10, 60}))
        EXPECT_TRUE(f.jumpPos2D.y >= 0 && f.jumpPos2D.y < int(line.size()));
}
