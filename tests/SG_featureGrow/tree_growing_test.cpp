// Feature trees: type match, joining, the ending pass, validation, batch and incremental growing.
#include "SG_featureGrow/tree_growing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "SG_featureGrow.h"
#include "growing_builders.h"
#include "growing_steps.h"

using lp::detail::_checkTypeMatch;
using lp::detail::_invalidateVSlopeTrees;
using lp_test::growParam;
using lp_test::lineOf;
using lp_test::makeFeature;
using lp_test::nodeAt;

namespace {

// Wide thresholds: y 5, z 5, gap 3 lines, no x skip, every tree kept.
SSG_treeGrowParam wide() { return growParam(5.0, 5.0, 3, 0.0, -1.0, -1.0); }

// Builds a caller-side tree in the shape growing leaves it. State 1 is open; tests pass 2 for an
// ended tree and 3 for a state the ending pass does not act on. The sum and the ranges stay zero.
SSG_featureTree treeOf(int type, std::vector<SSG_basicFeature1D> nodes, int state = 1) {
    SSG_featureTree t{};
    t.treeState = state;
    t.treeType = type;
    // The line range has to be read here, before the nodes are moved into the tree below;
    // afterwards front() and back() could no longer be relied on.
    t.sLineIdx = nodes.empty() ? 0 : nodes.front().jumpPos2D.x;
    t.eLineIdx = nodes.empty() ? 0 : nodes.back().jumpPos2D.x;
    t.treeNodes = std::move(nodes);
    t.refNodeIdx = -1;
    return t;
}

}  // namespace

TEST(TypeMatch, Table) {
    struct Case {
        int tree;
        std::vector<int> accepted;
    };
    // The relation is not symmetric: a type 5 tree takes features of types 3 and 4, but trees of
    // types 3 and 4 refuse a 5. Types 0, 8, 16 and -1 do not even accept themselves.
    const std::vector<Case> cases = {
        {1, {1, 3}},  {3, {1, 3}},  {2, {2, 4}},   {4, {2, 4}}, {5, {3, 4, 5}}, {6, {6}},
        {7, {7}},     {9, {9}},     {15, {15}},    {0, {}},     {8, {}},        {16, {}},
        {-1, {}},
    };
    for (const Case& c : cases) {
        // Sweeping from -1 to 16 checks the refusals as well as the accepted pairs, including
        // codes just outside 0..15.
        for (int f = -1; f <= 16; ++f) {
            bool expected = false;
            for (int a : c.accepted) expected = expected || a == f;
            EXPECT_EQ(_checkTypeMatch(c.tree, f), expected) << "tree " << c.tree << " feature " << f;
        }
    }
}

TEST(FeatureGrowing, StartAndJoinFillTheRecord) {
    // The type 3 feature may join the type 1 tree: y differs by 1, z by 0.5, and the gap is one
    // line. The empty third entry is the last line, and that is what ends the tree, since a gap of
    // 1 is within the limit of 3.
    std::vector<SSG_lineFeature> lines = {
        lineOf(1, {makeFeature(1, 0, 4, 0.5, 10.0, 2.0, 1.5)}),
        lineOf(2, {makeFeature(3, 1, 5, 1.5, 11.0, 2.5, 2.0)}),
        lineOf(3, {}),
    };
    std::vector<SSG_featureTree> trees;
    sg_getFeatureGrowingTrees(lines, trees, wide());
    ASSERT_EQ(trees.size(), 1u);
    const SSG_featureTree& t = trees[0];
    EXPECT_EQ(t.treeState, 2);
    EXPECT_EQ(t.treeType, 1);
    // The line indices come from the entries, not from the features' own jumpPos2D.
    EXPECT_EQ(t.sLineIdx, 1);
    EXPECT_EQ(t.eLineIdx, 2);
    // 1.5 from the starting feature plus 2.0 from the joined one.
    EXPECT_DOUBLE_EQ(t.valueSum, 3.5);
    EXPECT_EQ(t.refNodeIdx, -1);
    // Plain growing leaves the ranges at zero; they are filled by _getTreeROI, which this path
    // does not run.
    EXPECT_EQ(t.roiX.min, 0.0);
    EXPECT_EQ(t.roiY.max, 0.0);
    ASSERT_EQ(t.treeNodes.size(), 2u);
    // The joined node keeps its own type 3 while the tree keeps the type of its first feature.
    EXPECT_EQ(t.treeNodes[1].featureType, 3);
    EXPECT_EQ(t.treeNodes[1].jumpPos2D.y, 5);
}

