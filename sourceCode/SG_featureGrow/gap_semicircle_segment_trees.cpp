// Trees of gaps, of semicircles (with competition between candidates of one line) and of
// segments, all on the shared tree life cycle.
#include <cmath>

#include "SG_featureGrow.h"
#include "SG_featureGrow/tree_growing.h"

namespace lp::detail {

namespace {

// Reduces a gap to the middle of its two ends, taken per axis. Both the fit test and the length
// test measure from this point.
SKrNL3DPoint gapMidpoint(const SSG_basicFeatureGap& g) {
    const SKrNL3DPoint& a = g.gapStart.pt3D;
    const SKrNL3DPoint& b = g.gapEnd.pt3D;
    return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
}

// Straight x-y distance between the first and last node, not the path through the nodes between;
// height is ignored. The tree must have at least one node, which _invalidateGapTrees checks first.
double gapTreeLength(const SSG_gapFeatureTree& t) {
    const SKrNL3DPoint a = gapMidpoint(t.treeNodes.front());
    const SKrNL3DPoint b = gapMidpoint(t.treeNodes.back());
    return planarDistance(a.x - b.x, a.y - b.y);
}

struct GapTreeRules {
    using Tree = SSG_gapFeatureTree;
    using Node = SSG_basicFeatureGap;

    SSG_treeGrowParam p;

    static int64_t lineOf(const Node& n) { return n.lineIdx; }

    bool fits(const Tree&, const Node& g, const Node& last) const {
        const SKrNL3DPoint m = gapMidpoint(g);
        const SKrNL3DPoint l = gapMidpoint(last);
        // All limits are strict. With maxLineSkipNum 5 and maxSkipDistance 8, a gap 5 lines
        // further on fails the line test and passes only if its midpoint lies less than 8 away in
        // x.
        return std::fabs(m.y - l.y) < p.yDeviationMax && std::fabs(m.z - l.z) < p.zDeviationMax &&
               gapPasses(g.lineIdx, last.lineIdx, std::fabs(m.x - l.x), p);
    }

    void join(Tree& t, const Node& g, int lineIdx) const {
        // Records the line of the growing call, whereas lineOf, and with it the ending pass, reads
        // the node's own lineIdx. The caller has to keep both in the same numbering.
        t.eLineIdx = lineIdx;
        t.treeNodes.push_back(g);
    }

    Tree start(const Node& g, int lineIdx) const {
        Tree t{};
        t.treeState = lp::kTreeGrowing;
        t.treeType = lp::kGapTreeType;
        t.sLineIdx = lineIdx;
        t.eLineIdx = lineIdx;
        t.valueSum = 0.0;
        t.roiX = {0.0, 0.0};
        t.roiY = {0.0, 0.0};
        t.treeNodes.push_back(g);
        t.refNodeIdx = -1;
        return t;
    }

    // True means keep, despite the callee's name.
    bool keepEnded(Tree& t) const { return _invalidateGapTrees(t, p.minLTypeTreeLen, 0.0); }
};

// The semicircle pair test, on a tree's last node. Heights are not compared.
bool semiCirclePair(const SSG_featureSemiCircle& f, const SSG_featureSemiCircle& last,
                    const SSG_treeGrowParam& p) {
    // Also called directly by the competition loop, so it holds neither the closing-flag test nor
    // the same-line test; those belong to fits and TreeGrower::find.
    return std::fabs(f.midPt.y - last.midPt.y) < p.yDeviationMax &&
           gapPasses(f.lineIdx, last.lineIdx, std::fabs(f.midPt.x - last.midPt.x), p);
}

double semiCircleTreeLength(const SSG_semiCircleFeatureTree& t) {
    const SKrNL3DPoint& a = t.treeNodes.front().midPt;
    const SKrNL3DPoint& b = t.treeNodes.back().midPt;
    return planarDistance(a.x - b.x, a.y - b.y);
}

// Ended semicircle trees leave the caller's open vector for one of the two result vectors.
struct SemiCircleTreeRules {
    using Tree = SSG_semiCircleFeatureTree;
    using Node = SSG_featureSemiCircle;

    SSG_treeGrowParam p;
    // Not owned. Neither pointer may refer to the vector being grown: keepEnded appends here while
    // endingPass is still walking that vector by reference.
    std::vector<Tree>* validTrees;
    std::vector<Tree>* invalidTrees;

    static int64_t lineOf(const Node& n) { return n.lineIdx; }

    bool fits(const Tree&, const Node& f, const Node& last) const {
        // Flags 2 and 4 close a tree: its last node accepts no successor.
        if (last.flag == lp::kSemiCircleClosingA || last.flag == lp::kSemiCircleClosingB)
            return false;
        return semiCirclePair(f, last, p);
    }

    void join(Tree& t, const Node& f, int /*lineIdx*/) const {
        t.eLineIdx = f.lineIdx;
        t.treeNodes.push_back(f);
    }

    Tree start(const Node& f, int /*lineIdx*/) const {
        Tree t{};
        t.treeState = lp::kTreeGrowing;
        t.treeType = lp::kSegmentTreeType;
        t.sLineIdx = f.lineIdx;
        t.eLineIdx = f.lineIdx;
        t.treeNodes.push_back(f);
        return t;
    }

