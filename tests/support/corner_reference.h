// The corner detector as defined, step by step and without any of the library's shortcuts: the
// reference that lp::detail::findCorners is tested against (docs/corner_detector.md).
#ifndef LP_TEST_CORNER_REFERENCE_H
#define LP_TEST_CORNER_REFERENCE_H

#include <cmath>
#include <limits>
#include <vector>

#include "SG_lineFeature/corner_detector.h"
#include "SG_lineFeature/corner_stages.h"

namespace lp_test::corner_ref {

using lp::detail::CornerRule;
using lp::detail::CornerSegment;
using lp::detail::CornerWorkList;
using lp::detail::ExtremumGate;
using lp::detail::PairingRule;
using lp::detail::PairSides;
using lp::detail::SegmentCut;
using lp::detail::SegmentRule;
using lp::detail::SuppressionRule;
using lp::detail::SuppressMode;

// Segments of a working list by the rule (see SegmentRule).
inline std::vector<CornerSegment> segments(const CornerWorkList& work, const SegmentRule& rule) {
    std::vector<CornerSegment> segs;
    const int n = work.size();
    // Without this return the closing push below would add a segment {0, -1} for an empty list.
    if (n == 0) return segs;
    int first = 0;
    for (int w = 1; w < n; ++w) {
        const double dy = work.y[w] - work.y[w - 1];
        const double adz = std::fabs(work.z[w] - work.z[w - 1]);
        // A cut value that none of the branches handles leaves this false, so the whole list stays
        // one segment.
        bool starts = false;
        // A height change equal to jumpHeight does not cut here, while the two step rules cut at
        // equality. The negated test also cuts where the change is NaN, which those rules' height
        // tests let pass.
        if (rule.cut == SegmentCut::holes)
            starts = work.pos[w] != work.pos[w - 1] + 1 || !(adz <= rule.jumpHeight);
        else if (rule.cut == SegmentCut::steps)
            starts = adz >= rule.jumpHeight;
        else if (rule.cut == SegmentCut::stepsAndGaps)
            starts = adz >= rule.jumpHeight || std::fabs(dy) >= rule.jumpWidth;
        if (starts) {
            // Segments are inclusive at both ends and leave no point out: a single cut at w = 4 in
            // 10 points gives {0, 3} and {4, 9}.
            segs.push_back({first, w - 1, true});
            first = w;
        }
    }
    // The segment still open at the end has no later start to close it.
    segs.push_back({first, n - 1, true});
    return segs;
}

// The pairs of every point: after[w] / before[w] the first point after / before w inside its
// range at y-z distance >= scale, -1 when there is none or it is not below the gate.
struct Pairs {
    std::vector<int> after;
    std::vector<int> before;
};

// Without segs the whole list serves as one range. Each range is searched by itself, so a pair
// does not cross a segment border.
inline Pairs pairs(const CornerWorkList& work, const std::vector<CornerSegment>* segs,
                   const PairingRule& rule) {
    const int n = work.size();
    Pairs p{std::vector<int>(n, -1), std::vector<int>(n, -1)};
    std::vector<CornerSegment> whole{{0, n - 1, true}};
    const std::vector<CornerSegment>& ranges = segs != nullptr ? *segs : whole;
    if (n == 0) return p;
    // An infinite gate means no upper limit. It is switched off instead of compared, because an
    // infinite distance would fail the test dist < infinity. A NaN gate counts as set and rejects
    // every pair.
    const bool gated = !(rule.gate == std::numeric_limits<double>::infinity());
    auto dist = [&](int i, int j) {
        const double dy = work.y[j] - work.y[i];
        const double dz = work.z[j] - work.z[i];
        return std::sqrt(dy * dy + dz * dz);
    };
    for (const CornerSegment& s : ranges) {
        for (int i = s.first; i <= s.last; ++i) {
            // The first point at or beyond scale ends the search even when the gate rejects it.
            // With scale 2, gate 3 and distances 1, 3.5, 2.5 the search stops at 3.5 and after
            // stays -1; the 2.5 is not tried.
            for (int j = i + 1; j <= s.last; ++j)
                if (dist(i, j) >= rule.scale) {
                    if (!gated || dist(i, j) < rule.gate) p.after[i] = j;
                    break;
                }
            // The same search runs backwards from the nearest point and may end at the segment's
            // first point.
            for (int k = i - 1; k >= s.first; --k)
                if (dist(i, k) >= rule.scale) {
                    if (!gated || dist(i, k) < rule.gate) p.before[i] = k;
                    break;
                }
        }
    }
    return p;
}

// The direction record of every point (pntIdx -1 and zero angles without a pair).
inline std::vector<SSG_pntDirAngle> records(const CornerWorkList& work,
                                            const std::vector<CornerSegment>* segs,
                                            const PairingRule& rule) {
    const Pairs p = pairs(work, segs, rule);
    std::vector<SSG_pntDirAngle> out;
    for (int w = 0; w < work.size(); ++w) {
        const int a = p.after[w];
        const int b = p.before[w];
        SSG_pntDirAngle d{-1, 0, 0.0, 0.0, 0.0, 0.0, 0.0};
        const bool both = a >= 0 && b >= 0;
        // With oneSidedToo a single partner is enough for a paired record, as at the ends of a
        // segment.
        const bool one = rule.sides == PairSides::oneSidedToo && (a >= 0 || b >= 0);
        if (both || one) {
            // This is the index in the working list, not the value in work.pos.
            d.pntIdx = w;
            if (a >= 0) {
                d.forwardAngle =
                    lp::detail::cornerDirectionAngle(work.y[a] - work.y[w], work.z[a] - work.z[w]);
                d.forwardZ = work.z[a];
            }
            // The difference runs from the earlier point b to w, just as the forward one runs from
            // w to a. Equal steps on both sides therefore give equal angles and a cornerAngle of
            // 0.
            if (b >= 0) {
                d.backwardAngle =
                    lp::detail::cornerDirectionAngle(work.y[w] - work.y[b], work.z[w] - work.z[b]);
                d.backwardZ = work.z[b];
            }
            // A one-sided record has angle 0 but counts as paired, so the extremum scan compares
            // it like any other.
            d.cornerAngle = both ? d.backwardAngle - d.forwardAngle : 0.0;
        }
        // Unpaired points get a record too, which keeps record number and working list index
        // equal; corners relies on this when it looks up y by record number.
        out.push_back(d);
    }
    return out;
}

struct Extremes {
    std::vector<int> maxima;  // record numbers
    std::vector<int> minima;
};

// The extremum scan: a state (none, rising, falling) and the last paired record; a step of 0
// keeps the state; only an unpaired last record closes a pending run (without the sign gate).
inline Extremes extremes(const std::vector<SSG_pntDirAngle>& r, ExtremumGate gate) {
    const bool gated = gate == ExtremumGate::signMatches;
    Extremes e;
    enum { none, rising, falling } state = none;
    const int m = static_cast<int>(r.size());
    int prev = -1;
    for (int k = 0; k < m; ++k) {
        // Unpaired records are passed over without touching prev, so the next paired one is
        // compared across the gap. If the last record is paired, a run still rising or falling
        // there yields no extremum.
        if (r[k].pntIdx < 0) {
            if (k == m - 1 && state == rising) e.maxima.push_back(prev);
            if (k == m - 1 && state == falling) e.minima.push_back(prev);
            continue;
        }
        if (prev >= 0) {
            const double p = r[prev].cornerAngle;
            const double d = r[k].cornerAngle - p;
            // The first change only sets the direction, so the start of the line is not reported
            // as an extremum.
            if (state == none) {
                if (d > 0) state = rising;
                if (d < 0) state = falling;
            } else if (state == rising && d < 0) {
                // With the sign gate a maximum must have a positive angle and a minimum a negative
                // one; the state turns even when the extremum is rejected.
                if (!gated || p > 0) e.maxima.push_back(prev);
                state = falling;
            } else if (state == falling && d > 0) {
                if (!gated || p < 0) e.minima.push_back(prev);
                state = rising;
            }
        }
        prev = k;
    }
    return e;
}

// Suppression of the candidates c (record numbers, in line order) with y positions ys[record].
inline std::vector<int> suppress(const std::vector<SSG_pntDirAngle>& r, const std::vector<int>& c,
                                 const std::vector<double>& ys, double t, SuppressMode mode,
                                 double window2) {
    // Each mode is mapped so that the larger value is the stronger corner; mirrored negates the
    // angle, which makes the deepest minimum the strongest.
    auto v = [&](int i) {
        const double a = r[c[i]].cornerAngle;
        return mode == SuppressMode::signedAngle     ? a
               : mode == SuppressMode::absoluteAngle ? std::fabs(a)
                                                     : -a;
    };
    std::vector<int> kept;
    const int p = static_cast<int>(c.size());
    for (int i = 0; i < p; ++i) {
        // With t = 30 an angle of -35 passes in mirrored mode and -20 does not. A NaN angle passes
        // the negated test of the other modes but fails the mirrored one.
        const bool candidate =
            mode == SuppressMode::mirrored ? r[c[i]].cornerAngle <= -t : !(v(i) < t);
        if (!candidate) continue;
        bool dropped = false;
        // Neighbours are taken from c, not from kept, so a dropped candidate still suppresses
        // others. For signed angles 10, 20, 30 with t = 5 and only adjacent ones within the
        // window, 20 drops 10 and 30 drops 20, leaving 30 alone.
        for (int step : {-1, 1})
            for (int j = i + step; j >= 0 && j < p; j += step) {
                // window2 is a squared distance and its limit is inside: with window2 = 4 a
                // neighbour 2 away still counts. The first one outside ends the walk in that
                // direction.
                const double dy = ys[c[i]] - ys[c[j]];
                if (dy * dy > window2) break;
                // The comparison is strict, so equally strong neighbours do not drop each other.
                if (v(i) < v(j)) dropped = true;
            }
        if (!dropped) kept.push_back(c[i]);
    }
    return kept;
}

// Copies of the surviving records in line order; pntIdx leads back to the working list.
struct Corners {
    std::vector<SSG_pntDirAngle> maxima;
    std::vector<SSG_pntDirAngle> minima;
};

// findCorners as defined.
inline Corners corners(const CornerWorkList& work, const std::vector<CornerSegment>* segs,
                       const CornerRule& rule) {
    // Maxima and minima come from one set of records and one scan; only the suppression differs
    // between the sides.
    const std::vector<SSG_pntDirAngle> r = records(work, segs, rule.pairing);
    const Extremes e = extremes(r, rule.gate);
    const std::vector<double> ys(work.y.begin(), work.y.end());
    Corners c;
    auto side = [&](const std::vector<int>& cand, const SuppressionRule& s,
                    std::vector<SSG_pntDirAngle>& out) {
        // A side whose mode is none stays empty, whatever extrema the scan found.
        if (s.mode == SuppressMode::none) return;
        // Both sides share minAngle; the mode decides which sign of the angle it is held against.
        for (int k : suppress(r, cand, ys, rule.minAngle, s.mode, s.window2)) out.push_back(r[k]);
    };
    side(e.maxima, rule.maxima, c.maxima);
    side(e.minima, rule.minima, c.minima);
    return c;
}

}  // namespace lp_test::corner_ref

#endif  // LP_TEST_CORNER_REFERENCE_H
