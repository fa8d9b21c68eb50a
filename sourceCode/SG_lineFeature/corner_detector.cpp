// The shared procedures of the corner detector.
#include "SG_lineFeature/corner_detector.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "SG_baseFunc/cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lp::detail {

namespace {

constexpr double kPi = 3.141592653589793;

// No pair on either side: the record keeps -1 and zero angles so that the extremum scan skips it.
SSG_pntDirAngle noDirection() { return SSG_pntDirAngle{-1, 0, 0.0, 0.0, 0.0, 0.0, 0.0}; }

struct PairingBounds {
    double reach2;
    double gate2;
    bool gated;
    // Path lengths below this cannot reach scale (see pairingBounds).
    double skipBelow;
    // The bounds of the bounded scan (see searchRange).
    double tq = 0.0;
    double tqNeg = std::numeric_limits<double>::infinity();
};

// The straight distance between two points never exceeds the path between them (work.arc), so
// a candidate whose path from the point is shorter than scale (less a margin far above the
// rounding of the sums) cannot be the first point reaching scale, and the searches start beyond
// those candidates. Non-finite coordinates make the sums non-finite, every comparison with them
// false, and so disable the skip.
PairingBounds pairingBounds(const PairingRule& rule, const CornerWorkList& work) {
    const bool gated = !(rule.gate == std::numeric_limits<double>::infinity());
    const double total = work.size() == 0 ? 0.0 : work.arc[static_cast<size_t>(work.size() - 1)];
    const double margin = 1e-9 * (std::fabs(total) + std::fabs(rule.scale));
    return {squaredReach(rule.scale), gated ? squaredReach(rule.gate) : 0.0, gated,
            rule.scale - margin};
}

inline double angleOf(double dy, double dz) {
    // A vertical flank (dy = 0) divides to an infinite quotient and so gives +-90 degrees.
    return std::atan(dz / std::fabs(dy)) * 180.0 / kPi;
}

// States of a point in the bounded scan.
constexpr uint8_t kNoPair = 0;
constexpr uint8_t kBelow = 1;  // paired, |cornerAngle| < t proven without its value
constexpr uint8_t kExact = 2;  // paired, cornerAngle computed
constexpr uint8_t kNeg = 3;    // paired, cornerAngle <= -t proven without its value

// Pairs the points lo .. hi, searching only inside lo .. hi. A candidate ends a search when
// its squared distance reaches reach2; the gated search stops at the first point reaching scale
// even when that point is too far to be accepted: a wide hole blocks the pairing across it.
// The searches only find the pairs; the angles follow in a pass of their own, so that the arc
// tangents run back to back instead of between the branches of the searches.
//
// With kBound the search also marks each point kNoPair, kBelow, kNeg or kExact in state, from the
// coordinate differences of its two directions, which it has at hand. For the slopes
// a = dza / |dya| and b = dzb / |dyb| with 1 + ab > 0, atan b - atan a = atan((b - a) / (1 + ab)),
// and multiplied by |dya| |dyb| >= 0 the quotient's parts are
//   L = |dzb |dya| - dza |dyb||   and   P = |dya| |dyb| + dza dzb,
// which stay exact in the limit of a vertical direction (dy = 0) and need no division. A point
// is kBelow when L < tq P, tq being tan(t - 1e-9 degrees) less a relative 1e-12: the turn is then
// below t - 1e-9 degrees, up to roundings of the order of 1e-15 radians, far less than the
// margin, so that the corner angle taken from the arc tangents is below t in magnitude whatever
// its last bits. (L and P are the cross and dot products of the two direction vectors, whose
// lengths reach scale: their roundings are relative to the product of the lengths, the
// coordinates are tame, so nothing overflows, and with scale^2 >= 1e-200 an underflow is lost
// against that product.) With P <= 0 (a turn of 90 degrees or more) the test fails.
// Likewise, with the signed cross product C = dzb |dya| - dza |dyb| (so L = |C|), a point is kNeg
// when P > 0 and -C > tqNeg P, tqNeg being tan(t + 1e-9 degrees) plus a relative 1e-12: the turn
// is then below -(t + 1e-9) degrees and the corner angle at most -t (tqNeg is infinite where
// that state is not wanted).
template <bool kBound, bool kGated, bool kOneSided, bool kNegToo>
inline __attribute__((always_inline)) void searchRangeAs(const double* y, const double* z, int lo,
                                                         int hi, const PairingBounds& b,
                                                         const double* arc, int* reachFrom,
                                                         DirectionTable& t, uint8_t* state) {
    int* after = t.after.data();
    int* before = t.before.data();
    const double reach2 = b.reach2;
    const double gate2 = b.gate2;
    const double skip = b.skipBelow;
    const double tq = b.tq;
    const double tqNeg = b.tqNeg;
    // start: every candidate between i and start is too close along the path. It only moves
    // forward, since a candidate too close for point i is too close for point i + 1 as well; it
    // may pass hi (then no candidate of the range reaches scale), and stops at the end mark of
    // arc at the latest. reachFrom[k] keeps point k's start: point i lies inside the reach of
    // point k < i along the path exactly when reachFrom[k] > i, and since reachFrom only grows,
    // every candidate from near up to i - 1 is too close when reachFrom[near] > i.
    int start = lo;
    int near = lo;
    for (int i = lo; i <= hi; ++i) {
        // Along an evenly sampled line both move by one point per point: that step is taken
        // without a branch, and the loops after it seldom run.
        start = std::max(start, i + 1);
        const double reachArc = arc[i] + skip;
        start += static_cast<int>(arc[start] < reachArc);
        while (arc[start] < reachArc) ++start;
        reachFrom[i] = start;
        near += static_cast<int>(reachFrom[near] <= i);
        while (reachFrom[near] <= i) ++near;
        const double yi = y[i];
        const double zi = z[i];
        int found = -1;
        int back = -1;
        double fdy = 0.0, fdz = 0.0;
        double bdy = 0.0, bdz = 0.0;
        for (int j = start; j <= hi; ++j) {
            const double dy = y[j] - yi;
            const double dz = z[j] - zi;
            const double d2 = dy * dy + dz * dz;
            if (!(d2 >= reach2)) continue;
            if (!kGated || d2 < gate2) {
                found = j;
                fdy = dy;
                fdz = dz;
            }
            break;
        }
        // Without the one-sided form a point lacking its after point gets no pair anyway.
        if (kOneSided || found >= 0) {
            for (int k = near - 1; k >= lo; --k) {
                const double dy = yi - y[k];
                const double dz = zi - z[k];
                const double d2 = dy * dy + dz * dz;
                if (!(d2 >= reach2)) continue;
                if (!kGated || d2 < gate2) {
                    back = k;
                    bdy = dy;
                    bdz = dz;
                }
                break;
            }
        }
        after[i] = found;
        before[i] = back;
        if (kBound) {
            uint8_t s;
            if ((found | back) >= 0) {
                const double ady = std::fabs(fdy);
                const double bdyAbs = std::fabs(bdy);
                const double C = bdz * ady - fdz * bdyAbs;
                const double P = ady * bdyAbs + fdz * bdz;
                const bool below = std::fabs(C) < tq * P;
                s = below ? kBelow : kExact;
                if (kNegToo && !below && P > 0.0 && -C > tqNeg * P) s = kNeg;
            } else {
                // One side only: a record without a turn in the one-sided form, else none.
                s = kOneSided && (found & back) >= 0 ? kExact : kNoPair;
            }
            state[i] = s;
        }
    }
}

template <bool kBound>
inline __attribute__((always_inline)) void searchRangeAny(const double* y, const double* z, int lo,
                                                          int hi, const PairingBounds& b,
                                                          const double* arc, int* reachFrom,
                                                          DirectionTable& t, uint8_t* state) {
    const bool neg = kBound && b.tqNeg < std::numeric_limits<double>::infinity();
    if (b.gated) {
        if (t.oneSided)
            searchRangeAs<kBound, true, true, false>(y, z, lo, hi, b, arc, reachFrom, t, state);
        else if (neg)
            searchRangeAs<kBound, true, false, true>(y, z, lo, hi, b, arc, reachFrom, t, state);
        else
            searchRangeAs<kBound, true, false, false>(y, z, lo, hi, b, arc, reachFrom, t, state);
    } else {
        if (t.oneSided && neg)
            searchRangeAs<kBound, false, true, true>(y, z, lo, hi, b, arc, reachFrom, t, state);
        else if (t.oneSided)
            searchRangeAs<kBound, false, true, false>(y, z, lo, hi, b, arc, reachFrom, t, state);
        else if (neg)
            searchRangeAs<kBound, false, false, true>(y, z, lo, hi, b, arc, reachFrom, t, state);
        else
            searchRangeAs<kBound, false, false, false>(y, z, lo, hi, b, arc, reachFrom, t, state);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The same instructions in their three-operand VEX form, which saves most register copies of
// the two-operand SSE form. Only AVX's encoding is used: no FMA, so every result keeps its bits.
template <bool kBound>
__attribute__((target("avx"))) void searchRangeVex(const double* y, const double* z, int lo, int hi,
                                                   const PairingBounds& b, const double* arc,
                                                   int* reachFrom, DirectionTable& t,
                                                   uint8_t* state) {
    searchRangeAny<kBound>(y, z, lo, hi, b, arc, reachFrom, t, state);
}

#endif

template <bool kBound>
void searchRange(const double* y, const double* z, int lo, int hi, const PairingBounds& b,
                 const double* arc, int* reachFrom, DirectionTable& t, uint8_t* state) {
#if defined(__x86_64__) || defined(__i386__)
    if (cpuHasAvx()) return searchRangeVex<kBound>(y, z, lo, hi, b, arc, reachFrom, t, state);
#endif
    searchRangeAny<kBound>(y, z, lo, hi, b, arc, reachFrom, t, state);
}

// The angles of every point lo .. hi from its pairs.
void angleRange(const double* y, const double* z, int lo, int hi, DirectionTable& t) {
    const int* after = t.after.data();
    const int* before = t.before.data();
    double* forward = t.forward.data();
    double* backward = t.backward.data();
    double* corner = t.corner.data();
    for (int i = lo; i <= hi; ++i) {
        const int a = after[i];
        const double f = a >= 0 ? angleOf(y[a] - y[i], z[a] - z[i]) : 0.0;
        forward[i] = f;
        const int k = before[i];
        double back = 0.0;
        if (k >= 0) {
            // The direction k -> i is usually k's own forward direction: the same quotient,
            // so its angle is reused instead of taking the arc tangent again.
            back = after[k] == i ? forward[k] : angleOf(y[i] - y[k], z[i] - z[k]);
        }
        backward[i] = back;
        corner[i] = a >= 0 && k >= 0 ? back - f : 0.0;
    }
}

void pairRange(const double* y, const double* z, int lo, int hi, const PairingBounds& b,
               const double* arc, int* reachFrom, DirectionTable& t) {
    searchRange<false>(y, z, lo, hi, b, arc, reachFrom, t, nullptr);
    angleRange(y, z, lo, hi, t);
}

// Sizes the table; pairRange writes every entry of the ranges it is given. The bounded scan
// needs no backward angles (withBackward false).
void resetTable(const CornerWorkList& work, const PairingRule& rule, DirectionTable& t,
                bool withBackward = true) {
    const size_t n = work.pos.size();
    t.after.resize(n);
    t.before.resize(n);
    t.forward.resize(n);
    t.backward.resize(withBackward ? n : 0);
    t.corner.resize(n);
    t.oneSided = rule.oneSided;
    t.reduced = false;
    t.signGated = false;
    t.descents.clear();
}

}  // namespace

namespace {

// How buildWorkList cuts segments: not at all, or by the forms of SegmentRule.
enum class Cut { none, holes, steps, stepsAndGaps };

// Whether a segment starts at point w of a list, by the rule kCut, from the steps dy and dz
// from point w - 1.
template <Cut kCut>
inline bool segmentStarts(const int* pos, int w, double dy, double dz, const SegmentRule& rule) {
    const double adz = std::fabs(dz);
    // With holes, only a step within jumpHeight continues; a non-finite step splits too.
    if (kCut == Cut::holes) return pos[w] != pos[w - 1] + 1 || !(adz <= rule.jumpHeight);
    if (kCut == Cut::steps) return adz >= rule.jumpHeight;
    return adz >= rule.jumpHeight || std::fabs(dy) >= rule.jumpWidth;
}

// The pass over a filled list: path lengths, the facts of CornerWorkList and, with a cut, the
// segments (whose starts are rare, so they alone take a branch). A non-finite coordinate makes
// every later path length non-finite (an infinite or NaN step, and sums of such steps), and the
// difference of two points never exceeds the path between them: so the whole path tells whether
// the coordinates are tame.
template <Cut kCut>
inline __attribute__((always_inline)) void measureList(CornerWorkList& work,
                                                       const SegmentRule& rule,
                                                       std::vector<CornerSegment>* segs) {
    const int n = work.size();
    const int* pos = work.pos.data();
    const double* y = work.y.data();
    const double* z = work.z.data();
    double* arc = work.arc.data();
    double sum = 0.0;
    int descents = 0;
    int first = 0;
    arc[0] = 0.0;
    auto cutAt = [&](int w) {
        segs->push_back({first, w - 1, true});
        first = w;
    };
    int w = 1;
#if defined(__SSE2__)
    // Two steps at a time: the lanes round exactly as the scalar operations do, and the path
    // lengths are still summed one step after the other.
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128d jumpHeight = _mm_set1_pd(rule.jumpHeight);
    const __m128d jumpWidth = _mm_set1_pd(rule.jumpWidth);
    const __m128d zero = _mm_setzero_pd();
    for (; w + 1 < n; w += 2) {
        const __m128d dy = _mm_sub_pd(_mm_loadu_pd(y + w), _mm_loadu_pd(y + w - 1));
        const __m128d dz = _mm_sub_pd(_mm_loadu_pd(z + w), _mm_loadu_pd(z + w - 1));
        const __m128d step = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(dy, dy), _mm_mul_pd(dz, dz)));
        sum += _mm_cvtsd_f64(step);
        arc[w] = sum;
        sum += _mm_cvtsd_f64(_mm_unpackhi_pd(step, step));
        arc[w + 1] = sum;
        const int back = _mm_movemask_pd(_mm_cmplt_pd(dy, zero));
        descents += (back & 1) + (back >> 1);
        if (kCut != Cut::none) {
            const __m128d adz = _mm_and_pd(dz, absMask);
            int cuts;
            if (kCut == Cut::holes) {
                cuts = _mm_movemask_pd(_mm_cmpnle_pd(adz, jumpHeight)) |
                       static_cast<int>(pos[w] != pos[w - 1] + 1) |
                       (static_cast<int>(pos[w + 1] != pos[w] + 1) << 1);
            } else if (kCut == Cut::steps) {
                cuts = _mm_movemask_pd(_mm_cmpge_pd(adz, jumpHeight));
            } else {
                const __m128d ady = _mm_and_pd(dy, absMask);
                cuts = _mm_movemask_pd(
                    _mm_or_pd(_mm_cmpge_pd(adz, jumpHeight), _mm_cmpge_pd(ady, jumpWidth)));
            }
            if (cuts != 0) {
                if (cuts & 1) cutAt(w);
                if (cuts & 2) cutAt(w + 1);
            }
        }
    }
#endif
    for (; w < n; ++w) {
        const double dy = y[w] - y[w - 1];
        const double dz = z[w] - z[w - 1];
        sum += std::sqrt(dy * dy + dz * dz);
        arc[w] = sum;
        descents += static_cast<int>(dy < 0.0);
        if (kCut != Cut::none && segmentStarts<kCut>(pos, w, dy, dz, rule)) cutAt(w);
    }
    if (kCut != Cut::none) segs->push_back({first, n - 1, true});
    work.tame = sum <= 1e150;
    work.yDescents = descents;
}

// Copies the listed points of line[0 .. count-1] into the list's first slots; returns their
// count. Every point is written at the next free slot, which advances only for a listed point:
// no branch on the (possibly sparse) mask or measurement.
template <bool kKeep, bool kMask>
inline __attribute__((always_inline)) size_t copyListed(const SKrNL3DPosition* line, int count,
                                                        int maskValue, CornerWorkList& work) {
    int* pos = work.pos.data();
    double* y = work.y.data();
    double* z = work.z.data();
    int32_t* idx = kKeep ? work.inputPtIdx.data() : nullptr;
    size_t n = 0;
    for (int i = 0; i < count; ++i) {
        const SKrNL3DPosition& p = line[i];
        pos[n] = i;
        y[n] = p.pt3D.y;
        z[n] = p.pt3D.z;
        if (kKeep) idx[n] = p.ptIdx;
        n += isCornerMeasured(p) && (!kMask || p.ptIdx == maskValue);
    }
    return n;
}

inline __attribute__((always_inline)) size_t copyAny(const SKrNL3DPosition* line, int count,
                                                     bool keep, bool useMask, int maskValue,
                                                     CornerWorkList& work) {
    if (keep)
        return useMask ? copyListed<true, true>(line, count, maskValue, work)
                       : copyListed<true, false>(line, count, maskValue, work);
    return useMask ? copyListed<false, true>(line, count, maskValue, work)
                   : copyListed<false, false>(line, count, maskValue, work);
}

inline __attribute__((always_inline)) void measureAny(CornerWorkList& work, const SegmentRule* rule,
                                                      std::vector<CornerSegment>* segs) {
    if (rule == nullptr)
        measureList<Cut::none>(work, SegmentRule{}, segs);
    else if (rule->holesSplit)
        measureList<Cut::holes>(work, *rule, segs);
    else if (rule->ySplit)
        measureList<Cut::stepsAndGaps>(work, *rule, segs);
    else
        measureList<Cut::steps>(work, *rule, segs);
}

#if defined(__x86_64__) || defined(__i386__)
// The VEX forms, as for the searches.
__attribute__((target("avx"))) size_t copyVex(const SKrNL3DPosition* line, int count, bool keep,
                                              bool useMask, int maskValue, CornerWorkList& work) {
    return copyAny(line, count, keep, useMask, maskValue, work);
}
__attribute__((target("avx"))) void measureVex(CornerWorkList& work, const SegmentRule* rule,
                                               std::vector<CornerSegment>* segs) {
    measureAny(work, rule, segs);
}
#endif

size_t fillList(const SKrNL3DPosition* line, int count, bool keep, bool useMask, int maskValue,
                CornerWorkList& work) {
#if defined(__x86_64__) || defined(__i386__)
    if (cpuHasAvx()) return copyVex(line, count, keep, useMask, maskValue, work);
#endif
    return copyAny(line, count, keep, useMask, maskValue, work);
}

// Path lengths, facts and segments of a filled list (rule null: no segments).
void measure(CornerWorkList& work, const SegmentRule* rule, std::vector<CornerSegment>* segs) {
#if defined(__x86_64__) || defined(__i386__)
    if (cpuHasAvx()) return measureVex(work, rule, segs);
#endif
    measureAny(work, rule, segs);
}

}  // namespace