    bool keepEnded(Tree& t) const {
        // The nodes are measured here, before the move below empties the tree. endingPass has
        // already set the ended state, so the moved tree carries it along.
        std::vector<Tree>* to =
            _invalidateSemiCircleTrees(t, p.minVTypeTreeLen) ? validTrees : invalidTrees;
        to->push_back(std::move(t));
        return false;  // moved out; the shell is erased from the open vector
    }
};

using SemiCircleGrower = TreeGrower<SemiCircleTreeRules>;

long findSemiCircleTree(SemiCircleGrower& g, const SSG_featureSemiCircle& f) {
    // These flags mark features that always start a tree of their own.
    if (f.flag == lp::kSemiCircleAloneA || f.flag == lp::kSemiCircleAloneB) return -1;
    return g.find(f);
}

}  // namespace

bool _invalidateGapTrees(SSG_gapFeatureTree& tree, double minLen, double /*unusedLen*/) {
    if (tree.treeNodes.empty()) return false;
    // A length equal to minLen is not enough: midpoints (0,0) and (30,40) give 50, which fails a
    // minLen of 50. A single-node tree has length 0 and so needs a negative minLen to survive.
    return gapTreeLength(tree) > minLen;
}

bool _invalidateSemiCircleTrees(SSG_semiCircleFeatureTree& tree, double minLen) {
    if (tree.treeNodes.empty()) return false;
    return semiCircleTreeLength(tree) > minLen;
}

}  // namespace lp::detail

// Handles one line per call. State between calls lives only in `trees`, from which the grower
// rebuilds its open list, so pass the same vector each time. Call it for lines without gaps too,
// since the ending pass still has to run.
void sg_lineGapsGrowing(int lineIdx, bool isLastLine, std::vector<SSG_basicFeatureGap>& lineGaps,
                        std::vector<SSG_gapFeatureTree>& trees, SSG_treeGrowParam growParam) {
    using namespace lp::detail;
    TreeGrower<GapTreeRules> g(trees, GapTreeRules{growParam}, growParam.maxLineSkipNum);
    for (const SSG_basicFeatureGap& gap : lineGaps) g.place(gap, lineIdx);
    g.endingPass(lineIdx, isLastLine);
}

void sg_getFeatureGrowingTrees_semiCircle(std::vector<SSG_featureSemiCircle>& lineFeatures,
                                          int lineIdx, int lineNum,
                                          std::vector<SSG_semiCircleFeatureTree>& trees,
                                          std::vector<SSG_semiCircleFeatureTree>& validTrees,
                                          std::vector<SSG_semiCircleFeatureTree>& invalidTrees,
                                          SSG_treeGrowParam growParam) {
    using namespace lp::detail;
    SemiCircleGrower g(trees, SemiCircleTreeRules{growParam, &validTrees, &invalidTrees},
                       growParam.maxLineSkipNum);
    const size_t n = lineFeatures.size();
    for (size_t i = 0; i < n; ++i) {
        SSG_featureSemiCircle& f = lineFeatures[i];
        if (f.flag == lp::kSemiCircleUsed) continue;  // already used or discarded in this call
        const long idx = findSemiCircleTree(g, f);
        if (idx < 0) {
            g.start(f, lineIdx);
            continue;
        }
        // Valid only within this iteration: g.start may reallocate `trees`.
        SSG_semiCircleFeatureTree& t = trees[static_cast<size_t>(idx)];
        // Copy the last node: joining appends to the same vector.
        const SSG_featureSemiCircle last = t.treeNodes.back();
        // The following candidates that also fit the tree's last node compete with entry i.
        size_t end = i + 1;
        while (end < n && semiCirclePair(lineFeatures[end], last, growParam)) ++end;
        // No rival follows, so the feature joins directly and its flag stays as it was.
        if (end == i + 1) {
            g.joinTree(idx, f, lineIdx);
            continue;
        }
        // The candidate nearest in y to the last node wins. With last y 10 and candidates 12, 9
        // and 11, the distances are 2, 1 and 1, so the second joins and all three are marked used.
        size_t best = i;
        double bestDy = std::fabs(f.midPt.y - last.midPt.y);
        for (size_t j = i + 1; j < end; ++j) {
            const double dy = std::fabs(lineFeatures[j].midPt.y - last.midPt.y);
            if (dy < bestDy) {  // strict: the earlier candidate keeps a tie
                bestDy = dy;
                best = j;
            }
        }
        // Join before marking: the tree stores a copy, and fits later reads that copy's flag to
        // see whether the tree is closed.
        g.joinTree(idx, lineFeatures[best], lineIdx);
        for (size_t j = i; j < end; ++j) lineFeatures[j].flag = lp::kSemiCircleUsed;
    }
    // lineNum is a count, so with 100 lines index 99 ends every growing tree. The 64-bit casts
    // keep the subtraction from overflowing.
    g.endingPass(lineIdx, static_cast<int64_t>(lineIdx) == static_cast<int64_t>(lineNum) - 1);
}

void wd_getSegFeatureGrowingTrees(std::vector<std::vector<SWD_segFeature>>& lineSegs,
                                  std::vector<SWD_segFeatureTree>& trees,
                                  SSG_treeGrowParam growParam) {
    using namespace lp::detail;
    // With no lines there is no ending pass, so trees passed in by the caller stay as they are.
    if (lineSegs.empty()) return;
    TreeGrower<SegTreeRules> g(trees, SegTreeRules{growParam}, growParam.maxLineSkipNum);
    for (size_t i = 0; i < lineSegs.size(); ++i) {
        const int line = static_cast<int>(i);
        for (const SWD_segFeature& s : lineSegs[i]) g.place(s, line);
        // Runs for empty lines as well, so a last line without segments still ends the growing
        // trees. The position `line` is compared with each segment's own lineIdx, so the two must
        // agree.
        g.endingPass(line, i + 1 == lineSegs.size());
    }
}
