#include "stages/grow.h"

#include <cstdint>
#include <cstring>

#include "laserprofile.h"

namespace lp_tool {
namespace {

SKrNL3DPoint midpoint(const SKrNL3DPoint& a, const SKrNL3DPoint& b) {
    return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5, (a.z + b.z) * 0.5};
}

FeaturePoint featurePoint(int line, int point, const SKrNL3DPoint& p, int type) {
    return {line, point, p.x, p.y, p.z, type};
}

// A point feature: its line and index are the record's 2-D position.
FeaturePoint featurePoint(const SSG_basicFeature1D& f) {
    return featurePoint(static_cast<int>(f.jumpPos2D.x), static_cast<int>(f.jumpPos2D.y), f.jumpPos,
                        f.featureType);
}
FeaturePoint featurePoint(const SSG_basicFeatureGap& g) {
    return featurePoint(g.lineIdx, (g.gapStart.ptIdx + g.gapEnd.ptIdx) / 2,
                        midpoint(g.gapStart.pt3D, g.gapEnd.pt3D), 0);
}
FeaturePoint featurePoint(const SSG_featureSemiCircle& c) {
    return featurePoint(c.lineIdx, c.midPtIdx, c.midPt, 0);
}
FeaturePoint featurePoint(const SWD_segFeature& r) {
    return featurePoint(r.lineIdx, (r.startPtIdx + r.endPtIdx) / 2, midpoint(r.startPt, r.endPt),
                        0);
}

template <typename Node>
TreeSummary summarise(int type, int sLine, int eLine, const std::vector<Node>& nodes) {
    TreeSummary t;
    t.type = type;
    t.sLine = sLine;
    t.eLine = eLine;
    t.nodes = static_cast<int>(nodes.size());
    t.path.reserve(nodes.size());
    t.nodeList.reserve(nodes.size());
    for (const Node& n : nodes) {
        const FeaturePoint p = featurePoint(n);
        widen(t.box, p.x, p.y, p.z);
        t.path.emplace_back(p.x, p.y);
        t.nodeList.push_back(p);
    }
    return t;
}

template <class Tree>
TreeSummary summariseTree(const Tree& t) {
    return summarise(t.treeType, t.sLineIdx, t.eLineIdx, t.treeNodes);
}

template <class Tree>
using NodeOf = typename decltype(Tree::treeNodes)::value_type;

// The start line and first node of an open tree, to recognise it after a growing call.
template <class Tree>
struct Head {
    decltype(Tree::sLineIdx) sLine{};
    bool any = false;
    NodeOf<Tree> first{};
};

template <class Tree>
bool sameHead(const Head<Tree>& h, const Tree& t) {
    return h.sLine == t.sLineIdx && h.any && !t.treeNodes.empty() &&
           std::memcmp(&h.first, &t.treeNodes[0], sizeof h.first) == 0;
}

template <class Tree>
std::vector<Head<Tree>> heads(const std::vector<Tree>& trees) {
    std::vector<Head<Tree>> out(trees.size());
    for (size_t t = 0; t < trees.size(); ++t) {
        out[t].sLine = trees[t].sLineIdx;
        out[t].any = !trees[t].treeNodes.empty();
        if (out[t].any) out[t].first = trees[t].treeNodes[0];
    }
    return out;
}

// After one incremental growing call: gives the new trees their creation numbers, matches the
// older ones (some may have been erased) and moves the ended trees out.
template <class Tree>
void settle(std::vector<Tree>& trees, std::vector<long long>& ids,
            const std::vector<Head<Tree>>& before, int line, long long& nextId,
            std::vector<EndedTree>& ended) {
    // Trees started on this line are new (appended at the end); older ones started earlier.
    size_t fresh = 0;
    while (fresh < trees.size() && trees[trees.size() - 1 - fresh].sLineIdx == line) ++fresh;
    const size_t survivors = trees.size() - fresh;
    std::vector<long long> newIds;
    newIds.reserve(trees.size());
    size_t b = 0;
    for (size_t t = 0; t < survivors; ++t) {
        while (b < before.size() && !sameHead(before[b], trees[t])) ++b;
        newIds.push_back(b < before.size() ? ids[b] : nextId++);
        if (b < before.size()) ++b;
    }
    for (size_t t = survivors; t < trees.size(); ++t) newIds.push_back(nextId++);
    std::vector<Tree> open;
    std::vector<long long> openIds;
    for (size_t t = 0; t < trees.size(); ++t) {
        if (trees[t].treeState == 2) {
            ended.push_back({newIds[t], summariseTree(trees[t])});
        } else {
            open.push_back(std::move(trees[t]));
            openIds.push_back(newIds[t]);
        }
    }
    trees = std::move(open);
    ids = std::move(openIds);
}

}  // namespace

void appendFeaturePoints(const KindFeatures& f, std::vector<FeaturePoint>& out) {
    for (const SSG_basicFeature1D& x : f.basic) out.push_back(featurePoint(x));
    for (const SSG_basicFeatureGap& x : f.gaps) out.push_back(featurePoint(x));
    for (const SSG_featureSemiCircle& x : f.semis) out.push_back(featurePoint(x));
    for (const SWD_segFeature& x : f.segs) out.push_back(featurePoint(x));
}

void growPointFeatures(GrowState& s, KindFeatures& f, int, bool last, const SSG_treeGrowParam& g,
                       std::vector<EndedTree>& ended) {
    const auto before = heads(s.trees);
    sg_lineFeaturesGrowing(f.lineIdx, last, f.basic, s.trees, g);
    settle(s.trees, s.ids, before, f.lineIdx, s.nextId, ended);
}

void growGapFeatures(GrowState& s, KindFeatures& f, int i, bool last, const SSG_treeGrowParam& g,
                     std::vector<EndedTree>& ended) {
    const auto before = heads(s.gapTrees);
    sg_lineGapsGrowing(i, last, f.gaps, s.gapTrees, g);
    settle(s.gapTrees, s.ids, before, i, s.nextId, ended);
}

void growSemicircles(GrowState& s, KindFeatures& f, int i, bool last, const SSG_treeGrowParam& g,
                     std::vector<EndedTree>& ended) {
    // The line count only tells the growing which line is the last.
    const int lineNum = last ? i + 1 : INT32_MAX;
    sg_getFeatureGrowingTrees_semiCircle(f.semis, i, lineNum, s.semiOpen, s.semiValid,
                                         s.semiInvalid, g);
    for (const SSG_semiCircleFeatureTree& t : s.semiValid)
        ended.push_back({s.nextId++, summariseTree(t)});
    s.semiValid.clear();
    s.semiInvalid.clear();
}

void growSegmentsAtEnd(GrowState& s, KindFeatures& f, int, bool last, const SSG_treeGrowParam& g,
                       std::vector<EndedTree>& ended) {
    s.segLines.push_back(std::move(f.segs));
    if (!last) return;
    std::vector<SWD_segFeatureTree> trees;
    wd_getSegFeatureGrowingTrees(s.segLines, trees, g);
    for (const SWD_segFeatureTree& t : trees)
        ended.push_back({s.nextId++, summarise(0, t.sLineIdx, t.eLineIdx, t.treeNodes)});
    s.segLines.clear();
}

}  // namespace lp_tool
