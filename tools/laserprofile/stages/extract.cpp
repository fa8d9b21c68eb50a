#include "stages/extract.h"

#include <sstream>

#include "laserprofile.h"
#include "stages/grow.h"
#include "tool_error.h"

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

namespace {

std::vector<Section> cornerSections(Params& p) { return {{"corner", cornerFields(p.corner)}}; }
std::vector<Section> jumpSections(Params& p) { return {{"jump", cornerFields(p.jump)}}; }
std::vector<Section> gapSections(Params& p) {
    std::vector<Field> gap = cornerFields(p.gap);
    gap.push_back({"gapMin", &p.gapRange.min, nullptr});
    gap.push_back({"gapMax", &p.gapRange.max, nullptr});
    return {{"gap", gap}};
}
std::vector<Section> vSections(Params& p) {
    std::vector<Field> v = slopeFields(p.slope);
    v.push_back({"vDepth", &p.vshape.vDepth, nullptr});
    v.push_back({"vWidth", &p.vshape.vWidth, nullptr});
    return {{"v", v}};
}
std::vector<Section> semiSections(Params& p) {
    std::vector<Field> semi = slopeFields(p.semiCircleSlope);
    semi.insert(semi.begin(), Field{"widthScale", &p.semiCircleWidthScale, nullptr});
    return {{"semicircle", semi}};
}
std::vector<Section> ringSections(Params& p) {
    std::vector<Field> ring = cornerFields(p.ring);
    ring.push_back({"ringWidth", &p.ringWidth, nullptr});
    return {{"ring", ring}};
}
std::vector<Section> gloveSections(Params& p) {
    return {{"glove",
             {{"chordLen", &p.glove.chordLen, nullptr},
              {"pathLen", &p.glove.pathLen, nullptr},
              {"angleDropTh", &p.glove.angleDropTh, nullptr, Rule::Angle}}}};
}
std::vector<Section> rightAngleSections(Params& p) {
    std::vector<Section> s;
    for (int k = 0; k < 4; ++k)
        s.push_back({"rightAngle" + std::to_string(k + 1), rightAngleFields(p.rightAngle[k])});
    return s;
}
std::vector<Section> flatPeakSections(Params& p) {
    return {{"flatPeak",
             {{"slopeLen", &p.flatPeak.slopeLen, nullptr},
              {"jumpTh", &p.flatPeak.jumpTh, nullptr},
              {"peakWidth", &p.flatPeak.peakWidth, nullptr}}}};
}

}  // namespace

// In pipeline order, which is also the order of the report's features and parameter sections;
// the corners stay row 0 (kCorner). The colours stay apart from one another in the legend (a
// test): white, red, magenta, yellow, blue, orange, brown, cyan, green.
const std::vector<ExtractorRow> kExtractorRows = {
    {"corner", cornerSections, {255, 255, 255}, RecordKind::Point, extractCorner,
     growPointFeatures, true},
    {"jump", jumpSections, {0, 0, 255}, RecordKind::Point, extractJump, growPointFeatures, true},
    {"gap", gapSections, {255, 0, 255}, RecordKind::Gap, extractGap, growGapFeatures, true},
    {"v", vSections, {0, 255, 255}, RecordKind::Point, extractV, growPointFeatures, true},
    {"semicircle", semiSections, {255, 0, 0}, RecordKind::SemiCircle, extractSemi,
     growSemicircles, true},
    {"ring", ringSections, {0, 128, 255}, RecordKind::Segment, extractRing, growSegmentsAtEnd,
     false},
    {"glove", gloveSections, {0, 90, 160}, RecordKind::Point, extractGlove, growPointFeatures,
     true},
    {"right-angle", rightAngleSections, {255, 255, 0}, RecordKind::Point, extractRight,
     growPointFeatures, true},
    {"flat-peak", flatPeakSections, {0, 255, 0}, RecordKind::Point, extractFlat,
     growPointFeatures, true},
};

unsigned extractorBit(const ExtractorRow& row) {
    return 1u << static_cast<unsigned>(&row - kExtractorRows.data());
}

unsigned allExtractors() { return (1u << kExtractorRows.size()) - 1; }

const ExtractorRow* findExtractor(const std::string& name) {
    for (const ExtractorRow& r : kExtractorRows)
        if (name == r.name) return &r;
    return nullptr;
}

std::vector<const ExtractorRow*> chosenRows(unsigned extractors) {
    std::vector<const ExtractorRow*> rows;
    for (const ExtractorRow& r : kExtractorRows)
        if (extractors & extractorBit(r)) rows.push_back(&r);
    return rows;
}

unsigned parseExtractors(const std::string& list) {
    if (list == "all") return allExtractors();
    if (list == "none" || list.empty()) return 0;
    unsigned bits = 0;
    std::stringstream in(list);
    std::string name;
    while (std::getline(in, name, ',')) {
        const ExtractorRow* row = findExtractor(name);
        if (!row) {
            std::string known;
            for (const ExtractorRow& r : kExtractorRows)
                known += std::string(known.empty() ? "" : ", ") + r.name;
            throw ToolError("unknown extractor '" + name + "' (known: " + known + ", all, none)");
        }
        bits |= extractorBit(*row);
    }
    return bits;
}

}  // namespace lp_tool
