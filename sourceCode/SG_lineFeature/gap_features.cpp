// Gaps of a scan line between two neighbouring concave corners.
#include <cmath>
#include <vector>

#include "SG_lineFeature.h"
#include "SG_lineFeature/corner_detector.h"

namespace {

using namespace lp::detail;

// cornerKind of a concave corner that already closed a gap and so cannot open the next one.
constexpr int kConsumed = -1;

}  // namespace

void sg_getLineGapFeature(std::vector<SKrNL3DPosition>& lineData, int lineIdx,
                          SSG_cornerParam cornerPara, SKrNLRangeD gapRange,
                          std::vector<SSG_basicFeatureGap>& gaps) {
    CornerScratch& s = cornerScratch();
    const CornerWorkList& work = s.work;
    listStepSegments(lineData, cornerPara.jumpHeight, s);
    CornerRule rule = cornerRuleOf(cornerPara, ExtremumGate::signMatches);
    // A window of +-scale in y: half that of the whole-line corners.
    rule.minima = {SuppressMode::absoluteAngle, cornerPara.scale * cornerPara.scale};
    findCorners(work, &s.segs, rule, s.result);
    std::vector<SSG_pntDirAngle>& kept = s.result.minima;

    for (size_t k = 0; k + 1 < kept.size(); ++k) {
        if (kept[k].cornerKind == kConsumed) continue;
        const SKrNL3DPosition a = work.position(kept[k].pntIdx);
        const SKrNL3DPosition b = work.position(kept[k + 1].pntIdx);
        const double dx = a.pt3D.x - b.pt3D.x;
        const double dy = a.pt3D.y - b.pt3D.y;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (!(gapRange.min < d && d < gapRange.max)) continue;
        SSG_basicFeatureGap gap{};
        gap.lineIdx = lineIdx;
        gap.gapStart = a;
        gap.gapEnd = b;
        gaps.push_back(gap);
        kept[k + 1].cornerKind = kConsumed;
    }
}
