// Corners of a whole line, of a height-limited line and of a mask.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

// A box on a flat floor: floor 10 at y = 0..9, top 20 at y = 10..19, floor again at 20..29.
// With scale 3 its convex corners are the two top corners, 84.3 degrees each.
std::vector<SKrNL3DPosition> box() { return makeLevels({{10, 10.0}, {10, 20.0}, {10, 10.0}}); }

}  // namespace

TEST(CornerFeatures, BoxGivesItsTwoTopCornersAndTheSegmentEnds) {
    std::vector<SKrNL3DPosition> line = box();
    for (auto& p : line) p.ptIdx = 500;  // the host's ptIdx is not what corners report
    const std::vector<SKrNL3DPosition> before = line;
    SSG_lineFeature out;
    out.lineIdx = -1;
    out.features.push_back(lp_test::makeFeature(99, 0, 0, 0, 0, 0));  // appended after, kept
    sg_getLineCornerFeature(line.data(), 30, 4, cornerParam(3, 20, 3, 30), &out);
    EXPECT_EQ(out.lineIdx, 4);
    EXPECT_EQ(typesAt(out.features), (Typed{{99, 0}, {1, 10}, {2, 19}}));
    EXPECT_EQ(out.features[1].jumpPos2D.x, 4);
    EXPECT_EQ(out.features[1].jumpPos.y, 10.0);
    EXPECT_EQ(out.features[1].jumpPos.z, 20.0);
    EXPECT_EQ(out.features[1].featureValue, 0.0);
    EXPECT_EQ(typesAt(out.endings), (Typed{{6, 0}, {7, 29}}));
    for (size_t i = 0; i < line.size(); ++i) EXPECT_EQ(line[i].ptIdx, before[i].ptIdx);

    // A minimum angle above the corners' 84.3 degrees keeps none of them.
    SSG_lineFeature strict;
    sg_getLineCornerFeature(line.data(), 30, 4, cornerParam(3, 20, 3, 85), &strict);
    EXPECT_TRUE(strict.features.empty());
}

TEST(CornerFeatures, StraightSlopeHasNoCornerAndEndsAtItsMeasuredEnds) {
    std::vector<double> z;
    for (int i = 0; i < 20; ++i) z.push_back(10.0 + 0.5 * i);
    z[0] = 0.0;
    z[19] = 1e-4;  // exactly 1e-4 is not measured here
    std::vector<SKrNL3DPosition> line = makeLine(z);
    SSG_lineFeature out;
    sg_getLineCornerFeature(line.data(), 20, 0, cornerParam(3, 5, 3, 1), &out);
    EXPECT_TRUE(out.features.empty());
    EXPECT_EQ(typesAt(out.endings), (Typed{{6, 1}, {7, 18}}));
}

TEST(CornerFeatures, SegmentEndingRules) {
    struct Case {
        const char* name;
        std::vector<double> z;
        double jumpWidth, jumpHeight;
        Typed endings;
    };
    std::vector<double> holes(30, 10.0);
    holes[10] = holes[11] = 0.0;  // facing ends 9 and 12, 3 apart in y
    const std::vector<double> step = [] {
        std::vector<double> z(10, 10.0);
        z.insert(z.end(), 10, 15.0);
        return z;
    }();
    const std::vector<Case> cases = {
        {"a step of exactly jumpHeight does not split", step, 3, 5, {{6, 0}, {7, 19}}},
        {"a step just above splits and is never joined",
         step,
         3,
         4.999,
         {{6, 0}, {7, 9}, {6, 10}, {7, 19}}},
        {"close facing ends across a hole are joined", holes, 3.5, 1, {{6, 0}, {7, 29}}},
        {"facing ends exactly jumpWidth apart stay apart",
         holes,
         3,
         1,
         {{6, 0}, {7, 9}, {6, 12}, {7, 29}}},
        {"a single measured point ends where it starts", {0, 0, 5, 0, 0}, 3, 1, {{6, 2}, {7, 2}}},
    };
    for (const Case& c : cases) {
        std::vector<SKrNL3DPosition> line = makeLine(c.z);
        SSG_lineFeature out;
        sg_getLineCornerFeature(line.data(), static_cast<int>(line.size()), 0,
                                cornerParam(c.jumpWidth, c.jumpHeight, 3, 30), &out);
        EXPECT_EQ(typesAt(out.endings), c.endings) << c.name;
    }
    // Joins chain: box with jumpHeight 5 keeps three segments; with jumpHeight 11 and its
    // facing ends 1 apart it is one segment again.
    std::vector<SKrNL3DPosition> line = box();
    SSG_lineFeature three, one;
    sg_getLineCornerFeature(line.data(), 30, 0, cornerParam(3, 5, 3, 30), &three);
    EXPECT_EQ(three.endings.size(), 6u);
    sg_getLineCornerFeature(line.data(), 30, 0, cornerParam(3, 10, 3, 30), &one);
    EXPECT_EQ(typesAt(one.endings), (Typed{{6, 0}, {7, 29}}));
}