void buildWorkList(const SKrNL3DPosition* line, int count, WorkPtIdx ptIdxRule, bool useMask,
                   int maskValue, CornerWorkList& work, const SegmentRule* rule,
                   std::vector<CornerSegment>* segs) {
    work.line = line;
    work.pos.clear();
    work.y.clear();
    work.z.clear();
    work.inputPtIdx.clear();
    work.arc.clear();
    work.tame = true;
    work.yDescents = 0;
    if (segs != nullptr) segs->clear();
    if (count < 1) return;
    const size_t cap = static_cast<size_t>(count);
    const bool keep = ptIdxRule == WorkPtIdx::keepInput;
    work.pos.resize(cap);
    work.y.resize(cap);
    work.z.resize(cap);
    if (keep) work.inputPtIdx.resize(cap);
    const size_t n = fillList(line, count, keep, useMask, maskValue, work);
    work.pos.resize(n);
    work.y.resize(n);
    work.z.resize(n);
    if (keep) work.inputPtIdx.resize(n);
    if (n == 0) return;
    work.arc.resize(n + 1);
    work.arc[n] = std::numeric_limits<double>::infinity();
    measure(work, rule != nullptr && segs != nullptr ? rule : nullptr, segs);
}

void segmentWorkList(const CornerWorkList& work, const SegmentRule& rule,
                     std::vector<CornerSegment>& segs) {
    segs.clear();
    const int n = work.size();
    if (n == 0) return;
    const int* pos = work.pos.data();
    const double* y = work.y.data();
    const double* z = work.z.data();
    int first = 0;
    for (int w = 1; w < n; ++w) {
        const double dy = y[w] - y[w - 1];
        const double dz = z[w] - z[w - 1];
        const bool starts = rule.holesSplit ? segmentStarts<Cut::holes>(pos, w, dy, dz, rule)
                            : rule.ySplit   ? segmentStarts<Cut::stepsAndGaps>(pos, w, dy, dz, rule)
                                            : segmentStarts<Cut::steps>(pos, w, dy, dz, rule);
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
    WorkVector<int> reachFrom(work.pos.size());
    pairRange(work.y.data(), work.z.data(), 0, work.size() - 1, pairingBounds(rule, work),
              work.arc.data(), reachFrom.data(), dirs);
}

namespace {

// Calls range(lo, hi) for the whole list (segs null) or for every segment; points outside every
// segment get no pair (and state kNoPair where a state is given).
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
                state[w] = kNoPair;
            else
                dirs.backward[w] = 0.0;
        }
    };
    for (const CornerSegment& s : *segs) {
        unpaired(next, s.first);
        range(s.first, s.last);
        next = std::max(next, s.last + 1);
    }
    unpaired(next, n);
}

