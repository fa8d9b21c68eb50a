// Crests of rounded ridges: points highest in z around which the slope angle turns sharply.
#include <algorithm>
#include <cmath>
#include <vector>

#include "SG_baseFunc/constants.h"
#include "SG_lineFeature.h"
#include "SG_lineFeature/line_walks.h"

namespace {

double dist(double ay, double az, double by, double bz) {
    const double dy = ay - by, dz = az - bz;
    return std::sqrt(dy * dy + dz * dz);
}

// dist >= c, decided on the squared distance except within a hair of the boundary, where the
// square root settles it exactly as the plain comparison would.
struct ChordTest {
    double c, lo, hi;
    bool fast;
    explicit ChordTest(double chord)
        : c(chord),
          lo(chord * chord * (1 - 1e-9)),
          hi(chord * chord * (1 + 1e-9)),
          fast(chord > 0 && std::isfinite(chord * chord)) {}
    bool reached(double dy, double dz) const {
        const double d2 = dy * dy + dz * dz;
        if (fast) {
            if (d2 > hi) return true;
            if (d2 < lo) return false;
        }
        return std::sqrt(d2) >= c;
    }
};

}  // namespace

void wd_getLineGloveArcs(std::vector<SKrNL3DPosition>& lineData, int lineIdx,
                         SSG_gloveArcParam arcPara, std::vector<SSG_basicFeature1D>& gloveArcs) {
    if (lineData.size() <= 9) return;
    const int size = static_cast<int>(lineData.size());
    std::vector<double> ys(size), zs(size);
    std::vector<int> lineIdxOf(size);
    int n = 0;
    for (int i = 0; i < size; ++i) {
        const SKrNL3DPoint& p = lineData[i].pt3D;
        if (!lp::isMeasuredStrict(p.z)) continue;
        ys[n] = p.y;
        zs[n] = p.z;
        lineIdxOf[n++] = i;
    }
    if (n == 0) return;
    const double* y = ys.data();
    const double* z = zs.data();
    const ChordTest chord(arcPara.chordLen);

    // The first measured point at chord distance from g, walking in direction step; -1 if none.
    auto neighbour = [&](int g, int step) {
        for (int j = g + step; j >= 0 && j < n; j += step)
            if (chord.reached(y[j] - y[g], z[j] - z[g])) return j;
        return -1;
    };

    // Crest candidates: every point walked towards the chord neighbour lies strictly below g
    // behind it and not above g ahead of it (a side with nothing to walk imposes nothing). The
    // direct neighbours settle most points at once.
    std::vector<int> candidates;
    for (int g = 0; g < n; ++g) {
        if (g > 0 && !(z[g - 1] < z[g])) continue;
        if (g + 1 < n && z[g + 1] > z[g]) continue;
        bool crest = true;
        for (int j = g - 1; j >= 0 && crest; --j) {
            if (!(z[j] < z[g])) crest = false;
            if (chord.reached(y[j] - y[g], z[j] - z[g])) break;
        }
        for (int k = g + 1; k < n && crest; ++k) {
            if (z[k] > z[g]) crest = false;
            if (chord.reached(y[k] - y[g], z[k] - z[g])) break;
        }
        if (crest) candidates.push_back(g);
    }
    if (candidates.empty()) return;

    std::vector<double> distNext(n, 0.0);
    for (int g = 0; g + 1 < n; ++g) distNext[g] = dist(y[g + 1], z[g + 1], y[g], z[g]);

    // Forward slopes (dz / |dy| to the forward chord neighbour) are read only around candidates:
    // computed on first use. A point without a chord neighbour on either side has slope 0. The
    // angle is monotonic in the slope, so the extreme angle is the angle of the extreme slope.
    std::vector<double> slope(n, 0.0);
    std::vector<char> known(n, 0);
    auto forwardSlope = [&](int g) {
        if (!known[g]) {
            known[g] = 1;
            const int h = neighbour(g, +1);
            if (h >= 0 && neighbour(g, -1) >= 0) slope[g] = (z[h] - z[g]) / std::fabs(y[h] - y[g]);
        }
        return slope[g];
    };

    for (int c : candidates) {
        double maxBefore = 0.0, len = 0.0;
        for (int j = c - 1; j >= 0; --j) {
            len += distNext[j];
            maxBefore = std::max(maxBefore, forwardSlope(j));
            if (len >= arcPara.pathLen) break;
        }
        double minAfter = forwardSlope(c);
        len = distNext[c];
        for (int j = c + 1; j < n; ++j) {
            len += distNext[j];
            if (len >= arcPara.pathLen) break;
            minAfter = std::min(minAfter, forwardSlope(j));
        }
        maxBefore = std::atan(maxBefore) * lp::kRadToDeg;
        minAfter = std::atan(minAfter) * lp::kRadToDeg;
        const double turn = maxBefore - minAfter;
        if (turn >= arcPara.angleDropTh)
            gloveArcs.push_back(lp::detail::pointFeature(lp::kFeaturePeak, lineIdx, lineIdxOf[c],
                                                         lineData[lineIdxOf[c]].pt3D, turn));
    }
}
