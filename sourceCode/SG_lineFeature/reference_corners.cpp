// Corners near a reference height, and concave corners near ground points, on lines made of
// separate pieces of surface.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "SG_lineFeature.h"
#include "SG_lineFeature/corner_detector.h"

namespace {

using namespace lp::detail;

// ptIdx >> 20 holds the segment-end marks and whatever lies above them: 1 is a first point
// only, 2 a last point only.
constexpr int kSegmentMarkShift = 20;
constexpr uint32_t kFirstEndOnly = lp::kSegmentFirstMark >> kSegmentMarkShift;
constexpr uint32_t kLastEndOnly = lp::kSegmentLastMark >> kSegmentMarkShift;
static_assert(kFirstEndOnly == 1 && kLastEndOnly == 2, "the segment marks are bits 20 and 21");

// The working list with its segments, cut by steps in z and by gaps in y (both inclusive).
void listSegments(const SKrNL3DPosition* line, int count, const SSG_cornerParam& param,
                  CornerWorkList& work, std::vector<CornerSegment>& segs) {
    WorkListRule list;
    list.ptIdx = WorkPtIdx::keepInput;
    list.segments = {SegmentCut::stepsAndGaps, param.jumpHeight, param.jumpWidth};
    buildWorkList(line, count, list, work, &segs);
}

// One-sided pairing inside each segment; the caller adds the suppression of its side.
CornerRule segmentCorners(const SSG_cornerParam& param, ExtremumGate gate) {
    CornerRule rule = cornerRuleOf(param, gate);
    rule.pairing.sides = PairSides::oneSidedToo;
    return rule;
}

// Whether a ground point lies within groundDist (x-y plane) of working-list point p, walking
// outwards on both sides until each side leaves the radius or the list. The corner's own point
// is not examined.
bool groundNearby(const CornerWorkList& work, int p, const std::vector<int>& groundMask,
                  double groundDist) {
    const SKrNL3DPoint& c = work.pt(p);
    const int n = work.size();
    auto isGround = [&](int q) {
        // A ptIdx outside the mask is not ground.
        const int32_t idx = work.ptIdxOf(q);
        return idx >= 0 && static_cast<std::size_t>(idx) < groundMask.size() &&
               groundMask[static_cast<std::size_t>(idx)] == 1;
    };
    auto withinRadius = [&](int q) {
        const SKrNL3DPoint& o = work.pt(q);
        const double dx = c.x - o.x;
        const double dy = c.y - o.y;
        return !(std::sqrt(dx * dx + dy * dy) > groundDist);
    };
    bool forward = true;
    bool backward = true;
    for (int m = 1; forward || backward; ++m) {
        if (forward) {
            forward = p + m < n && withinRadius(p + m);
            if (forward && isGround(p + m)) return true;
        }
        if (backward) {
            backward = p - m >= 0 && withinRadius(p - m);
            if (backward && isGround(p - m)) return true;
        }
    }
    return false;
}

}  // namespace

void sg_getLineCornerFeature_BQ(SKrNL3DPosition* lineData, int dataSize, int lineIdx, double refZ,
                                SSG_cornerParam cornerPara,
                                std::vector<SSG_basicFeature1D>& corners) {
    // A table sized by the count refuses a negative count with the container's length error;
    // the working list is sized by it the same way.
    CornerScratch& s = cornerScratch();
    const CornerWorkList& work = s.work;
    s.work.pos.reserve(static_cast<std::size_t>(dataSize));
    if (dataSize < 1) return;
    std::vector<CornerSegment>& segs = s.segs;
    listSegments(lineData, dataSize, cornerPara, s.work, segs);
    // The working-list index of array position i, or -1 when i is not listed: the list holds
    // the positions in ascending order.
    auto workIdx = [&work](int i) {
        const auto it = std::lower_bound(work.pos.begin(), work.pos.end(), i);
        return it != work.pos.end() && *it == i ? static_cast<int>(it - work.pos.begin()) : -1;
    };
    CornerRule rule = segmentCorners(cornerPara, ExtremumGate::any);
    rule.maxima = {SuppressMode::signedAngle, 4.0 * cornerPara.scale * cornerPara.scale};
    findCorners(work, &segs, rule, s.result);
    const DirectionTable& dirs = s.result.dirs;
    markSegmentEnds(lineData, work, segs);
    for (const SSG_pntDirAngle& c : s.result.maxima) {
        const int code = classifyNotSteepSide(c, cornerPara.steepAngle);
        if (code != kNoCornerClass)
            lineData[work.pos[c.pntIdx]].ptIdx |= code << lp::kCornerMarkShift;
    }

    // Emission reads the marks back from the caller's points, so marks left by an earlier call
    // count as this call's own.
    for (int i = 0; i < dataSize; ++i) {
        const SKrNL3DPosition& p = lineData[i];
        const uint32_t bits = static_cast<uint32_t>(p.ptIdx);
        const int code = static_cast<int>((bits >> lp::kCornerMarkShift) & lp::kCornerMarkBits);
        auto emit = [&](int featureCode) {
            SSG_basicFeature1D f;
            f.featureType = featureCode;
            f.jumpPos2D = {lineIdx, i};
            f.jumpPos = p.pt3D;
            f.featureValue = 0.0;
            corners.push_back(f);
        };
        if (code != kNoCornerClass) {
            if (std::fabs(p.pt3D.z - refZ) < 10.0) emit(code);
            continue;
        }
        const uint32_t ends = bits >> kSegmentMarkShift;
        if (ends != kFirstEndOnly && ends != kLastEndOnly) continue;
        // A marked point that is not measured on this call (a mark left by an earlier call) has
        // no direction record; it is treated like a segment end without a pair: zero angles.
        const int w = workIdx(i);
        const SSG_pntDirAngle none{-1, 0, 0.0, 0.0, 0.0, 0.0, 0.0};
        const SSG_pntDirAngle d = w >= 0 ? dirs.record(work, w) : none;
        if (ends == kFirstEndOnly && std::fabs(d.forwardAngle) < cornerPara.steepAngle)
            emit(lp::kFeatureFall);
        if (ends == kLastEndOnly && std::fabs(d.backwardAngle) < cornerPara.steepAngle)
            emit(lp::kFeatureRise);
    }
}

void sg_getLineContourCornerFeature_groundMask_BQ(std::vector<SKrNL3DPosition>& lineData,
                                                  std::vector<int> groundMask, int lineIdx,
                                                  double groundDist, SSG_cornerParam cornerPara,
                                                  std::vector<SSG_basicFeature1D>& corners) {
    CornerScratch& s = cornerScratch();
    const CornerWorkList& work = s.work;
    listSegments(lineData.data(), static_cast<int>(lineData.size()), cornerPara, s.work, s.segs);
    CornerRule rule = segmentCorners(cornerPara, ExtremumGate::signMatches);
    rule.minima = {SuppressMode::absoluteAngle, 4.0 * cornerPara.scale * cornerPara.scale};
    findCorners(work, &s.segs, rule, s.result);
    for (const SSG_pntDirAngle& c : s.result.minima) {
        const int code = classifyNotSteepSide(c, cornerPara.steepAngle);
        if (code == kNoCornerClass || !groundNearby(work, c.pntIdx, groundMask, groundDist))
            continue;
        corners.push_back(makeCornerFeature(work, c.pntIdx, code, lineIdx, work.ptIdxOf(c.pntIdx),
                                            c.cornerAngle));
    }
}