// Lines whose y steps back at more points than this take the plain scan: each step back makes
// the suppression look again at the drops across it.
constexpr int kMaxDescents = 64;

// Whether the bounded scan may replace the plain one: the bound needs tame coordinates, a scale
// well above 0 (directions of a length whose products do not underflow), and a threshold it can
// be proven below.
bool boundable(const CornerWorkList& work, double reach2, double t) {
    return reach2 >= 1e-200 && t >= 1e-6 && t <= 90.0 && work.tame &&
           work.yDescents <= kMaxDescents;
}

// The points that are not kBelow, in order, into ev; returns their count. On most lines they
// are few, and whole words of kBelow states are passed over at once.
inline __attribute__((always_inline)) int listEvents(const uint8_t* state, int n, int* ev) {
    constexpr uint64_t kAllBelow = 0x0101010101010101ull;
    static_assert(kBelow == 1, "kAllBelow is eight kBelow states");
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
        m += static_cast<int>(state[w] != kBelow);
        ++w;
    }
    return m;
}

// The corner angle of every kExact point among the m points ev: 0 with one side only; the scan
// reads no other point's. The forward angle of such a point is kept in fwdAngle, and the next
// such point reuses it as its backward angle when its before point has it as after point (the
// same quotient, so the same bits).
inline __attribute__((always_inline)) void exactCorners(const CornerWorkList& work,
                                                        const uint8_t* state, const int* ev, int m,
                                                        DirectionTable& dirs) {
    const double* y = work.y.data();
    const double* z = work.z.data();
    const int* after = dirs.after.data();
    const int* before = dirs.before.data();
    double* corner = dirs.corner.data();
    double* fwdAngle = dirs.forward.data();
    for (int q = 0; q < m; ++q) {
        const int w = ev[q];
        if (state[w] != kExact) continue;
        const int a = after[w];
        const int k = before[w];
        if ((a | k) < 0) {
            corner[w] = 0.0;
            continue;
        }
        const double f = angleOf(y[a] - y[w], z[a] - z[w]);
        fwdAngle[w] = f;
        const bool known = after[k] == w && state[k] == kExact && before[k] >= 0;
        const double b = known ? fwdAngle[k] : angleOf(y[w] - y[k], z[w] - z[k]);
        corner[w] = b - f;
    }
}

