// Gap, semicircle and segment trees.
#include <gtest/gtest.h>

#include <vector>

#include "SG_featureGrow.h"
#include "SG_featureGrow/tree_growing.h"
#include "growing_builders.h"
#include "growing_steps.h"

using lp_test::growParam;

namespace {

// A gap on line `line` at x = line from (y0, z0) to (y1, z1).
SSG_basicFeatureGap gap(int line, double y0, double y1, double z0 = 0.0, double z1 = 0.0) {
    SSG_basicFeatureGap g{};
    g.lineIdx = line;
    g.gapStart = {0, {static_cast<double>(line), y0, z0}};
    g.gapEnd = {1, {static_cast<double>(line), y1, z1}};
    return g;
}

SSG_featureSemiCircle semi(int line, double y, int flag = 0, double x = -1.0) {
    SSG_featureSemiCircle s{};
    s.flag = flag;
    s.lineIdx = line;
    s.midPt = {x < 0.0 ? static_cast<double>(line) : x, y, 0.0};
    return s;
}

SWD_segFeature seg(int line, double y0, double y1, double z0 = 1.0, double z1 = 1.0,
                   double x0 = -1.0, double x1 = -1.0) {
    SWD_segFeature s{};
    s.lineIdx = line;
    s.startPt = {x0 < 0.0 ? line : x0, y0, z0};
    s.endPt = {x1 < 0.0 ? line : x1, y1, z1};
    return s;
}

}  // namespace

TEST(GapTrees, JoiningByMidpointsAndTheRecord) {
    const SSG_treeGrowParam p = growParam(2.0, 1.0, 3, 0.0, -1.0, -1.0);
    std::vector<SSG_gapFeatureTree> trees;
    std::vector<SSG_basicFeatureGap> l0 = {gap(0, 0.0, 10.0), gap(0, 1.0, 11.0)};
    sg_lineGapsGrowing(20, false, l0, trees, growParam(0.5, 1.0, 30, 0.0, -1.0, -1.0));
    ASSERT_EQ(trees.size(), 2u);
    EXPECT_EQ(trees[0].treeType, 1);
    EXPECT_EQ(trees[0].sLineIdx, 20);  // the argument, not the gap's own line
    EXPECT_EQ(trees[0].valueSum, 0.0);
    EXPECT_EQ(trees[0].refNodeIdx, -1);
    // Midpoint y 5.5 fits both trees (5 and 6): the earlier takes it. The second gap starts
    // where the first tree's gaps start but its midpoint (y 9) is 4 away.
    std::vector<SSG_basicFeatureGap> l1 = {gap(1, 1.0, 10.0), gap(1, 0.0, 18.0, 0.0, 0.0)};
    sg_lineGapsGrowing(21, false, l1, trees, p);
    ASSERT_EQ(trees.size(), 3u);
    EXPECT_EQ(trees[0].treeNodes.size(), 2u);
    EXPECT_EQ(trees[0].eLineIdx, 21);
    EXPECT_EQ(trees[1].treeNodes.size(), 1u);
    // Height is compared on the midpoints too: mean of 0 and 2 is 1, not below 1.
    std::vector<SSG_basicFeatureGap> l2 = {gap(2, 1.0, 10.0, 0.0, 2.0)};
    sg_lineGapsGrowing(22, false, l2, trees, p);
    EXPECT_EQ(trees.size(), 4u);
}

TEST(GapTrees, EndingAndLengthValidation) {
    // Midpoints move 1 along x and 0 along y per line; length of a tree of lines 0..3 is 3.
    for (double minLen : {2.9, 3.0}) {
        std::vector<SSG_gapFeatureTree> trees;
        for (int k = 0; k <= 3; ++k) {
            std::vector<SSG_basicFeatureGap> g = {gap(k, 0.0, 2.0)};
            sg_lineGapsGrowing(k, false, g, trees, growParam(1.0, 1.0, 2, 0.0, minLen, 0.0));
        }
        std::vector<SSG_basicFeatureGap> none;
        sg_lineGapsGrowing(5, false, none, trees, growParam(1.0, 1.0, 2, 0.0, minLen, 0.0));
        EXPECT_EQ(trees[0].treeState, 1) << "gap 2 is not beyond the limit";
        sg_lineGapsGrowing(6, false, none, trees, growParam(1.0, 1.0, 2, 0.0, minLen, 0.0));
        EXPECT_EQ(trees.size(), minLen < 3.0 ? 1u : 0u) << minLen;
    }
    // With maxLineSkipNum 0 only the last line ends trees.
    std::vector<SSG_gapFeatureTree> trees;
    std::vector<SSG_basicFeatureGap> g = {gap(0, 0.0, 2.0)};
    std::vector<SSG_basicFeatureGap> none;
    sg_lineGapsGrowing(0, false, g, trees, growParam(1.0, 1.0, 0, 0.0, -1.0, 0.0));
    sg_lineGapsGrowing(500, false, none, trees, growParam(1.0, 1.0, 0, 0.0, -1.0, 0.0));
    EXPECT_EQ(trees[0].treeState, 1);
    sg_lineGapsGrowing(501, true, none, trees, growParam(1.0, 1.0, 0, 0.0, -1.0, 0.0));
    EXPECT_EQ(trees[0].treeState, 2);
}

