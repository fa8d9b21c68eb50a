// Stage 3 of the corner detector: the local extremes of the corner angle along the line, in the
// plain form and in the bounded form over point states (docs/corner_detector.md).
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "SG_lineFeature/corner_stages.h"

namespace lp::detail {

namespace {

using kernels::kCornerBelow;
using kernels::kCornerExact;
using kernels::kCornerNeg;
using kernels::kCornerNoPair;

// The scan over m records, record r given as paired(r) and angle(r): rising then falling closes
// a maximum, falling then rising a minimum; a step of 0 (or NaN) keeps the trend, so a plateau
// at a maximum reports its last point. Only an unpaired last record closes a pending run.
template <ExtremumGate kGate, typename Paired, typename Angle>
void scanExtremaAs(int m, Paired paired, Angle angle, std::vector<int>& maxima,
                   std::vector<int>& minima) {
    // On noisy lines the sign of each step is unpredictable, so the trend (a bit set) moves by
    // arithmetic and the extremes are written unconditionally and kept by advancing a count.
    constexpr unsigned kRising = 1;
    constexpr unsigned kFalling = 2;
    WorkVector<int>& buf = cornerScratch().extremes;
    buf.resize(2 * (static_cast<std::size_t>(m) + 1));
    int* maxOut = buf.data();
    int* minOut = maxOut + m + 1;
    int r = 0;
    while (r < m && !paired(r)) ++r;
    if (r == m) return;
    unsigned trend = 0;
    int prev = r;
    double prevAngle = angle(r);
    std::size_t nMax = 0, nMin = 0;
    for (++r; r < m; ++r) {
        if (!paired(r)) {
            if (r + 1 == m) {
                if (trend == kRising) maxOut[nMax++] = prev;
                if (trend == kFalling) minOut[nMin++] = prev;
            }
            continue;
        }
        const double a = angle(r);
        const double d = a - prevAngle;
        const unsigned up = d > 0;
        const unsigned down = d < 0;
        unsigned closeMax = trend & down;
        unsigned closeMin = (trend >> 1) & up;
        if (kGate == ExtremumGate::signMatches) {
            closeMax &= static_cast<unsigned>(prevAngle > 0);
            closeMin &= static_cast<unsigned>(prevAngle < 0);
        }
        maxOut[nMax] = prev;
        nMax += closeMax;
        minOut[nMin] = prev;
        nMin += closeMin;
        const unsigned next = up | (down << 1);
        trend = next != 0 ? next : trend;
        prev = r;
        prevAngle = a;
    }
    maxima.insert(maxima.end(), maxOut, maxOut + nMax);
    minima.insert(minima.end(), minOut, minOut + nMin);
}

template <typename Paired, typename Angle>
void scanExtremaOver(int m, Paired paired, Angle angle, ExtremumGate gate, std::vector<int>& maxima,
                     std::vector<int>& minima) {
    if (gate == ExtremumGate::signMatches)
        scanExtremaAs<ExtremumGate::signMatches>(m, paired, angle, maxima, minima);
    else
        scanExtremaAs<ExtremumGate::any>(m, paired, angle, maxima, minima);
}

// The points that are not kCornerBelow, in order, into ev; returns their count. On most lines
// they are few, and whole words of kCornerBelow states are passed over at once.
int listEvents(const uint8_t* state, int n, int* ev) {
    constexpr uint64_t kAllBelow = 0x0101010101010101ull;
    static_assert(kCornerBelow == 1, "kAllBelow is eight kCornerBelow states");
    int m = 0;
    int w = 0;
    while (w < n) {
        if (w + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, state + w, sizeof word);
            if (word == kAllBelow) {
                w += 8;
                continue;
            }
        }
        ev[m] = w;
        m += static_cast<int>(state[w] != kCornerBelow);
        ++w;
    }
    return m;
}

// The corner angle of every kCornerExact point among the m points ev (0 with one side only).
// Its forward angle is kept in forward, and the next such point reuses it as its backward angle
// when its before point has it as after point (the same quotient, so the same bits).
void exactCorners(const CornerWorkList& work, const uint8_t* state, const int* ev, int m,
                  DirectionTable& dirs) {
    const double* y = work.y.data();
    const double* z = work.z.data();
    const int* after = dirs.after.data();
    const int* before = dirs.before.data();
    double* corner = dirs.corner.data();
    double* fwdAngle = dirs.forward.data();
    for (int q = 0; q < m; ++q) {
        const int w = ev[q];
        if (state[w] != kCornerExact) continue;
        const int a = after[w];
        const int k = before[w];
        if ((a | k) < 0) {
            corner[w] = 0.0;
            continue;
        }
        const double f = cornerDirectionAngle(y[a] - y[w], z[a] - z[w]);
        fwdAngle[w] = f;
        const bool known = after[k] == w && state[k] == kCornerExact && before[k] >= 0;
        const double b = known ? fwdAngle[k] : cornerDirectionAngle(y[w] - y[k], z[w] - z[k]);
        corner[w] = b - f;
    }
}

// The extremum scan over n point states, visiting only the m points ev that are not kCornerBelow.
// A point is reported only when it is exact and the decision about it is certain, which it is
// for every |angle| >= t (docs/corner_detector.md, "Bounded scan").
template <ExtremumGate kGate>
void scanBounded(int n, const int* ev, int m, const uint8_t* state, const double* corner, double t,
                 std::vector<int>& maxima, std::vector<int>& minima) {
    constexpr bool signGated = kGate == ExtremumGate::signMatches;
    enum Trend { kNone, kRising, kFalling, kUnknown };
    // What the previous paired point was: none yet, below, exact (point prev) or negative.
    enum Was { kNothing, kWasBelow, kWasExact, kWasNeg };
    // The sign of a step: rising, falling, flat, or not known from the bounds.
    constexpr int kUp = 1, kDown = -1, kFlat = 0, kNotKnown = 2;
    Was was = kNothing;
    int prev = -1;
    Trend trend = kNone;
    // The exact point prev is an extreme when the trend turns at the step after it.
    auto turnAfterPrev = [&](int sign) {
        const double e = corner[prev];
        if (trend == kRising && sign == kDown && (!signGated || e > 0)) maxima.push_back(prev);
        if (trend == kFalling && sign == kUp && (!signGated || e < 0)) minima.push_back(prev);
    };
    // A run of g >= 1 kCornerBelow points after what was.
    auto belowRun = [&](int g) {
        if (was == kWasExact) {
            const double e = corner[prev];
            const int sign = e >= t ? kDown : e <= -t ? kUp : kNotKnown;
            turnAfterPrev(sign);
            trend = sign == kUp ? kRising : sign == kDown ? kFalling : kUnknown;
            if (g >= 2) trend = kUnknown;
        } else if (was == kWasNeg) {
            trend = g >= 2 ? kUnknown : kRising;
        } else if (was == kWasBelow || g >= 2) {
            trend = kUnknown;
        }
        was = kWasBelow;
    };
    int last = -1;
    for (int q = 0; q < m; ++q) {
        const int w = ev[q];
        assert(w > last && state[w] != kCornerBelow);
        if (w - last > 1) belowRun(w - last - 1);
        last = w;
        if (state[w] == kCornerNoPair) {
            if (w == n - 1 && was == kWasExact) {
                if (trend == kRising) maxima.push_back(prev);
                if (trend == kFalling) minima.push_back(prev);
            }
            continue;
        }
        if (state[w] == kCornerNeg) {
            int sign = kNotKnown;
            if (was == kWasBelow) {
                sign = kDown;
            } else if (was == kWasExact) {
                sign = corner[prev] > -t ? kDown : kNotKnown;
                turnAfterPrev(sign);
            }
            if (was != kNothing) trend = sign == kDown ? kFalling : kUnknown;
            was = kWasNeg;
            continue;
        }
        if (was == kNothing) {
            was = kWasExact;
            prev = w;
            continue;
        }
        int sign;
        if (was == kWasBelow) {
            const double e = corner[w];
            sign = e >= t ? kUp : e <= -t ? kDown : kNotKnown;
        } else if (was == kWasNeg) {
            sign = corner[w] > -t ? kUp : kNotKnown;
        } else {
            const double d = corner[w] - corner[prev];
            sign = d > 0 ? kUp : d < 0 ? kDown : kFlat;
            turnAfterPrev(sign);
        }
        if (sign == kUp) trend = kRising;
        if (sign == kDown) trend = kFalling;
        if (sign == kNotKnown) trend = kUnknown;
        was = kWasExact;
        prev = w;
    }
    if (n - 1 > last) belowRun(n - 1 - last);
}

}  // namespace