// The extremum scan over n points given as states and exact corner angles, visiting only the m
// points ev that are not kBelow: the kBelow points between two of them form a run. Where either
// side of a step is kBelow, its sign is known only when the other side is exact with
// |angle| >= t; else the trend becomes unknown (so it is after any two kBelow points in a row,
// with or without unpaired points between them). A point is reported only when it is exact and
// the scan's decision about it is certain, which is always the case for |angle| >= t: its step
// from the previous paired point is then known (or zero, taking the trend of an equal exact point
// before it). A kNeg point lies below every kBelow point and below every exact one above -t;
// its steps from and to anything else are unknown, and it is never reported (it cannot be a
// maximum that reaches t; the minima are not wanted where kNeg is used).
template <bool signGated>
inline __attribute__((always_inline)) void scanBounded(int n, const int* ev, int m,
                                                       const uint8_t* state, const double* corner,
                                                       double t, std::vector<int>& maxima,
                                                       std::vector<int>& minima) {
    constexpr int kNone = 0, kRising = 1, kFalling = 2, kUnknown = 3;
    // What the previous paired point was: none yet, kBelow, kExact (point prev) or kNeg.
    constexpr int kNothing = 0, kWasBelow = 1, kWasExact = 2, kWasNeg = 3;
    int was = kNothing;
    int prev = -1;
    int trend = kNone;
    // The exact point prev is an extreme when the trend turns at the step after it, whose sign
    // (1, -1, 0, or 2 when unknown) is given.
    auto turnAfterPrev = [&](int sign) {
        const double e = corner[prev];
        if (trend == kRising && sign == -1 && (!signGated || e > 0)) maxima.push_back(prev);
        if (trend == kFalling && sign == 1 && (!signGated || e < 0)) minima.push_back(prev);
    };
    // A run of g >= 1 kBelow points after what was.
    auto belowRun = [&](int g) {
        if (was == kWasExact) {
            const double e = corner[prev];
            const int sign = e >= t ? -1 : e <= -t ? 1 : 2;
            turnAfterPrev(sign);
            trend = sign == 1 ? kRising : sign == -1 ? kFalling : kUnknown;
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
        if (w - last > 1) belowRun(w - last - 1);
        last = w;
        if (state[w] == kNoPair) {
            // Only a last point without a pair closes the pending run.
            if (w == n - 1 && was == kWasExact) {
                if (trend == kRising) maxima.push_back(prev);
                if (trend == kFalling) minima.push_back(prev);
            }
            continue;
        }
        if (state[w] == kNeg) {
            int sign = 2;
            if (was == kWasBelow) {
                sign = -1;
            } else if (was == kWasExact) {
                sign = corner[prev] > -t ? -1 : 2;
                turnAfterPrev(sign);
            }
            if (was != kNothing) trend = sign == -1 ? kFalling : kUnknown;
            was = kWasNeg;
            continue;
        }
        if (was == kNothing) {
            was = kWasExact;
            prev = w;
            continue;
        }
        // Sign of corner[w] - corner[prev]: 1, -1, 0, or 2 when unknown.
        int sign;
        if (was == kWasBelow) {
            const double e = corner[w];
            sign = e >= t ? 1 : e <= -t ? -1 : 2;
        } else if (was == kWasNeg) {
            sign = corner[w] > -t ? 1 : 2;
        } else {
            const double d = corner[w] - corner[prev];
            sign = d > 0 ? 1 : d < 0 ? -1 : 0;
            turnAfterPrev(sign);
        }
        if (sign == 1) trend = kRising;
        if (sign == -1) trend = kFalling;
        if (sign == 2) trend = kUnknown;
        was = kWasExact;
        prev = w;
    }
    if (n - 1 > last) belowRun(n - 1 - last);
}

// The corner angles of the exact points and the bounded scan over the states of a list.
inline __attribute__((always_inline)) void scanStatesAny(
    const CornerWorkList& work, const uint8_t* state, int* events, bool signGated, double t,
    DirectionTable& dirs, std::vector<int>& maxima, std::vector<int>& minima) {
    const int n = work.size();
    const int m = listEvents(state, n, events);
    exactCorners(work, state, events, m, dirs);
    if (signGated)
        scanBounded<true>(n, events, m, state, dirs.corner.data(), t, maxima, minima);
    else
        scanBounded<false>(n, events, m, state, dirs.corner.data(), t, maxima, minima);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx"))) void scanStatesVex(const CornerWorkList& work, const uint8_t* state,
                                                  int* events, bool signGated, double t,
                                                  DirectionTable& dirs, std::vector<int>& maxima,
                                                  std::vector<int>& minima) {
    scanStatesAny(work, state, events, signGated, t, dirs, maxima, minima);
}
#endif

void scanStates(const CornerWorkList& work, const uint8_t* state, int* events, bool signGated,
                double t, DirectionTable& dirs, std::vector<int>& maxima,
                std::vector<int>& minima) {
#if defined(__x86_64__) || defined(__i386__)
    if (cpuHasAvx()) return scanStatesVex(work, state, events, signGated, t, dirs, maxima, minima);
#endif
    scanStatesAny(work, state, events, signGated, t, dirs, maxima, minima);
}

}  // namespace