TEST(SemiCircleTrees, CompetitorsCloserInYWin) {
    const SSG_treeGrowParam p = growParam(3.0, 0.0, 3, 0.0, 0.0, 0.5);
    std::vector<SSG_semiCircleFeatureTree> trees, valid, invalid;
    std::vector<SSG_featureSemiCircle> l0 = {semi(0, 10.0)};
    sg_getFeatureGrowingTrees_semiCircle(l0, 0, 10, trees, valid, invalid, p);
    ASSERT_EQ(trees.size(), 1u);
    EXPECT_EQ(trees[0].treeType, 0);
    EXPECT_EQ(trees[0].sLineIdx, 0);

    // All three lie within 3 of y 10; the third is closest. Heights are not compared.
    std::vector<SSG_featureSemiCircle> l1 = {semi(1, 12.0), semi(1, 8.5), semi(1, 10.4),
                                             semi(1, 30.0)};
    l1[2].midPt.z = 100.0;
    sg_getFeatureGrowingTrees_semiCircle(l1, 1, 10, trees, valid, invalid, p);
    ASSERT_EQ(trees.size(), 2u);  // the far one started its own tree
    ASSERT_EQ(trees[0].treeNodes.size(), 2u);
    EXPECT_EQ(trees[0].treeNodes[1].midPt.y, 10.4);
    EXPECT_EQ(trees[0].treeNodes[1].flag, 0) << "the copy keeps its flag";
    EXPECT_EQ(trees[0].eLineIdx, 1);
    EXPECT_EQ(l1[0].flag, 5);
    EXPECT_EQ(l1[1].flag, 5);
    EXPECT_EQ(l1[2].flag, 5);
    EXPECT_EQ(l1[3].flag, 0);

    // A tie in y: the entry being placed wins over its competitor.
    std::vector<SSG_featureSemiCircle> l2 = {semi(2, 11.4), semi(2, 9.4)};
    sg_getFeatureGrowingTrees_semiCircle(l2, 2, 10, trees, valid, invalid, p);
    EXPECT_EQ(trees[0].treeNodes.back().midPt.y, 11.4);
    EXPECT_EQ(trees.size(), 2u);
}

TEST(SemiCircleTrees, FlagsControlJoiningAndEndingSortsTrees) {
    std::vector<SSG_semiCircleFeatureTree> trees, valid, invalid;
    // Line 0: an ordinary entry, one that closes its tree (2) and one already used (5).
    std::vector<SSG_featureSemiCircle> l0 = {semi(0, 10.0), semi(0, 50.0, 2), semi(0, 90.0, 5)};
    std::vector<SSG_featureSemiCircle> l1 = {semi(1, 10.5, 3), semi(1, 50.5)};
    // maxLineSkipNum 0: joining rests on the x distance alone, and only the last line ends.
    const SSG_treeGrowParam skip = growParam(3.0, 0.0, 0, 10.0, 0.0, 2.0);
    sg_getFeatureGrowingTrees_semiCircle(l0, 0, 4, trees, valid, invalid, skip);
    ASSERT_EQ(trees.size(), 2u);
    sg_getFeatureGrowingTrees_semiCircle(l1, 1, 4, trees, valid, invalid, skip);
    // Flag 3 starts its own tree next to an open one; the closed tree refuses 50.5.
    ASSERT_EQ(trees.size(), 4u);
    EXPECT_EQ(trees[0].treeNodes.size(), 1u);
    EXPECT_EQ(trees[1].treeNodes.size(), 1u);

    // Lengths: tree 0 grows to x 2 (length exactly 2: invalid), tree 2 to (3, 13.4) (3.5,
    // valid); 13.4 is 3.4 from tree 0, so it does not compete for it.
    std::vector<SSG_featureSemiCircle> l2 = {semi(2, 10.0, 0, 2.0), semi(2, 13.4, 0, 3.0)};
    sg_getFeatureGrowingTrees_semiCircle(l2, 2, 4, trees, valid, invalid, skip);
    ASSERT_EQ(trees[0].treeNodes.size(), 2u);
    ASSERT_EQ(trees[2].treeNodes.size(), 2u);
    EXPECT_TRUE(valid.empty() && invalid.empty()) << "maxLineSkipNum 0: only the last line ends";
    std::vector<SSG_featureSemiCircle> none;
    sg_getFeatureGrowingTrees_semiCircle(none, 3, 4, trees, valid, invalid, skip);
    EXPECT_TRUE(trees.empty());
    ASSERT_EQ(valid.size(), 1u);
    EXPECT_EQ(valid[0].treeNodes.front().flag, 3);
    EXPECT_EQ(valid[0].treeState, 2);
    ASSERT_EQ(invalid.size(), 3u);
    // Visited from last to first: tree 3, tree 1 (closed by flag 2), tree 0.
    EXPECT_EQ(invalid[1].treeNodes.front().flag, 2);
    EXPECT_EQ(invalid[2].treeNodes.size(), 2u);
}

