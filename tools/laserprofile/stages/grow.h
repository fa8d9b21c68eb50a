// The growing stage: per-line features into trees across the lines, one line at a time. Only
// open trees stay in a GrowState; a tree leaves as it ends, with its creation number, so that a
// stored scan gets the library's tree order back by sorting and an endless stream keeps only
// what is still growing.
#ifndef LP_TOOL_GROW_H
#define LP_TOOL_GROW_H

#include <vector>

#include "stages/extract.h"

namespace lp_tool {

// Appends the features of one line as plain points, in their order.
void appendFeaturePoints(const KindFeatures& f, std::vector<FeaturePoint>& out);

// Point features (corners, jumps, V, glove arcs, right angles, flat peaks).
void growPointFeatures(GrowState& s, KindFeatures& f, int i, bool last, const SSG_treeGrowParam& g,
                       std::vector<EndedTree>& ended);
void growGapFeatures(GrowState& s, KindFeatures& f, int i, bool last, const SSG_treeGrowParam& g,
                     std::vector<EndedTree>& ended);
void growSemicircles(GrowState& s, KindFeatures& f, int i, bool last, const SSG_treeGrowParam& g,
                     std::vector<EndedTree>& ended);
// Segments grow only over a whole scan: the lines are kept and grown on the last one.
void growSegmentsAtEnd(GrowState& s, KindFeatures& f, int i, bool last, const SSG_treeGrowParam& g,
                       std::vector<EndedTree>& ended);

}  // namespace lp_tool

#endif  // LP_TOOL_GROW_H
