// Walks from a peak along and across the scan lines to the first edge points around it.
#include "SG_regionGrow/peak_contour_scan.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "SG_regionGrow.h"

namespace {

// Edge codes packed by the host into ptIdx: bits 0-3 vertical, 4-7 horizontal, 8-15 a mark.
inline int verticalCode(int32_t bits) { return int(uint32_t(bits) & 0xFu); }
inline int horizontalCode(int32_t bits) { return int((uint32_t(bits) >> 4) & 0xFu); }
inline int boundaryMark(int32_t bits) { return int((uint32_t(bits) >> 8) & 0xFFu); }

// The grid a scan is checked against once: lines, the first line's point count, the labels.
struct ScanGrid {
    SKrNL3DLaserLine* lines = nullptr;
    int lineNum = 0;
    int ptNum = 0;
    const cv::Mat* labels = nullptr;

    bool valid() const {
        return lines != nullptr && lineNum >= 1 && ptNum >= 1 && labels->dims == 2 &&
               labels->type() == CV_32SC4 && labels->rows == ptNum && labels->cols == lineNum;
    }
    // The point, or null where a short line has none.
    const SKrNL3DPosition* point(int line, int pt) const {
        if (line < 0 || line >= lineNum || pt < 0 || pt >= ptNum) return nullptr;
        const SKrNL3DLaserLine& l = lines[line];
        if (l.positions == nullptr || pt >= l.positionCnt) return nullptr;
        return &l.positions[pt];
    }
    const int32_t* label(int line, int pt) const { return labels->ptr<int32_t>(pt) + 4 * line; }
};

// What tells the four walks apart.
struct WalkKind {
    bool vertical;      // along a line over its point indices, else across lines
    bool towardsLower;  // up / left
    int reservedA, reservedB;
    int markLabel;      // label given to a boundary-marked point
};

// Vertical walks go along one line, horizontal ones across the lines at one point index.
enum class Axis { kAlongLine, kAcrossLines };
enum class Towards { kLower, kHigher };

WalkKind walkKind(Axis axis, Towards towards) {
    const bool towardsLower = towards == Towards::kLower;
    if (axis == Axis::kAlongLine)
        return WalkKind{true, towardsLower, lp::kUpWalkLabel, lp::kDownWalkLabel,
                        towardsLower ? lp::kUpWalkLabel : lp::kDownWalkLabel};
    return WalkKind{false, towardsLower, lp::kLeftWalkLabel, lp::kRightWalkLabel,
                    towardsLower ? lp::kLeftWalkLabel : lp::kRightWalkLabel};
}

Towards towardsOf(bool towardsLower) { return towardsLower ? Towards::kLower : Towards::kHigher; }

// One walk from the peak's index on line (vertical) or at point index (horizontal) `fixed`.
void walk(const ScanGrid& g, SSG_2DValueI peak, int fixed, bool useBoundaryMark, double maxDist,
          const WalkKind& kind, std::vector<SSG_contourPtInfo>& pts, bool* stop) {
    *stop = false;
    const SKrNL3DPosition* peakPos = g.point(peak.x, peak.y);
    if (!g.valid() || peakPos == nullptr) return;
    if (fixed < 0 || fixed >= (kind.vertical ? g.lineNum : g.ptNum)) return;
    const SKrNL3DPoint p0 = peakPos->pt3D;
    const int start = kind.vertical ? peak.y : peak.x;
    const int last = kind.vertical ? g.ptNum - 1 : g.lineNum - 1;
    const int step = kind.towardsLower ? -1 : 1;
    auto at = [&](int i) { return kind.vertical ? g.point(fixed, i) : g.point(i, fixed); };
    auto ownCode = [&](int32_t bits) {
        return kind.vertical ? verticalCode(bits) : horizontalCode(bits);
    };
    auto reserved = [&](int label) { return label == kind.reservedA || label == kind.reservedB; };

    for (int i = start; i >= 0 && i <= last; i += step) {
        const SKrNL3DPosition* pos = at(i);
        if (pos == nullptr) return;  // past the end of a short line: as leaving the range
        const int code = ownCode(pos->ptIdx);
        const int cross = kind.vertical ? horizontalCode(pos->ptIdx) : verticalCode(pos->ptIdx);
        const bool marked = useBoundaryMark && boundaryMark(pos->ptIdx) != 0;
        const int line = kind.vertical ? fixed : i;
        const int ptIdx = kind.vertical ? i : fixed;
        const int lab = g.label(line, ptIdx)[0];
        const bool rangeEnd = i == 0 || i == last;

        int type = code;
        int label = lab;
        if (code == 0 && !rangeEnd) {
            if (marked) {
                type = lp::kEdgeBoundaryMarked;
                label = kind.markLabel;
            } else {
                if (cross == lp::kFeatureRise || cross == lp::kFeatureFall) {
                    // A crossing step with no own edge ahead: the object ends here.
                    bool clear = true;
                    for (int t = 1; t <= 4 && clear; ++t) {
                        const int j = i + step * t;
                        if (j < 0 || j > last) break;
                        const SKrNL3DPosition* q = at(j);
                        if (q == nullptr) break;
                        clear = ownCode(q->ptIdx) == 0;
                    }
                    if (clear) {
                        *stop = true;
                        return;
                    }
                }
                continue;
            }
        } else if (code == 0 && marked) {
            type = lp::kEdgeBoundaryMarked;
            label = kind.markLabel;
        }

        const double d = kind.vertical ? std::fabs(pos->pt3D.y - p0.y)
                                       : std::fabs(pos->pt3D.x - p0.x);
        if (d > maxDist) return;

        bool final = false;
        if (type == lp::kFeatureRise || type == lp::kFeatureFall ||
            type == lp::kFeatureRangeFirst || type == lp::kFeatureRangeLast ||
            type == lp::kEdgeBoundaryMarked) {
            if (label <= 0) return;
            final = true;
        } else if (type == 0) {
            if (reserved(label)) return;
            continue;
        } else if (reserved(label)) {
            final = true;
        } else if (label <= 0) {
            continue;
        }
        // Edges right beside the peak belong to the peak itself.
        if (std::abs(i - start) <= 1) return;

        const bool facing = kind.towardsLower
                                ? (type == lp::kFeatureRise || type == lp::kFeatureSlopeRise)
                                : (type == lp::kFeatureFall || type == lp::kFeatureSlopeFall);
        pts.push_back(SSG_contourPtInfo{line, ptIdx, type, label, facing ? 1 : 0, d, pos->pt3D});
        if (final) return;
    }
}

// One pass of the scan in one direction of walks: vertical walks on lines peak.x, peak.x - 1, ...
// then peak.x + 1, ..., or horizontal walks at point indices likewise, while the line (point)
// stays within scanDist of the peak. The first pass's walks go in front of what the vectors hold
// (in increasing index), the second's after it; a stop request drops that index's walks and ends
// that side.
void scanPass(const ScanGrid& g, SSG_2DValueI peak, Axis axis, bool useBoundaryMark,
              double scanDist, std::vector<SSG_lineConotours>& lowerOut,
              std::vector<SSG_lineConotours>& higherOut, int* maxLower, int* maxHigher) {
    *maxLower = 0;
    *maxHigher = 0;
    const SKrNL3DPoint p0 = g.point(peak.x, peak.y)->pt3D;
    const bool vertical = axis == Axis::kAlongLine;
    const int from = vertical ? peak.x : peak.y;
    const int count = vertical ? g.lineNum : g.ptNum;
    const WalkKind lowerKind = walkKind(axis, Towards::kLower);
    const WalkKind higherKind = walkKind(axis, Towards::kHigher);
    std::vector<SSG_contourPtInfo> lowerPts, higherPts;

    auto maxLabel = [](const std::vector<SSG_contourPtInfo>& pts, int* m) {
        for (const SSG_contourPtInfo& c : pts)
            if (c.label > *m) *m = c.label;
    };
    // Walks one index; false when the side ends there.
    auto visit = [&](int idx, std::vector<SSG_lineConotours>& lowerDst,
                     std::vector<SSG_lineConotours>& higherDst) {
        const SKrNL3DPosition* q = vertical ? g.point(idx, peak.y) : g.point(peak.x, idx);
        if (q == nullptr) return false;
        const double off = vertical ? std::fabs(q->pt3D.x - p0.x) : std::fabs(q->pt3D.y - p0.y);
        if (!(off <= scanDist)) return false;
        bool stop = false;
        lowerPts.clear();
        higherPts.clear();
        walk(g, peak, idx, useBoundaryMark, scanDist, lowerKind, lowerPts, &stop);
        if (stop) return false;
        walk(g, peak, idx, useBoundaryMark, scanDist, higherKind, higherPts, &stop);
        if (stop) return false;
        if (!lowerPts.empty()) {
            maxLabel(lowerPts, maxLower);
            lowerDst.push_back(SSG_lineConotours{idx, lowerPts});
        }
        if (!higherPts.empty()) {
            maxLabel(higherPts, maxHigher);
            higherDst.push_back(SSG_lineConotours{idx, higherPts});
        }
        return true;
    };

    std::vector<SSG_lineConotours> lowerFront, higherFront;  // in decreasing index
    for (int idx = from; idx >= 0; --idx)
        if (!visit(idx, lowerFront, higherFront)) break;
    lowerOut.insert(lowerOut.begin(), std::make_move_iterator(lowerFront.rbegin()),
                    std::make_move_iterator(lowerFront.rend()));
    higherOut.insert(higherOut.begin(), std::make_move_iterator(higherFront.rbegin()),
                     std::make_move_iterator(higherFront.rend()));
    for (int idx = from + 1; idx < count; ++idx)
        if (!visit(idx, lowerOut, higherOut)) break;
}

ScanGrid makeGrid(SKrNL3DLaserLine* scanLines, int lineNum, const cv::Mat& ptLabelImg) {
    ScanGrid g;
    g.lines = scanLines;
    g.lineNum = lineNum;
    g.ptNum = (scanLines != nullptr && lineNum >= 1) ? scanLines[0].positionCnt : 0;
    g.labels = &ptLabelImg;
    return g;
}

}  // namespace