TEST(CornerFeatures, EmptyOrNegativeCountOnlyWritesTheLineIndex) {
    std::vector<SKrNL3DPosition> line = box();
    for (int count : {0, -1, -1000}) {
        SSG_lineFeature out;
        out.lineIdx = -1;
        out.endings.push_back(lp_test::makeFeature(6, 0, 0, 0, 0, 0));
        sg_getLineCornerFeature(line.data(), count, 8, cornerParam(3, 5, 3, 30), &out);
        EXPECT_EQ(out.lineIdx, 8);
        EXPECT_TRUE(out.features.empty());
        EXPECT_EQ(out.endings.size(), 1u);
    }
}

TEST(CornerFeaturesPSM, ReportsInputPtIdxAndMarksSegmentEnds) {
    std::vector<SKrNL3DPosition> line = box();
    for (size_t i = 0; i < line.size(); ++i) line[i].ptIdx = 100 + static_cast<int>(i);
    SSG_lineFeature out;
    // A step of exactly jumpHeight between measured points splits here.
    wd_getLineCornerFeature_PSM(line.data(), 30, 2, 100.0, cornerParam(3, 10, 3, 30), &out);
    EXPECT_EQ(out.lineIdx, 2);
    EXPECT_EQ(typesAt(out.features), (Typed{{1, 110}, {2, 119}}));
    EXPECT_EQ(typesAt(out.endings), (Typed{{6, 0}, {7, 9}, {6, 10}, {7, 19}, {6, 20}, {7, 29}}));
    for (int i = 0; i < 30; ++i) {
        const int first = (i == 0 || i == 10 || i == 20) ? 0x100000 : 0;
        const int last = (i == 9 || i == 19 || i == 29) ? 0x200000 : 0;
        EXPECT_EQ(line[i].ptIdx, (100 + i) | first | last) << i;
    }
}

TEST(CornerFeaturesPSM, HeightLimitAndHoles) {
    // Points above maxZ become unmeasured in the caller's line: the top of the box disappears.
    std::vector<SKrNL3DPosition> line = box();
    SSG_lineFeature out;
    wd_getLineCornerFeature_PSM(line.data(), 30, 0, 15.0, cornerParam(3, 5, 3, 30), &out);
    for (int i = 10; i < 20; ++i) EXPECT_EQ(line[i].pt3D.z, 0.0);
    EXPECT_EQ(line[9].pt3D.z, 10.0);
    // Unmeasured points do not end a segment, however wide the hole: the floors are one segment.
    EXPECT_EQ(typesAt(out.endings), (Typed{{6, 0}, {7, 29}}));

    std::vector<SKrNL3DPosition> all = box();
    SSG_lineFeature none;
    wd_getLineCornerFeature_PSM(all.data(), 30, 0, 5.0, cornerParam(3, 5, 3, 30), &none);
    EXPECT_TRUE(none.features.empty());
    EXPECT_TRUE(none.endings.empty());
    for (const auto& p : all) EXPECT_EQ(p.pt3D.z, 0.0);

    // A lone measured point is a one-point segment carrying both marks.
    std::vector<SKrNL3DPosition> lone = makeLine({0, 0, 5, 0, 0});
    SSG_lineFeature single;
    wd_getLineCornerFeature_PSM(lone.data(), 5, 0, 100.0, cornerParam(3, 5, 3, 30), &single);
    EXPECT_EQ(lone[2].ptIdx, 2 | 0x100000 | 0x200000);
    EXPECT_EQ(typesAt(single.endings), (Typed{{6, 2}, {7, 2}}));
}

TEST(CornerFeaturesPSM, NegativeCountIsALengthError) {
    std::vector<SKrNL3DPosition> line = box();
    SSG_lineFeature out;
    EXPECT_THROW(
        wd_getLineCornerFeature_PSM(line.data(), -1, 3, 100.0, cornerParam(3, 5, 3, 30), &out),
        std::length_error);
    EXPECT_EQ(out.lineIdx, 3);
    SSG_lineFeature empty;
    wd_getLineCornerFeature_PSM(line.data(), 0, 3, 100.0, cornerParam(3, 5, 3, 30), &empty);
    EXPECT_TRUE(empty.endings.empty());
}

