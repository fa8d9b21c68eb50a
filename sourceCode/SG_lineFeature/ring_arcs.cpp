// Cross-sections of a ring of known width on a scan line.
#include <algorithm>
#include <cmath>
#include <vector>

#include "SG_lineFeature.h"
#include "SG_lineFeature/corner_detector.h"

namespace {

using namespace lp::detail;

// Boundary codes: corners by their gentle side, any other corner, segment first and last point.
constexpr int kOutgoingGentleCode = 1;
constexpr int kIncomingGentleCode = 2;
constexpr int kOtherCorner = 15;
constexpr int kSegmentFirst = 6;
constexpr int kSegmentLast = 7;

void appendBoundaryCorners(const std::vector<SSG_pntDirAngle>& kept, const CornerWorkList& work,
                           const SSG_cornerParam& param, int lineIdx,
                           std::vector<SSG_basicFeature1D>& boundary) {
    for (const SSG_pntDirAngle& c : kept) {
        const int side = classifyGentleSide(c, param.steepAngle, param.flatAngle);
        const int code = side == kIncomingGentle   ? kIncomingGentleCode
                         : side == kOutgoingGentle ? kOutgoingGentleCode
                                                   : kOtherCorner;
        boundary.push_back(
            makeCornerFeature(work, c.pntIdx, code, lineIdx, work.pos[c.pntIdx], c.cornerAngle));
    }
}

}  // namespace

void wd_getRingArcFeature(std::vector<SKrNL3DPosition>& lineData, int lineIdx,
                          SSG_cornerParam cornerPara, double ringWidth,
                          std::vector<SWD_segFeature>& segs) {
    CornerScratch& s = cornerScratch();
    const CornerWorkList& work = s.work;
    const std::vector<CornerSegment>& pieces = s.segs;
    listStepSegments(lineData, cornerPara.jumpHeight, s);
    CornerRule rule = cornerRuleOf(cornerPara, ExtremumGate::signMatches);
    // A window of +-4 scale in y for both signs.
    const double window2 = 16.0 * cornerPara.scale * cornerPara.scale;
    rule.maxima = {SuppressMode::signedAngle, window2};
    rule.minima = {SuppressMode::mirrored, window2};
    findCorners(work, &pieces, rule, s.result);

    std::vector<SSG_basicFeature1D> boundary;
    appendBoundaryCorners(s.result.maxima, work, cornerPara, lineIdx, boundary);
    appendBoundaryCorners(s.result.minima, work, cornerPara, lineIdx, boundary);
    for (const CornerSegment& s : pieces) {
        boundary.push_back(
            makeCornerFeature(work, s.first, kSegmentFirst, lineIdx, work.pos[s.first], 0.0));
        boundary.push_back(
            makeCornerFeature(work, s.last, kSegmentLast, lineIdx, work.pos[s.last], 0.0));
    }
    // Stable, so that the two entries of a one-point segment stay first-then-last.
    std::stable_sort(boundary.begin(), boundary.end(), compareByPtIdx);

    const double w = ringWidth;
    for (size_t k = 0; k + 1 < boundary.size(); ++k) {
        const SSG_basicFeature1D& a = boundary[k];
        const SSG_basicFeature1D& b = boundary[k + 1];
        // A section opens at a segment start or a concave corner with a gentle outgoing side,
        // and closes at a segment end or a concave corner with a gentle incoming side.
        const bool opens = a.featureType == kSegmentFirst ||
                           (a.featureType == kOutgoingGentleCode && a.featureValue < 0);
        const bool closes = b.featureType == kSegmentLast ||
                            (b.featureType == kIncomingGentleCode && b.featureValue < 0);
        if (!opens || !closes) continue;
        const double dy = std::fabs(a.jumpPos.y - b.jumpPos.y);
        const double dz = std::fabs(a.jumpPos.z - b.jumpPos.z);
        if (0.5 * w <= dy && dy < 1.25 * w && dz < 0.5 * w)
            segs.push_back(
                SWD_segFeature{lineIdx, a.jumpPos2D.y, b.jumpPos2D.y, a.jumpPos, b.jumpPos});
    }
}
