// Growing variants: no type match, grid positions with and without the direction check, peaks.
#include <gtest/gtest.h>

#include <vector>

#include "SG_featureGrow.h"
#include "SG_featureGrow/tree_growing.h"
#include "growing_builders.h"
#include "growing_steps.h"

using lp_test::growParam;
using lp_test::lineOf;
using lp_test::makeFeature;
using lp_test::nodeAt;

namespace {

SSG_2DValueI pos(int x, int y) { return SSG_2DValueI{x, y, 0, 0.0, 0}; }

// A scan whose point (line k, point i) lies at x = 100 k + i, y = 10 i + k, z = 1 + k: every
// coordinate tells where it was read from.
struct Scan {
    std::vector<std::vector<SKrNL3DPosition>> data;
    std::vector<SKrNL3DLaserLine> lines;
    Scan(int lineCount, int pointCount) {
        for (int k = 0; k < lineCount; ++k) {
            std::vector<SKrNL3DPosition> l(static_cast<size_t>(pointCount));
            for (int i = 0; i < pointCount; ++i)
                l[static_cast<size_t>(i)] = {i, {100.0 * k + i, 10.0 * i + k, 1.0 + k}};
            data.push_back(l);
        }
        lines = lp_test::arrayView(data);
    }
};

SSG_featureTree treeOf(std::vector<SSG_basicFeature1D> nodes, int refNodeIdx = -1) {
    SSG_featureTree t{};
    t.treeState = 1;
    t.treeType = 1;
    t.treeNodes = std::move(nodes);
    t.refNodeIdx = refNodeIdx;
    return t;
}

}  // namespace

TEST(NoTypeMatch, FeaturesAndEndingsGrowSeparatelyAcrossTypes) {
    std::vector<SSG_lineFeature> lines = {
        lineOf(0, {nodeAt(2, 0, 0.0)}, {nodeAt(6, 0, 50.0)}),
        lineOf(1, {nodeAt(1, 1, 1.0)}, {nodeAt(7, 1, 51.0), nodeAt(6, 1, 0.5)}),
    };
    std::vector<SSG_featureTree> featureTrees, endingTrees;
    wd_getFeatureGrowingTrees_noTypeMatch(lines, featureTrees, endingTrees,
                                          growParam(5.0, 5.0, 3, 0.0, -1.0, -1.0));
    // The type 1 feature joins the type 2 tree; the endings never mix with the features.
    ASSERT_EQ(featureTrees.size(), 1u);
    EXPECT_EQ(featureTrees[0].treeNodes.size(), 2u);
    EXPECT_EQ(featureTrees[0].treeType, 2);
    ASSERT_EQ(endingTrees.size(), 2u);
    EXPECT_EQ(endingTrees[0].treeNodes.size(), 2u);
    EXPECT_EQ(endingTrees[1].treeNodes[0].jumpPos.y, 0.5);
    for (const auto* v : {&featureTrees, &endingTrees})
        for (const SSG_featureTree& t : *v) EXPECT_EQ(t.treeState, 2);

    std::vector<SSG_lineFeature> none;
    SSG_basicFeature1D f = nodeAt(1, 2, 1.5);
    std::vector<SSG_featureTree> open = {treeOf({nodeAt(2, 1, 1.0)})};
    wd_getFeatureGrowingTrees_noTypeMatch(none, open, open, growParam(5.0, 5.0, 3, 0.0));
    EXPECT_EQ(open[0].treeState, 1);
    EXPECT_TRUE(lp_test::joinFeature(f, 2, open, growParam(5.0, 5.0, 3, 0.0),
                                     lp::detail::TypeMatch::kIgnored));
    EXPECT_FALSE(lp_test::joinFeature(f, 3, open, growParam(5.0, 5.0, 3, 0.0)));
}

