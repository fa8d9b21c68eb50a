// The life cycle shared by every kind of feature tree: a node joins the first open tree (in
// vector order) that fits it or starts a tree of its own; after each line the open trees are
// visited from last to first and those that fell too far behind, or all of them on the last line,
// are ended, validated once and either retained or erased (the rest keep their order).
//
// TreeGrower is generic over a rules record that supplies what differs between tree kinds:
//
//   using Tree = ...; using Node = ...;
//   static int64_t lineOf(const Node&);                      // the node's own line index
//   bool fits(const Tree&, const Node& node, const Node& last) const;  // kind-specific tests
//   void join(Tree&, const Node&, int lineIdx) const;
//   Tree start(const Node&, int lineIdx) const;
//   bool keepEnded(Tree&) const;      // called once when the tree ends; false erases it
//
// Beside the caller's tree vector the grower keeps the indices of the trees that are not ended,
// in vector order, so that joining and the ending pass never touch retained trees: the result is
// still "the first fitting tree in vector order", but a long scan does not slow down as retained
// trees pile up. The index list lives only as long as the grower (one call).
#ifndef LP_SG_FEATUREGROW_TREE_GROWING_H
#define LP_SG_FEATUREGROW_TREE_GROWING_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "SG_baseDataType.h"

namespace lp::detail {

// Line distances are taken in 64 bits so that extreme indices cannot overflow.
inline int64_t lineGap(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

// The common gap rule: a line gap below maxLineSkipNum passes outright, otherwise the distance
// actually travelled across the lines must be below maxSkipDistance (both strict).
inline bool gapPasses(int64_t lineA, int64_t lineB, double xDistance, const SSG_treeGrowParam& p) {
    return lineGap(lineA, lineB) < p.maxLineSkipNum || xDistance < p.maxSkipDistance;
}

inline double planarDistance(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

template <class Rules>
class TreeGrower {
public:
    using Tree = typename Rules::Tree;
    using Node = typename Rules::Node;

    TreeGrower(std::vector<Tree>& trees, Rules rules, int32_t maxLineSkipNum)
        : trees_(trees), rules_(std::move(rules)), maxLineSkipNum_(maxLineSkipNum) {
        open_.reserve(64);
        for (size_t i = 0; i < trees_.size(); ++i)
            if (trees_[i].treeState != kTreeEnded) open_.push_back(i);
    }

    // Index of the first open tree that fits `node` and that `accept` (asked in vector order,
    // only for trees passing every other test; it may update the tree) takes, or -1.
    template <class Accept>
    long find(const Node& node, Accept&& accept) {
        const int64_t line = Rules::lineOf(node);
        for (size_t i : open_) {
            Tree& t = trees_[i];
            // A tree without nodes has nothing to compare with; it can only be ended.
            if (t.treeState == kTreeEnded || t.treeNodes.empty()) continue;
            const Node& last = t.treeNodes.back();
            if (Rules::lineOf(last) == line) continue;
            if (!rules_.fits(t, node, last)) continue;
            if (!accept(t)) continue;
            return static_cast<long>(i);
        }
        return -1;
    }

    long find(const Node& node) {
        return find(node, [](const Tree&) { return true; });
    }

    void joinTree(long idx, const Node& node, int lineIdx) {
        rules_.join(trees_[static_cast<size_t>(idx)], node, lineIdx);
    }

    bool join(const Node& node, int lineIdx) {
        const long idx = find(node);
        if (idx < 0) return false;
        joinTree(idx, node, lineIdx);
        return true;
    }

    void start(const Node& node, int lineIdx) {
        open_.push_back(trees_.size());
        trees_.push_back(rules_.start(node, lineIdx));
    }

    void place(const Node& node, int lineIdx) {
        if (!join(node, lineIdx)) start(node, lineIdx);
    }

    // Ends, from last to first, the trees in state 1 that lie more than maxLineSkipNum lines
    // behind `currentLine` (only when maxLineSkipNum > 0), or all of them when `isLast`. States
    // other than 1 and 2 are open for joining but never ended.
    void endingPass(int64_t currentLine, bool isLast) {
        bool anyEnded = false;
        erased_.clear();
        for (size_t k = open_.size(); k-- > 0;) {
            const size_t i = open_[k];
            Tree& t = trees_[i];
            if (t.treeState != kTreeGrowing) continue;
            bool ends = isLast;
            if (!ends && maxLineSkipNum_ > 0 && !t.treeNodes.empty())
                ends = lineGap(currentLine, Rules::lineOf(t.treeNodes.back())) > maxLineSkipNum_;
            if (!ends) continue;
            t.treeState = kTreeEnded;
            open_[k] = kRemoved;
            anyEnded = true;
            if (!rules_.keepEnded(t)) erased_.push_back(i);
        }
        if (!anyEnded) return;
        // erased_ was filled from the back: make it ascending for the two merges below.
        std::reverse(erased_.begin(), erased_.end());
        compactOpen();
        eraseTrees();
    }

private:
    static constexpr size_t kRemoved = static_cast<size_t>(-1);

    // Drops the ended entries and shifts the rest by the number of erased trees before them.
    void compactOpen() {
        size_t w = 0, e = 0;
        for (size_t k = 0; k < open_.size(); ++k) {
            const size_t i = open_[k];
            if (i == kRemoved) continue;
            while (e < erased_.size() && erased_[e] < i) ++e;
            open_[w++] = i - e;
        }
        open_.resize(w);
    }

    // One pass over the tail behind the first erased tree, however many are erased: the same
    // vector as erasing them one by one, without shifting the tail once per tree.
    void eraseTrees() {
        if (erased_.empty()) return;
        size_t w = erased_[0], e = 0;
        for (size_t r = erased_[0]; r < trees_.size(); ++r) {
            if (e < erased_.size() && erased_[e] == r) {
                ++e;
                continue;
            }
            trees_[w++] = std::move(trees_[r]);
        }
        trees_.erase(trees_.begin() + static_cast<std::ptrdiff_t>(w), trees_.end());
    }

    std::vector<Tree>& trees_;
    Rules rules_;
    int32_t maxLineSkipNum_;
    std::vector<size_t> open_;    // indices of trees not ended, ascending
    std::vector<size_t> erased_;  // scratch of one ending pass
};

// ---- point features ---------------------------------------------------------------------------

bool _checkTypeMatch(int treeType, int featureType);

bool _checkTwoFeatureVldToGrow(SSG_basicFeature1D& a, SSG_basicFeature1D* b,
                               SSG_treeGrowParam growParam);

bool _invalidateVSlopeTrees(SSG_featureTree& tree, double minLTypeTreeLen,
                            double minVTypeTreeLen);

// Whether a feature must match a tree's type (by _checkTypeMatch) to join it. One byte wide, as
// the flag it names was: the int-wide form measured slower in the line-by-line growing.
enum class TypeMatch : bool { kIgnored = false, kRequired = true };

// Rules of SSG_featureTree growing, with or without the type match.
struct FeatureTreeRules {
    using Tree = SSG_featureTree;
    using Node = SSG_basicFeature1D;

    SSG_treeGrowParam p;
    TypeMatch typeMatch;

    static int64_t lineOf(const Node& n) { return n.jumpPos2D.x; }

    bool fits(const Tree& t, const Node& f, const Node& last) const {
        if (!(std::fabs(f.jumpPos.y - last.jumpPos.y) < p.yDeviationMax)) return false;
        if (!(std::fabs(f.jumpPos.z - last.jumpPos.z) < p.zDeviationMax)) return false;
        if (!gapPasses(f.jumpPos2D.x, last.jumpPos2D.x, std::fabs(f.jumpPos.x - last.jumpPos.x), p))
            return false;
        return typeMatch == TypeMatch::kIgnored || _checkTypeMatch(t.treeType, f.featureType);
    }

    void join(Tree& t, const Node& f, int lineIdx) const {
        t.eLineIdx = lineIdx;
        t.treeNodes.push_back(f);
        t.valueSum += f.featureValue;
    }

    Tree start(const Node& f, int lineIdx) const {
        Tree t{};
        t.treeState = kTreeGrowing;
        t.treeType = f.featureType;
        t.sLineIdx = lineIdx;
        t.eLineIdx = lineIdx;
        t.valueSum = f.featureValue;
        t.roiX = {0.0, 0.0};
        t.roiY = {0.0, 0.0};
        t.treeNodes.push_back(f);
        t.refNodeIdx = -1;
        return t;
    }

    bool keepEnded(Tree& t) const {
        return _invalidateVSlopeTrees(t, p.minLTypeTreeLen, p.minVTypeTreeLen);
    }
};

using FeatureTreeGrower = TreeGrower<FeatureTreeRules>;

// Batch growing over per-line feature vectors: `featuresOf(k)` and `lineOf(k)` give the features
// and the line index of entry k; the last entry ends every open tree.
template <class FeaturesOf, class LineOf>
void growLines(size_t lineCount, FeaturesOf&& featuresOf, LineOf&& lineOfEntry,
               std::vector<SSG_featureTree>& trees, const SSG_treeGrowParam& p,
               TypeMatch typeMatch) {
    if (lineCount == 0) return;
    FeatureTreeGrower grower(trees, FeatureTreeRules{p, typeMatch}, p.maxLineSkipNum);
    for (size_t k = 0; k < lineCount; ++k) {
        const int lineIdx = lineOfEntry(k);
        for (const SSG_basicFeature1D& f : featuresOf(k)) grower.place(f, lineIdx);
        grower.endingPass(lineIdx, k + 1 == lineCount);
    }
}

// ---- variants ---------------------------------------------------------------------------------

// The direction check of one tree that passed the growing tests. Moves the tree's reference node
// forward (kept even when the tree is then refused) and tells whether the step from it to `f`
// stays within 45 degrees of the across-lines direction.
inline bool directionAccepts(SSG_featureTree& t, const SSG_basicFeature1D& f, double refDist) {
    const std::vector<SSG_basicFeature1D>& nodes = t.treeNodes;
    const auto distTo = [&](const SSG_basicFeature1D& n) {
        return planarDistance(f.jumpPos.x - n.jumpPos.x, f.jumpPos.y - n.jumpPos.y);
    };
    if (t.refNodeIdx < 0) {
        // Still close to the start of the tree: too short a base to measure a direction on.
        if (distTo(nodes.front()) < refDist) return true;
        t.refNodeIdx = 0;
    } else {
        // A reference index past the nodes (set by a caller) gives no node to measure from.
        if (static_cast<size_t>(t.refNodeIdx) >= nodes.size()) return false;
        for (size_t j = static_cast<size_t>(t.refNodeIdx) + 1; j < nodes.size(); ++j) {
            if (distTo(nodes[j]) < refDist) {
                t.refNodeIdx = static_cast<int32_t>(j - 1);
                break;
            }
        }
    }
    const SSG_basicFeature1D& r = nodes[static_cast<size_t>(t.refNodeIdx)];
    const double dx = std::fabs(f.jumpPos.x - r.jumpPos.x);
    const double dy = std::fabs(f.jumpPos.y - r.jumpPos.y);
    if (dx == 0.0) return dy == 0.0;
    return dy / dx <= 1.0;
}

void _getTreeROI(SSG_featureTree* tree);

// ---- gap, semicircle and segment trees ---------------------------------------------------------

bool _invalidateGapTrees(SSG_gapFeatureTree& tree, double minLen, double unusedLen);

bool _invalidateSemiCircleTrees(SSG_semiCircleFeatureTree& tree, double minLen);

inline SKrNL3DPoint segMid(const SWD_segFeature& s) {
    return {(s.startPt.x + s.endPt.x) / 2, (s.startPt.y + s.endPt.y) / 2,
            (s.startPt.z + s.endPt.z) / 2};
}

// Mean of the absolute x distances of the two ends: how far apart two segments lie across lines.
inline double segXDistance(const SWD_segFeature& a, const SWD_segFeature& b) {
    return (std::fabs(a.startPt.x - b.startPt.x) + std::fabs(a.endPt.x - b.endPt.x)) / 2;
}

struct SegTreeRules {
    using Tree = SWD_segFeatureTree;
    using Node = SWD_segFeature;

    SSG_treeGrowParam p;

    static int64_t lineOf(const Node& n) { return n.lineIdx; }

    bool fits(const Tree&, const Node& s, const Node& last) const {
        return std::fabs(s.startPt.y - last.startPt.y) < p.yDeviationMax &&
               std::fabs(s.endPt.y - last.endPt.y) < p.yDeviationMax &&
               std::fabs(s.startPt.z - last.startPt.z) < p.zDeviationMax &&
               std::fabs(s.endPt.z - last.endPt.z) < p.zDeviationMax &&
               gapPasses(s.lineIdx, last.lineIdx, segXDistance(s, last), p);
    }

    void join(Tree& t, const Node& s, int lineIdx) const {
        t.eLineIdx = lineIdx;
        t.treeNodes.push_back(s);
        t.valueSum += segMid(s).z;
    }

    // A new tree takes its line from the segment itself; joining records the line position.
    Tree start(const Node& s, int /*lineIdx*/) const {
        Tree t{};
        t.treeState = lp::kTreeGrowing;
        t.sLineIdx = s.lineIdx;
        t.eLineIdx = s.lineIdx;
        t.valueSum = segMid(s).z;
        t.treeNodes.push_back(s);
        return t;
    }

    bool keepEnded(Tree& t) const {
        if (t.treeNodes.empty()) return false;
        return segXDistance(t.treeNodes.front(), t.treeNodes.back()) > p.minLTypeTreeLen;
    }
};

// ---- L/V growing ----------------------------------------------------------------------------------

void _growingFromHead(SSG_featureTree* tree, std::vector<SSG_lineFeature>& lineFeatures,
                      SSG_treeGrowParam growParam);
void _growingFromTail(SSG_featureTree* tree, std::vector<SSG_lineFeature>& lineFeatures,
                      SSG_treeGrowParam growParam);
// Which neighbour _getIncludingBigTree looks for: the enclosing tree wholly before the tree along
// y, or the one wholly after it.
enum class TreeSide { kBefore, kAfter };
SSG_featureTree* _getIncludingBigTree(SSG_featureTree* tree, std::vector<SSG_featureTree>& trees,
                                      TreeSide side);

}  // namespace lp::detail

#endif  // LP_SG_FEATUREGROW_TREE_GROWING_H
