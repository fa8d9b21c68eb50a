// Cross-sections of a ring of known width on a scan line.
#include <algorithm>
#include <cmath>
#include <vector>

#include "SG_lineFeature.h"
#include "SG_lineFeature/corner_detector.h"

namespace {

using namespace lp::detail;

// Boundary codes. A corner whose outgoing side is gentle arrives steeply and takes the rising
// code, one whose incoming side is gentle leaves steeply and takes the falling code (as the
// whole-line corners number them); then any other corner, a segment's first and last point.
constexpr int32_t kLeavesGentle = lp::kFeatureRise;
constexpr int32_t kArrivesGentle = lp::kFeatureFall;

void appendBoundaryCorners(const std::vector<SSG_pntDirAngle>& kept, const CornerWorkList& work,
                           const SSG_cornerParam& param, int lineIdx,
                           std::vector<SSG_basicFeature1D>& boundary) {
    for (const SSG_pntDirAngle& c : kept) {
        const GentleSide side = classifyGentleSide(c, param.steepAngle, param.flatAngle);
        const int code = side == GentleSide::incoming   ? kArrivesGentle
                         : side == GentleSide::outgoing ? kLeavesGentle
                                                        : lp::kFeatureCorner;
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
        boundary.push_back(makeCornerFeature(work, s.first, lp::kFeatureRangeFirst, lineIdx,
                                             work.pos[s.first], 0.0));
        boundary.push_back(
            makeCornerFeature(work, s.last, lp::kFeatureRangeLast, lineIdx, work.pos[s.last], 0.0));
    }
    // Stable, so that the two entries of a one-point segment stay first-then-last.
    std::stable_sort(boundary.begin(), boundary.end(), compareByPtIdx);

    const double w = ringWidth;
    for (size_t k = 0; k + 1 < boundary.size(); ++k) {
        const SSG_basicFeature1D& a = boundary[k];
        const SSG_basicFeature1D& b = boundary[k + 1];
        // A section opens at a segment start or a concave corner with a gentle outgoing side,
        // and closes at a segment end or a concave corner with a gentle incoming side.
        const bool opens = a.featureType == lp::kFeatureRangeFirst ||
                           (a.featureType == kLeavesGentle && a.featureValue < 0);
        const bool closes = b.featureType == lp::kFeatureRangeLast ||
                            (b.featureType == kArrivesGentle && b.featureValue < 0);
        if (!opens || !closes) continue;
        const double dy = std::fabs(a.jumpPos.y - b.jumpPos.y);
        const double dz = std::fabs(a.jumpPos.z - b.jumpPos.z);
        if (0.5 * w <= dy && dy < 1.25 * w && dz < 0.5 * w)
            segs.push_back(
                SWD_segFeature{lineIdx, a.jumpPos2D.y, b.jumpPos2D.y, a.jumpPos, b.jumpPos});
    }
}