TEST(SegmentTrees, BothEndsMustFitAndLengthIsAcrossTheLines) {
    const SSG_treeGrowParam p = growParam(2.0, 1.0, 2, 0.0, 1.5, 0.0);
    std::vector<std::vector<SWD_segFeature>> lines = {
        {seg(0, 0.0, 10.0, 1.0, 3.0), seg(0, 40.0, 50.0)},
        {seg(1, 1.0, 11.0, 1.0, 3.0), seg(1, 41.0, 53.0)},  // the second: end y off by 3
        {seg(2, 1.5, 11.5, 1.5, 3.5)},
        {},
    };
    std::vector<SWD_segFeatureTree> trees;
    wd_getSegFeatureGrowingTrees(lines, trees, p);
    // Trees of one segment, and the 53-ending one, are shorter than 1.5 across the lines.
    ASSERT_EQ(trees.size(), 1u);
    const SWD_segFeatureTree& t = trees[0];
    EXPECT_EQ(t.treeNodes.size(), 3u);
    EXPECT_EQ(t.sLineIdx, 0);
    EXPECT_EQ(t.eLineIdx, 2);
    EXPECT_DOUBLE_EQ(t.valueSum, 2.0 + 2.0 + 2.5);
    EXPECT_EQ(t.treeState, 2);

    // Equal x extent on every line: length 0, erased even with a zero threshold. The tree's
    // first line comes from the segment, joins record the line position.
    std::vector<std::vector<SWD_segFeature>> flat = {{seg(1, 0.0, 5.0, 1.0, 1.0, 3.0, 3.0)},
                                                     {seg(2, 0.0, 5.0, 1.0, 1.0, 3.0, 3.0)}};
    std::vector<SWD_segFeatureTree> none;
    wd_getSegFeatureGrowingTrees(flat, none, growParam(2.0, 1.0, 3, 0.0, 0.0, 0.0));
    EXPECT_TRUE(none.empty());
    std::vector<SWD_segFeatureTree> kept;
    wd_getSegFeatureGrowingTrees(flat, kept, growParam(2.0, 1.0, 3, 0.0, -1.0, 0.0));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].sLineIdx, 1);
    EXPECT_EQ(kept[0].eLineIdx, 1);
}

TEST(SegmentTrees, SkipDistanceIsTheMeanOfBothEnds) {
    // Line gap 5 is beyond the limit: the ends' x distances 1 and 3 average 2.
    for (double maxSkip : {2.0, 2.1}) {
        std::vector<SWD_segFeatureTree> trees = {SWD_segFeatureTree{}};
        trees[0].treeState = 1;
        trees[0].treeNodes = {seg(0, 0.0, 5.0, 1.0, 1.0, 0.0, 0.0)};
        SWD_segFeature s = seg(5, 0.0, 5.0, 1.0, 1.0, 1.0, 3.0);
        EXPECT_EQ(lp_test::joinSegment(s, 5, trees, growParam(1.0, 1.0, 2, maxSkip)),
                  maxSkip > 2.0);
    }
    std::vector<std::vector<SWD_segFeature>> empty;
    std::vector<SWD_segFeatureTree> open = {SWD_segFeatureTree{1, 0, 0, 0.0, {seg(0, 0, 1)}}};
    wd_getSegFeatureGrowingTrees(empty, open, growParam(1.0, 1.0, 2, 0.0));
    EXPECT_EQ(open[0].treeState, 1);
}
