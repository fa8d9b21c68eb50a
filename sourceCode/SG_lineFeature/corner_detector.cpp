// The shared procedures of the corner detector.
#include "SG_lineFeature/corner_detector.h"

#include <cmath>
#include <cstddef>

namespace lp::detail {

namespace {

constexpr double kPi = 3.141592653589793;

// No pair on either side: the record keeps -1 and zero angles so that the extremum scan skips it.
SSG_pntDirAngle noDirection() { return SSG_pntDirAngle{-1, 0, 0.0, 0.0, 0.0, 0.0, 0.0}; }

struct PairingBounds {
    double reach2;
    double gate2;
    bool gated;
    // Path lengths below this cannot reach scale (see pathLengths).
    double skipBelow;
};

// Cumulative y-z path length along the working list, into arc. The straight distance between
// two points never exceeds the path between them, so a candidate whose path from the point is
// shorter than scale (less a margin far above the rounding of the sums) cannot be the first
// point reaching scale, and the searches start beyond those candidates. Non-finite coordinates
// make the sums non-finite, every comparison with them false, and so disable the skip.
void pathLengths(const CornerWorkList& work, WorkVector<double>& arc) {
    const int n = work.size();
    arc.resize(static_cast<size_t>(n));
    if (n == 0) return;
    const double* y = work.y.data();
    const double* z = work.z.data();
    double* out = arc.data();
    double sum = 0.0;
    out[0] = 0.0;
    for (int w = 1; w < n; ++w) {
        const double dy = y[w] - y[w - 1];
        const double dz = z[w] - z[w - 1];
        sum += std::sqrt(dy * dy + dz * dz);
        out[w] = sum;
    }
}

PairingBounds pairingBounds(const PairingRule& rule, const WorkVector<double>& arc) {
    const bool gated = !(rule.gate == std::numeric_limits<double>::infinity());
    const double total = arc.empty() ? 0.0 : arc.back();
    const double margin = 1e-9 * (std::fabs(total) + std::fabs(rule.scale));
    return {squaredReach(rule.scale), gated ? squaredReach(rule.gate) : 0.0, gated,
            rule.scale - margin};
}

inline double angleOf(double dy, double dz) {
    // A vertical flank (dy = 0) divides to an infinite quotient and so gives +-90 degrees.
    return std::atan(dz / std::fabs(dy)) * 180.0 / kPi;
}

// Pairs the points lo .. hi, searching only inside lo .. hi. A candidate ends a search when
// its squared distance reaches reach2; the gated search stops at the first point reaching scale
// even when that point is too far to be accepted: a wide hole blocks the pairing across it.
void pairRange(const double* y, const double* z, int lo, int hi, const PairingBounds& b,
               const double* arc, DirectionTable& t) {
    int* after = t.after.data();
    int* before = t.before.data();
    double* forward = t.forward.data();
    double* backward = t.backward.data();
    double* corner = t.corner.data();
    const double reach2 = b.reach2;
    const double gate2 = b.gate2;
    const bool gated = b.gated;
    const double skip = b.skipBelow;
    const bool oneSided = t.oneSided;
    // start: every candidate between i and start is too close along the path. It only moves
    // forward, since a candidate too close for point i is too close for point i + 1 as well.
    int start = lo;
    for (int i = lo; i <= hi; ++i) {
        if (start <= i) start = i + 1;
        const double arcI = arc[i];
        while (start <= hi && arc[start] - arcI < skip) ++start;
        const double yi = y[i];
        const double zi = z[i];
        for (int j = start; j <= hi; ++j) {
            const double dy = y[j] - yi;
            const double dz = z[j] - zi;
            const double d2 = dy * dy + dz * dz;
            if (!(d2 >= reach2)) continue;
            if (!gated || d2 < gate2) {
                after[i] = j;
                forward[i] = angleOf(dy, dz);
            }
            break;
        }
    }
    // near: every candidate from near up to i - 1 is too close along the path.
    int near = lo;
    for (int i = lo; i <= hi; ++i) {
        const double arcI = arc[i];
        while (near < i && !(arcI - arc[near] < skip)) ++near;
        // Without the one-sided form a point lacking its after point gets no pair anyway.
        const int a = after[i];
        if (!oneSided && a < 0) continue;
        const double yi = y[i];
        const double zi = z[i];
        for (int k = near - 1; k >= lo; --k) {
            const double dy = yi - y[k];
            const double dz = zi - z[k];
            const double d2 = dy * dy + dz * dz;
            if (!(d2 >= reach2)) continue;
            if (!gated || d2 < gate2) {
                before[i] = k;
                // The direction k -> i is usually k's own forward direction: the same quotient,
                // so its angle is reused instead of taking the arc tangent again.
                const double back = after[k] == i ? forward[k] : angleOf(dy, dz);
                backward[i] = back;
                if (a >= 0) corner[i] = back - forward[i];
            }
            break;
        }
    }
}

void resetTable(const CornerWorkList& work, const PairingRule& rule, DirectionTable& t) {
    const size_t n = work.pos.size();
    t.after.assign(n, -1);
    t.before.assign(n, -1);
    t.forward.assign(n, 0.0);
    t.backward.assign(n, 0.0);
    t.corner.assign(n, 0.0);
    t.oneSided = rule.oneSided;
}

}  // namespace

void buildWorkList(const SKrNL3DPosition* line, int count, WorkPtIdx ptIdxRule, bool useMask,
                   int maskValue, CornerWorkList& work) {
    work.line = line;
    work.pos.clear();
    work.y.clear();
    work.z.clear();
    work.inputPtIdx.clear();
    if (count < 1) return;
    const size_t cap = static_cast<size_t>(count);
    const bool keep = ptIdxRule == WorkPtIdx::keepInput;
    work.pos.resize(cap);
    work.y.resize(cap);
    work.z.resize(cap);
    if (keep) work.inputPtIdx.resize(cap);
    int* pos = work.pos.data();
    double* y = work.y.data();
    double* z = work.z.data();
    int32_t* idx = keep ? work.inputPtIdx.data() : nullptr;
    // Every point is written at the next free slot, which advances only for a listed point:
    // no branch on the (possibly sparse) mask or measurement.
    size_t n = 0;
    for (int i = 0; i < count; ++i) {
        const SKrNL3DPosition& p = line[i];
        pos[n] = i;
        y[n] = p.pt3D.y;
        z[n] = p.pt3D.z;
        if (keep) idx[n] = p.ptIdx;
        n += isCornerMeasured(p) && (!useMask || p.ptIdx == maskValue);
    }
    work.pos.resize(n);
    work.y.resize(n);
    work.z.resize(n);
    if (keep) work.inputPtIdx.resize(n);
}

void segmentWorkList(const CornerWorkList& work, const SegmentRule& rule,
                     std::vector<CornerSegment>& segs) {
    segs.clear();
    const int n = work.size();
    if (n == 0) return;
    const int* pos = work.pos.data();
    const double* y = work.y.data();
    const double* z = work.z.data();
    const double jumpHeight = rule.jumpHeight;
    const double jumpWidth = rule.jumpWidth;
    int first = 0;
    for (int w = 1; w < n; ++w) {
        const double dz = std::fabs(z[w] - z[w - 1]);
        bool starts;
        if (rule.holesSplit) {
            // Continue only on a step within jumpHeight; a non-finite step splits too.
            starts = pos[w] != pos[w - 1] + 1 || !(dz <= jumpHeight);
        } else {
            starts = dz >= jumpHeight || (rule.ySplit && std::fabs(y[w] - y[w - 1]) >= jumpWidth);
        }
        if (starts) {
            segs.push_back({first, w - 1, true});
            first = w;
        }
    }
    segs.push_back({first, n - 1, true});
}

void joinSegments(const CornerWorkList& work, double jumpWidth, double jumpHeight,
                  std::vector<CornerSegment>& segs) {
    for (size_t k = 0; k + 1 < segs.size(); ++k) {
        const SKrNL3DPoint& e = work.pt(segs[k].last);
        const SKrNL3DPoint& s = work.pt(segs[k + 1].first);
        if (std::fabs(e.y - s.y) < jumpWidth && std::fabs(e.z - s.z) < jumpHeight) {
            segs[k].kept = false;
            segs[k + 1].first = segs[k].first;
        }
    }
}

void appendSegmentEndings(const CornerWorkList& work, const std::vector<CornerSegment>& segs,
                          int lineIdx, std::vector<SSG_basicFeature1D>& endings) {
    for (const CornerSegment& s : segs) {
        if (!s.kept) continue;
        endings.push_back(makeCornerFeature(work, s.first, 6, lineIdx, work.pos[s.first], 0.0));
        endings.push_back(makeCornerFeature(work, s.last, 7, lineIdx, work.pos[s.last], 0.0));
    }
}

void markSegmentEnds(SKrNL3DPosition* line, const CornerWorkList& work,
                     const std::vector<CornerSegment>& segs) {
    for (const CornerSegment& s : segs) {
        line[work.pos[s.first]].ptIdx |= kSegmentFirstMark;
        line[work.pos[s.last]].ptIdx |= kSegmentLastMark;
    }
}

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

void pairDirections(const CornerWorkList& work, const PairingRule& rule, DirectionTable& dirs) {
    resetTable(work, rule, dirs);
    if (work.pos.empty()) return;
    WorkVector<double> arc;
    pathLengths(work, arc);
    pairRange(work.y.data(), work.z.data(), 0, work.size() - 1, pairingBounds(rule, arc),
              arc.data(), dirs);
}

void pairDirectionsInSegments(const CornerWorkList& work, const std::vector<CornerSegment>& segs,
                              const PairingRule& rule, DirectionTable& dirs) {
    resetTable(work, rule, dirs);
    WorkVector<double> arc;
    pathLengths(work, arc);
    const PairingBounds b = pairingBounds(rule, arc);
    for (const CornerSegment& s : segs)
        pairRange(work.y.data(), work.z.data(), s.first, s.last, b, arc.data(), dirs);
}

SSG_pntDirAngle DirectionTable::record(const CornerWorkList& work, int w) const {
    const int a = after[w];
    const int b = before[w];
    const bool both = a >= 0 && b >= 0;
    if (!both && !(oneSided && (a >= 0 || b >= 0))) return noDirection();
    SSG_pntDirAngle d = noDirection();
    d.pntIdx = w;
    if (a >= 0) {
        d.forwardAngle = forward[w];
        d.forwardZ = work.z[a];
    }
    if (b >= 0) {
        d.backwardAngle = backward[w];
        d.backwardZ = work.z[b];
    }
    // A one-sided point measures no turn.
    d.cornerAngle = both ? d.backwardAngle - d.forwardAngle : 0.0;
    return d;
}

double directionAngle(double dy, double dz) { return angleOf(dy, dz); }

namespace {

// The extremum scan over m records, record r given as paired(r) and angle(r) (its corner
// angle); the extremes are appended to maxima and minima as record numbers.
template <bool signGated, typename Paired, typename Angle>
void scanExtremaOver(int m, Paired paired, Angle angle, std::vector<int>& maxima,
                     std::vector<int>& minima) {
    // The trend is a bit set: kRising, kFalling, or neither at the start. On noisy lines the
    // sign of each step is unpredictable, so the trend moves by arithmetic and the extremes are
    // written unconditionally and kept by advancing a count. A step d that is 0 (or NaN)
    // neither rises nor falls and keeps the trend.
    constexpr unsigned kRising = 1;
    constexpr unsigned kFalling = 2;
    WorkVector<int> buf(2 * (static_cast<size_t>(m) + 1));
    int* maxOut = buf.data();
    int* minOut = maxOut + m + 1;
    int r = 0;
    while (r < m && !paired(r)) ++r;
    if (r == m) return;  // no record with a pair: nothing to scan
    // The first record with a pair only becomes prev.
    unsigned trend = 0;
    int prev = r;
    double prevAngle = angle(r);
    size_t nMax = 0, nMin = 0;
    for (++r; r < m; ++r) {
        if (!paired(r)) {
            // Only a last record without a pair closes the pending run; a paired last record
            // leaves a run still rising or falling without an extreme.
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
        // Rising then falling closes a maximum, falling then rising a minimum; d == 0 keeps the
        // trend, so a plateau at a maximum reports its last point.
        unsigned closeMax = trend & down;
        unsigned closeMin = (trend >> 1) & up;
        if (signGated) {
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
void scanExtremaOver(int m, Paired paired, Angle angle, bool signGated, std::vector<int>& maxima,
                     std::vector<int>& minima) {
    if (signGated)
        scanExtremaOver<true>(m, paired, angle, maxima, minima);
    else
        scanExtremaOver<false>(m, paired, angle, maxima, minima);
}

// Neighbourhood suppression over p candidates with raw corner angles raw[i] and y positions
// y[i]; kept(i) is called for every retained candidate, in order. v is scratch of size p.
template <typename Kept>
void suppressOver(int p, const double* raw, const double* y, double* v, double t, SuppressMode mode,
                  double window2, Kept kept) {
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
        bool dropped = false;
        for (int j = i - 1; j >= 0 && !dropped; --j) {
            const double dy = yi - y[j];
            if (dy * dy > window2) break;
            dropped = vi < v[j];
        }
        for (int j = i + 1; j < p && !dropped; ++j) {
            const double dy = yi - y[j];
            if (dy * dy > window2) break;
            dropped = vi < v[j];
        }
        if (!dropped) kept(i);
    }
}

}  // namespace

void scanExtrema(const std::vector<SSG_pntDirAngle>& dirs, bool signGated,
                 std::vector<SSG_pntDirAngle>& maxima, std::vector<SSG_pntDirAngle>& minima) {
    std::vector<int> maxIdx, minIdx;
    scanExtremaOver(
        static_cast<int>(dirs.size()), [&](int r) { return dirs[r].pntIdx >= 0; },
        [&](int r) { return dirs[r].cornerAngle; }, signGated, maxIdx, minIdx);
    for (int r : maxIdx) maxima.push_back(dirs[r]);
    for (int r : minIdx) minima.push_back(dirs[r]);
}

void scanExtrema(const DirectionTable& dirs, bool signGated, std::vector<int>& maxima,
                 std::vector<int>& minima) {
    const int* after = dirs.after.data();
    const int* before = dirs.before.data();
    const double* corner = dirs.corner.data();
    // after and before are -1 or an index: see DirectionTable::paired.
    if (dirs.oneSided)
        scanExtremaOver(
            dirs.size(), [&](int w) { return (after[w] & before[w]) >= 0; },
            [&](int w) { return corner[w]; }, signGated, maxima, minima);
    else
        scanExtremaOver(
            dirs.size(), [&](int w) { return (after[w] | before[w]) >= 0; },
            [&](int w) { return corner[w]; }, signGated, maxima, minima);
}

void scanExtrema(const CornerWorkList& work, const DirectionTable& dirs, bool signGated,
                 std::vector<SSG_pntDirAngle>& maxima, std::vector<SSG_pntDirAngle>& minima) {
    std::vector<int> maxIdx, minIdx;
    scanExtrema(dirs, signGated, maxIdx, minIdx);
    maxima.reserve(maxima.size() + maxIdx.size());
    minima.reserve(minima.size() + minIdx.size());
    for (int w : maxIdx) maxima.push_back(dirs.record(work, w));
    for (int w : minIdx) minima.push_back(dirs.record(work, w));
}

void suppressNeighbours(const std::vector<SSG_pntDirAngle>& cand, const CornerWorkList& work,
                        double t, SuppressMode mode, double window2,
                        std::vector<SSG_pntDirAngle>& kept) {
    const size_t p = cand.size();
    WorkVector<double> scratch(3 * p);
    double* raw = scratch.data();
    double* y = raw + p;
    for (size_t i = 0; i < p; ++i) {
        raw[i] = cand[i].cornerAngle;
        y[i] = work.y[static_cast<size_t>(cand[i].pntIdx)];
    }
    suppressOver(static_cast<int>(p), raw, y, y + p, t, mode, window2,
                 [&](int i) { kept.push_back(cand[static_cast<size_t>(i)]); });
}

void suppressNeighbours(const std::vector<int>& cand, const DirectionTable& dirs,
                        const CornerWorkList& work, double t, SuppressMode mode, double window2,
                        std::vector<SSG_pntDirAngle>& kept) {
    const size_t p = cand.size();
    WorkVector<double> scratch(3 * p);
    double* raw = scratch.data();
    double* y = raw + p;
    const double* corner = dirs.corner.data();
    const double* wy = work.y.data();
    for (size_t i = 0; i < p; ++i) {
        raw[i] = corner[cand[i]];
        y[i] = wy[cand[i]];
    }
    suppressOver(static_cast<int>(p), raw, y, y + p, t, mode, window2,
                 [&](int i) { kept.push_back(dirs.record(work, cand[static_cast<size_t>(i)])); });
}

int classifyCornerSlope(const SSG_pntDirAngle& d, double steepAngle, double flatAngle) {
    const double f = d.forwardAngle;
    const double b = d.backwardAngle;
    if (b > steepAngle && f > -flatAngle) return 1;
    if (f < -steepAngle && b < flatAngle) return 2;
    return 15;
}

int classifyGentleSide(const SSG_pntDirAngle& d, double steepAngle, double flatAngle) {
    const double f = std::fabs(d.forwardAngle);
    const double b = std::fabs(d.backwardAngle);
    if (b < steepAngle && f > flatAngle) return kIncomingGentle;
    if (f < steepAngle && b > flatAngle) return kOutgoingGentle;
    return 0;
}

int classifyNotSteepSide(const SSG_pntDirAngle& d, double steepAngle) {
    if (std::fabs(d.backwardAngle) < steepAngle) return 1;
    if (std::fabs(d.forwardAngle) < steepAngle) return 2;
    return 0;
}

SSG_basicFeature1D makeCornerFeature(const CornerWorkList& work, int w, int code, int lineIdx,
                                     int ptIndex, double value) {
    SSG_basicFeature1D f;
    f.featureType = code;
    f.jumpPos2D = {lineIdx, ptIndex};
    f.jumpPos = work.pt(w);
    f.featureValue = value;
    return f;
}

}  // namespace lp::detail
