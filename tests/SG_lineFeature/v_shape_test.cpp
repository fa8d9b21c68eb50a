#include "SG_lineFeature/v_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "SG_featureCodes.h"
#include "SG_lineFeature.h"
#include "scan_builders.h"

using lp_test::makeLine;

namespace {

struct Found {
    std::vector<int> types, idx;
};

// jumpPos2D holds the line index in x and the point index in y, so only y is collected. Both lists
// keep the record's order, so the expected lists also pin the order of the features.
Found features(const SSG_lineFeature& lf) {
    Found f;
    for (const auto& e : lf.features) {
        f.types.push_back(e.featureType);
        f.idx.push_back(e.jumpPos2D.y);
    }
    return f;
}

std::vector<int> endingIdx(const SSG_lineFeature& lf) {
    std::vector<int> idx;
    for (const auto& e : lf.endings) idx.push_back(e.jumpPos2D.y);
    return idx;
}

// The record starts with lineIdx -5 while 7 is passed as the line index. A test can so tell that 7
// reaches jumpPos2D.x and that the record's own lineIdx stays as the caller left it.
SSG_lineFeature run(std::vector<SKrNL3DPosition>& line, SSG_slopeParam sp, SSG_VFeatureParam vp) {
    SSG_lineFeature lf;
    lf.lineIdx = -5;
    sg_getLineLVFeature(line.data(), static_cast<int>(line.size()), 7, sp, vp, &lf);
    return lf;
}

// 21 points: z climbs from 10 to 20 at index 10, then falls back to 10 at index 20, one unit per
// point.
std::vector<double> vLine() {
    std::vector<double> z;
    for (int i = 0; i <= 10; ++i) z.push_back(10 + i);
    for (int i = 11; i <= 20; ++i) z.push_back(30 - i);
    return z;
}

// Both ends are inclusive indices. The largest step is simply set to the whole slope, so use this
// only where the steepest step does not matter to the check.
SSG_slope slopeOf(const std::vector<SKrNL3DPosition>& line, int from, int to) {
    SSG_slope s{};
    s.slope = {0, from, to, line[from], line[to]};
    s.maxStep = s.slope;
    return s;
}

}  // namespace

TEST(VShape, SymmetricGrooveGivesBottomAndEndings) {
    auto line = makeLine(vLine());
    SSG_lineFeature lf = run(line, {0, 5, 50, 3}, {4, 100});
    const Found f = features(lf);
    EXPECT_EQ(f.types, std::vector<int>{lp::kFeatureVBottom});
    EXPECT_EQ(f.idx, std::vector<int>{10});
    EXPECT_EQ(lf.features[0].jumpPos2D.x, 7);
    EXPECT_EQ(lf.features[0].jumpPos.z, 20.0);
    EXPECT_EQ(lf.lineIdx, -5);  // not written
    EXPECT_EQ(endingIdx(lf), (std::vector<int>{0, 20}));
    EXPECT_EQ(lf.endings[0].featureType, lp::kFeatureRangeFirst);
    EXPECT_EQ(lf.endings[1].featureType, lp::kFeatureRangeLast);

    SSG_lineFeature narrow = run(line, {0, 5, 50, 3}, {4, 1});
    EXPECT_TRUE(narrow.features.empty());
    EXPECT_EQ(endingIdx(narrow), (std::vector<int>{0, 20}));
}

TEST(VShape, StepsAndThinning) {
    struct Case {
        const char* name;
        std::vector<double> z;
        std::vector<int> types, idx;
    };
    std::vector<double> step(20, 10.0), twoSteps(25, 10.0), shallow(21, 10.0);
    for (int i = 10; i < 20; ++i) step[i] = 40;
    // The dip to 39 at index 17 breaks the climb into two rises of 30, after index 9 and after
    // index 17. Without it there would be no second low point 8 points after the first for the
    // thinning to act on.
    for (int i = 10; i < 25; ++i) twoSteps[i] = i < 17 ? 40 : (i == 17 ? 39 : 69);
    for (int i = 0; i <= 20; ++i) shallow[i] = 10 + (i <= 10 ? i : 20 - i) * 0.4;  // V of depth 4
    const Case cases[] = {
        {"single rise", step, {1}, {9}},
        {"two rises 8 apart: the later survives", twoSteps, {1}, {17}},
        {"slopes below minDeltaZ are never a V", shallow, {}, {}},
    };
    for (const Case& c : cases) {
        auto line = makeLine(c.z);
        const Found f = features(run(line, {0, 5, 10, 3}, {4, 100}));
        EXPECT_EQ(f.types, c.types) << c.name;
        EXPECT_EQ(f.idx, c.idx) << c.name;
    }
}

