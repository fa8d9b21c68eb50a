// Stage 4 of the corner detector: neighbourhood suppression of one side's extremes.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>

#include "SG_lineFeature/corner_stages.h"

namespace lp::detail {

namespace {

// Drops of candidates farther apart than this along the list are not confirmed point by point:
// the full list is taken instead.
constexpr int kLongestLook = 4096;

// Suppression over p candidates with raw corner angles raw[i] and y positions y[i]; kept(i) is
// called for every retained candidate, in order; v is scratch of size p. reaches(i, j) confirms
// a drop of candidate i by candidate j; when it cannot, the suppression stops and answers false.
template <typename Kept, typename Reaches>
bool suppressOver(int p, const double* raw, const double* y, double* v, double t, SuppressMode mode,
                  double window2, Kept kept, Reaches reaches) {
    assert(mode != SuppressMode::none);
    for (int i = 0; i < p; ++i) {
        const double a = raw[i];
        v[i] = mode == SuppressMode::signedAngle     ? a
               : mode == SuppressMode::absoluteAngle ? std::fabs(a)
                                                     : -a;
    }
    for (int i = 0; i < p; ++i) {
        const bool below = mode == SuppressMode::mirrored ? !(raw[i] <= -t) : v[i] < t;
        if (below) continue;
        // Equal values do not suppress each other: both of two equally strong corners stay.
        const double vi = v[i];
        const double yi = y[i];
        int by = -1;
        for (int j = i - 1; j >= 0; --j) {
            const double dy = yi - y[j];
            if (dy * dy > window2) break;
            if (vi < v[j]) {
                by = j;
                break;
            }
        }
        for (int j = i + 1; j < p && by < 0; ++j) {
            const double dy = yi - y[j];
            if (dy * dy > window2) break;
            if (vi < v[j]) {
                by = j;
                break;
            }
        }
        if (by < 0)
            kept(i);
        else if (!reaches(i, by))
            return false;
    }
    return true;
}

// Whether the walk from working-list point wi over the plain scan's full list comes to point
// wj, which lies inside wi's window: certainly so when no point between them is outside the
// window. Where y does not step back between them every point between is inside it; else the
// points between are looked at, up to a limit.
bool walkReaches(const CornerWorkList& work, const std::vector<int>& descents, int wi, int wj,
                 double window2) {
    const int lo = std::min(wi, wj);
    const int hi = std::max(wi, wj);
    const auto d = std::upper_bound(descents.begin(), descents.end(), lo);
    if (d == descents.end() || *d > hi) return true;
    if (hi - lo > kLongestLook) return false;
    const double* y = work.y.data();
    const double yi = y[wi];
    for (int q = lo + 1; q < hi; ++q) {
        const double dy = yi - y[q];
        if (dy * dy > window2) return false;
    }
    return true;
}

// The corner angles (from corner), y positions and room for the values of the listed points,
// in the layout suppressOver takes.
void gather(const std::vector<int>& list, const double* corner, const double* wy,
            WorkVector<double>& s) {
    const std::size_t q = list.size();
    s.resize(3 * q);
    for (std::size_t i = 0; i < q; ++i) {
        s[i] = corner[list[i]];
        s[q + i] = wy[list[i]];
    }
}

}  // namespace

void suppressNeighbours(const std::vector<int>& cand, ExtremeSide side, const DirectionTable& dirs,
                        const CornerWorkList& work, double t, SuppressMode mode, double window2,
                        std::vector<SSG_pntDirAngle>& kept) {
    CornerScratch& scratch = cornerScratch();
    const int p = static_cast<int>(cand.size());
    gather(cand, dirs.corner.data(), work.y.data(), scratch.suppress);
    double* raw = scratch.suppress.data();
    double* y = raw + p;
    if (!dirs.reduced || dirs.descents.empty()) {
        suppressOver(
            p, raw, y, y + p, t, mode, window2,
            [&](int i) { kept.push_back(dirs.record(work, cand[static_cast<std::size_t>(i)])); },
            [](int, int) { return true; });
        return;
    }
    // The list lacks weak extremes, which cannot drop a candidate but can end a walk where y
    // steps back. Each drop is confirmed against the full list; failing that, the full list is
    // taken.
    std::vector<int>& keptIdx = scratch.keptIdx;
    keptIdx.clear();
    const bool sure = suppressOver(
        p, raw, y, y + p, t, mode, window2,
        [&](int i) { keptIdx.push_back(cand[static_cast<std::size_t>(i)]); },
        [&](int i, int j) {
            return walkReaches(work, dirs.descents, cand[static_cast<std::size_t>(i)],
                               cand[static_cast<std::size_t>(j)], window2);
        });
    if (!sure) {
        // The plain scan's corner angles and extremes, as the plain pairing gives them.
        const int n = dirs.size();
        WorkVector<double>& full = scratch.fullCorner;
        full.resize(static_cast<std::size_t>(n));
        for (int w = 0; w < n; ++w)
            full[static_cast<std::size_t>(w)] = dirs.record(work, w).cornerAngle;
        std::vector<int>& mx = scratch.fullMax;
        std::vector<int>& mn = scratch.fullMin;
        mx.clear();
        mn.clear();
        const ExtremumGate gate = dirs.signGated ? ExtremumGate::signMatches : ExtremumGate::any;
        scanTableExtrema(dirs, full.data(), gate, mx, mn);
        const std::vector<int>& all = side == ExtremeSide::maxima ? mx : mn;
        const int q = static_cast<int>(all.size());
        WorkVector<double>& fs = scratch.fullSuppress;
        gather(all, full.data(), work.y.data(), fs);
        keptIdx.clear();
        suppressOver(
            q, fs.data(), fs.data() + q, fs.data() + 2 * q, t, mode, window2,
            [&](int i) { keptIdx.push_back(all[static_cast<std::size_t>(i)]); },
            [](int, int) { return true; });
    }
    for (int w : keptIdx) kept.push_back(dirs.record(work, w));
}

}  // namespace lp::detail
