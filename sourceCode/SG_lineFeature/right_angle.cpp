// Right-angle corners where a flat stretch of a line meets a wall.
#include "SG_lineFeature/right_angle.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "SG_baseFunc/constants.h"
#include "SG_lineFeature.h"
#include "SG_lineFeature/line_walks.h"

namespace {

// What a one-sided walk of L1 size s (|dy| + |dz|) from a point reports.
struct SideWalk {
    int stop = -1;        // first measured point beyond s, -1 when the walk ran off the line
    bool direct = false;  // the stop point is the direct neighbour of the start
    double maxDy = 0.0;   // largest |dy| and |dz| of the points inside (0 without a stop point)
    double maxDz = 0.0;
};

// giveUp(maxDy, maxDz) may end the walk early (stop -1) once the maxima so far already rule out
// every use the caller has for it; the maxima only grow, so the verdict cannot change later.
template <class GiveUp>
SideWalk sideWalk(const SKrNL3DPosition* line, int count, int j, int step, double size,
                  GiveUp giveUp) {
    SideWalk w;
    const SKrNL3DPoint& pj = line[j].pt3D;
    double maxDy = 0.0, maxDz = 0.0;
    for (int i = j + step; i >= 0 && i < count; i += step) {
        const SKrNL3DPoint& p = line[i].pt3D;
        if (!lp::isMeasuredStrict(p.z)) continue;
        const double dy = std::fabs(p.y - pj.y);
        const double dz = std::fabs(p.z - pj.z);
        if (dy + dz > size) {
            w.stop = i;
            w.direct = i == j + step;
            w.maxDy = maxDy;
            w.maxDz = maxDz;
            return w;
        }
        maxDy = std::max(maxDy, dy);
        maxDz = std::max(maxDz, dz);
        if (giveUp(maxDy, maxDz)) return w;
    }
    return w;
}

SideWalk sideWalk(const SKrNL3DPosition* line, int count, int j, int step, double size) {
    return sideWalk(line, count, j, step, size, [](double, double) { return false; });
}

}  // namespace

namespace lp::detail {

int rightAngleGroupPoint(const SKrNL3DPosition* line, int first, int last, const int* marks) {
    for (int i = last; i >= first; --i)
        if (marks[i] != 0) return i;
    const int m = (first + last) / 2;
    if (!lp::isUnmeasured(line[m].pt3D.z)) return m;
    // The nearest measured point, the right side first at each distance.
    for (int d = 1; d <= m - first; ++d) {
        if (m + d <= last && lp::isMeasuredStrict(line[m + d].pt3D.z)) return m + d;
        if (lp::isMeasuredStrict(line[m - d].pt3D.z)) return m - d;
    }
    return m;
}

}  // namespace lp::detail

void sg_getLineRigthAngleFeature(SKrNL3DPosition* lineData, int dataSize, int lineIdx,
                                 SSG_lineRightAngleParam lineRightAnglePara_1,
                                 SSG_lineRightAngleParam lineRightAnglePara_2,
                                 SSG_lineRightAngleParam lineRightAnglePara_3,
                                 SSG_lineRightAngleParam lineRightAnglePara_4,
                                 SSG_lineFeature* lineFeatures) {
    if (lineData == nullptr || lineFeatures == nullptr || dataSize <= 0) return;
    const SSG_lineRightAngleParam blocks[4] = {lineRightAnglePara_1, lineRightAnglePara_2,
                                               lineRightAnglePara_3, lineRightAnglePara_4};
    double smin = blocks[0].hLen, tMax = blocks[0].tol;
    for (const auto& b : blocks) {
        smin = std::min({smin, b.hLen, b.vLen});
        tMax = std::max(tMax, b.tol);
    }

    std::vector<int> kind(dataSize, 0), mark(dataSize, 0);
    for (int j = 0; j < dataSize; ++j) {
        const double zj = lineData[j].pt3D.z;
        if (lp::isUnmeasured(zj)) continue;
        // The classification walks give up as soon as neither corner orientation can hold:
        // flat behind needs tMax > Sz (and later > Yy), wall behind needs tMax > Uy (and > Zz).
        // A walk that gave up has passed an inside point, so the direct-neighbour rule does
        // not apply to it.
        const SideWalk back =
            sideWalk(lineData, dataSize, j, -1, smin,
                     [tMax](double dy, double dz) { return !(tMax > dz) && !(tMax > dy); });
        if (back.stop < 0) continue;
        const double uy = back.direct ? 0.0 : back.maxDy;
        const bool flatBehindOk = tMax > back.maxDz;
        const bool wallBehindOk = tMax > uy;
        const SideWalk fwd = sideWalk(lineData, dataSize, j, +1, smin, [=](double dy, double dz) {
            return !(flatBehindOk && tMax > dy) && !(wallBehindOk && tMax > dz);
        });
        if (fwd.stop < 0) continue;
        const double yy = fwd.direct ? 0.0 : fwd.maxDy;
        int k = 0;
        if (flatBehindOk && tMax > yy)
            k = zj < lineData[fwd.stop].pt3D.z ? lp::kFeatureWallAheadRises
                                               : lp::kFeatureWallAheadFalls;
        else if (wallBehindOk && tMax > fwd.maxDz)
            k = zj > lineData[back.stop].pt3D.z ? lp::kFeatureWallBehindRises
                                                : lp::kFeatureWallBehindFalls;
        if (k == 0) continue;

        // Confirmation with the kind's own block: flat side in z, wall side in y.
        const SSG_lineRightAngleParam& p = blocks[k == lp::kFeatureWallAheadRises    ? 0
                                                  : k == lp::kFeatureWallBehindRises ? 1
                                                  : k == lp::kFeatureWallAheadFalls  ? 2
                                                                                     : 3];
        const bool flatBehind = k == lp::kFeatureWallAheadRises || k == lp::kFeatureWallAheadFalls;
        const SideWalk cb = sideWalk(lineData, dataSize, j, -1, flatBehind ? p.hLen : p.vLen);
        const SideWalk cf = sideWalk(lineData, dataSize, j, +1, flatBehind ? p.vLen : p.hLen);
        const bool ok = flatBehind ? (cb.maxDz < p.tol && cf.maxDy < p.tol)
                                   : (cb.maxDy < p.tol && cf.maxDz < p.tol);
        if (!ok) continue;
        kind[j] = k;
        if (cb.direct || cf.direct) mark[j] = 1;
    }

    for (int first = 0; first < dataSize;) {
        int last = first;
        while (last + 1 < dataSize && kind[last + 1] == kind[first]) ++last;
        if (kind[first] > 0) {
            const int pt = lp::detail::rightAngleGroupPoint(lineData, first, last, mark.data());
            lineFeatures->features.push_back(
                lp::detail::pointFeature(kind[first], lineIdx, pt, lineData[pt].pt3D));
        }
        first = last + 1;
    }
}