void pairDirectionsInSegments(const CornerWorkList& work, const std::vector<CornerSegment>& segs,
                              const PairingRule& rule, DirectionTable& dirs) {
    resetTable(work, rule, dirs);
    const PairingBounds b = pairingBounds(rule, work);
    WorkVector<int> reachFrom(work.pos.size());
    forEachRange(work, &segs, dirs, nullptr, [&](int lo, int hi) {
        pairRange(work.y.data(), work.z.data(), lo, hi, b, work.arc.data(), reachFrom.data(), dirs);
    });
}

void pairAndScanExtrema(const CornerWorkList& work, const std::vector<CornerSegment>* segs,
                        const PairingRule& rule, bool signGated, double t, bool maximaOnly,
                        DirectionTable& dirs, std::vector<int>& maxima, std::vector<int>& minima) {
    const PairingBounds b = pairingBounds(rule, work);
    const bool bounded = boundable(work, b.reach2, t);
    resetTable(work, rule, dirs, !bounded);
    dirs.signGated = signGated;
    const int n = work.size();
    if (n == 0) return;
    // The search's reach marks, and after it the scan's events.
    WorkVector<int> reachFrom(static_cast<size_t>(n));
    const double* y = work.y.data();
    const double* z = work.z.data();
    const double* arc = work.arc.data();
    if (!bounded) {
        forEachRange(work, segs, dirs, nullptr, [&](int lo, int hi) {
            searchRange<false>(y, z, lo, hi, b, arc, reachFrom.data(), dirs, nullptr);
        });
        forEachRange(work, segs, dirs, nullptr,
                     [&](int lo, int hi) { angleRange(y, z, lo, hi, dirs); });
        scanExtrema(dirs, signGated, maxima, minima);
        return;
    }
    dirs.reduced = true;
    if (work.yDescents > 0)
        for (int w = 1; w < n; ++w)
            if (y[w] < y[w - 1]) dirs.descents.push_back(w);
    WorkVector<uint8_t> state(static_cast<size_t>(n));
    PairingBounds bn = b;
    bn.tq = std::tan((t - 1e-9) * kPi / 180.0) * (1.0 - 1e-12);
    // Where only the maxima are wanted, strongly concave points need no angle either.
    if (maximaOnly && t <= 89.0) bn.tqNeg = std::tan((t + 1e-9) * kPi / 180.0) * (1.0 + 1e-12);
    forEachRange(work, segs, dirs, state.data(), [&](int lo, int hi) {
        searchRange<true>(y, z, lo, hi, bn, arc, reachFrom.data(), dirs, state.data());
    });
    scanStates(work, state.data(), reachFrom.data(), signGated, t, dirs, maxima, minima);
    if (maximaOnly) minima.clear();
}

