#include "extract.h"

#include <cstring>

#include "laserprofile.h"

namespace lp_tool {
namespace {

// A copy of line in scratch with every ptIdx set to the point's position, for the extractors
// that read marks from ptIdx or leave marks in it.
Line& freshCopy(const Line& line, Line& scratch) {
    // The caller's line stays untouched. The result refers to scratch, so it is good only until
    // scratch is filled again.
    scratch = line;
    for (size_t k = 0; k < scratch.size(); ++k) scratch[k].ptIdx = static_cast<int32_t>(k);
    return scratch;
}

// The semicircle and V finders take the smallest z as the top: they see the line as depths
// below a level above everything.
constexpr double kDepthLevelAbove = 1000.0;

TreeSummary summarise(int type, int sLine, int eLine, const std::vector<SKrNL3DPoint>& nodes) {
    TreeSummary t;
    t.type = type;
    t.sLine = sLine;
    t.eLine = eLine;
    t.nodes = static_cast<int>(nodes.size());
    t.path.reserve(nodes.size());
    for (const SKrNL3DPoint& p : nodes) {
        widen(t.box, p.x, p.y, p.z);
        t.path.emplace_back(p.x, p.y);
    }
    return t;
}

SKrNL3DPoint midpoint(const SKrNL3DPoint& a, const SKrNL3DPoint& b) {
    return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5, (a.z + b.z) * 0.5};
}

TreeSummary summariseTree(const SSG_featureTree& t) {
    std::vector<SKrNL3DPoint> pts;
    for (const SSG_basicFeature1D& n : t.treeNodes) pts.push_back(n.jumpPos);
    return summarise(t.treeType, t.sLineIdx, t.eLineIdx, pts);
}

TreeSummary summariseTree(const SSG_gapFeatureTree& t) {
    std::vector<SKrNL3DPoint> pts;
    for (const SSG_basicFeatureGap& n : t.treeNodes)
        pts.push_back(midpoint(n.gapStart.pt3D, n.gapEnd.pt3D));
    return summarise(t.treeType, t.sLineIdx, t.eLineIdx, pts);
}

bool sameFirstNode(const SSG_featureTree& a, const SSG_featureTree& b) {
    return a.sLineIdx == b.sLineIdx && !a.treeNodes.empty() && !b.treeNodes.empty() &&
           std::memcmp(&a.treeNodes[0], &b.treeNodes[0], sizeof a.treeNodes[0]) == 0;
}
bool sameFirstNode(const SSG_gapFeatureTree& a, const SSG_gapFeatureTree& b) {
    return a.sLineIdx == b.sLineIdx && !a.treeNodes.empty() && !b.treeNodes.empty() &&
           std::memcmp(&a.treeNodes[0], &b.treeNodes[0], sizeof a.treeNodes[0]) == 0;
}

// After one incremental growing call: gives the new trees their creation numbers, matches the
// older ones (some may have been erased) and moves the ended trees out.
template <class Tree>
void settle(std::vector<Tree>& trees, std::vector<long long>& ids, std::vector<Tree>& before,
            int line, long long& nextId, std::vector<EndedTree>& ended) {
    // Trees started on this line are new (appended at the end); older ones started earlier.
    size_t fresh = 0;
    while (fresh < trees.size() && trees[trees.size() - 1 - fresh].sLineIdx == line) ++fresh;
    const size_t survivors = trees.size() - fresh;
    std::vector<long long> newIds;
    newIds.reserve(trees.size());
    size_t b = 0;
    for (size_t t = 0; t < survivors; ++t) {
        while (b < before.size() && !sameFirstNode(before[b], trees[t])) ++b;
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

// The first node of every open tree, to recognise them after the call.
template <class Tree>
std::vector<Tree> heads(const std::vector<Tree>& trees) {
    std::vector<Tree> out(trees.size());
    for (size_t t = 0; t < trees.size(); ++t) {
        out[t].sLineIdx = trees[t].sLineIdx;
        if (!trees[t].treeNodes.empty()) out[t].treeNodes.push_back(trees[t].treeNodes[0]);
    }
    return out;
}

void growBasic(GrowState& s, KindFeatures& f, int, bool last, const SSG_treeGrowParam& g,
               std::vector<EndedTree>& ended) {
    std::vector<SSG_featureTree> before = heads(s.trees);
    sg_lineFeaturesGrowing(f.lineIdx, last, f.basic, s.trees, g);
    settle(s.trees, s.ids, before, f.lineIdx, s.nextId, ended);
}

void growGaps(GrowState& s, KindFeatures& f, int i, bool last, const SSG_treeGrowParam& g,
              std::vector<EndedTree>& ended) {
    std::vector<SSG_gapFeatureTree> before = heads(s.gapTrees);
    sg_lineGapsGrowing(i, last, f.gaps, s.gapTrees, g);
    settle(s.gapTrees, s.ids, before, i, s.nextId, ended);
}

void growSemis(GrowState& s, KindFeatures& f, int i, bool last, const SSG_treeGrowParam& g,
               std::vector<EndedTree>& ended) {
    // The line count only tells the growing which line is the last.
    const int lineNum = last ? i + 1 : INT32_MAX;
    sg_getFeatureGrowingTrees_semiCircle(f.semis, i, lineNum, s.semiOpen, s.semiValid,
                                         s.semiInvalid, g);
    for (const SSG_semiCircleFeatureTree& t : s.semiValid) {
        std::vector<SKrNL3DPoint> pts;
        for (const SSG_featureSemiCircle& n : t.treeNodes) pts.push_back(n.midPt);
        ended.push_back({s.nextId++, summarise(t.treeType, t.sLineIdx, t.eLineIdx, pts)});
    }
    s.semiValid.clear();
    s.semiInvalid.clear();
}

void growSegsAtEnd(GrowState& s, KindFeatures& f, int, bool last, const SSG_treeGrowParam& g,
                   std::vector<EndedTree>& ended) {
    s.segLines.push_back(std::move(f.segs));
    if (!last) return;
    std::vector<SWD_segFeatureTree> trees;
    wd_getSegFeatureGrowingTrees(s.segLines, trees, g);
    for (const SWD_segFeatureTree& t : trees) {
        std::vector<SKrNL3DPoint> pts;
        for (const SWD_segFeature& n : t.treeNodes) pts.push_back(midpoint(n.startPt, n.endPt));
        ended.push_back({s.nextId++, summarise(0, t.sLineIdx, t.eLineIdx, pts)});
    }
    s.segLines.clear();
}

void extractCorner(const ExtractContext& c, int i, Line& line, Line&, KindFeatures& out) {
    SSG_lineFeature lf;
    sg_getLineCornerFeature(line.data(), static_cast<int>(line.size()), i, c.params->corner, &lf);
    out.lineIdx = lf.lineIdx;
    out.basic = std::move(lf.features);
}

void extractJump(const ExtractContext& c, int i, Line& line, Line&, KindFeatures& out) {
    out.lineIdx = i;
    sg_getLineJumpFeature_cornerMethod(line.data(), static_cast<int>(line.size()), i,
                                       c.params->jump, out.basic);
}

void extractGap(const ExtractContext& c, int i, Line& line, Line& scratch, KindFeatures& out) {
    out.lineIdx = i;
    sg_getLineGapFeature(freshCopy(line, scratch), i, c.params->gap, c.params->gapRange, out.gaps);
}

void extractV(const ExtractContext& c, int i, Line& line, Line& scratch, KindFeatures& out) {
    // A V is a slope of rising z followed by one of falling z: a groove when z is a distance
    // from the sensor. The features get their heights back.
    const double top = c.groundZ + kDepthLevelAbove;
    const int n = static_cast<int>(line.size());
    Line& depth = freshCopy(line, scratch);
    // Missing points keep their z, since flipping them would turn a gap into a large depth. With
    // groundZ 0, top is 1000 and heights 30 and 50 become 970 and 950.
    for (SKrNL3DPosition& p : depth)
        if (p.pt3D.z >= kMinValidZ) p.pt3D.z = top - p.pt3D.z;
    SSG_lineFeature lf;
    lf.lineIdx = i;
    sg_getLineLVFeature(depth.data(), n, i, c.params->slope, c.params->vshape, &lf);
    // The height is read from the untouched line at the feature's point index; the range check
    // keeps a bad index from reading outside it.
    for (SSG_basicFeature1D& f : lf.features)
        if (f.jumpPos2D.y >= 0 && f.jumpPos2D.y < n)
            f.jumpPos.z = line[static_cast<size_t>(f.jumpPos2D.y)].pt3D.z;
    out.lineIdx = lf.lineIdx;
    out.basic = std::move(lf.features);
}

void extractSemi(const ExtractContext& c, int i, Line& line, Line& scratch, KindFeatures& out) {
    const double top = c.groundZ + kDepthLevelAbove;
    const double minZ = c.groundZ + c.params->objectHeight;
    Line& depth = freshCopy(line, scratch);
    // Whatever is not clearly above the ground becomes 0, a NaN included, because the comparison
    // is then false. With groundZ 0 and objectHeight 5, z 20 becomes 980 and z 4 becomes 0.
    for (SKrNL3DPosition& p : depth) p.pt3D.z = p.pt3D.z > minZ ? top - p.pt3D.z : 0.0;
    cv::Mat labels;
    out.lineIdx = i;
    sg_getLineUpperSemiCircleFeature(depth.data(), static_cast<int>(depth.size()), i,
                                     c.params->semiCircleWidthScale, c.params->semiCircleSlope,
                                     out.semis, labels);
    // The same subtraction undoes the flip: depth 980 under a top of 1000 is height 20 again.
    for (SSG_featureSemiCircle& s : out.semis) {
        s.midPt.z = top - s.midPt.z;
        s.minZ = top - s.minZ;
    }
}

void extractRing(const ExtractContext& c, int i, Line& line, Line& scratch, KindFeatures& out) {
    out.lineIdx = i;
    wd_getRingArcFeature(freshCopy(line, scratch), i, c.params->ring, c.params->ringWidth,
                         out.segs);
}

void extractGlove(const ExtractContext& c, int i, Line& line, Line&, KindFeatures& out) {
    out.lineIdx = i;
    wd_getLineGloveArcs(line, i, c.params->glove, out.basic);
}

void extractRight(const ExtractContext& c, int i, Line& line, Line&, KindFeatures& out) {
    SSG_lineFeature lf;
    lf.lineIdx = i;
    const SSG_lineRightAngleParam* r = c.params->rightAngle;
    sg_getLineRigthAngleFeature(line.data(), static_cast<int>(line.size()), i, r[0], r[1], r[2],
                                r[3], &lf);
    out.lineIdx = lf.lineIdx;
    out.basic = std::move(lf.features);
}

void extractFlat(const ExtractContext& c, int i, Line& line, Line& scratch, KindFeatures& out) {
    out.lineIdx = i;
    const FlatPeakParam& f = c.params->flatPeak;
    sg_getFlatLineLocalPeaks_vector(freshCopy(line, scratch), i, f.slopeLen, f.jumpTh, f.peakWidth,
                                    out.basic);
}

}  // namespace

long long KindFeatures::count() const {
    return static_cast<long long>(basic.size() + gaps.size() + semis.size() + segs.size());
}

const ExtractorRow kExtractorRows[9] = {
    {kCorner, "corner", "corner", extractCorner, growBasic, true},
    {kJump, "jump", "jump", extractJump, growBasic, true},
    {kGap, "gap", "gap, gapRange", extractGap, growGaps, true},
    {kVShape, "v", "slope, vshape", extractV, growBasic, true},
    {kSemiCircle, "semicircle", "semiCircleWidthScale, semiCircleSlope, objectHeight", extractSemi,
     growSemis, true},
    {kRing, "ring", "ring, ringWidth", extractRing, growSegsAtEnd, false},
    {kGlove, "glove", "glove", extractGlove, growBasic, true},
    {kRightAngle, "right-angle", "rightAngle", extractRight, growBasic, true},
    {kFlatPeak, "flat-peak", "flatPeak", extractFlat, growBasic, true},
};

// The pointers lead into the constant table, so they stay valid for the whole run. Bits without a
// row are ignored, and 0 gives an empty list.
std::vector<const ExtractorRow*> chosenRows(unsigned extractors) {
    std::vector<const ExtractorRow*> rows;
    for (const ExtractorRow& r : kExtractorRows)
        if (extractors & r.bit) rows.push_back(&r);
    return rows;
}

}  // namespace lp_tool