TEST(EndingGrowing, PositionsReadTheScanAsAddressed) {
    Scan scan(6, 8);
    const SSG_treeGrowParam p = growParam(1e9, 1e9, 100, 0.0, -1.0, -1.0);
    {
        std::vector<SSG_2DValueI> pts = {pos(2, 5)};
        std::vector<SSG_featureTree> trees;
        sg_getEndingGrowingTrees(pts, scan.lines.data(), true, 6, trees, p);
        ASSERT_EQ(trees.size(), 1u);
        const SSG_basicFeature1D& f = trees[0].treeNodes[0];
        EXPECT_EQ(f.featureType, 6);
        EXPECT_EQ(f.jumpPos2D.x, 2);
        EXPECT_EQ(f.jumpPos2D.y, 5);
        EXPECT_EQ(f.jumpPos.x, 205.0);  // line 2, point 5
        EXPECT_EQ(f.jumpPos.y, 52.0);
        EXPECT_EQ(f.featureValue, 0.0);
        EXPECT_EQ(trees[0].treeType, 6);
        EXPECT_EQ(trees[0].sLineIdx, 2);
        EXPECT_EQ(trees[0].valueSum, 0.0);
        EXPECT_EQ(trees[0].refNodeIdx, -1);
        EXPECT_EQ(trees[0].treeState, 2);
    }
    {
        // Transposed: (5, 2) is point 5 of line 2 with x and y exchanged, on line index 5.
        std::vector<SSG_2DValueI> pts = {pos(5, 2)};
        std::vector<SSG_featureTree> trees;
        sg_getEndingGrowingTrees(pts, scan.lines.data(), false, 7, trees, p);
        ASSERT_EQ(trees.size(), 1u);
        const SSG_basicFeature1D& f = trees[0].treeNodes[0];
        EXPECT_EQ(f.jumpPos2D.x, 5);
        EXPECT_EQ(f.jumpPos2D.y, 2);
        EXPECT_EQ(f.jumpPos.x, 52.0);
        EXPECT_EQ(f.jumpPos.y, 205.0);
        EXPECT_EQ(f.jumpPos.z, 3.0);
        EXPECT_EQ(trees[0].sLineIdx, 5);
    }
}

TEST(EndingGrowing, TypeTestAndOutOfOrderPositionsEndTreesEarly) {
    Scan scan(12, 4);
    // y differs by 1 per line; the gap limit is 2 lines.
    const SSG_treeGrowParam p = growParam(1e9, 1e9, 2, 0.0, -1.0, -1.0);
    std::vector<SSG_2DValueI> pts = {pos(1, 0), pos(2, 0), pos(9, 0), pos(3, 0), pos(4, 0)};
    std::vector<SSG_featureTree> trees;
    sg_getEndingGrowingTrees(pts, scan.lines.data(), true, 6, trees, p);
    // Line 9 ends the tree of lines 1-2, so lines 3 and 4 start a tree of their own.
    ASSERT_EQ(trees.size(), 3u);
    EXPECT_EQ(trees[0].treeNodes.size(), 2u);
    EXPECT_EQ(trees[1].treeNodes.size(), 1u);
    EXPECT_EQ(trees[2].sLineIdx, 3);
    EXPECT_EQ(trees[2].treeNodes.size(), 2u);

    // Type 8 grows nothing: each position is a tree of its own.
    std::vector<SSG_featureTree> eights;
    std::vector<SSG_2DValueI> run = {pos(1, 0), pos(2, 0)};
    sg_getEndingGrowingTrees(run, scan.lines.data(), true, 8, eights, p);
    EXPECT_EQ(eights.size(), 2u);
}