TEST(FeatureGrowing, FirstFittingTreeInVectorOrderWins) {
    // Two open trees equally close (y 10 and y 14, feature at 12): the older one takes it.
    std::vector<SSG_featureTree> trees = {treeOf(1, {nodeAt(1, 0, 10.0)}),
                                          treeOf(1, {nodeAt(1, 0, 14.0)})};
    SSG_basicFeature1D f = nodeAt(1, 1, 12.0);
    EXPECT_TRUE(lp_test::joinFeature(f, 1, trees, wide()));
    EXPECT_EQ(trees[0].treeNodes.size(), 2u);
    EXPECT_EQ(trees[1].treeNodes.size(), 1u);

    // An ended tree is passed over even when it fits better.
    trees[0].treeState = 2;
    // After the first join, tree 0 ends at y 12, so g would fit it with a difference of 0. Tree 1
    // is 2 away with a gap of two lines, still inside both limits, and gets the node because tree
    // 0 is no longer open.
    SSG_basicFeature1D g = nodeAt(1, 2, 12.0);
    EXPECT_TRUE(lp_test::joinFeature(g, 2, trees, wide()));
    EXPECT_EQ(trees[1].treeNodes.size(), 2u);

    // With no tree to compare against, the join step reports false and leaves starting a new tree
    // to its caller.
    std::vector<SSG_featureTree> none;
    EXPECT_FALSE(lp_test::joinFeature(g, 2, none, wide()));
}

TEST(FeatureGrowing, TwoFeaturesOfOneLineFittingOneTree) {
    std::vector<SSG_lineFeature> lines = {
        lineOf(0, {nodeAt(1, 0, 10.0)}),
        lineOf(1, {nodeAt(1, 1, 11.0), nodeAt(1, 1, 10.5)}),
    };
    std::vector<SSG_featureTree> trees;
    sg_getFeatureGrowingTrees(lines, trees, wide());
    ASSERT_EQ(trees.size(), 2u);
    EXPECT_EQ(trees[0].treeNodes.back().jumpPos.y, 11.0);  // the earlier feature joined
    EXPECT_EQ(trees[1].treeNodes.size(), 1u);              // the later one started a tree
    EXPECT_EQ(trees[1].treeNodes[0].jumpPos.y, 10.5);
}

TEST(FeatureGrowing, ThresholdsAreStrict) {
    struct Case {
        const char* name;
        SSG_basicFeature1D f;
        bool joins;
    };
    // The x skip distance is 0, so no x difference can be below it and the gap test cannot be
    // bypassed. Each refused case breaks one rule only.
    const SSG_treeGrowParam p = growParam(2.0, 1.0, 3, 0.0);
    const std::vector<Case> cases = {
        {"inside", makeFeature(1, 1, 0, 1.0, 11.9, 0.9), true},
        {"y at the limit", makeFeature(1, 1, 0, 1.0, 12.0, 0.0), false},
        {"z at the limit", makeFeature(1, 1, 0, 1.0, 10.0, 1.0), false},
        {"gap at the limit", makeFeature(1, 3, 0, 3.0, 10.0, 0.0), false},
        {"same line", makeFeature(1, 0, 0, 0.0, 10.0, 0.0), false},
        {"type refused", makeFeature(2, 1, 0, 1.0, 10.0, 0.0), false},
        {"NaN y", makeFeature(1, 1, 0, 1.0, std::nan(""), 0.0), false},
    };
    for (const Case& c : cases) {
        std::vector<SSG_featureTree> trees = {treeOf(1, {nodeAt(1, 0, 10.0)})};
        SSG_basicFeature1D f = c.f;
        // The line argument is 1 for all cases, so the refusals for "gap at the limit" and "same
        // line" depend on the gap being measured from the feature's own jumpPos2D.x. The NaN case
        // needs the test written as "difference below limit": a NaN comparison is false and must
        // refuse, not let through.
        EXPECT_EQ(lp_test::joinFeature(f, 1, trees, p), c.joins) << c.name;
    }
}