TEST(VShape, ThinningLeavesEarlierFeaturesOfTheRecordAlone) {
    std::vector<double> z(20, 10.0);
    for (int i = 10; i < 20; ++i) z[i] = 40;
    auto line = makeLine(z);
    SSG_lineFeature lf;
    // Index 8 is right beside the new step at 9, closer than the 8 points at which the earlier of
    // two steps is dropped above. Both must remain, because thinning may only touch what the same
    // call appended.
    lf.features.push_back(lp_test::makeFeature(1, 7, 8, 0, 8, 10));  // from an earlier producer
    sg_getLineLVFeature(line.data(), 20, 7, {0, 5, 10, 3}, {4, 100}, &lf);
    const Found f = features(lf);
    EXPECT_EQ(f.idx, (std::vector<int>{8, 9}));
}

TEST(VShape, JumpsInsideAGroove) {
    // Rising to a bottom of 100 at index 11 with a step near it, then falling with a step near
    // it; the rims are 10 (left) and `rightEnd` (right).
    auto groove = [](double rightEnd) {
        // Indices 0 to 8 hold 10 to 18, the jump to 80 follows, the bottom is at 11, and 95 drops
        // to 55 between 12 and 13. A step is reported at its low-z side, here 8 (z 18) and 13 (z
        // 55), which makes 13 the higher one. `rightEnd` lands at index 18.
        std::vector<double> z;
        for (int i = 0; i <= 8; ++i) z.push_back(10 + i);
        for (double v : {80.0, 90.0, 100.0, 95.0, 55.0, 54.0, 53.0, 52.0, 51.0}) z.push_back(v);
        z.push_back(rightEnd);
        return z;
    };
    // A groove with a step far from the bottom on the left slope only.
    std::vector<double> farStep;
    // The step from 19 to 49 follows index 9, and the bottom of 59 is at index 20, 11 points
    // further on.
    for (int i = 0; i <= 9; ++i) farStep.push_back(10 + i);
    for (int i = 10; i <= 20; ++i) farStep.push_back(39 + i);
    for (int i = 21; i <= 40; ++i) farStep.push_back(79 - i);
    std::vector<double> nearStep = farStep;
    // Moves the step to between 17 (z 27) and 18 (z 57), only 3 points from the unchanged bottom.
    for (int i = 10; i <= 17; ++i) nearStep[i] = 10 + i;
    // Reversing 41 points sends index i to 40 - i: the step's low side goes from 9 to 31 and the
    // bottom stays at 20.
    std::vector<double> mirrored(farStep.rbegin(), farStep.rend());
    struct Case {
        const char* name;
        std::vector<double> z;
        std::vector<int> types, idx;
    };
    const Case cases[] = {
        {"left step far from the bottom: F then G", farStep, {1, 5}, {9, 20}},
        {"left step near the bottom: the step alone", nearStep, {1}, {17}},
        {"right step far from the bottom: G then F2", mirrored, {5, 2}, {20, 31}},
        {"both near, rims 40 apart: the higher-z jump as a steep side", groove(50), {3}, {13}},
        {"both near, rims 39 apart: the bottom", groove(49), {5}, {11}},
    };
    for (const Case& c : cases) {
        auto line = makeLine(c.z);
        const Found f = features(run(line, {0, 5, 20, 3}, {4, 100}));
        EXPECT_EQ(f.types, c.types) << c.name;
        EXPECT_EQ(f.idx, c.idx) << c.name;
    }
}

TEST(VShape, GapsSplitRanges) {
    struct Case {
        const char* name;
        std::vector<double> z;
        double maxGapY;
        std::vector<int> endings;
    };
    std::vector<double> hole(15, 10.0);
    for (int i = 5; i < 10; ++i) hole[i] = 0;
    std::vector<double> holeThenInvalidEnd = hole;
    holeThenInvalidEnd.push_back(0);
    const Case cases[] = {
        {"a hole wider than maxGapY splits the range", hole, 3, {0, 4, 10, 14}},
        {"a hole within maxGapY does not", hole, 10, {0, 14}},
        {"an invalid last point: the range ends at the last measured one", holeThenInvalidEnd, 10,
         {0, 14}},
        {"a lone point after a wide hole at the end gets its own range",
         {10, 10, 10, 10, 10, 0, 0, 0, 0, 10}, 2, {0, 4, 9, 9}},
    };
    for (const Case& c : cases) {
        auto line = makeLine(c.z);
        EXPECT_EQ(endingIdx(run(line, {0, 5, 10, c.maxGapY}, {4, 100})), c.endings) << c.name;
    }
}

