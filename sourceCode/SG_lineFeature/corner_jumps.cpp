// Steps of a scan line found as pairs of corners.
#include <algorithm>
#include <cmath>
#include <vector>

#include "SG_lineFeature.h"
#include "SG_lineFeature/corner_detector.h"

namespace {

using namespace lp::detail;

// Corner kinds of the step pairing: the first corner of a step is 9 (leaving a level downwards)
// or 10 (leaving it upwards), the second 11 or 12.
constexpr int kConvexLeaving = 9;
constexpr int kConcaveLeaving = 10;
constexpr int kConcaveArriving = 11;
constexpr int kConvexArriving = 12;

// Labels the kept corners of one sign by their gentle side and appends the labelled ones.
void labelCorners(const std::vector<SSG_pntDirAngle>& kept, const SSG_cornerParam& param,
                  int leavingKind, int arrivingKind, std::vector<SSG_pntDirAngle>& labelled) {
    for (SSG_pntDirAngle c : kept) {
        const GentleSide side = classifyGentleSide(c, param.steepAngle, param.flatAngle);
        if (side == GentleSide::none) continue;
        c.cornerKind = side == GentleSide::incoming ? leavingKind : arrivingKind;
        labelled.push_back(c);
    }
}

}  // namespace

void sg_getLineJumpFeature_cornerMethod(SKrNL3DPosition* lineData, int dataSize, int lineIdx,
                                        SSG_cornerParam cornerPara,
                                        std::vector<SSG_basicFeature1D>& jumps) {
    if (dataSize < 1) return;
    CornerScratch& s = cornerScratch();
    const CornerWorkList& work = s.work;
    buildWorkList(lineData, dataSize, WorkListRule{}, s.work);
    CornerRule rule = cornerRuleOf(cornerPara);
    const double window2 = 4.0 * cornerPara.scale * cornerPara.scale;
    rule.maxima = {SuppressMode::signedAngle, window2};
    // A minimum is compared by its absolute angle only, whatever its sign.
    rule.minima = {SuppressMode::absoluteAngle, window2};
    findCorners(work, nullptr, rule, s.result);
    std::vector<SSG_pntDirAngle>& cand = s.labelled;
    cand.clear();
    labelCorners(s.result.maxima, cornerPara, kConvexLeaving, kConvexArriving, cand);
    labelCorners(s.result.minima, cornerPara, kConcaveLeaving, kConcaveArriving, cand);
    std::sort(cand.begin(), cand.end(), compareByIdx);

    for (size_t k = 0; k + 1 < cand.size(); ++k) {
        const SSG_pntDirAngle& a = cand[k];
        const SSG_pntDirAngle& b = cand[k + 1];
        const double dy = std::fabs(work.pt(a.pntIdx).y - work.pt(b.pntIdx).y);
        // The level change is taken outside the step: scale before the first corner and scale
        // after the second.
        const double dz = std::fabs(b.forwardZ - a.backwardZ);
        if (!(dy < cornerPara.jumpWidth && dz > cornerPara.jumpHeight)) continue;
        if (a.cornerKind == kConvexLeaving && b.cornerKind == kConcaveArriving)
            jumps.push_back(makeCornerFeature(work, a.pntIdx, lp::kFeatureFall, lineIdx,
                                              work.pos[a.pntIdx], a.backwardZ));
        else if (a.cornerKind == kConcaveLeaving && b.cornerKind == kConvexArriving)
            jumps.push_back(makeCornerFeature(work, b.pntIdx, lp::kFeatureRise, lineIdx,
                                              work.pos[b.pntIdx], b.forwardZ));
    }
}