TEST(EndingGrowing, PositionsOutsideTheScanAreSkipped) {
    Scan scan(4, 3);
    scan.lines[1].positions = nullptr;
    scan.lines[1].positionCnt = 0;
    const SSG_treeGrowParam p = growParam(1e9, 1e9, 2, 0.0, -1.0, -1.0);
    for (bool angle : {false, true}) {
        std::vector<SSG_featureTree> trees;
        std::vector<SSG_2DValueI> pts = {pos(0, 0), pos(-1, 0), pos(2, -1), pos(1, 0), pos(2, 3)};
        if (angle)
            sg_getEndingGrowingTrees_angleCheck(pts, scan.lines.data(), true, 6, trees, p, 0.0);
        else
            sg_getEndingGrowingTrees(pts, scan.lines.data(), true, 6, trees, p);
        // None of the four bad entries made or changed a tree; the last one still ended it.
        ASSERT_EQ(trees.size(), 1u);
        EXPECT_EQ(trees[0].treeNodes.size(), 1u);
        EXPECT_EQ(trees[0].treeState, 2);

        // A skipped entry still acts as its line in the ending pass: line 9 ends the open tree.
        std::vector<SSG_featureTree> more;
        std::vector<SSG_2DValueI> late = {pos(0, 0), pos(9, -1), pos(2, 0)};
        sg_getEndingGrowingTrees(late, scan.lines.data(), true, 6, more, p);
        EXPECT_EQ(more.size(), 2u);
    }
    std::vector<SSG_featureTree> trees;
    std::vector<SSG_2DValueI> pts = {pos(0, 0)};
    sg_getEndingGrowingTrees(pts, nullptr, true, 6, trees, p);
    EXPECT_TRUE(trees.empty());
}

TEST(AngleCheck, ReferenceNodeAndDirection) {
    const SSG_treeGrowParam p = growParam(100.0, 100.0, 100, 0.0);
    const auto tree = [] {
        return treeOf({makeFeature(1, 0, 0, 0.0, 0.0, 0.0), makeFeature(1, 1, 0, 3.0, 0.0, 0.0),
                       makeFeature(1, 2, 0, 6.0, 0.0, 0.0)});
    };
    {
        // 8.06 from the first node, below refDist: accepted without a direction test.
        std::vector<SSG_featureTree> trees = {tree()};
        SSG_basicFeature1D f = makeFeature(1, 3, 0, 8.0, 1.0, 0.0);
        EXPECT_EQ(lp_test::angleCheckedTree(f, trees, p, 10.0), 0);
        EXPECT_EQ(trees[0].refNodeIdx, -1);
    }
    {
        // 17.7 from the first node, which becomes the reference; 13 / 12 > 1 is refused, and the
        // second tree (reference moved on to node 1) is asked next.
        std::vector<SSG_featureTree> trees = {tree(), tree()};
        trees[1].refNodeIdx = 0;
        trees[1].treeNodes[2].jumpPos = {10.0, 6.0, 0.0};
        SSG_basicFeature1D f = makeFeature(1, 3, 0, 12.0, 13.0, 0.0);
        EXPECT_EQ(lp_test::angleCheckedTree(f, trees, p, 10.0), -1);
        EXPECT_EQ(trees[0].refNodeIdx, 0);
        // Node 2 of the second tree is 7.3 from f: the reference moves to node 1 (3, 0), from
        // which the step (9, 13) is still too steep. The move is kept although refused.
        EXPECT_EQ(trees[1].refNodeIdx, 1);
    }
    struct Case {
        const char* name;
        double x, y;
        bool accepted;
    };
    // Reference at node 0 (0, 0), refDist 1 so that no later node moves it.
    const std::vector<Case> cases = {
        {"45 degrees", 20.0, 20.0, true},
        {"just steeper", 20.0, 20.000001, false},
        {"straight across", 20.0, 0.0, true},
        {"zero dx, non-zero dy", 0.0, 20.0, false},
    };
    for (const Case& c : cases) {
        std::vector<SSG_featureTree> trees = {tree()};
        trees[0].refNodeIdx = 0;
        SSG_basicFeature1D f = makeFeature(1, 3, 0, c.x, c.y, 0.0);
        EXPECT_EQ(lp_test::angleCheckedTree(f, trees, p, 1.0) == 0, c.accepted) << c.name;
    }
    {
        // dx = dy = 0 against the reference: accepted.
        std::vector<SSG_featureTree> trees = {treeOf({makeFeature(1, 0, 0, 5.0, 5.0, 0.0)}, 0)};
        SSG_basicFeature1D f = makeFeature(1, 1, 0, 5.0, 5.0, 0.0);
        EXPECT_EQ(lp_test::angleCheckedTree(f, trees, p, 1.0), 0);
    }
    {
        // A reference index past the nodes measures nothing: the tree is passed over.
        std::vector<SSG_featureTree> trees = {tree()};
        trees[0].refNodeIdx = 7;
        SSG_basicFeature1D f = makeFeature(1, 3, 0, 20.0, 0.0, 0.0);
        EXPECT_EQ(lp_test::angleCheckedTree(f, trees, p, 1.0), -1);
        EXPECT_EQ(trees[0].refNodeIdx, 7);
    }
}

