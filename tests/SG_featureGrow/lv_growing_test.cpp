// L/V growing: dominant type, head and tail extension, removal of small trees, the report.
#include <gtest/gtest.h>

#include <vector>

#include "SG_featureGrow.h"
#include "SG_featureGrow/tree_growing.h"
#include "growing_builders.h"

using lp_test::growParam;
using lp_test::lineOf;
using lp_test::makeFeature;
using lp_test::nodeAt;

namespace {

// An ended tree of the given nodes, as a caller or an earlier call leaves it.
SSG_featureTree ended(int type, std::vector<SSG_basicFeature1D> nodes) {
    SSG_featureTree t{};
    t.treeState = 2;
    t.treeType = type;
    t.treeNodes = std::move(nodes);
    t.refNodeIdx = -1;
    return t;
}

// A tree whose nodes span the box [x0, x1] x [y0, y1].
SSG_featureTree box(int type, double x0, double x1, double y0, double y1) {
    return ended(type, {makeFeature(type, 0, 0, x0, y0, 0.0), makeFeature(type, 1, 0, x1, y1, 0.0)});
}

std::vector<SSG_lineFeature> emptyLines(int n) {
    std::vector<SSG_lineFeature> lines;
    for (int k = 0; k < n; ++k) lines.push_back(lineOf(k, {}));
    return lines;
}

struct Out {
    std::vector<SSG_2DValueI> starts, ends;
};

// bagParam all 0: nothing is narrow or enclosed, so only steps 1, 2 and 5 act.
Out run(std::vector<SSG_lineFeature>& lines, std::vector<SSG_featureTree>& trees,
        SSG_treeGrowParam p, SSG_bagParam bag = {0.0, 0.0, 0.0}) {
    Out o;
    sg_LVFeatureGrowing(lines, trees, bag, p, o.starts, o.ends);
    return o;
}

}  // namespace

TEST(LVGrowing, DominantTypeOfTheNodes) {
    struct Case {
        const char* name;
        int treeType;
        std::vector<int> codes;
        int expected;
    };
    const std::vector<Case> cases = {
        {"3, 3, 5", 5, {5, 3, 3}, 3},
        {"a tie goes to the lowest code", 2, {2, 1}, 1},
        {"codes outside 0..15 are not counted", 7, {99, 99, -4, 15}, 15},
        {"nothing counted keeps the type", 7, {16, -1, 1000}, 7},
        {"a winner of 0 keeps the type", 4, {0, 0, 4}, 4},
    };
    for (const Case& c : cases) {
        std::vector<SSG_basicFeature1D> nodes;
        for (size_t i = 0; i < c.codes.size(); ++i)
            nodes.push_back(makeFeature(c.codes[i], static_cast<int>(i), 0, 0.0, 0.0, 0.0));
        std::vector<SSG_featureTree> trees = {ended(c.treeType, nodes)};
        std::vector<SSG_lineFeature> lines;
        run(lines, trees, growParam(1.0, 1.0, 3, 0.0));
        ASSERT_EQ(trees.size(), 1u) << c.name;
        EXPECT_EQ(trees[0].treeType, c.expected) << c.name;
    }
}

TEST(LVGrowing, HeadExtensionWalksUntilTheGapLimit) {
    // Tree of lines 10..12 at y 50. maxLineSkipNum 3.
    std::vector<SSG_lineFeature> lines = emptyLines(16);
    for (int k = 10; k <= 12; ++k) lines[k].features = {nodeAt(1, k, 50.0, 0.0, 1.0)};
    lines[8].endings = {nodeAt(7, 8, 90.0), nodeAt(6, 8, 50.5)};  // the second matches
    lines[6].endings = {nodeAt(6, 6, 80.0)};                      // visited, too far in y
    // Line position 3 is beyond the stop at line 4; its ending claims line 7 and would match.
    lines[3].endings = {nodeAt(6, 7, 50.0)};
    lines[14].endings = {nodeAt(7, 14, 49.5)};  // tail: line 13 empty (gap 1), line 14 matches
    std::vector<SSG_featureTree> trees;
    Out o = run(lines, trees, growParam(1.0, 1.0, 3, 0.0, 0.0, 0.0));
    ASSERT_EQ(trees.size(), 1u);
    const SSG_featureTree& t = trees[0];
    ASSERT_EQ(t.treeNodes.size(), 5u);
    EXPECT_EQ(t.treeNodes.front().jumpPos2D.x, 8);
    EXPECT_EQ(t.treeNodes.front().featureType, 1) << "the copy carries the tree's type";
    EXPECT_EQ(t.treeNodes.back().jumpPos2D.x, 14);
    EXPECT_EQ(lines[8].endings[1].featureType, 1) << "the absorbed ending is retyped";
    EXPECT_EQ(lines[3].endings[0].featureType, 6) << "the walk stopped at line 4";
    // Neither extension touches the line range or the value sum.
    EXPECT_EQ(t.sLineIdx, 10);
    EXPECT_EQ(t.eLineIdx, 12);
    EXPECT_EQ(t.valueSum, 3.0);
    // Absorbed endings are no longer reported; the rest come in line-vector order.
    ASSERT_EQ(o.starts.size(), 2u);
    EXPECT_EQ(o.starts[0].x, 7);  // the ending kept in line position 3
    EXPECT_EQ(o.starts[1].x, 6);
    ASSERT_EQ(o.ends.size(), 1u);
    EXPECT_EQ(o.ends[0].x, 8);
    EXPECT_EQ(o.ends[0].y, 90);
    EXPECT_EQ(o.ends[0].value, 7);
    EXPECT_EQ(o.ends[0].tag, 0);
}