TEST(VShape, WidthRules) {
    // Left bottom 30 at index 4, right bottom `bR` at index 5 or 6; y = index.
    struct Case {
        const char* name;
        std::vector<double> z;
        int rightStart;
        // The comparison is strict, so a width equal to the limit fails. The rows come in pairs
        // that share one profile and differ only in this limit.
        double vWidth;
        bool expected;
    };
    const std::vector<double> apart = {10, 15, 20, 25, 30, 26, 22, 19, 16, 13, 10};
    const std::vector<double> rightDeeper = {10, 15, 20, 25, 30, 31, 25, 20, 15, 10};
    const Case cases[] = {
        // bL - bR = 8 >= vDepth: the left point level with 22 (index 2) against y of the right
        // bottom (6): width 4.
        {"bottoms apart, width 4 < 5", apart, 6, 5, true},
        {"bottoms apart, width 4 not < 4", apart, 6, 4, false},
        // bR - bL = 1 < vDepth: measured at bR - vDepth = 27, indices 3 and 6: width 3.
        {"right a little deeper, width 3 < 3.5", rightDeeper, 5, 3.5, true},
        {"right a little deeper, width 3 not < 2", rightDeeper, 5, 2, false},
    };
    for (const Case& c : cases) {
        auto line = makeLine(c.z);
        const int n = static_cast<int>(line.size());
        // The left bottom is fixed at index 4 and the right slope always runs to the last point,
        // so rightStart alone picks the right bottom.
        SSG_slope left = slopeOf(line, 0, 4), right = slopeOf(line, c.rightStart, n - 1);
        EXPECT_EQ(lp::detail::_chkVFeature(line.data(), n, &left, &right, {4, c.vWidth}),
                  c.expected)
            << c.name;
    }
    // Slopes reaching outside the line are never a V.
    auto line = makeLine(apart);
    SSG_slope left = slopeOf(line, 0, 4), right = slopeOf(line, 6, 10);
    // An end index of 50 on an 11-point line must be refused before any point is read through it.
    right.slope.endIdx = 50;
    EXPECT_FALSE(lp::detail::_chkVFeature(line.data(), 11, &left, &right, {4, 100}));
}

// The turning point 10 ends the first slope and also starts the second, so neighbouring slopes
// overlap in one index. Nothing is unmeasured, hence a single range.
TEST(VShape, SlopesShareTurningPoints) {
    auto line = makeLine(vLine());
    std::vector<SSG_slope> slopes;
    std::vector<SKrNLRange> ranges;
    lp::detail::_getSlopes(line.data(), 21, 5, 3, slopes, ranges);
    ASSERT_EQ(slopes.size(), 2u);
    EXPECT_EQ(slopes[0].slope.startIdx, 0);
    EXPECT_EQ(slopes[0].slope.endIdx, 10);
    EXPECT_EQ(slopes[1].slope.startIdx, 10);
    EXPECT_EQ(slopes[1].slope.endIdx, 20);
    EXPECT_EQ(slopes[0].maxStep.startIdx, 0);  // equal steps: the first stays
    ASSERT_EQ(ranges.size(), 1u);
}

TEST(VShape, RealisticProfile) {
    // Flat at 100, a groove 20 deep between 100 and 140, a step up of 30 at 250.
    std::vector<double> z(400, 100.0);
    // The bottom reaches z 120 at index 120, and both rims meet the flat at 100 without a step.
    for (int i = 100; i <= 140; ++i) z[i] = 100 + (20 - std::abs(i - 120));
    for (int i = 250; i < 400; ++i) z[i] = 130;
    auto line = makeLine(z, 0.1);
    // This replaces the 0.1 spacing, so widths count in points: at z 116 the groove runs from 116
    // to 124 and is 8 wide, well under the limit of 50.
    for (auto& p : line) p.pt3D.y = p.ptIdx;  // y = index keeps the steepness test readable
    const Found f = features(run(line, {0, 5, 10, 3}, {4, 50}));
    EXPECT_EQ(f.types, (std::vector<int>{5, 1}));
    EXPECT_EQ(f.idx, (std::vector<int>{120, 249}));
}

TEST(VShape, NonFiniteAndDegenerateInput) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto z = vLine();
    z[3] = nan;
    z[12] = std::numeric_limits<double>::infinity();
    auto line = makeLine(z);
    line[15].pt3D.y = nan;
    // Depth and width limits are NaN as well, so comparisons with them are false. Which features
    // result is left open; only their indices must stay within the 21 points.
    SSG_lineFeature lf = run(line, {0, 5, 1, 3}, {nan, nan});
    for (const auto& f : lf.features) EXPECT_TRUE(f.jumpPos2D.y >= 0 && f.jumpPos2D.y < 21);
    for (const auto& f : lf.endings) EXPECT_TRUE(f.jumpPos2D.y >= 0 && f.jumpPos2D.y < 21);
    // One record serves both calls, a single point and a null line, so one check at the end shows
    // that neither appended anything.
    SSG_lineFeature empty;
    sg_getLineLVFeature(line.data(), 1, 0, {0, 5, 1, 3}, {4, 100}, &empty);
    sg_getLineLVFeature(nullptr, 5, 0, {0, 5, 1, 3}, {4, 100}, &empty);
    EXPECT_TRUE(empty.features.empty() && empty.endings.empty());
}