TEST(AngleCheck, GrowingThroughPositionsRefusesSteepSteps) {
    // Points (line k, point i) at x = k, y = i: a straight run across the lines, then a jump of
    // six points along the line, which the plain variant joins and the direction check refuses.
    std::vector<std::vector<SKrNL3DPosition>> data;
    for (int k = 0; k < 8; ++k) data.push_back(lp_test::makeLine(std::vector<double>(10, 1.0), 1.0, k));
    std::vector<SKrNL3DLaserLine> lines = lp_test::arrayView(data);
    const SSG_treeGrowParam p = growParam(7.0, 1.0, 3, 0.0, -1.0, -1.0);
    std::vector<SSG_2DValueI> pts = {pos(0, 0), pos(1, 0), pos(2, 0), pos(3, 0), pos(4, 6)};
    std::vector<SSG_featureTree> plain, checked;
    sg_getEndingGrowingTrees(pts, lines.data(), true, 6, plain, p);
    sg_getEndingGrowingTrees_angleCheck(pts, lines.data(), true, 6, checked, p, 2.0);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].treeNodes.size(), 5u);
    ASSERT_EQ(checked.size(), 2u);
    EXPECT_EQ(checked[0].treeNodes.size(), 4u);
    EXPECT_EQ(checked[0].eLineIdx, 3);
    EXPECT_EQ(checked[0].refNodeIdx, 1);  // node 2 came within refDist of line 3
}

TEST(PeakGrowing, LinePositionIsTheLineIndexAndRangesAreFilled) {
    std::vector<std::vector<SSG_basicFeature1D>> peaks = {
        {makeFeature(1, 1, 0, 1.0, 5.0, 0.0, 1.0)},
        {makeFeature(1, 2, 0, 2.0, 7.0, 0.0, 2.0)},
        {},
        {makeFeature(1, 4, 0, 3.0, 6.0, 0.0, 3.0)},
    };
    std::vector<SSG_featureTree> trees;
    sg_peakFeatureGrowing(peaks, trees, growParam(5.0, 5.0, 3, 0.0, 0.0, 0.0));
    ASSERT_EQ(trees.size(), 1u);
    EXPECT_EQ(trees[0].sLineIdx, 0);
    EXPECT_EQ(trees[0].eLineIdx, 3);
    EXPECT_EQ(trees[0].valueSum, 6.0);
    EXPECT_EQ(trees[0].roiX.min, 1.0);
    EXPECT_EQ(trees[0].roiX.max, 3.0);
    EXPECT_EQ(trees[0].roiY.min, 5.0);
    EXPECT_EQ(trees[0].roiY.max, 7.0);

    SSG_featureTree empty = treeOf({});
    empty.roiX = {4.0, 9.0};
    lp::detail::_getTreeROI(&empty);
    EXPECT_EQ(empty.roiX.min, 0.0);
    EXPECT_EQ(empty.roiX.max, 0.0);
    EXPECT_EQ(empty.roiY.max, 0.0);

    std::vector<std::vector<SSG_basicFeature1D>> none;
    std::vector<SSG_featureTree> open = {treeOf({nodeAt(1, 0, 0.0)})};
    sg_getPeakGrowingTrees(none, open, growParam(5.0, 5.0, 3, 0.0));
    EXPECT_EQ(open[0].treeState, 1);
}
