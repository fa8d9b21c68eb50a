// One step of the tree growing, on trees the test built: does one node join one of them? The
// operations place every node this way; the tests reach the step directly to pin its rules.
#ifndef LP_TESTS_GROWING_STEPS_H
#define LP_TESTS_GROWING_STEPS_H

#include <vector>

#include "SG_baseDataType.h"
#include "SG_featureGrow/tree_growing.h"

namespace lp_test {

// Joins f to the open tree it fits best (appending it there); false when none fits.
inline bool joinFeature(const SSG_basicFeature1D& f, int lineIdx,
                        std::vector<SSG_featureTree>& trees, SSG_treeGrowParam p,
                        lp::detail::TypeMatch typeMatch = lp::detail::TypeMatch::kRequired) {
    if (trees.empty()) return false;
    lp::detail::FeatureTreeGrower g(trees, lp::detail::FeatureTreeRules{p, typeMatch},
                                    p.maxLineSkipNum);
    return g.join(f, lineIdx);
}

inline bool joinSegment(const SWD_segFeature& s, int lineIdx,
                        std::vector<SWD_segFeatureTree>& trees, SSG_treeGrowParam p) {
    if (trees.empty()) return false;
    lp::detail::TreeGrower<lp::detail::SegTreeRules> g(trees, lp::detail::SegTreeRules{p},
                                                       p.maxLineSkipNum);
    return g.join(s, lineIdx);
}

// The tree the angle-checked growing would give f (its index, -1 for none), without joining;
// the direction check may move a tree's reference node.
inline int angleCheckedTree(const SSG_basicFeature1D& f, std::vector<SSG_featureTree>& trees,
                            SSG_treeGrowParam p, double refDist) {
    lp::detail::FeatureTreeGrower g(
        trees, lp::detail::FeatureTreeRules{p, lp::detail::TypeMatch::kRequired}, p.maxLineSkipNum);
    return static_cast<int>(
        g.find(f, [&](SSG_featureTree& t) { return lp::detail::directionAccepts(t, f, refDist); }));
}

}  // namespace lp_test

#endif  // LP_TESTS_GROWING_STEPS_H