void scanTableExtrema(const DirectionTable& dirs, const double* corner, ExtremumGate gate,
                      std::vector<int>& maxima, std::vector<int>& minima) {
    const int* after = dirs.after.data();
    const int* before = dirs.before.data();
    // after and before are -1 or an index: see DirectionTable::paired.
    if (dirs.oneSided)
        scanExtremaOver(
            dirs.size(), [&](int w) { return (after[w] & before[w]) >= 0; },
            [&](int w) { return corner[w]; }, gate, maxima, minima);
    else
        scanExtremaOver(
            dirs.size(), [&](int w) { return (after[w] | before[w]) >= 0; },
            [&](int w) { return corner[w]; }, gate, maxima, minima);
}

void scanBoundedStates(const CornerWorkList& work, const uint8_t* state, ExtremumGate gate,
                       double t, DirectionTable& dirs, std::vector<int>& maxima,
                       std::vector<int>& minima) {
    const int n = work.size();
    // The search's reach marks are no longer needed: their room holds the events.
    WorkVector<int>& events = cornerScratch().reachFrom;
    assert(events.size() >= static_cast<std::size_t>(n));
    const int m = listEvents(state, n, events.data());
    exactCorners(work, state, events.data(), m, dirs);
    if (gate == ExtremumGate::signMatches)
        scanBounded<ExtremumGate::signMatches>(n, events.data(), m, state, dirs.corner.data(), t,
                                               maxima, minima);
    else
        scanBounded<ExtremumGate::any>(n, events.data(), m, state, dirs.corner.data(), t, maxima,
                                       minima);
}

}  // namespace lp::detail
