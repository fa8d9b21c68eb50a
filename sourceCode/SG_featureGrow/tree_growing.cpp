// Feature trees: the type match, the pair test, validation of ended trees, and the batch and
// incremental growing of SSG_basicFeature1D features.
#include "SG_featureGrow/tree_growing.h"

#include <cmath>

#include "SG_featureGrow.h"

namespace lp::detail {

bool _checkTypeMatch(int treeType, int featureType) {
    switch (treeType) {
        case kFeatureRise:
        case kFeatureSlopeRise:
            return featureType == kFeatureRise || featureType == kFeatureSlopeRise;
        case kFeatureFall:
        case kFeatureSlopeFall:
            return featureType == kFeatureFall || featureType == kFeatureSlopeFall;
        case kFeatureVBottom:
            // A V tree also collects the slopes that make up its flanks.
            return featureType == kFeatureSlopeRise || featureType == kFeatureSlopeFall ||
                   featureType == kFeatureVBottom;
        case kFeatureRangeFirst:
        case kFeatureRangeLast:
            return featureType == treeType;
        default:
            // 0, 8 and codes outside the table never grow beyond their first node.
            return treeType >= kFeatureWallAheadFalls && treeType <= kFeatureCorner &&
                   featureType == treeType;
    }
}

bool _checkTwoFeatureVldToGrow(SSG_basicFeature1D& a, SSG_basicFeature1D* b,
                               SSG_treeGrowParam growParam) {
    if (b == nullptr) return false;
    return std::fabs(a.jumpPos.y - b->jumpPos.y) < growParam.yDeviationMax &&
           std::fabs(a.jumpPos.z - b->jumpPos.z) < growParam.zDeviationMax &&
           lineGap(a.jumpPos2D.x, b->jumpPos2D.x) < growParam.maxLineSkipNum;
}

bool _invalidateVSlopeTrees(SSG_featureTree& tree, double minLTypeTreeLen,
                            double minVTypeTreeLen) {
    const std::vector<SSG_basicFeature1D>& nodes = tree.treeNodes;
    // A tree without nodes (only a caller can make one) has no extent to keep.
    if (nodes.empty()) return false;
    const SKrNL3DPoint& first = nodes.front().jumpPos;
    const SKrNL3DPoint& last = nodes.back().jumpPos;
    const double len = planarDistance(first.x - last.x, first.y - last.y);
    if (tree.treeType != kFeatureVBottom) return len > minLTypeTreeLen;
    if (!(len > minVTypeTreeLen)) return false;
    // Flatness: the height may change little between the first and the third quarter.
    const size_t n = nodes.size();
    const double dz = std::fabs(nodes[n / 4].jumpPos.z - nodes[(3 * n) / 4].jumpPos.z);
    return dz / len < 0.3;
}

}  // namespace lp::detail

void sg_getFeatureGrowingTrees(std::vector<SSG_lineFeature>& lineFeatures,
                               std::vector<SSG_featureTree>& trees, SSG_treeGrowParam growParam) {
    lp::detail::growLines(
        lineFeatures.size(), [&](size_t k) -> const auto& { return lineFeatures[k].features; },
        [&](size_t k) { return lineFeatures[k].lineIdx; }, trees, growParam,
        lp::detail::TypeMatch::kRequired);
}

void sg_lineFeaturesGrowing(int lineIdx, bool isLastLine,
                            std::vector<SSG_basicFeature1D>& lineFeatures,
                            std::vector<SSG_featureTree>& trees, SSG_treeGrowParam growParam) {
    lp::detail::FeatureTreeGrower grower(
        trees, lp::detail::FeatureTreeRules{growParam, lp::detail::TypeMatch::kRequired},
        growParam.maxLineSkipNum);
    for (const SSG_basicFeature1D& f : lineFeatures) grower.place(f, lineIdx);
    grower.endingPass(lineIdx, isLastLine);
}
