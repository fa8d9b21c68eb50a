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

bool _featureGrowing(SSG_basicFeature1D& feature, int lineIdx, std::vector<SSG_featureTree>& trees,
                     SSG_treeGrowParam growParam);

// Whether a feature must match a tree's type (by _checkTypeMatch) to join it.
enum class TypeMatch { kRequired, kIgnored };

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

bool _featureGrowing_noTypeMatch(SSG_basicFeature1D& feature, int lineIdx,
                                 std::vector<SSG_featureTree>& trees, SSG_treeGrowParam growParam);

int _getMatchedTree_angleCheck(SSG_basicFeature1D& feature, int lineIdx,
                               std::vector<SSG_featureTree>& trees, SSG_treeGrowParam growParam,
                               double refDist);

void _getTreeROI(SSG_featureTree* tree);

// ---- gap, semicircle and segment trees ---------------------------------------------------------

bool _gapGrowing(SSG_basicFeatureGap& gap, int lineIdx, std::vector<SSG_gapFeatureTree>& trees,
                 SSG_treeGrowParam growParam);
bool _invalidateGapTrees(SSG_gapFeatureTree& tree, double minLen, double unusedLen);

int _featureGrowing_semiCircle(SSG_featureSemiCircle& feature,
                               std::vector<SSG_semiCircleFeatureTree>& trees,
                               SSG_treeGrowParam growParam);
bool validGrowing(SSG_featureSemiCircle& feature, SSG_semiCircleFeatureTree& tree,
                  SSG_treeGrowParam growParam);
bool _invalidateSemiCircleTrees(SSG_semiCircleFeatureTree& tree, double minLen);

bool _segFeatureGrowing(SWD_segFeature& seg, int lineIdx, std::vector<SWD_segFeatureTree>& trees,
                        SSG_treeGrowParam growParam);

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
