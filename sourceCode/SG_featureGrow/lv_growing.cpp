// L/V growing: batch growing of step, slope and V features, the dominant node type, head and
// tail extension with segment ends, removal of small slope and V trees, and the report of the
// segment ends no tree absorbed.
#include <cstdint>
#include <vector>

#include "SG_featureGrow.h"
#include "SG_featureGrow/tree_growing.h"

namespace lp::detail {

namespace {

constexpr int kTypeBins = lp::kFeatureCodeCount;

// Codes outside 0..15 are not counted; when no node has a code in range (or the winner is 0)
// the tree keeps its type.
void setDominantType(SSG_featureTree& t) {
    int count[kTypeBins] = {};
    for (const SSG_basicFeature1D& n : t.treeNodes)
        if (n.featureType >= 0 && n.featureType < kTypeBins) ++count[n.featureType];
    int best = 0;
    for (int c = 1; c < kTypeBins; ++c)
        if (count[c] > count[best]) best = c;  // strict: the lowest code keeps a tie
    if (best > 0) t.treeType = best;
}

// Walks the lines from `from` in steps of `step` (-1 towards the head, +1 towards the tail),
// taking at most one matching segment end per line, and hands each taken copy to `take`.
// The walk stops at the end of lineFeatures or when a line without a match lies more than
// maxLineSkipNum lines beyond the current end node.
template <class Take>
void extend(SSG_basicFeature1D end, int64_t from, int64_t step, int treeType,
            std::vector<SSG_lineFeature>& lineFeatures, const SSG_treeGrowParam& p, Take&& take) {
    const int64_t lineCount = static_cast<int64_t>(lineFeatures.size());
    for (int64_t k = from; k >= 0 && k < lineCount; k += step) {
        SSG_lineFeature& line = lineFeatures[static_cast<size_t>(k)];
        bool taken = false;
        for (SSG_basicFeature1D& e : line.endings) {
            if (!_checkTwoFeatureVldToGrow(e, &end, p)) continue;
            e.featureType = treeType;
            take(e);
            end = e;
            taken = true;
            break;
        }
        if (!taken && lineGap(line.lineIdx, end.jumpPos2D.x) > p.maxLineSkipNum) break;
    }
}

bool isSlopeOrV(int treeType) {
    return treeType == lp::kFeatureSlopeRise || treeType == lp::kFeatureSlopeFall ||
           treeType == lp::kFeatureVBottom || treeType == lp::kFeatureCorner;
}

double extent(const SKrNLRangeD& r) { return r.max - r.min; }

}  // namespace

void _growingFromHead(SSG_featureTree* tree, std::vector<SSG_lineFeature>& lineFeatures,
                      SSG_treeGrowParam growParam) {
    if (tree == nullptr || tree->treeNodes.empty()) return;
    const SSG_basicFeature1D& head = tree->treeNodes.front();
    // Collected in walking order, each before the previous: prepended in one move at the end.
    std::vector<SSG_basicFeature1D> taken;
    extend(head, static_cast<int64_t>(head.jumpPos2D.x) - 1, -1, tree->treeType, lineFeatures,
           growParam, [&](const SSG_basicFeature1D& e) { taken.push_back(e); });
    if (taken.empty()) return;
    tree->treeNodes.insert(tree->treeNodes.begin(), taken.rbegin(), taken.rend());
}

void _growingFromTail(SSG_featureTree* tree, std::vector<SSG_lineFeature>& lineFeatures,
                      SSG_treeGrowParam growParam) {
    if (tree == nullptr || tree->treeNodes.empty()) return;
    const SSG_basicFeature1D tail = tree->treeNodes.back();
    extend(tail, static_cast<int64_t>(tail.jumpPos2D.x) + 1, 1, tree->treeType, lineFeatures,
           growParam, [&](const SSG_basicFeature1D& e) { tree->treeNodes.push_back(e); });
}

SSG_featureTree* _getIncludingBigTree(SSG_featureTree* tree, std::vector<SSG_featureTree>& trees,
                                      TreeSide side) {
    if (tree == nullptr) return nullptr;
    const SKrNLRangeD& tx = tree->roiX;
    const SKrNLRangeD& ty = tree->roiY;
    SSG_featureTree* found = nullptr;
    for (SSG_featureTree& o : trees) {
        if (&o == tree) continue;
        if (!(o.roiX.min < tx.min && o.roiX.max > tx.max)) continue;
        if (side == TreeSide::kBefore) {
            // The nearest enclosing tree wholly before: greatest roiY.max.
            if (!(o.roiY.max < ty.min)) continue;
            if (found == nullptr || o.roiY.max > found->roiY.max) found = &o;
        } else {
            // Wholly after: the one whose roiY.max is smallest.
            if (!(o.roiY.min > ty.max)) continue;
            if (found == nullptr || o.roiY.max < found->roiY.max) found = &o;
        }
    }
    return found;
}

}  // namespace lp::detail

void sg_LVFeatureGrowing(std::vector<SSG_lineFeature>& lineFeatures,
                         std::vector<SSG_featureTree>& trees, SSG_bagParam bagParam,
                         SSG_treeGrowParam growParam, std::vector<SSG_2DValueI>& startPts,
                         std::vector<SSG_2DValueI>& endPts) {
    using namespace lp::detail;
    sg_getFeatureGrowingTrees(lineFeatures, trees, growParam);

    for (SSG_featureTree& t : trees) {
        setDominantType(t);
        _growingFromHead(&t, lineFeatures, growParam);
        _growingFromTail(&t, lineFeatures, growParam);
    }

    // Narrow slope and V trees: much shorter across the lines than an object.
    for (size_t k = trees.size(); k-- > 0;) {
        SSG_featureTree& t = trees[k];
        _getTreeROI(&t);
        if (!isSlopeOrV(t.treeType)) continue;
        const double xExt = extent(t.roiX);
        if (xExt < 0.25 * bagParam.bagLength && xExt / 2 < extent(t.roiY))
            trees.erase(trees.begin() + static_cast<std::ptrdiff_t>(k));
    }

    // Small slope and V trees between two larger edges closer together than one object width.
    for (size_t k = trees.size(); k-- > 0;) {
        SSG_featureTree* t = &trees[k];
        if (!isSlopeOrV(t->treeType) || !(extent(t->roiX) < 0.5 * bagParam.bagLength)) continue;
        const SSG_featureTree* b = _getIncludingBigTree(t, trees, TreeSide::kBefore);
        const SSG_featureTree* a = _getIncludingBigTree(t, trees, TreeSide::kAfter);
        if (a == nullptr || b == nullptr) continue;
        const double centreDist = ((a->roiY.min + a->roiY.max) - (b->roiY.min + b->roiY.max)) / 2;
        if (1.3 * bagParam.bagWidth > centreDist)
            trees.erase(trees.begin() + static_cast<std::ptrdiff_t>(k));
    }

    for (const SSG_lineFeature& line : lineFeatures) {
        for (const SSG_basicFeature1D& e : line.endings) {
            if (e.featureType != lp::kFeatureRangeFirst && e.featureType != lp::kFeatureRangeLast)
                continue;
            const SSG_2DValueI v{e.jumpPos2D.x, e.jumpPos2D.y, e.featureType, e.jumpPos.z, 0};
            (e.featureType == lp::kFeatureRangeFirst ? startPts : endPts).push_back(v);
        }
    }
}