TEST(FeatureGrowing, GapRuleAndEndingWithMaxLineSkipTwo) {
    // Last node on line 10 at x = 10.
    const SSG_treeGrowParam p = growParam(5.0, 5.0, 2, 0.5, -1.0, -1.0);
    struct Case {
        const char* name;
        int line;
        double x;
        bool joins;
    };
    const std::vector<Case> cases = {
        {"gap 1 passes by the gap test", 11, 30.0, true},
        {"gap 2 close in x", 12, 10.4, true},
        {"gap 2 far in x", 12, 10.5, false},
    };
    for (const Case& c : cases) {
        std::vector<SSG_featureTree> trees = {treeOf(1, {nodeAt(1, 10, 0.0)})};
        SSG_basicFeature1D f = makeFeature(1, c.line, 0, c.x, 0.0, 0.0);
        EXPECT_EQ(lp_test::joinFeature(f, c.line, trees, p), c.joins) << c.name;
    }

    std::vector<SSG_featureTree> trees = {treeOf(1, {nodeAt(1, 10, 0.0)})};
    std::vector<SSG_basicFeature1D> none;
    // Joining wants a gap below the limit, ending wants one above it. At exactly 2 the tree
    // therefore stays open and can still gain a node that is close in x.
    sg_lineFeaturesGrowing(12, false, none, trees, p);
    EXPECT_EQ(trees[0].treeState, 1) << "gap 2 is not greater than 2";
    sg_lineFeaturesGrowing(13, false, none, trees, p);
    // The one-node tree has length 0, which exceeds the minimum of -1; with a minimum of 0 it
    // would have been erased on ending.
    ASSERT_EQ(trees.size(), 1u);
    EXPECT_EQ(trees[0].treeState, 2);
}

TEST(FeatureGrowing, MaxLineSkipZeroUsesDistanceAndEndsOnlyOnTheLastLine) {
    // With a line limit of 0 the number of skipped lines plays no part, so an x difference below
    // 2.0 decides the join.
    const SSG_treeGrowParam p = growParam(5.0, 5.0, 0, 2.0, -1.0, -1.0);
    std::vector<SSG_featureTree> trees;
    std::vector<SSG_basicFeature1D> f0 = {nodeAt(1, 0, 0.0)};
    std::vector<SSG_basicFeature1D> f1 = {makeFeature(1, 1, 0, 2.0, 0.0, 0.0)};   // dx 2: refused
    std::vector<SSG_basicFeature1D> f50 = {makeFeature(1, 50, 0, 1.5, 0.0, 0.0)};  // dx 1.5: joins
    sg_lineFeaturesGrowing(0, false, f0, trees, p);
    sg_lineFeaturesGrowing(1, false, f1, trees, p);
    ASSERT_EQ(trees.size(), 2u);
    // Both trees fit: 1.5 from tree 0 at x 0, and 0.5 from tree 1 at x 2. Vector order decides, so
    // the farther but older tree takes the feature across 50 lines.
    sg_lineFeaturesGrowing(50, false, f50, trees, p);
    EXPECT_EQ(trees[0].treeNodes.size(), 2u);
    std::vector<SSG_basicFeature1D> none;
    sg_lineFeaturesGrowing(1000, false, none, trees, p);
    EXPECT_EQ(trees[0].treeState, 1);
    EXPECT_EQ(trees[1].treeState, 1);
    sg_lineFeaturesGrowing(1001, true, none, trees, p);
    EXPECT_EQ(trees[0].treeState, 2);
    EXPECT_EQ(trees[1].treeState, 2);
}

TEST(TreeValidation, LengthAndFlatness) {
    struct Case {
        const char* name;
        SSG_featureTree tree;
        double minL, minV;
        bool retained;
    };
    // Eight type-5 nodes along x from 0 to 10: nodes 2 and 6 carry the heights compared.
    auto vTree = [](double z2, double z6) {
        // The nodes run from x 0 to 10 at equal end heights, giving a length of 10. The other
        // nodes sit at z 50, so comparing node 2 with a wrong one would give a ratio of 5 and fail
        // the 0.29 case.
        std::vector<SSG_basicFeature1D> n;
        for (int i = 0; i < 8; ++i)
            n.push_back(makeFeature(5, i, 0, i * 10.0 / 7.0, 0.0, i == 2 ? z2 : i == 6 ? z6 : 50.0));
        return treeOf(5, n);
    };
    // Lengths come from 3-4-5 triangles: 3 in x and 4 in y give 5, which passes 4.9 but not 5.0.
    // For type 5 the height difference over the length must also stay below 0.3, so 3.0 / 10 fails
    // and 2.9 / 10 passes.
    const std::vector<Case> cases = {
        {"single node, zero threshold", treeOf(1, {nodeAt(1, 0, 0.0)}), 0.0, 0.0, false},
        {"length above", treeOf(1, {nodeAt(1, 0, 0.0), nodeAt(1, 3, 4.0)}), 4.9, 0.0, true},
        {"length equal", treeOf(1, {nodeAt(1, 0, 0.0), nodeAt(1, 3, 4.0)}), 5.0, 0.0, false},
        {"V ratio 0.3", vTree(0.0, 3.0), 0.0, 9.0, false},
        {"V ratio 0.29", vTree(0.0, 2.9), 0.0, 9.0, true},
        {"V too short", vTree(0.0, 0.0), 0.0, 10.0, false},
        {"V uses minV, not minL", vTree(0.0, 0.0), 100.0, 9.0, true},
        {"no nodes", treeOf(1, {}), -1.0, -1.0, false},
    };
    for (const Case& c : cases) {
        SSG_featureTree t = c.tree;
        // Despite its name, the function returns true for a tree that is to be kept.
        EXPECT_EQ(_invalidateVSlopeTrees(t, c.minL, c.minV), c.retained) << c.name;
    }
}

