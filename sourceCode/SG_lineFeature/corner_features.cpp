// Corners of a whole line with its segment endings, of a height-limited line, and of a mask.
#include <cstddef>
#include <vector>

#include "SG_lineFeature.h"
#include "SG_lineFeature/corner_detector.h"

namespace {

using namespace lp::detail;

// Pairing, extremum scan and suppression common to the three whole-line corner operations:
// the kept convex corners, strongest within +-2 scale in y.
void keptConvexCorners(const CornerWorkList& work, const SSG_cornerParam& param,
                       const PairingRule& pairing, std::vector<SSG_pntDirAngle>& kept) {
    DirectionTable dirs;
    std::vector<int> maxima, minima;
    pairAndScanExtrema(work, nullptr, pairing, false, param.minCornerAngle, true, dirs, maxima,
                       minima);
    suppressNeighbours(maxima, ExtremeSide::maxima, dirs, work, param.minCornerAngle,
                       SuppressMode::signedAngle, 4.0 * param.scale * param.scale, kept);
}

// Corners into features (point index taken from the copy's ptIdx), then the joined endings.
void reportLineCorners(const CornerWorkList& work, std::vector<CornerSegment>& segs, int lineIdx,
                       const SSG_cornerParam& param, SSG_lineFeature* lineFeature) {
    std::vector<SSG_pntDirAngle> kept;
    keptConvexCorners(work, param, PairingRule{param.scale}, kept);
    for (const SSG_pntDirAngle& c : kept) {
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
    CornerWorkList work;
    std::vector<CornerSegment> segs;
    const SegmentRule cut{cornerPara.jumpHeight, true, false, 0.0};
    buildWorkList(lineData, dataSize, WorkPtIdx::arrayPosition, false, 0, work, &cut, &segs);
    reportLineCorners(work, segs, lineIdx, cornerPara, lineFeatures);
}

void wd_getLineCornerFeature_PSM(SKrNL3DPosition* lineData, int dataSize, int lineIdx, double maxZ,
                                 SSG_cornerParam cornerPara, SSG_lineFeature* lineFeatures) {
    lineFeatures->lineIdx = lineIdx;
    for (int i = 0; i < dataSize; ++i)
        if (lineData[i].pt3D.z > maxZ) lineData[i].pt3D.z = 0.0;
    // The working list is sized by the count before anything is copied: a negative count is
    // refused here with the container's length error, as callers of this operation expect.
    CornerWorkList work;
    work.pos.reserve(static_cast<std::size_t>(dataSize));
    if (dataSize < 1) return;
    // The copies keep the ptIdx the call began with; the segment marks go to the caller only.
    std::vector<CornerSegment> segs;
    const SegmentRule cut{cornerPara.jumpHeight, false, false, 0.0};
    buildWorkList(lineData, dataSize, WorkPtIdx::keepInput, false, 0, work, &cut, &segs);
    markSegmentEnds(lineData, work, segs);
    reportLineCorners(work, segs, lineIdx, cornerPara, lineFeatures);
}

void sg_maskData_getLineCornerFeature(std::vector<SKrNL3DPosition>& lineData, int lineIdx,
                                      int maskValue, SSG_cornerParam cornerPara,
                                      std::vector<SSG_basicFeature1D>& corners) {
    CornerWorkList work;
    buildWorkList(lineData.data(), static_cast<int>(lineData.size()), WorkPtIdx::arrayPosition,
                  true, maskValue, work);
    PairingRule pairing{cornerPara.scale};
    pairing.gate = 4.0 * cornerPara.scale;
    std::vector<SSG_pntDirAngle> kept;
    keptConvexCorners(work, cornerPara, pairing, kept);
    for (const SSG_pntDirAngle& c : kept) {
        const int code = classifyCornerSlope(c, cornerPara.steepAngle, cornerPara.flatAngle);
        corners.push_back(
            makeCornerFeature(work, c.pntIdx, code, lineIdx, work.pos[c.pntIdx], c.cornerAngle));
    }
}
