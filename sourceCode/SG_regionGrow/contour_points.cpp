// Selection of contour points from the walks of the peak contour scan.
#include <cstdint>
#include <vector>

#include "SG_regionGrow.h"

namespace {

SSG_2DValueI outputEntry(const SSG_contourPtInfo& p, int tag) {
    return SSG_2DValueI{p.lineIdx, p.ptIdx, p.edgeType, p.pt.z, tag};
}

// The facing test compares the points selected by this call with the whole output, entries that
// were there before included.
int facing(size_t outputSize, size_t facingCount) {
    return outputSize < 2 * facingCount ? 1 : 0;
}

}  // namespace

void sg_getContourPts(std::vector<SSG_lineConotours>& contours, int label,
                      std::vector<SSG_2DValueI>& outPts, int* facingFlag) {
    *facingFlag = 0;
    if (contours.empty()) return;
    size_t count = 0;
    for (const SSG_lineConotours& walk : contours)
        for (const SSG_contourPtInfo& p : walk.contourPts) {
            if (p.label != label) continue;
            outPts.push_back(outputEntry(p, 0));
            if (p.dirFlag > 0) ++count;
        }
    *facingFlag = facing(outPts.size(), count);
}

void sg_contourPostProc(std::vector<SSG_contourPtInfo>& pts, int maxLabel, double distRange,
                        std::vector<SSG_2DValueI>& outPts, int ptTag, int* facingFlag) {
    *facingFlag = 0;
    if (pts.empty() || maxLabel < 0) return;
    // Labels outside 0 .. maxLabel have no row in the table and are left out.
    auto known = [&](int label) { return label >= 0 && label <= maxLabel; };
    // The table needs rows only up to the largest label present: a maxLabel far above it (up to
    // INT_MAX) would otherwise ask for gigabytes and change nothing in the result.
    int topLabel = 0;
    for (const SSG_contourPtInfo& p : pts)
        if (known(p.label) && p.label > topLabel) topLabel = p.label;
    std::vector<SSG_contourEdgeInfo> edges(size_t(topLabel) + 1, SSG_contourEdgeInfo{});
    std::vector<int> order;  // labels in order of first appearance
    for (const SSG_contourPtInfo& p : pts) {
        if (!known(p.label)) continue;
        SSG_contourEdgeInfo& e = edges[size_t(p.label)];
        if (e.ptNum == 0) {
            e.startPt = p.pt;
            order.push_back(p.label);
        }
        e.endPt = p.pt;
        e.meanDist += p.dist;
        e.ptNum += 1;
    }
    const int64_t thr = (3 * int64_t(pts.size())) / 10;
    int best = -1;
    for (int label : order) {
        SSG_contourEdgeInfo& e = edges[size_t(label)];
        e.meanDist /= e.ptNum;
        if (e.ptNum <= thr) {
            e.ptNum = 0;
            continue;
        }
        // Equal means keep the label that appeared first.
        if (best < 0 || e.meanDist < edges[size_t(best)].meanDist) best = label;
    }
    if (best < 0) return;
    const double bestMean = edges[size_t(best)].meanDist;
    size_t count = 0;
    for (int label : order) {
        const SSG_contourEdgeInfo& e = edges[size_t(label)];
        if (e.ptNum == 0 || !(e.meanDist - bestMean < distRange)) continue;
        for (const SSG_contourPtInfo& p : pts) {
            if (p.label != label) continue;
            outPts.push_back(outputEntry(p, ptTag));
            if (p.dirFlag > 0) ++count;
        }
    }
    *facingFlag = facing(outPts.size(), count);
}

void sg_getPairingContourPts(std::vector<SSG_conotourPair>& pairs,
                             std::vector<SSG_intPair>& idPairs,
                             std::vector<SSG_conotourPair>& validPairs, SKrNLRangeD range,
                             bool checkX, int* flagA, int* flagB) {
    *flagA = 0;
    *flagB = 0;
    size_t countA = 0, countB = 0;
    auto within = [&](const SSG_contourPtInfo& p) {
        const double v = checkX ? p.pt.x : p.pt.y;
        return range.min < v && v < range.max;
    };
    for (const SSG_conotourPair& pair : pairs) {
        bool accepted = false;
        for (const SSG_intPair& id : idPairs)
            if (id.first == pair.idA && id.second == pair.idB) {
                accepted = true;
                break;
            }
        if (!accepted || !within(pair.ptA) || !within(pair.ptB)) continue;
        validPairs.push_back(pair);
        if (pair.ptA.dirFlag > 0) ++countA;
        if (pair.ptB.dirFlag > 0) ++countB;
    }
    const size_t half = validPairs.size() / 2;
    if (countA > half) *flagA = 1;
    if (countB > half) *flagB = 1;
}
