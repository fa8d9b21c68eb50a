// Corners of a whole line with its segment endings, of a height-limited line, and of a mask.
#include <cstddef>
#include <vector>

#include "SG_lineFeature.h"
#include "SG_lineFeature/corner_detector.h"

namespace {

using namespace lp::detail;

// The rule common to the three whole-line corner operations: the convex corners, strongest
// within +-2 scale in y.
CornerRule convexCorners(const SSG_cornerParam& param, const PairingRule& pairing) {
    CornerRule rule = cornerRuleOf(param);
    rule.pairing = pairing;
    rule.maxima = {SuppressMode::signedAngle, 4.0 * param.scale * param.scale};
    return rule;
}

// Corners into features (point index taken from the copy's ptIdx), then the joined endings.
void reportLineCorners(const CornerWorkList& work, std::vector<CornerSegment>& segs, int lineIdx,
                       const SSG_cornerParam& param, SSG_lineFeature* lineFeature) {
    CornerResult& found = cornerScratch().result;
    findCorners(work, nullptr, convexCorners(param, PairingRule{param.scale}), found);
    for (const SSG_pntDirAngle& c : found.maxima) {
        const int code = classifyCornerSlope(c, param.steepAngle, param.flatAngle);
        lineFeature->features.push_back(
            makeCornerFeature(work, c.pntIdx, code, lineIdx, work.ptIdxOf(c.pntIdx), 0.0));
    }
    joinSegments(work, param.jumpWidth, param.jumpHeight, segs);
    appendSegmentEndings(work, segs, lineIdx, lineFeature->endings);
}

}  // namespace

void sg_getLineCornerFeature(SKrNL3DPosition* lineData, int dataSize, int lineIdx,
                             SSG_cornerParam cornerPara, SSG_lineFeature* lineFeatures) {
    lineFeatures->lineIdx = lineIdx;
    if (dataSize < 1) return;
    CornerScratch& s = cornerScratch();
    WorkListRule list;
    list.segments = {SegmentCut::holes, cornerPara.jumpHeight, 0.0};
    buildWorkList(lineData, dataSize, list, s.work, &s.segs);
    reportLineCorners(s.work, s.segs, lineIdx, cornerPara, lineFeatures);
}

void wd_getLineCornerFeature_PSM(SKrNL3DPosition* lineData, int dataSize, int lineIdx, double maxZ,
                                 SSG_cornerParam cornerPara, SSG_lineFeature* lineFeatures) {
    lineFeatures->lineIdx = lineIdx;
    for (int i = 0; i < dataSize; ++i)
        if (lineData[i].pt3D.z > maxZ) lineData[i].pt3D.z = 0.0;
    // The working list is sized by the count before anything is copied: a negative count is
    // refused here with the container's length error, as callers of this operation expect.
    CornerScratch& s = cornerScratch();
    s.work.pos.reserve(static_cast<std::size_t>(dataSize));
    if (dataSize < 1) return;
    // The copies keep the ptIdx the call began with; the segment marks go to the caller only.
    WorkListRule list;
    list.ptIdx = WorkPtIdx::keepInput;
    list.segments = {SegmentCut::steps, cornerPara.jumpHeight, 0.0};
    buildWorkList(lineData, dataSize, list, s.work, &s.segs);
    markSegmentEnds(lineData, s.work, s.segs);
    reportLineCorners(s.work, s.segs, lineIdx, cornerPara, lineFeatures);
}

void sg_maskData_getLineCornerFeature(std::vector<SKrNL3DPosition>& lineData, int lineIdx,
                                      int maskValue, SSG_cornerParam cornerPara,
                                      std::vector<SSG_basicFeature1D>& corners) {
    CornerScratch& s = cornerScratch();
    const CornerWorkList& work = s.work;
    WorkListRule list;
    list.mask = WorkMask::onlyMaskValue;
    list.maskValue = maskValue;
    buildWorkList(lineData.data(), static_cast<int>(lineData.size()), list, s.work);
    PairingRule pairing{cornerPara.scale};
    pairing.gate = 4.0 * cornerPara.scale;
    findCorners(work, nullptr, convexCorners(cornerPara, pairing), s.result);
    for (const SSG_pntDirAngle& c : s.result.maxima) {
        const int code = classifyCornerSlope(c, cornerPara.steepAngle, cornerPara.flatAngle);
        corners.push_back(
            makeCornerFeature(work, c.pntIdx, code, lineIdx, work.pos[c.pntIdx], c.cornerAngle));
    }
}