namespace lp::detail {

void _searchUpDownEdgePts(SKrNL3DLaserLine* scanLines, int lineNum, cv::Mat& ptLabelImg,
                          SSG_2DValueI peak, int lineIdx, bool useBoundaryMark, double maxDist,
                          bool towardsLower, std::vector<SSG_contourPtInfo>& pts, bool* stop) {
    walk(makeGrid(scanLines, lineNum, ptLabelImg), peak, lineIdx, useBoundaryMark, maxDist,
         walkKind(Axis::kAlongLine, towardsOf(towardsLower)), pts, stop);
}

void _searchLeftRightEdgePts(SKrNL3DLaserLine* scanLines, int lineNum, cv::Mat& ptLabelImg,
                             SSG_2DValueI peak, int ptIdx, bool useBoundaryMark, double maxDist,
                             bool towardsLower, std::vector<SSG_contourPtInfo>& pts, bool* stop) {
    walk(makeGrid(scanLines, lineNum, ptLabelImg), peak, ptIdx, useBoundaryMark, maxDist,
         walkKind(Axis::kAcrossLines, towardsOf(towardsLower)), pts, stop);
}

}  // namespace lp::detail

void sg_peakXYScan(SKrNL3DLaserLine* scanLines, int lineNum, cv::Mat& ptLabelImg, SSG_2DValueI peak,
                   SSG_treeGrowParam growParam, SSG_bagParam bagParam, bool useBoundaryMark,
                   std::vector<SSG_lineConotours>& upContours,
                   std::vector<SSG_lineConotours>& downContours,
                   std::vector<SSG_lineConotours>& leftContours,
                   std::vector<SSG_lineConotours>& rightContours, int* maxUpLabel,
                   int* maxDownLabel, int* maxLeftLabel, int* maxRightLabel) {
    (void)growParam;  // the walks are bounded by the object size alone
    const ScanGrid g = makeGrid(scanLines, lineNum, ptLabelImg);
    if (!g.valid() || g.point(peak.x, peak.y) == nullptr) return;
    if (g.label(peak.x, peak.y)[3] == 0) return;
    const double scanDist = bagParam.bagWidth - 0.5 * peak.valueD;
    scanPass(g, peak, Axis::kAlongLine, useBoundaryMark, scanDist, upContours, downContours,
             maxUpLabel, maxDownLabel);
    scanPass(g, peak, Axis::kAcrossLines, useBoundaryMark, scanDist, leftContours, rightContours,
             maxLeftLabel, maxRightLabel);
}
