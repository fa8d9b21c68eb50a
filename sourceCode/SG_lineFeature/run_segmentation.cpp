// Run segmentation: continuous runs of a line, their split into nearly straight pieces, and the
// straight surface segments built on both.
#include <cmath>
#include <vector>

#include "SG_baseFunc.h"
#include "SG_baseFunc/constants.h"
#include "SG_lineFeature.h"

namespace {

// The representative point of a piece: its middle point when measured (z >= 1e-4), else the
// nearest strictly interior point with z > 1e-4, the right side first at equal distance.
// Returns -1 when there is none.
int representativePoint(const SKrNL3DPosition* line, int start, int end) {
    const int m = (start + end) / 2;
    if (lp::isMeasuredInclusive(line[m].pt3D.z)) return m;
    if (end <= m + 1) return -1;
    for (int o = 1;; ++o) {
        if (m + o >= end) return -1;
        if (lp::isMeasuredStrict(line[m + o].pt3D.z)) return m + o;
        if (m - o <= start) return -1;
        if (lp::isMeasuredStrict(line[m - o].pt3D.z)) return m - o;
    }
}

}  // namespace

void wd_getLineDataIntervals(std::vector<SKrNL3DPosition>& lineData, SSG_lineSegParam lineSegPara,
                             std::vector<SSG_RUN>& segs) {
    const int n = static_cast<int>(lineData.size());
    if (n == 0) return;
    SKrNL3DPosition* line = lineData.data();
    int counter = 1;
    bool open = false;
    SSG_RUN run{0, 0, 0};
    double yPrev = 0.0;
    double zPrev = 0.0;
    for (int i = 0; i < n; ++i) {
        line[i].ptIdx = 0;
        const double y = line[i].pt3D.y;
        const double z = line[i].pt3D.z;
        if (!lp::isMeasuredStrict(z)) continue;
        if (!open) {
            run = SSG_RUN{i, 1, 0};
            open = true;
        } else if (std::fabs(z - zPrev) < lineSegPara.zContinuityTh &&
                   std::fabs(y - yPrev) < lineSegPara.yContinuityTh) {
            run.len = i - run.start + 1;
        } else {
            run.value = counter++;
            segs.push_back(run);
            run = SSG_RUN{i, 1, 0};
        }
        yPrev = y;
        zPrev = z;
    }
    if (open) {
        run.value = counter;
        segs.push_back(run);
    }
}

void split(SSG_RUN run, std::vector<SKrNL3DPosition>& lineData, double distTh,
           std::vector<SSG_RUN>& pieces) {
    const SKrNL3DPosition* line = lineData.data();
    const int n = static_cast<int>(lineData.size());
    // Pieces waiting to be split, the next one on top. The left piece is pushed last so that it is
    // finished, with all its sub-pieces, before the right one: the order of a depth-first
    // recursion without its depth limit.
    std::vector<SSG_RUN> todo;
    todo.push_back(run);
    while (!todo.empty()) {
        const SSG_RUN piece = todo.back();
        todo.pop_back();
        if (piece.len <= 2) continue;
        const int first = piece.start;
        // A run that does not lie in the line gives nothing rather than a read outside it.
        if (first < 0 || static_cast<long long>(first) + piece.len > n) continue;
        const int last = piece.start + piece.len - 1;
        const SKrNL3DPoint& p0 = line[first].pt3D;
        const SKrNL3DPoint& p1 = line[last].pt3D;
        if (lp::isUnmeasured(p0.z) || lp::isUnmeasured(p1.z)) continue;

        double a = 0.0, b = 0.0, c = 0.0;
        compute2ptLine_2(p0.y, p0.z, p1.y, p1.z, &a, &b, &c);
        const double norm = std::sqrt(a * a + b * b);
        a /= norm;
        b /= norm;
        c /= norm;

        double bestDist = -1.0;
        int best = first;
        for (int i = first; i <= last; ++i) {
            const SKrNL3DPoint& p = line[i].pt3D;
            if (!lp::isMeasuredStrict(p.z)) continue;
            const double d = std::fabs(a * p.y + b * p.z + c);
            if (d > bestDist) {
                bestDist = d;
                best = i;
            }
        }
        // A split at an end point would hand back the piece itself (possible only when distTh is
        // not positive): such a piece is final.
        if (distTh > bestDist || best == first || best == last) {
            pieces.push_back(piece);
            continue;
        }
        todo.push_back(SSG_RUN{best, last - best + 1, 0});
        todo.push_back(SSG_RUN{first, best - first + 1, 0});
    }
}

void wd_surfaceLineSegment(std::vector<SKrNL3DPosition>& lineData, int lineIdx,
                           SKrNLRangeD lenRange, SSG_lineSegParam lineSegPara,
                           std::vector<SSG_featureSemiCircle>& flattest,
                           std::vector<SSG_featureSemiCircle>& others) {
    std::vector<SSG_RUN> runs;
    wd_getLineDataIntervals(lineData, lineSegPara, runs);
    const SKrNL3DPosition* line = lineData.data();
    std::vector<SSG_RUN> pieces;
    std::vector<SSG_featureSemiCircle> candidates;
    for (const SSG_RUN& run : runs) {
        pieces.clear();
        candidates.clear();
        split(run, lineData, lineSegPara.splitDistTh, pieces);
        for (const SSG_RUN& piece : pieces) {
            const int start = piece.start;
            const int end = piece.start + piece.len - 1;
            const SKrNL3DPoint& ps = line[start].pt3D;
            const SKrNL3DPoint& pe = line[end].pt3D;
            const double dx = pe.x - ps.x;
            const double dy = pe.y - ps.y;
            const double dz = pe.z - ps.z;
            const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (len < lenRange.min || len > lenRange.max) continue;
            const int mid = representativePoint(line, start, end);
            if (mid < 0) continue;
            SSG_featureSemiCircle seg{};
            seg.flag = 0;
            seg.lineIdx = lineIdx;
            seg.startPtIdx = start;
            seg.endPtIdx = end;
            seg.midPtIdx = mid;
            seg.midPt = line[mid].pt3D;
            seg.width = 0.0;
            seg.minZ = 0.0;
            candidates.push_back(seg);
        }
        if (candidates.empty()) continue;
        size_t best = 0;
        double bestSlope = 0.0;
        for (size_t k = 0; k < candidates.size(); ++k) {
            const SKrNL3DPoint& ps = line[candidates[k].startPtIdx].pt3D;
            const SKrNL3DPoint& pe = line[candidates[k].endPtIdx].pt3D;
            const double slope = std::fabs((pe.z - ps.z) / (pe.y - ps.y));
            if (k == 0 || slope < bestSlope) {  // ties keep the earlier candidate
                best = k;
                bestSlope = slope;
            }
        }
        flattest.push_back(candidates[best]);
        for (size_t k = 0; k < candidates.size(); ++k)
            if (k != best) others.push_back(candidates[k]);
    }
}
