#include "stages/extract.h"

#include "stages/grow.h"
#include "laserprofile.h"

namespace lp_tool {
namespace {

// A copy of line in scratch with every ptIdx set to the point's position, for the extractors
// that read marks from ptIdx or leave marks in it.
Line& freshCopy(const Line& line, Line& scratch) {
    scratch = line;
    for (size_t k = 0; k < scratch.size(); ++k) scratch[k].ptIdx = static_cast<int32_t>(k);
    return scratch;
}

// The semicircle and V finders take the smallest z as the top: they see the line as depths
// below a level above everything.
constexpr double kDepthLevelAbove = 1000.0;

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
    for (SKrNL3DPosition& p : depth)
        if (p.pt3D.z >= kMinValidZ) p.pt3D.z = top - p.pt3D.z;
    SSG_lineFeature lf;
    lf.lineIdx = i;
    sg_getLineLVFeature(depth.data(), n, i, c.params->slope, c.params->vshape, &lf);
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
    for (SKrNL3DPosition& p : depth) p.pt3D.z = p.pt3D.z > minZ ? top - p.pt3D.z : 0.0;
    cv::Mat labels;
    out.lineIdx = i;
    sg_getLineUpperSemiCircleFeature(depth.data(), static_cast<int>(depth.size()), i,
                                     c.params->semiCircleWidthScale, c.params->semiCircleSlope,
                                     out.semis, labels);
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
    {kCorner, "corner", "corner", extractCorner, growPointFeatures, true},
    {kJump, "jump", "jump", extractJump, growPointFeatures, true},
    {kGap, "gap", "gap, gapRange", extractGap, growGapFeatures, true},
    {kVShape, "v", "slope, vshape", extractV, growPointFeatures, true},
    {kSemiCircle, "semicircle", "semiCircleWidthScale, semiCircleSlope, objectHeight", extractSemi,
     growSemicircles, true},
    {kRing, "ring", "ring, ringWidth", extractRing, growSegmentsAtEnd, false},
    {kGlove, "glove", "glove", extractGlove, growPointFeatures, true},
    {kRightAngle, "right-angle", "rightAngle", extractRight, growPointFeatures, true},
    {kFlatPeak, "flat-peak", "flatPeak", extractFlat, growPointFeatures, true},
};

std::vector<const ExtractorRow*> chosenRows(unsigned extractors) {
    std::vector<const ExtractorRow*> rows;
    for (const ExtractorRow& r : kExtractorRows)
        if (extractors & r.bit) rows.push_back(&r);
    return rows;
}

}  // namespace lp_tool