SSG_pntDirAngle DirectionTable::record(const CornerWorkList& work, int w) const {
    const int a = after[w];
    const int b = before[w];
    const bool both = a >= 0 && b >= 0;
    if (!both && !(oneSided && (a >= 0 || b >= 0))) return noDirection();
    // The angles are taken again from the pair, the same quotients as in the pairing, so that
    // the record holds them also where the pairing left them out (pairAndScanExtrema).
    const double* y = work.y.data();
    const double* z = work.z.data();
    SSG_pntDirAngle d = noDirection();
    d.pntIdx = w;
    if (a >= 0) {
        d.forwardAngle = angleOf(y[a] - y[w], z[a] - z[w]);
        d.forwardZ = z[a];
    }
    if (b >= 0) {
        d.backwardAngle = angleOf(y[w] - y[b], z[w] - z[b]);
        d.backwardZ = z[b];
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
// reaches(i, j) confirms a drop of candidate i by candidate j: that the walk from i over the
// full candidate list would have come to j. When it cannot, the suppression stops and answers
// false.
template <typename Kept, typename Reaches>
bool suppressOver(int p, const double* raw, const double* y, double* v, double t, SuppressMode mode,
                  double window2, Kept kept, Reaches reaches) {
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

template <typename Kept>
void suppressOver(int p, const double* raw, const double* y, double* v, double t, SuppressMode mode,
                  double window2, Kept kept) {
    suppressOver(p, raw, y, v, t, mode, window2, kept, [](int, int) { return true; });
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

namespace {

// The extremum scan over the paired points of a table, with the corner angles corner (one per
// point of the table).
void scanTableExtrema(const DirectionTable& dirs, const double* corner, bool signGated,
                      std::vector<int>& maxima, std::vector<int>& minima) {
    const int* after = dirs.after.data();
    const int* before = dirs.before.data();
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

}  // namespace

void scanExtrema(const DirectionTable& dirs, bool signGated, std::vector<int>& maxima,
                 std::vector<int>& minima) {
    scanTableExtrema(dirs, dirs.corner.data(), signGated, maxima, minima);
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

namespace {

// Whether the suppression's walk from working-list point wi over the plain scan's full list
// comes to point wj, which lies inside wi's window: certainly so when no point between them is
// outside the window, since the walk stops only at a candidate outside it. Where y does not step
// back between them, every point between lies between them in y and so inside the window; else
// the points between are looked at, up to a limit.
bool walkReaches(const CornerWorkList& work, const std::vector<int>& descents, int wi, int wj,
                 double window2) {
    const int lo = std::min(wi, wj);
    const int hi = std::max(wi, wj);
    const auto d = std::upper_bound(descents.begin(), descents.end(), lo);
    if (d == descents.end() || *d > hi) return true;
    constexpr int kLongestLook = 4096;
    if (hi - lo > kLongestLook) return false;
    const double* y = work.y.data();
    const double yi = y[wi];
    for (int q = lo + 1; q < hi; ++q) {
        const double dy = yi - y[q];
        if (dy * dy > window2) return false;
    }
    return true;
}

}  // namespace

void suppressNeighbours(const std::vector<int>& cand, ExtremeSide side, const DirectionTable& dirs,
                        const CornerWorkList& work, double t, SuppressMode mode, double window2,
                        std::vector<SSG_pntDirAngle>& kept) {
    const double* wy = work.y.data();
    // The corner angles (from corner), y positions and scratch of the listed points, in the
    // layout suppressOver takes.
    auto gather = [wy](const std::vector<int>& list, const double* corner) {
        const size_t q = list.size();
        WorkVector<double> s(3 * q);
        for (size_t i = 0; i < q; ++i) {
            s[i] = corner[list[i]];
            s[q + i] = wy[list[i]];
        }
        return s;
    };
    const int p = static_cast<int>(cand.size());
    WorkVector<double> scratch = gather(cand, dirs.corner.data());
    double* raw = scratch.data();
    double* y = raw + p;
    if (!dirs.reduced || dirs.descents.empty()) {
        suppressOver(p, raw, y, y + p, t, mode, window2, [&](int i) {
            kept.push_back(dirs.record(work, cand[static_cast<size_t>(i)]));
        });
        return;
    }
    // The list lacks weak extremes, which cannot drop a candidate but can end a walk where y
    // steps back. Each drop is confirmed against the full list; failing that, the full list is
    // taken.
    std::vector<int> keptIdx;
    const bool sure = suppressOver(
        p, raw, y, y + p, t, mode, window2,
        [&](int i) { keptIdx.push_back(cand[static_cast<size_t>(i)]); },
        [&](int i, int j) {
            return walkReaches(work, dirs.descents, cand[static_cast<size_t>(i)],
                               cand[static_cast<size_t>(j)], window2);
        });
    if (!sure) {
        // The plain scan's corner angles and extremes, as pairDirections gives them.
        const int n = dirs.size();
        WorkVector<double> full(static_cast<size_t>(n));
        for (int w = 0; w < n; ++w) full[static_cast<size_t>(w)] = dirs.record(work, w).cornerAngle;
        std::vector<int> mx, mn;
        scanTableExtrema(dirs, full.data(), dirs.signGated, mx, mn);
        const std::vector<int>& all = side == ExtremeSide::maxima ? mx : mn;
        const int q = static_cast<int>(all.size());
        WorkVector<double> fs = gather(all, full.data());
        keptIdx.clear();
        suppressOver(q, fs.data(), fs.data() + q, fs.data() + 2 * q, t, mode, window2,
                     [&](int i) { keptIdx.push_back(all[static_cast<size_t>(i)]); });
    }
    for (int w : keptIdx) kept.push_back(dirs.record(work, w));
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
