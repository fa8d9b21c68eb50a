// Growing variants: without the type match, from grid positions (with and without the
// direction check), and per-line peak vectors.
#include <cmath>

#include "SG_baseFunc/range_rule.h"
#include "SG_featureGrow.h"
#include "SG_featureGrow/tree_growing.h"

namespace lp::detail {

namespace {

// The feature an end-point position stands for. With lineMajor false the scan is read
// transposed: (x, y) = (point, line), and the point's x and y are exchanged so that growing runs
// along the lines. Returns false for a position that addresses no line or point: the array form
// carries no line count, so only negative indices, missing lines and point indices past the
// line's count can be told apart.
bool featureAt(const SSG_2DValueI& p, const SKrNL3DLaserLine* scanLines, bool lineMajor,
               int endingType, SSG_basicFeature1D& f) {
    const int32_t line = lineMajor ? p.x : p.y;
    const int32_t pt = lineMajor ? p.y : p.x;
    if (scanLines == nullptr || line < 0 || pt < 0) return false;
    const SKrNL3DLaserLine& l = scanLines[line];
    if (l.positions == nullptr || pt >= l.positionCnt) return false;
    const SKrNL3DPoint& q = l.positions[pt].pt3D;
    f.featureType = endingType;
    f.jumpPos2D = {p.x, p.y};
    f.jumpPos = lineMajor ? q : SKrNL3DPoint{q.y, q.x, q.z};
    f.featureValue = 0.0;
    return true;
}

template <class Choose>
void growPositions(std::vector<SSG_2DValueI>& endPts, SKrNL3DLaserLine* scanLines, bool lineMajor,
                   int endingType, std::vector<SSG_featureTree>& trees,
                   const SSG_treeGrowParam& p, Choose&& choose) {
    if (endPts.empty()) return;
    FeatureTreeGrower grower(trees, FeatureTreeRules{p, TypeMatch::kRequired}, p.maxLineSkipNum);
    for (size_t k = 0; k < endPts.size(); ++k) {
        const SSG_2DValueI& pos = endPts[k];
        SSG_basicFeature1D f;
        if (featureAt(pos, scanLines, lineMajor, endingType, f)) {
            const long idx = choose(grower, f);
            if (idx >= 0)
                grower.joinTree(idx, f, pos.x);
            else
                grower.start(f, pos.x);  // valueSum 0 and refNodeIdx -1, as a fresh tree
        }
        // A skipped position still stands for its line: trees behind it end as usual.
        grower.endingPass(pos.x, k + 1 == endPts.size());
    }
}

}  // namespace

void _getTreeROI(SSG_featureTree* tree) {
    if (tree == nullptr) return;
    if (tree->treeNodes.empty()) {
        tree->roiX = {0.0, 0.0};
        tree->roiY = {0.0, 0.0};
        return;
    }
    SKrNLRangeD rx = emptyRange(), ry = emptyRange();
    for (const SSG_basicFeature1D& n : tree->treeNodes) {
        widenRange(rx, n.jumpPos.x);
        widenRange(ry, n.jumpPos.y);
    }
    tree->roiX = rx;
    tree->roiY = ry;
}

}  // namespace lp::detail

void wd_getFeatureGrowingTrees_noTypeMatch(std::vector<SSG_lineFeature>& lineFeatures,
                                           std::vector<SSG_featureTree>& featureTrees,
                                           std::vector<SSG_featureTree>& endingTrees,
                                           SSG_treeGrowParam growParam) {
    using namespace lp::detail;
    if (lineFeatures.empty()) return;
    FeatureTreeGrower features(featureTrees, FeatureTreeRules{growParam, TypeMatch::kIgnored},
                               growParam.maxLineSkipNum);
    FeatureTreeGrower endings(endingTrees, FeatureTreeRules{growParam, TypeMatch::kIgnored},
                              growParam.maxLineSkipNum);
    for (size_t k = 0; k < lineFeatures.size(); ++k) {
        const SSG_lineFeature& entry = lineFeatures[k];
        for (const SSG_basicFeature1D& f : entry.features) features.place(f, entry.lineIdx);
        for (const SSG_basicFeature1D& f : entry.endings) endings.place(f, entry.lineIdx);
        const bool last = k + 1 == lineFeatures.size();
        features.endingPass(entry.lineIdx, last);
        endings.endingPass(entry.lineIdx, last);
    }
}

void sg_getEndingGrowingTrees(std::vector<SSG_2DValueI>& endPts, SKrNL3DLaserLine* scanLines,
                              bool lineMajor, int endingType, std::vector<SSG_featureTree>& trees,
                              SSG_treeGrowParam growParam) {
    using namespace lp::detail;
    growPositions(endPts, scanLines, lineMajor, endingType, trees, growParam,
                  [](FeatureTreeGrower& g, const SSG_basicFeature1D& f) { return g.find(f); });
}

void sg_getEndingGrowingTrees_angleCheck(std::vector<SSG_2DValueI>& endPts,
                                         SKrNL3DLaserLine* scanLines, bool lineMajor,
                                         int endingType, std::vector<SSG_featureTree>& trees,
                                         SSG_treeGrowParam growParam, double refDist) {
    using namespace lp::detail;
    growPositions(endPts, scanLines, lineMajor, endingType, trees, growParam,
                  [refDist](FeatureTreeGrower& g, const SSG_basicFeature1D& f) {
                      return g.find(f, [&](SSG_featureTree& t) {
                          return directionAccepts(t, f, refDist);
                      });
                  });
}

void sg_getPeakGrowingTrees(std::vector<std::vector<SSG_basicFeature1D>>& linePeaks,
                            std::vector<SSG_featureTree>& trees, SSG_treeGrowParam growParam) {
    lp::detail::growLines(
        linePeaks.size(), [&](size_t k) -> const auto& { return linePeaks[k]; },
        [](size_t k) { return static_cast<int>(k); }, trees, growParam,
        lp::detail::TypeMatch::kRequired);
}

void sg_peakFeatureGrowing(std::vector<std::vector<SSG_basicFeature1D>>& linePeaks,
                           std::vector<SSG_featureTree>& trees, SSG_treeGrowParam growParam) {
    sg_getPeakGrowingTrees(linePeaks, trees, growParam);
    for (SSG_featureTree& t : trees) lp::detail::_getTreeROI(&t);
}
