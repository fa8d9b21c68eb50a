// Crests of rounded ridges: points highest in z around which the slope angle turns sharply.
#include <algorithm>
#include <cmath>
#include <vector>

#include "SG_lineFeature.h"
#include "SG_lineFeature/line_walks.h"

namespace {

constexpr double kRadToDeg = 57.29577951308232;

// Per measured point: the forward slope angle and the path length to the next measured point;
// the other per-point quantities of the method are not needed afterwards.
struct ArcPoint {
    int lineIdx;
    double forwardAngle;
    double distNext;
};

double dist(const SKrNL3DPoint& a, const SKrNL3DPoint& b) {
    const double dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dy * dy + dz * dz);
}

}  // namespace

void wd_getLineGloveArcs(std::vector<SKrNL3DPosition>& lineData, int lineIdx,
                         SSG_gloveArcParam arcPara, std::vector<SSG_basicFeature1D>& gloveArcs) {
    if (lineData.size() <= 9) return;
    std::vector<const SKrNL3DPoint*> v;
    std::vector<ArcPoint> rec;
    v.reserve(lineData.size());
    for (size_t i = 0; i < lineData.size(); ++i)
        if (lineData[i].pt3D.z > lp::detail::kNoZ) {
            v.push_back(&lineData[i].pt3D);
            rec.push_back({static_cast<int>(i), 0.0, 0.0});
        }
    const int n = static_cast<int>(v.size());
    if (n == 0) return;

    std::vector<int> candidates;
    for (int g = 0; g < n; ++g) {
        const SKrNL3DPoint& pg = *v[g];
        // The walks go on to the chord neighbour even after the crest condition failed: the
        // neighbours also set the forward angle, which the turn of nearby candidates reads.
        bool crest = true;
        int l = -1;
        for (int j = g - 1; j >= 0; --j) {
            if (!(v[j]->z < pg.z)) crest = false;
            if (dist(*v[j], pg) >= arcPara.chordLen) {
                l = j;
                break;
            }
        }
        int h = -1;
        for (int k = g + 1; k < n; ++k) {
            if (v[k]->z > pg.z) crest = false;
            if (dist(*v[k], pg) >= arcPara.chordLen) {
                h = k;
                break;
            }
        }
        rec[g].distNext = g + 1 < n ? dist(*v[g + 1], pg) : 0.0;
        if (crest) candidates.push_back(g);
        if (l >= 0 && h >= 0)
            rec[g].forwardAngle = std::atan((v[h]->z - pg.z) / std::fabs(v[h]->y - pg.y)) * kRadToDeg;
    }

    for (int c : candidates) {
        double maxBefore = 0.0, len = 0.0;
        for (int j = c - 1; j >= 0; --j) {
            len += rec[j].distNext;
            maxBefore = std::max(maxBefore, rec[j].forwardAngle);
            if (len >= arcPara.pathLen) break;
        }
        double minAfter = rec[c].forwardAngle;
        len = rec[c].distNext;
        for (int j = c + 1; j < n; ++j) {
            len += rec[j].distNext;
            if (len >= arcPara.pathLen) break;
            minAfter = std::min(minAfter, rec[j].forwardAngle);
        }
        const double turn = maxBefore - minAfter;
        if (turn >= arcPara.angleDropTh)
            gloveArcs.push_back(
                lp::detail::pointFeature(13, lineIdx, rec[c].lineIdx, *v[c], turn));
    }
}
