// Down jumps and local extremes of z along one scan line.
#include "SG_lineFeature/jumps_peaks.h"

#include <vector>

#include "SG_baseFunc/constants.h"
#include "SG_lineFeature.h"
#include "SG_lineFeature/line_walks.h"

namespace {

// Keeps the candidates that are extreme within +-winY along y among the candidates of the same
// list. `better(a, b)` is true when a is strictly more extreme than b; equal heights never drop
// each other. The walks stop at the first candidate outside the window, so the test costs the
// number of candidates times the candidates per window.
template <class Better>
void appendWindowExtremes(const SKrNL3DPosition* line, const std::vector<int>& cand, int lineIdx,
                          double winY, int type, Better better,
                          std::vector<SSG_basicFeature1D>& out) {
    const double w2 = winY * winY;
    const int n = static_cast<int>(cand.size());
    for (int k = 0; k < n; ++k) {
        const SKrNL3DPoint& pk = line[cand[k]].pt3D;
        bool keep = true;
        for (int j = k - 1; j >= 0 && keep; --j) {
            const SKrNL3DPoint& pj = line[cand[j]].pt3D;
            const double dy = pj.y - pk.y;
            if (dy * dy > w2) break;
            if (better(pj.z, pk.z)) keep = false;
        }
        for (int j = k + 1; j < n && keep; ++j) {
            const SKrNL3DPoint& pj = line[cand[j]].pt3D;
            const double dy = pj.y - pk.y;
            if (dy * dy > w2) break;
            if (better(pj.z, pk.z)) keep = false;
        }
        if (keep) out.push_back(lp::detail::pointFeature(type, lineIdx, cand[k], pk));
    }
}

}  // namespace

namespace lp::detail {

void lineLocalPeaks(SKrNL3DPosition* line, int count, int lineIdx, double winY,
                    std::vector<SSG_basicFeature1D>* valleys,
                    std::vector<SSG_basicFeature1D>& peaks) {
    if (line == nullptr || count <= 1) return;

    enum Trend { kNone, kFalling, kRising };
    Trend trend = kNone;
    int prev = -1;
    // Candidates are kept as indices: the points do not move during the call, and ptIdx (the
    // only field written) is not part of a feature.
    std::vector<int> minima;
    std::vector<int> maxima;
    for (int i = 0; i < count; ++i) {
        line[i].ptIdx = i;
        const double z = line[i].pt3D.z;
        if (lp::isUnmeasured(z)) {
            // Only an unmeasured last point closes the final trend; a line ending on a measured
            // point leaves its last trend open and reports no extreme for it.
            if (i == count - 1 && prev >= 0) {
                if (trend == kFalling)
                    minima.push_back(prev);
                else if (trend == kRising)
                    maxima.push_back(prev);
            }
            continue;
        }
        if (prev < 0) {
            prev = i;
            continue;
        }
        const double dz = z - line[prev].pt3D.z;
        // Equal heights never end a trend: on a plateau the extreme is its last point.
        if (trend == kNone) {
            if (dz > 0)
                trend = kRising;
            else if (dz < 0)
                trend = kFalling;
        } else if (trend == kFalling) {
            if (dz > 0) {
                minima.push_back(prev);
                trend = kRising;
            }
        } else if (dz < 0) {
            maxima.push_back(prev);
            trend = kFalling;
        }
        prev = i;
    }

    appendWindowExtremes(
        line, minima, lineIdx, winY, lp::kFeaturePeak, [](double a, double b) { return a < b; },
        peaks);
    if (valleys != nullptr)
        appendWindowExtremes(
            line, maxima, lineIdx, winY, lp::kFeatureValley,
            [](double a, double b) { return a > b; }, *valleys);
}

}  // namespace lp::detail

void sg_getLineDownJumps(SKrNL3DPosition* lineData, int dataSize, int lineIdx, double jumpTh,
                         std::vector<SSG_basicFeature1D>& downJumps) {
    if (lineData == nullptr || dataSize <= 1) return;
    int prev = -1;
    for (int i = 0; i < dataSize; ++i) {
        lineData[i].ptIdx = i;
        const double z = lineData[i].pt3D.z;
        if (lp::isUnmeasured(z)) continue;
        // Unmeasured points in between are ignored: the rise is measured from the last
        // measured point, and the feature sits on it.
        if (prev >= 0 && z - lineData[prev].pt3D.z > jumpTh)
            downJumps.push_back(
                lp::detail::pointFeature(lp::kFeatureRise, lineIdx, prev, lineData[prev].pt3D));
        prev = i;
    }
}

void sg_getLineLocalPeaks(SKrNL3DPosition* lineData, int dataSize, int lineIdx, double winY,
                          std::vector<SSG_basicFeature1D>& valleys,
                          std::vector<SSG_basicFeature1D>& peaks) {
    lp::detail::lineLocalPeaks(lineData, dataSize, lineIdx, winY, &valleys, peaks);
}