TEST(BatchGrowing, EmptyInputLeavesTreesAndAnyInputEndsThem) {
    std::vector<SSG_featureTree> trees = {treeOf(1, {nodeAt(1, 0, 0.0), nodeAt(1, 1, 3.0)})};
    std::vector<SSG_lineFeature> empty;
    sg_getFeatureGrowingTrees(empty, trees, wide());
    EXPECT_EQ(trees[0].treeState, 1);

    // An existing open tree takes part: it gains the feature of line 2, then every tree ends.
    std::vector<SSG_lineFeature> lines = {lineOf(2, {nodeAt(1, 2, 4.0), nodeAt(2, 2, 40.0)}),
                                          lineOf(3, {})};
    // Minimum lengths of 0 instead of -1 make the type 2 feature at y 40 vanish: it starts a tree
    // of length 0, which is not above 0.
    sg_getFeatureGrowingTrees(lines, trees, growParam(5.0, 5.0, 3, 0.0, 0.0, 0.0));
    ASSERT_EQ(trees.size(), 1u) << "the one-node tree of line 2 is erased";
    EXPECT_EQ(trees[0].treeNodes.size(), 3u);
    EXPECT_EQ(trees[0].eLineIdx, 2);
    EXPECT_EQ(trees[0].treeState, 2);
}

TEST(BatchGrowing, ErasureKeepsTheOrderOfTheRest) {
    // Four trees end in one pass; the second and fourth are too short.
    std::vector<SSG_lineFeature> lines = {
        lineOf(0, {nodeAt(1, 0, 0.0), nodeAt(2, 0, 20.0), nodeAt(1, 0, 40.0), nodeAt(2, 0, 60.0)}),
        lineOf(1, {nodeAt(1, 1, 3.0), nodeAt(1, 1, 43.0)}),
        lineOf(2, {}),
    };
    std::vector<SSG_featureTree> trees;
    // The two joined trees have a length of about 3.16 (1 in x, 3 in y) and pass the minimum of 1;
    // the single nodes at y 20 and 60 have length 0. Erasing during the pass must neither skip the
    // tree after an erased one nor reorder the survivors.
    sg_getFeatureGrowingTrees(lines, trees, growParam(5.0, 5.0, 3, 0.0, 1.0, 1.0));
    ASSERT_EQ(trees.size(), 2u);
    EXPECT_EQ(trees[0].treeNodes[0].jumpPos.y, 0.0);
    EXPECT_EQ(trees[1].treeNodes[0].jumpPos.y, 40.0);
}

TEST(BatchGrowing, CallerTreesWithOtherStatesOrNoNodes) {
    // State 3 is open for joining but never ended; a tree without nodes is never joined (there
    // is no last node to compare with) and, at the last line, ends and is erased.
    std::vector<SSG_featureTree> trees = {treeOf(1, {}), treeOf(1, {nodeAt(1, 0, 0.0)}, 3)};
    std::vector<SSG_lineFeature> lines = {lineOf(1, {nodeAt(1, 1, 1.0)}), lineOf(9, {})};
    sg_getFeatureGrowingTrees(lines, trees, growParam(5.0, 5.0, 3, 0.0, 0.0, 0.0));
    ASSERT_EQ(trees.size(), 1u);
    EXPECT_EQ(trees[0].treeState, 3);
    EXPECT_EQ(trees[0].treeNodes.size(), 2u);
}

TEST(BatchGrowing, ExtremeLineIndicesDoNotOverflow) {
    const int lo = std::numeric_limits<int>::min();
    const int hi = std::numeric_limits<int>::max();
    // In 32-bit arithmetic hi - lo wraps to -1, which is below the limit of 3, so the gap has to
    // be computed in a wider type.
    std::vector<SSG_lineFeature> lines = {lineOf(lo, {nodeAt(1, lo, 0.0)}),
                                          lineOf(hi, {nodeAt(1, hi, 0.0)}), lineOf(hi, {})};
    std::vector<SSG_featureTree> trees;
    sg_getFeatureGrowingTrees(lines, trees, growParam(5.0, 5.0, 3, 0.0, -1.0, -1.0));
    // The gap of 2^32 - 1 lines neither joins nor wraps into a small gap.
    ASSERT_EQ(trees.size(), 2u);
    EXPECT_EQ(trees[0].treeNodes.size(), 1u);
}

