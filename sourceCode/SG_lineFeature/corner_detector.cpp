// The shared procedures of the corner detector.
#include "SG_lineFeature/corner_detector.h"

#include <cmath>
#include <cstddef>

namespace lp::detail {

namespace {

constexpr double kPi = 3.141592653589793;

// No pair on either side: the record keeps -1 and zero angles so that the extremum scan skips it.
SSG_pntDirAngle noDirection() { return SSG_pntDirAngle{-1, 0, 0.0, 0.0, 0.0, 0.0, 0.0}; }

// Squared y-z distance between two points.
inline double dist2(const SKrNL3DPoint& a, const SKrNL3DPoint& b) {
    const double dy = a.y - b.y;
    const double dz = a.z - b.z;
    return dy * dy + dz * dz;
}

struct PairingBounds {
    double reach2;
    double gate2;
    bool gated;
    // Path lengths below this cannot reach scale (see pathLengths).
    double skipBelow;
};

// Cumulative y-z path length along the working list. The straight distance between two points
// never exceeds the path between them, so a candidate whose path from the point is shorter than
// scale (less a margin far above the rounding of the sums) cannot be the first point reaching
// scale, and the searches start beyond those candidates. Non-finite coordinates make the sums
// non-finite, every comparison with them false, and so disable the skip.
std::vector<double> pathLengths(const CornerWorkList& work) {
    std::vector<double> arc(work.pos.size());
    double sum = 0.0;
    for (int w = 0; w < work.size(); ++w) {
        if (w > 0) sum += std::sqrt(dist2(work.pt(w), work.pt(w - 1)));
        arc[static_cast<size_t>(w)] = sum;
    }
    return arc;
}

PairingBounds pairingBounds(const PairingRule& rule, const std::vector<double>& arc) {
    const bool gated = !(rule.gate == std::numeric_limits<double>::infinity());
    const double total = arc.empty() ? 0.0 : arc.back();
    const double margin = 1e-9 * (std::fabs(total) + std::fabs(rule.scale));
    return {squaredReach(rule.scale), gated ? squaredReach(rule.gate) : 0.0, gated,
            rule.scale - margin};
}

// Whether a candidate at squared distance d2 ends the search, and whether it is accepted. The
// gated search stops at the first point reaching scale even when that point is too far to be
// accepted: a wide hole blocks the pairing across it.
inline bool reaches(double d2, const PairingBounds& b) { return d2 >= b.reach2; }
inline bool accepted(double d2, const PairingBounds& b) { return !b.gated || d2 < b.gate2; }

// Pairs the points lo .. hi, searching only inside lo .. hi.
void pairRange(const CornerWorkList& work, int lo, int hi, const PairingBounds& b,
               const double* arc, DirectionTable& t) {
    const SKrNL3DPosition* line = work.line;
    const int* pos = work.pos.data();
    // start: every candidate between i and start is too close along the path. It only moves
    // forward, since a candidate too close for point i is too close for point i + 1 as well.
    int start = lo;
    for (int i = lo; i <= hi; ++i) {
        if (start <= i) start = i + 1;
        while (start <= hi && arc[start] - arc[i] < b.skipBelow) ++start;
        const SKrNL3DPoint& pi = line[pos[i]].pt3D;
        for (int j = start; j <= hi; ++j) {
            const SKrNL3DPoint& pj = line[pos[j]].pt3D;
            const double d2 = dist2(pj, pi);
            if (!reaches(d2, b)) continue;
            if (accepted(d2, b)) {
                t.after[i] = j;
                t.forward[i] = directionAngle(pj.y - pi.y, pj.z - pi.z);
            }
            break;
        }
    }
    // near: every candidate from near up to i - 1 is too close along the path.
    int near = lo;
    for (int i = lo; i <= hi; ++i) {
        while (near < i && !(arc[i] - arc[near] < b.skipBelow)) ++near;
        // Without the one-sided form a point lacking its after point gets no pair anyway.
        if (!t.oneSided && t.after[i] < 0) continue;
        const SKrNL3DPoint& pi = line[pos[i]].pt3D;
        for (int k = near - 1; k >= lo; --k) {
            const SKrNL3DPoint& pk = line[pos[k]].pt3D;
            const double d2 = dist2(pi, pk);
            if (!reaches(d2, b)) continue;
            if (accepted(d2, b)) {
                t.before[i] = k;
                // The direction k -> i is usually k's own forward direction: the same quotient,
                // so its angle is reused instead of taking the arc tangent again.
                t.backward[i] =
                    t.after[k] == i ? t.forward[k] : directionAngle(pi.y - pk.y, pi.z - pk.z);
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
    t.oneSided = rule.oneSided;
}

}  // namespace

void buildWorkList(const SKrNL3DPosition* line, int count, WorkPtIdx ptIdxRule, bool useMask,
                   int maskValue, CornerWorkList& work) {
    work.line = line;
    work.pos.clear();
    work.inputPtIdx.clear();
    if (count < 1) return;
    work.pos.reserve(static_cast<size_t>(count));
    const bool keep = ptIdxRule == WorkPtIdx::keepInput;
    if (keep) work.inputPtIdx.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const SKrNL3DPosition& p = line[i];
        if (!isCornerMeasured(p)) continue;
        if (useMask && p.ptIdx != maskValue) continue;
        work.pos.push_back(i);
        if (keep) work.inputPtIdx.push_back(p.ptIdx);
    }
}

void segmentWorkList(const CornerWorkList& work, const SegmentRule& rule,
                     std::vector<CornerSegment>& segs) {
    segs.clear();
    const int n = work.size();
    for (int w = 0; w < n; ++w) {
        bool starts = w == 0;
        if (!starts) {
            const SKrNL3DPoint& p = work.pt(w);
            const SKrNL3DPoint& q = work.pt(w - 1);
            const double dz = std::fabs(p.z - q.z);
            if (rule.holesSplit) {
                // Continue only on a step within jumpHeight; a non-finite step splits too.
                starts = work.pos[w] != work.pos[w - 1] + 1 || !(dz <= rule.jumpHeight);
            } else {
                starts = dz >= rule.jumpHeight ||
                         (rule.ySplit && std::fabs(p.y - q.y) >= rule.jumpWidth);
            }
        }
        if (starts)
            segs.push_back({w, w, true});
        else
            segs.back().last = w;
    }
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
    const std::vector<double> arc = pathLengths(work);
    pairRange(work, 0, work.size() - 1, pairingBounds(rule, arc), arc.data(), dirs);
}

void pairDirectionsInSegments(const CornerWorkList& work, const std::vector<CornerSegment>& segs,
                              const PairingRule& rule, DirectionTable& dirs) {
    resetTable(work, rule, dirs);
    const std::vector<double> arc = pathLengths(work);
    const PairingBounds b = pairingBounds(rule, arc);
    for (const CornerSegment& s : segs) pairRange(work, s.first, s.last, b, arc.data(), dirs);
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
        d.forwardZ = work.pt(a).z;
    }
    if (b >= 0) {
        d.backwardAngle = backward[w];
        d.backwardZ = work.pt(b).z;
    }
    // A one-sided point measures no turn.
    d.cornerAngle = both ? d.backwardAngle - d.forwardAngle : 0.0;
    return d;
}

double directionAngle(double dy, double dz) {
    // A vertical flank (dy = 0) divides to an infinite quotient and so gives +-90 degrees.
    return std::atan(dz / std::fabs(dy)) * 180.0 / kPi;
}

namespace {

// The extremum scan over m records, record r given as paired(r) and angle(r) (its corner
// angle); the extremes are appended as record numbers. Records are materialised only for the
// extremes, which keeps the scan cheap on long lines.
template <typename Paired, typename Angle>
void scanExtremaOver(int m, Paired paired, Angle angle, bool signGated, std::vector<int>& maxima,
                     std::vector<int>& minima) {
    // Trends: 0 none, 1 rising, 2 falling; the step's sign s: 0 falls, 1 equal (or NaN), 2 rises.
    // On noisy lines the sign is unpredictable, so the state moves by table and the extremes
    // are written unconditionally and kept by advancing a count.
    static constexpr int kNext[3][3] = {{2, 2, 2}, {0, 1, 2}, {1, 1, 1}};  // [sign][trend]
    int trend = 0;
    int prev = -1;
    double prevAngle = 0.0;
    std::vector<int> maxBuf(static_cast<size_t>(m) + 1), minBuf(static_cast<size_t>(m) + 1);
    size_t nMax = 0, nMin = 0;
    for (int r = 0; r < m; ++r) {
        if (!paired(r)) {
            // Only a last record without a pair closes the pending run; a paired last record
            // leaves a run still rising or falling without an extreme.
            if (r + 1 == m) {
                if (trend == 1) maxBuf[nMax++] = prev;
                if (trend == 2) minBuf[nMin++] = prev;
            }
            continue;
        }
        const double a = angle(r);
        if (prev < 0) {
            prev = r;
            prevAngle = a;
            continue;
        }
        const double d = a - prevAngle;
        const int sign = 1 + static_cast<int>(d > 0) - static_cast<int>(d < 0);
        // Rising then falling closes a maximum, falling then rising a minimum; d == 0 keeps the
        // trend, so a plateau at a maximum reports its last point.
        const bool closeMax = trend == 1 && sign == 0 && (!signGated || prevAngle > 0);
        const bool closeMin = trend == 2 && sign == 2 && (!signGated || prevAngle < 0);
        maxBuf[nMax] = prev;
        nMax += closeMax;
        minBuf[nMin] = prev;
        nMin += closeMin;
        trend = kNext[sign][trend];
        prev = r;
        prevAngle = a;
    }
    maxima.insert(maxima.end(), maxBuf.begin(), maxBuf.begin() + static_cast<std::ptrdiff_t>(nMax));
    minima.insert(minima.end(), minBuf.begin(), minBuf.begin() + static_cast<std::ptrdiff_t>(nMin));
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

void scanExtrema(const CornerWorkList& work, const DirectionTable& dirs, bool signGated,
                 std::vector<SSG_pntDirAngle>& maxima, std::vector<SSG_pntDirAngle>& minima) {
    const int* after = dirs.after.data();
    const int* before = dirs.before.data();
    const bool oneSided = dirs.oneSided;
    std::vector<int> maxIdx, minIdx;
    scanExtremaOver(
        dirs.size(),
        [&](int w) {
            return (after[w] >= 0 && before[w] >= 0) ||
                   (oneSided && (after[w] >= 0 || before[w] >= 0));
        },
        [&](int w) {
            // A one-sided point measures no turn.
            return after[w] >= 0 && before[w] >= 0 ? dirs.backward[w] - dirs.forward[w] : 0.0;
        },
        signGated, maxIdx, minIdx);
    for (int w : maxIdx) maxima.push_back(dirs.record(work, w));
    for (int w : minIdx) minima.push_back(dirs.record(work, w));
}

void suppressNeighbours(const std::vector<SSG_pntDirAngle>& cand, const CornerWorkList& work,
                        double t, SuppressMode mode, double window2,
                        std::vector<SSG_pntDirAngle>& kept) {
    const int p = static_cast<int>(cand.size());
    std::vector<double> v(cand.size());
    std::vector<double> y(cand.size());
    for (int i = 0; i < p; ++i) {
        const double a = cand[i].cornerAngle;
        v[i] = mode == SuppressMode::signedAngle     ? a
               : mode == SuppressMode::absoluteAngle ? std::fabs(a)
                                                     : -a;
        y[i] = work.pt(cand[i].pntIdx).y;
    }
    for (int i = 0; i < p; ++i) {
        const bool below = mode == SuppressMode::mirrored ? !(cand[i].cornerAngle <= -t) : v[i] < t;
        if (below) continue;
        // Equal values do not suppress each other: both of two equally strong corners stay.
        bool dropped = false;
        for (int j = i - 1; j >= 0 && !dropped; --j) {
            const double dy = y[i] - y[j];
            if (dy * dy > window2) break;
            dropped = v[i] < v[j];
        }
        for (int j = i + 1; j < p && !dropped; ++j) {
            const double dy = y[i] - y[j];
            if (dy * dy > window2) break;
            dropped = v[i] < v[j];
        }
        if (!dropped) kept.push_back(cand[i]);
    }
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