TEST(LVGrowing, ExtensionsStopAtTheEndsOfTheLineVector) {
    // Trees from an earlier scan whose nodes lie beyond this call's five lines: the head walk of
    // the first would start at line 49, the tail walk of the second at line -4.
    std::vector<SSG_lineFeature> lines = emptyLines(5);
    for (SSG_lineFeature& l : lines) l.endings = {nodeAt(6, l.lineIdx, 0.0)};
    std::vector<SSG_featureTree> trees = {ended(1, {nodeAt(1, 50, 0.0), nodeAt(1, 51, 0.0)}),
                                          ended(1, {nodeAt(1, -6, 0.0), nodeAt(1, -5, 0.0)}),
                                          ended(1, {})};
    Out o = run(lines, trees, growParam(1.0, 1.0, 100, 0.0, 0.0, 0.0));
    // None of the old trees reached the five endings: every walk stopped at once.
    ASSERT_EQ(trees.size(), 3u);
    EXPECT_EQ(trees[0].treeNodes.size(), 2u);
    EXPECT_EQ(trees[1].treeNodes.size(), 2u);
    EXPECT_EQ(trees[2].treeNodes.size(), 0u);
    EXPECT_EQ(o.starts.size(), 5u);
}

TEST(LVGrowing, NarrowSlopeAndVTreesAreErased) {
    // 10 wide across the lines and 40 long along them; bagLength 60: 10 < 15 and 5 < 40.
    struct Case {
        const char* name;
        SSG_featureTree tree;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"V tree", box(5, 0.0, 10.0, 0.0, 40.0), false},
        {"slope tree", box(3, 0.0, 10.0, 0.0, 40.0), false},
        {"type 15", box(15, 0.0, 10.0, 0.0, 40.0), false},
        {"step tree", box(1, 0.0, 10.0, 0.0, 40.0), true},
        {"wide enough", box(5, 0.0, 15.0, 0.0, 40.0), true},
        {"short along the lines", box(5, 0.0, 10.0, 0.0, 5.0), true},
    };
    for (const Case& c : cases) {
        std::vector<SSG_featureTree> trees = {c.tree};
        std::vector<SSG_lineFeature> lines;
        run(lines, trees, growParam(1.0, 1.0, 3, 0.0), SSG_bagParam{0.0, 60.0, 0.0});
        EXPECT_EQ(trees.size(), c.kept ? 1u : 0u) << c.name;
    }
    std::vector<SSG_featureTree> trees = {box(1, 1.0, 3.0, 5.0, 7.0)};
    std::vector<SSG_lineFeature> lines;
    run(lines, trees, growParam(1.0, 1.0, 3, 0.0));
    EXPECT_EQ(trees[0].roiX.min, 1.0);
    EXPECT_EQ(trees[0].roiY.max, 7.0);
}

TEST(LVGrowing, SmallTreesBetweenCloseEdgesAreErased) {
    for (double bagWidth : {40.0, 38.0}) {
        std::vector<SSG_featureTree> trees = {
            box(1, 0.0, 100.0, 0.0, 10.0), box(3, 20.0, 30.0, 20.0, 24.0),
            box(1, 0.0, 100.0, 50.0, 60.0),
            // A farther enclosing tree on each side is not the nearest one.
            box(2, -5.0, 105.0, -40.0, -30.0), box(2, -5.0, 105.0, 70.0, 80.0)};
        std::vector<SSG_lineFeature> lines;
        run(lines, trees, growParam(1.0, 1.0, 3, 0.0), SSG_bagParam{bagWidth, 60.0, 0.0});
        // Centres 5 and 55: 50 < 52 erases it; 50 < 49.4 does not.
        EXPECT_EQ(trees.size(), bagWidth == 40.0 ? 4u : 5u) << bagWidth;
    }
    std::vector<SSG_featureTree> trees = {box(1, 0.0, 100.0, 0.0, 10.0),
                                          box(3, 20.0, 30.0, 20.0, 24.0),
                                          box(1, 0.0, 30.0, 50.0, 60.0)};  // not strictly around
    for (SSG_featureTree& t : trees) lp::detail::_getTreeROI(&t);
    EXPECT_EQ(lp::detail::_getIncludingBigTree(&trees[1], trees, lp::detail::TreeSide::kBefore),
              &trees[0]);
    EXPECT_EQ(lp::detail::_getIncludingBigTree(&trees[1], trees, lp::detail::TreeSide::kAfter),
              nullptr);
}