TEST(BatchGrowing, MatchesTheLiteralRulesOnRandomScans) {
    // The open-tree index must give exactly the trees of comparing every tree in vector order.
    const std::vector<SSG_treeGrowParam> params = {
        growParam(3.0, 1.0, 3, 2.5, 4.0, 6.0),
        growParam(2.0, 0.8, 0, 1.5, 2.0, 3.0),
        growParam(4.0, 2.0, 2, 0.0, 0.0, 0.0),
    };
    for (unsigned seed = 1; seed <= 4; ++seed) {
        for (const SSG_treeGrowParam& p : params) {
            std::vector<SSG_lineFeature> scan = lp_test::randomEdgeScan(600, 8, seed);
            std::vector<SSG_featureTree> expected;
            // The reference grower uses the library's own type match and validation, so this
            // comparison covers the choice of tree and the ending pass. Mistakes in those two
            // rules would show only in their own tests.
            const lp_test::PlainGrower plain{p, &_checkTypeMatch, &_invalidateVSlopeTrees};
            for (size_t k = 0; k < scan.size(); ++k) {
                for (const SSG_basicFeature1D& f : scan[k].features)
                    plain.place(f, scan[k].lineIdx, expected);
                // The ending pass runs after all features of the line are placed, so a tree that
                // has just gained a node is judged by its new last line. Swapping the steps would
                // change the result.
                plain.endingPass(scan[k].lineIdx, k + 1 == scan.size(), expected);
            }
            std::vector<SSG_featureTree> trees;
            sg_getFeatureGrowingTrees(scan, trees, p);
            // Guards against agreement on next to nothing: two empty results would also compare
            // equal.
            ASSERT_GT(trees.size(), 8u) << "seed " << seed << " maxLineSkipNum " << p.maxLineSkipNum;
            EXPECT_EQ(lp_test::treeDifference(trees, expected), "")
                << "seed " << seed << " maxLineSkipNum " << p.maxLineSkipNum;
        }
    }
}

TEST(IncrementalGrowing, LineByLineEqualsOneBatchCall) {
    std::vector<SSG_lineFeature> scan = lp_test::randomEdgeScan(5000, 12, 99);
    const SSG_treeGrowParam p = growParam(3.0, 1.0, 3, 2.5, 5.0, 5.0);
    std::vector<SSG_featureTree> batch;
    sg_getFeatureGrowingTrees(scan, batch, p);
    // The tree vector is all that is handed from one call to the next, so it must hold the full
    // growing state, and the caller must not alter it between lines.
    std::vector<SSG_featureTree> incremental;
    for (size_t k = 0; k < scan.size(); ++k)
        sg_lineFeaturesGrowing(scan[k].lineIdx, k + 1 == scan.size(), scan[k].features,
                               incremental, p);
    ASSERT_GT(batch.size(), 50u);
    EXPECT_EQ(lp_test::treeDifference(incremental, batch), "");
    for (const SSG_featureTree& t : batch) EXPECT_EQ(t.treeState, 2);
}

TEST(PairTest, ComparesYZAndLineGapOnly) {
    const SSG_treeGrowParam p = growParam(2.0, 1.0, 3, 0.0);
    SSG_basicFeature1D a = makeFeature(1, 10, 0, 0.0, 0.0, 0.0);
    struct Case {
        const char* name;
        SSG_basicFeature1D b;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"other type, far in x", makeFeature(8, 12, 0, 500.0, 1.9, 0.9), true},
        {"same line", makeFeature(1, 10, 0, 0.0, 0.0, 0.0), true},
        {"y at the limit", makeFeature(1, 11, 0, 0.0, 2.0, 0.0), false},
        {"z at the limit", makeFeature(1, 11, 0, 0.0, 0.0, -1.0), false},
        {"gap at the limit", makeFeature(1, 7, 0, 0.0, 0.0, 0.0), false},
    };
    // Each case is copied so that &c.b points to a modifiable feature rather than into the const
    // table.
    for (Case c : cases)
        EXPECT_EQ(lp::detail::_checkTwoFeatureVldToGrow(a, &c.b, p), c.valid) << c.name;
    EXPECT_FALSE(lp::detail::_checkTwoFeatureVldToGrow(a, nullptr, p));
}