TEST(CornerFeaturesMask, UsesOnlyMaskedPointsAndGatesWideHoles) {
    // Floor 10 at y = 0..9 and top 20 at y = 30..39 carry mask 1; the points between carry mask 2
    // and a high ridge that would dominate if it were used.
    std::vector<SKrNL3DPosition> line = makeLevels({{10, 10.0}, {20, 50.0}, {10, 20.0}});
    for (size_t i = 0; i < line.size(); ++i) line[i].ptIdx = (i >= 10 && i < 30) ? 2 : 1;
    const std::vector<SKrNL3DPosition> before = line;
    // Scale 3: the hole (23.3 across) is wider than 4 * scale, nothing pairs across it.
    std::vector<SSG_basicFeature1D> corners;
    sg_maskData_getLineCornerFeature(line, 1, 1, cornerParam(3, 5, 3, 10), corners);
    EXPECT_TRUE(corners.empty());
    // Scale 6: the hole is within 4 * scale; the top's first point is the corner.
    sg_maskData_getLineCornerFeature(line, 1, 1, cornerParam(3, 5, 6, 10), corners);
    ASSERT_EQ(corners.size(), 1u);
    EXPECT_EQ(corners[0].jumpPos2D.x, 1);
    EXPECT_EQ(corners[0].jumpPos2D.y, 30);
    EXPECT_EQ(corners[0].featureType, 15);
    EXPECT_NEAR(corners[0].featureValue, std::atan(10.0 / 21.0) * 180.0 / M_PI, 1e-9);
    for (size_t i = 0; i < line.size(); ++i) EXPECT_EQ(line[i].ptIdx, before[i].ptIdx);
}

TEST(CornerFamily, NonFiniteCoordinatesAndDegenerateScalesStayInBounds) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    std::vector<SKrNL3DPosition> base = box();
    base[3].pt3D.y = nan;
    base[5].pt3D.z = inf;
    base[6].pt3D.z = inf;
    base[12].pt3D.y = inf;
    base[13].pt3D.y = -inf;
    base[15].pt3D.z = nan;
    base[22].pt3D.x = nan;
    base[24].pt3D.x = inf;
    const int n = static_cast<int>(base.size());
    auto inBounds = [n](const std::vector<SSG_basicFeature1D>& f) {
        for (const auto& e : f)
            if (e.jumpPos2D.y < 0 || e.jumpPos2D.y >= n) return false;
        return true;
    };
    for (double scale : {3.0, 0.0, -1.0, nan, inf}) {
        SSG_cornerParam p = cornerParam(3, 5, scale, 10);
        std::vector<SKrNL3DPosition> line = base;
        SSG_lineFeature lf;
        sg_getLineCornerFeature(line.data(), n, 0, p, &lf);
        EXPECT_TRUE(inBounds(lf.features) && inBounds(lf.endings));
        SSG_lineFeature psm;
        wd_getLineCornerFeature_PSM(line.data(), n, 0, inf, p, &psm);
        line = base;
        std::vector<SSG_basicFeature1D> f;
        sg_maskData_getLineCornerFeature(line, 0, 0, p, f);
        sg_getLineJumpFeature_cornerMethod(line.data(), n, 0, p, f);
        EXPECT_TRUE(inBounds(f));
        std::vector<SSG_basicFeatureGap> gaps;
        sg_getLineGapFeature(line, 0, p, SKrNLRangeD{0, inf}, gaps);
        std::vector<SWD_segFeature> segs;
        wd_getRingArcFeature(line, 0, p, 10.0, segs);
        std::vector<SSG_basicFeature1D> bq;
        sg_getLineCornerFeature_BQ(line.data(), n, 0, 20.0, p, bq);
        EXPECT_TRUE(inBounds(bq));
        line = base;
        std::vector<SSG_basicFeature1D> ground;
        sg_getLineContourCornerFeature_groundMask_BQ(line, std::vector<int>(n, 1), 0, inf, p,
                                                     ground);
        sg_getLineContourCornerFeature_groundMask_BQ(line, std::vector<int>(n, 1), 0, nan, p,
                                                     ground);
        EXPECT_TRUE(inBounds(ground));
    }
}
