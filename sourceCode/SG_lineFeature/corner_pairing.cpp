// Stage 2 of the corner detector: direction pairing and the corner angles, with the extremum
// scan it hands over to (docs/corner_detector.md, "Pairing" and "Bounded scan").
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <limits>

#include "SG_lineFeature/corner_stages.h"

namespace lp::detail {

namespace {

// Lines whose y steps back at more points than this take the plain scan: each step back makes
// the suppression look again at the drops across it.
constexpr int kMaxDescents = 64;
// The margins of the bounded scan, in degrees and relative to tan (see the note).
constexpr double kBoundMarginDeg = 1e-9;
constexpr double kBoundMarginRel = 1e-12;
// Relative margin of the path-length skip, far above the rounding of the path sums.
constexpr double kSkipMarginRel = 1e-9;

// No pair on either side: the record keeps -1 and zero angles so that the extremum scan skips it.
SSG_pntDirAngle noDirection() { return SSG_pntDirAngle{-1, 0, 0.0, 0.0, 0.0, 0.0, 0.0}; }

// The search of the whole list or of one segment, as the kernel takes it.
kernels::CornerSearch searchOf(const CornerWorkList& work, const PairingRule& rule,
                               DirectionTable& dirs) {
    kernels::CornerSearch s{};
    const bool gated = !(rule.gate == std::numeric_limits<double>::infinity());
    const double total = work.arc[static_cast<std::size_t>(work.size() - 1)];
    s.y = work.y.data();
    s.z = work.z.data();
    s.arc = work.arc.data();
    s.reach2 = squaredReach(rule.scale);
    s.gate2 = gated ? squaredReach(rule.gate) : 0.0;
    // A candidate whose path from the point is shorter than scale cannot reach it; non-finite
    // coordinates make the sums non-finite and so disable the skip.
    s.skipBelow = rule.scale - kSkipMarginRel * (std::fabs(total) + std::fabs(rule.scale));
    s.gate = gated ? kernels::SearchGate::gated : kernels::SearchGate::open;
    s.sides = rule.sides == PairSides::oneSidedToo ? kernels::SearchSides::oneSidedToo
                                                   : kernels::SearchSides::both;
    s.reachFrom = cornerScratch().reachFrom.data();
    s.after = dirs.after.data();
    s.before = dirs.before.data();
    return s;
}

// The angles of every point lo .. hi from its pairs.
void angleRange(const CornerWorkList& work, int lo, int hi, DirectionTable& t) {
    const double* y = work.y.data();
    const double* z = work.z.data();
    const int* after = t.after.data();
    const int* before = t.before.data();
    double* forward = t.forward.data();
    double* backward = t.backward.data();
    double* corner = t.corner.data();
    for (int i = lo; i <= hi; ++i) {
        const int a = after[i];
        const double f = a >= 0 ? cornerDirectionAngle(y[a] - y[i], z[a] - z[i]) : 0.0;
        forward[i] = f;
        const int k = before[i];
        double back = 0.0;
        // The direction k -> i is usually k's own forward direction: the same quotient, so its
        // angle is reused instead of taking the arc tangent again.
        if (k >= 0)
            back = after[k] == i ? forward[k] : cornerDirectionAngle(y[i] - y[k], z[i] - z[k]);
        backward[i] = back;
        corner[i] = a >= 0 && k >= 0 ? back - f : 0.0;
    }
}

// Sizes the table; the stages write every entry of the ranges they are given. The bounded scan
// needs no backward angles.
void resetTable(const CornerWorkList& work, const PairingRule& rule, DirectionTable& t,
                bool withBackward) {
    const std::size_t n = work.pos.size();
    t.after.resize(n);
    t.before.resize(n);
    t.forward.resize(n);
    t.backward.resize(withBackward ? n : 0);
    t.corner.resize(n);
    t.oneSided = rule.sides == PairSides::oneSidedToo;
    t.reduced = false;
    t.signGated = false;
    t.descents.clear();
}

// Calls range(lo, hi) for the whole list (segs null) or for every segment; points outside every
// segment get no pair (and state kCornerNoPair where a state is given).
template <typename Range>
void forEachRange(const CornerWorkList& work, const std::vector<CornerSegment>* segs,
                  DirectionTable& dirs, uint8_t* state, Range range) {
    const int n = work.size();
    if (segs == nullptr) {
        if (n > 0) range(0, n - 1);
        return;
    }
    int next = 0;
    auto unpaired = [&dirs, state](int from, int to) {
        for (int w = from; w < to; ++w) {
            dirs.after[w] = -1;
            dirs.before[w] = -1;
            dirs.forward[w] = 0.0;
            dirs.corner[w] = 0.0;
            if (state != nullptr)
                state[w] = kernels::kCornerNoPair;
            else
                dirs.backward[w] = 0.0;
        }
    };
    for (const CornerSegment& s : *segs) {
        assert(s.first <= s.last && s.last < n);
        unpaired(next, s.first);
        range(s.first, s.last);
        next = std::max(next, s.last + 1);
    }
    unpaired(next, n);
}

// Whether the bounded scan may replace the plain one: the bound needs tame coordinates, a scale
// well above 0 (directions of a length whose products do not underflow), and a threshold it can
// be proven below.
bool boundable(const CornerWorkList& work, double reach2, double t) {
    return reach2 >= 1e-200 && t >= 1e-6 && t <= 90.0 && work.tame &&
           work.yDescents <= kMaxDescents;
}

}  // namespace

double squaredReach(double dist) {
    if (std::isnan(dist)) return dist;
    if (dist <= 0.0) return 0.0;
    constexpr double inf = std::numeric_limits<double>::infinity();
    // sqrt is correctly rounded and so monotone: the squares whose root reaches dist form an
    // interval [t, inf). dist * dist lies within an ulp or two of its lower end.
    double t = dist * dist;
    while (!(std::sqrt(t) >= dist)) t = std::nextafter(t, inf);
    while (t > 0.0) {
        const double lower = std::nextafter(t, 0.0);
        if (!(std::sqrt(lower) >= dist)) break;
        t = lower;
    }
    return t;
}

void pairAndScanExtrema(const CornerWorkList& work, const std::vector<CornerSegment>* segs,
                        const PairingRule& rule, ExtremumGate gate, double t, ExtremesWanted wanted,
                        DirectionTable& dirs, std::vector<int>& maxima, std::vector<int>& minima) {
    const int n = work.size();
    const double reach2 = squaredReach(rule.scale);
    const bool bounded = n > 0 && boundable(work, reach2, t);
    resetTable(work, rule, dirs, !bounded);
    dirs.signGated = gate == ExtremumGate::signMatches;
    if (n == 0) return;
    cornerScratch().reachFrom.resize(static_cast<std::size_t>(n));
    kernels::CornerSearch search = searchOf(work, rule, dirs);
    if (!bounded) {
        forEachRange(work, segs, dirs, nullptr, [&](int lo, int hi) {
            search.lo = lo;
            search.hi = hi;
            kernels::cornerSearch(search);
        });
        forEachRange(work, segs, dirs, nullptr,
                     [&](int lo, int hi) { angleRange(work, lo, hi, dirs); });
        scanTableExtrema(dirs, dirs.corner.data(), gate, maxima, minima);
        return;
    }
    dirs.reduced = true;
    const double* y = work.y.data();
    if (work.yDescents > 0)
        for (int w = 1; w < n; ++w)
            if (y[w] < y[w - 1]) dirs.descents.push_back(w);
    WorkVector<uint8_t>& state = cornerScratch().state;
    state.resize(static_cast<std::size_t>(n));
    search.state = state.data();
    search.bound = kernels::SearchBound::below;
    search.tq = std::tan((t - kBoundMarginDeg) * kPi / 180.0) * (1.0 - kBoundMarginRel);
    // Where only the maxima are wanted, strongly concave points need no angle either.
    if (wanted == ExtremesWanted::signedMaximaOnly && t <= 89.0) {
        search.bound = kernels::SearchBound::belowOrNegative;
        search.tqNeg = std::tan((t + kBoundMarginDeg) * kPi / 180.0) * (1.0 + kBoundMarginRel);
    }
    forEachRange(work, segs, dirs, state.data(), [&](int lo, int hi) {
        search.lo = lo;
        search.hi = hi;
        kernels::cornerSearch(search);
    });
    scanBoundedStates(work, state.data(), gate, t, dirs, maxima, minima);
    if (wanted == ExtremesWanted::signedMaximaOnly) minima.clear();
}

SSG_pntDirAngle DirectionTable::record(const CornerWorkList& work, int w) const {
    const int a = after[w];
    const int b = before[w];
    const bool both = a >= 0 && b >= 0;
    if (!both && !(oneSided && (a >= 0 || b >= 0))) return noDirection();
    // The angles are taken again from the pair, the same quotients as in the pairing, so that
    // the record holds them also where the bounded scan left them out.
    const double* y = work.y.data();
    const double* z = work.z.data();
    SSG_pntDirAngle d = noDirection();
    d.pntIdx = w;
    if (a >= 0) {
        d.forwardAngle = cornerDirectionAngle(y[a] - y[w], z[a] - z[w]);
        d.forwardZ = z[a];
    }
    if (b >= 0) {
        d.backwardAngle = cornerDirectionAngle(y[w] - y[b], z[w] - z[b]);
        d.backwardZ = z[b];
    }
    // A one-sided point measures no turn.
    d.cornerAngle = both ? d.backwardAngle - d.forwardAngle : 0.0;
    return d;
}

}  // namespace lp::detail
