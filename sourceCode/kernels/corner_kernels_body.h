// The plain C++ bodies of the corner kernels, compiled into the scalar twins and into every
// vector form. Everything here has internal linkage, so that no function compiled for AVX is
// shared with another file.
#ifndef LP_KERNELS_CORNER_KERNELS_BODY_H
#define LP_KERNELS_CORNER_KERNELS_BODY_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kernels/corner_kernels.h"
#include "kernels/measured.h"

#ifdef __AVX2__
#include <immintrin.h>
#endif

namespace lp::kernels {
namespace {

// Point i is written at the next free slot n, which advances only for a listed point: no branch
// on the (possibly sparse) mask or measurement.
template <CopyPtIdx kPtIdx, CopyMask kMask>
inline __attribute__((always_inline)) void copyOne(const SKrNL3DPosition* line, int i,
                                                   int maskValue, int* pos, double* y, double* z,
                                                   int32_t* idx, std::size_t& n) {
    const SKrNL3DPosition& p = line[i];
    pos[n] = i;
    y[n] = p.pt3D.y;
    z[n] = p.pt3D.z;
    if (kPtIdx == CopyPtIdx::yes) idx[n] = p.ptIdx;
    // The strict rule of the corner family (isMeasuredStrict), written out: as a call the
    // compiler schedules this loop differently.
    n += p.pt3D.z > kMeasuredZ && (kMask == CopyMask::all || p.ptIdx == maskValue);
}

template <CopyPtIdx kPtIdx, CopyMask kMask>
inline __attribute__((always_inline)) std::size_t copyAs(const SKrNL3DPosition* line, int count,
                                                         int maskValue, int* pos, double* y,
                                                         double* z, int32_t* idx) {
    std::size_t n = 0;
    int i = 0;
#ifdef __AVX2__
    // Four points at once where all four are listed, the common case: their y and z taken out
    // of the records by two unpacks and a lane swap each.
    static_assert(sizeof(SKrNL3DPosition) == 4 * sizeof(double), "ptIdx, x, y, z");
    const __m256d measured = _mm256_set1_pd(kMeasuredZ);
    const __m256i wanted = _mm256_set1_epi32(maskValue);
    const __m256i lowHalves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
    for (; i + 4 <= count; i += 4) {
        const double* p = reinterpret_cast<const double*>(line + i);
        const __m256d p0 = _mm256_loadu_pd(p), p1 = _mm256_loadu_pd(p + 4);
        const __m256d p2 = _mm256_loadu_pd(p + 8), p3 = _mm256_loadu_pd(p + 12);
        const __m256d lo01 = _mm256_unpacklo_pd(p0, p1), lo23 = _mm256_unpacklo_pd(p2, p3);
        const __m256d hi01 = _mm256_unpackhi_pd(p0, p1), hi23 = _mm256_unpackhi_pd(p2, p3);
        const __m256d ys = _mm256_permute2f128_pd(lo01, lo23, 0x31);
        const __m256d zs = _mm256_permute2f128_pd(hi01, hi23, 0x31);
        const __m128i ids = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
            _mm256_castpd_si256(_mm256_permute2f128_pd(lo01, lo23, 0x20)), lowHalves));
        int listed = _mm256_movemask_pd(_mm256_cmp_pd(zs, measured, _CMP_GT_OQ));
        if (kMask == CopyMask::onlyMaskValue)
            listed &= _mm_movemask_ps(
                _mm_castsi128_ps(_mm_cmpeq_epi32(ids, _mm256_castsi256_si128(wanted))));
        if (listed != 0xf) {
            for (int k = i; k < i + 4; ++k)
                copyOne<kPtIdx, kMask>(line, k, maskValue, pos, y, z, idx, n);
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pos + n),
                         _mm_add_epi32(_mm_set1_epi32(i), lanes));
        _mm256_storeu_pd(y + n, ys);
        _mm256_storeu_pd(z + n, zs);
        if (kPtIdx == CopyPtIdx::yes) _mm_storeu_si128(reinterpret_cast<__m128i*>(idx + n), ids);
        n += 4;
    }
#endif
    for (; i < count; ++i) copyOne<kPtIdx, kMask>(line, i, maskValue, pos, y, z, idx, n);
    return n;
}

inline std::size_t copyBody(const SKrNL3DPosition* line, int count, const CornerCopyForm& f,
                            int* pos, double* y, double* z, int32_t* idx) {
    const bool keep = f.ptIdx == CopyPtIdx::yes;
    const bool masked = f.mask == CopyMask::onlyMaskValue;
    if (keep)
        return masked ? copyAs<CopyPtIdx::yes, CopyMask::onlyMaskValue>(line, count, f.maskValue,
                                                                        pos, y, z, idx)
                      : copyAs<CopyPtIdx::yes, CopyMask::all>(line, count, 0, pos, y, z, idx);
    return masked ? copyAs<CopyPtIdx::no, CopyMask::onlyMaskValue>(line, count, f.maskValue, pos, y,
                                                                   z, idx)
                  : copyAs<CopyPtIdx::no, CopyMask::all>(line, count, 0, pos, y, z, idx);
}

// Whether a segment starts at point w, from the steps dy and dz from point w - 1. With holes,
// only a step within jumpHeight continues; a non-finite step splits too.
template <CornerCut kCut>
inline bool segmentStarts(const int* pos, int w, double dy, double dz, const CornerCutRule& r) {
    const double adz = std::fabs(dz);
    if (kCut == CornerCut::holes) return pos[w] != pos[w - 1] + 1 || !(adz <= r.jumpHeight);
    if (kCut == CornerCut::steps) return adz >= r.jumpHeight;
    return adz >= r.jumpHeight || std::fabs(dy) >= r.jumpWidth;
}

// The running state of the path pass.
struct PathSum {
    double sum = 0.0;
    int descents = 0;
    int cuts = 0;  // entries written to starts
};

// Steps w .. n-1 of the path pass, one at a time.
template <CornerCut kCut>
inline __attribute__((always_inline)) void measureSteps(const int* pos, const double* y,
                                                        const double* z, int w, int n,
                                                        const CornerCutRule& r, double* arc,
                                                        int* starts, PathSum& s) {
    for (; w < n; ++w) {
        const double dy = y[w] - y[w - 1];
        const double dz = z[w] - z[w - 1];
        s.sum += std::sqrt(dy * dy + dz * dz);
        arc[w] = s.sum;
        s.descents += static_cast<int>(dy < 0.0);
        if (kCut != CornerCut::none && segmentStarts<kCut>(pos, w, dy, dz, r)) starts[s.cuts++] = w;
    }
}

// Four steps of the path added to the running sum as a scan within the four, so that the sum
// carried on waits for one addition per four points instead of four. The lengths round apart
// from a sum taken step by step, by far less than the margin of the path skip, the one reader
// of their values; they still never decrease, as the steps are >= 0.
inline __attribute__((always_inline)) void addFourSteps(double& sum, double s0, double s1,
                                                        double s2, double s3, double* arc) {
    const double s01 = s0 + s1;
    const double s23 = s2 + s3;
    arc[0] = sum + s0;
    arc[1] = sum + s01;
    arc[2] = sum + (s01 + s2);
    sum = sum + (s01 + s23);
    arc[3] = sum;
}

// The path pass from step 1: four steps at a time, the rest one at a time.
template <CornerCut kCut>
inline __attribute__((always_inline)) void measureFours(const int* pos, const double* y,
                                                        const double* z, int n,
                                                        const CornerCutRule& r, double* arc,
                                                        int* starts, PathSum& s) {
    int w = 1;
    for (; w + 3 < n; w += 4) {
        double step[4];
        for (int k = 0; k < 4; ++k) {
            const double dy = y[w + k] - y[w + k - 1];
            const double dz = z[w + k] - z[w + k - 1];
            step[k] = std::sqrt(dy * dy + dz * dz);
            s.descents += static_cast<int>(dy < 0.0);
            if (kCut != CornerCut::none && segmentStarts<kCut>(pos, w + k, dy, dz, r))
                starts[s.cuts++] = w + k;
        }
        addFourSteps(s.sum, step[0], step[1], step[2], step[3], arc + w);
    }
    measureSteps<kCut>(pos, y, z, w, n, r, arc, starts, s);
}

// Calls f with the cut as a compile-time constant (std::integral_constant).
template <typename F>
inline __attribute__((always_inline)) auto byCut(CornerCut cut, F f) {
    using C = CornerCut;
    switch (cut) {
        case C::none:
            break;
        case C::holes:
            return f(std::integral_constant<C, C::holes>{});
        case C::steps:
            return f(std::integral_constant<C, C::steps>{});
        case C::stepsAndGaps:
            return f(std::integral_constant<C, C::stepsAndGaps>{});
    }
    return f(std::integral_constant<C, C::none>{});
}

// The whole path pass one step at a time.
inline CornerPath measureBody(const int* pos, const double* y, const double* z, int n,
                              const CornerCutRule& r, double* arc, int* starts) {
    return byCut(r.cut, [&](auto cut) {
        PathSum s;
        arc[0] = 0.0;
        measureFours<decltype(cut)::value>(pos, y, z, n, r, arc, starts, s);
        return CornerPath{s.sum, s.descents, s.cuts};
    });
}

#ifdef __AVX2__
// Points i .. i+3 at once where each takes the plain step of an evenly sampled line: its start
// and its near one past the previous point's, and the first candidate on each side reached and
// accepted. start0 and near0 are point i's, already found; the caller has checked that i + 3,
// start0 + 3 <= hi and near0 > lo. Returns false where a lane does not take that step; the
// scalar steps then rewrite all it wrote (reachFrom[i+1 .. i+3]). recent holds reachFrom[i-4 ..
// i-1] (entries before lo unread), and takes reachFrom[i .. i+3] when the step is taken.
template <bool kGated, SearchBound kBound>
inline __attribute__((always_inline)) bool fourPlainSteps(const CornerSearch& s, int i, int start0,
                                                          int near0, __m128i& recent) {
    constexpr int kAll = 0xf;
    const double* y = s.y;
    const double* z = s.z;
    const double* arc = s.arc;
    // Lane 0 holds point i, whose start and near are known: its tests are set true.
    const __m256d lane0 = _mm256_castsi256_pd(_mm256_setr_epi64x(-1, 0, 0, 0));
    const __m256d reach = _mm256_add_pd(_mm256_loadu_pd(arc + i), _mm256_set1_pd(s.skipBelow));
    // start of i + k is start0 + k when the path at start0 + k - 1 falls short and at start0 + k
    // does not, as the scalar step tests it (!(arc < reach)).
    const __m256d startOk =
        _mm256_and_pd(_mm256_cmp_pd(_mm256_loadu_pd(arc + start0 - 1), reach, _CMP_LT_OQ),
                      _mm256_cmp_pd(_mm256_loadu_pd(arc + start0), reach, _CMP_NLT_UQ));
    if (_mm256_movemask_pd(_mm256_or_pd(startOk, lane0)) != kAll) return false;
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i starts = _mm_add_epi32(_mm_set1_epi32(start0), lanes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s.reachFrom + i), starts);
    // near of i + k is near0 + k when the reach of near0 + k - 1 does not pass i + k and that of
    // near0 + k does; every entry read is at or before i + k, written by now. Where near0 - 1 is
    // within four points of i, the entries come from registers: a load across the stores of the
    // last steps would wait for them.
    const __m128i at = _mm_add_epi32(_mm_set1_epi32(i), lanes);
    __m128i before, reached;
    const int off = near0 - i + 3;  // of reachFrom[near0 - 1] in reachFrom[i-4 .. i+3]
    if (off >= 0) {
        const __m256i both = _mm256_set_m128i(starts, recent);
        const __m256i from = _mm256_castsi128_si256(_mm_add_epi32(_mm_set1_epi32(off), lanes));
        before = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(both, from));
        reached = _mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(both, _mm256_add_epi32(from, _mm256_set1_epi32(1))));
    } else {
        before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.reachFrom + near0 - 1));
        reached = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.reachFrom + near0));
    }
    const __m128i passesBefore = _mm_cmpgt_epi32(before, at);
    const __m128i passes = _mm_cmpgt_epi32(reached, at);
    const __m128i nearOk = _mm_andnot_si128(passesBefore, passes);
    if ((_mm_movemask_ps(_mm_castsi128_ps(nearOk)) | 1) != kAll) return false;
    // The candidates: start0 + k after, near0 + k - 1 before.
    const __m256d yi = _mm256_loadu_pd(y + i);
    const __m256d zi = _mm256_loadu_pd(z + i);
    const __m256d fdy = _mm256_sub_pd(_mm256_loadu_pd(y + start0), yi);
    const __m256d fdz = _mm256_sub_pd(_mm256_loadu_pd(z + start0), zi);
    const __m256d bdy = _mm256_sub_pd(yi, _mm256_loadu_pd(y + near0 - 1));
    const __m256d bdz = _mm256_sub_pd(zi, _mm256_loadu_pd(z + near0 - 1));
    const __m256d fd2 = _mm256_add_pd(_mm256_mul_pd(fdy, fdy), _mm256_mul_pd(fdz, fdz));
    const __m256d bd2 = _mm256_add_pd(_mm256_mul_pd(bdy, bdy), _mm256_mul_pd(bdz, bdz));
    const __m256d reach2 = _mm256_set1_pd(s.reach2);
    __m256d taken = _mm256_and_pd(_mm256_cmp_pd(fd2, reach2, _CMP_GE_OQ),
                                  _mm256_cmp_pd(bd2, reach2, _CMP_GE_OQ));
    if (kGated) {
        const __m256d gate2 = _mm256_set1_pd(s.gate2);
        taken = _mm256_and_pd(taken, _mm256_and_pd(_mm256_cmp_pd(fd2, gate2, _CMP_LT_OQ),
                                                   _mm256_cmp_pd(bd2, gate2, _CMP_LT_OQ)));
    }
    if (_mm256_movemask_pd(taken) != kAll) return false;
    recent = starts;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s.after + i), starts);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s.before + i),
                     _mm_add_epi32(_mm_set1_epi32(near0 - 1), lanes));
    if (kBound == SearchBound::none) return true;
    // The turn's bound of the scalar step, lane by lane (both sides paired).
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d ady = _mm256_andnot_pd(sign, fdy);
    const __m256d bdyAbs = _mm256_andnot_pd(sign, bdy);
    const __m256d cross = _mm256_sub_pd(_mm256_mul_pd(bdz, ady), _mm256_mul_pd(fdz, bdyAbs));
    const __m256d dot = _mm256_add_pd(_mm256_mul_pd(ady, bdyAbs), _mm256_mul_pd(fdz, bdz));
    const int below = _mm256_movemask_pd(_mm256_cmp_pd(
        _mm256_andnot_pd(sign, cross), _mm256_mul_pd(_mm256_set1_pd(s.tq), dot), _CMP_LT_OQ));
    int neg = 0;
    if (kBound == SearchBound::belowOrNegative)
        neg = ~below & _mm256_movemask_pd(_mm256_and_pd(
                           _mm256_cmp_pd(dot, _mm256_setzero_pd(), _CMP_GT_OQ),
                           _mm256_cmp_pd(_mm256_xor_pd(cross, sign),
                                         _mm256_mul_pd(_mm256_set1_pd(s.tqNeg), dot), _CMP_GT_OQ)));
    // The four states in one store: byte k is kCornerExact - bit k of below + bit k of neg.
    static constexpr uint32_t kBytes[16] = {0x00000000, 0x00000001, 0x00000100, 0x00000101,
                                            0x00010000, 0x00010001, 0x00010100, 0x00010101,
                                            0x01000000, 0x01000001, 0x01000100, 0x01000101,
                                            0x01010000, 0x01010001, 0x01010100, 0x01010101};
    const uint32_t states = kCornerExact * kBytes[0xf] - kBytes[below] + kBytes[neg];
    std::memcpy(s.state + i, &states, sizeof states);
    return true;
}
#endif

// The search of docs/corner_detector.md ("Pairing"), one instantiation per form.
template <SearchGate kGate, SearchSides kSides, SearchBound kBound>
inline __attribute__((always_inline)) void searchAs(const CornerSearch& s) {
    constexpr bool gated = kGate == SearchGate::gated;
    constexpr bool oneSided = kSides == SearchSides::oneSidedToo;
    constexpr bool bounded = kBound != SearchBound::none;
    constexpr bool negToo = kBound == SearchBound::belowOrNegative;
    const double* y = s.y;
    const double* z = s.z;
    const double* arc = s.arc;
    int* reachFrom = s.reachFrom;
    int* after = s.after;
    int* before = s.before;
    uint8_t* state = s.state;
    const int lo = s.lo;
    const int hi = s.hi;
    const double reach2 = s.reach2;
    const double gate2 = s.gate2;
    const double skip = s.skipBelow;
    const double tq = s.tq;
    const double tqNeg = s.tqNeg;
    // start: candidates between i and start are too close along the path (it only moves
    // forward); near: the first earlier point whose reach along the path passes i.
    int start = lo;
    int near = lo;
#ifdef __AVX2__
    __m128i recent = _mm_set1_epi32(-1);  // reachFrom[i-4 .. i-1]
#endif
    for (int i = lo; i <= hi; ++i) {
        // On an evenly sampled line both move by one per point: that step takes no branch.
        start = start > i + 1 ? start : i + 1;
        const double reachArc = arc[i] + skip;
        start += static_cast<int>(arc[start] < reachArc);
        while (arc[start] < reachArc) ++start;
        reachFrom[i] = start;
        near += static_cast<int>(reachFrom[near] <= i);
        while (reachFrom[near] <= i) ++near;
#ifdef __AVX2__
        if (i + 3 <= hi && start + 3 <= hi && near > lo &&
            fourPlainSteps<gated, kBound>(s, i, start, near, recent)) {
            start += 3;
            near += 3;
            i += 3;
            continue;
        }
        recent = _mm_alignr_epi8(_mm_set1_epi32(start), recent, 4);
#endif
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
            if (!gated || d2 < gate2) {
                found = j;
                fdy = dy;
                fdz = dz;
            }
            break;
        }
        // Without the one-sided form a point lacking its after point gets no pair anyway.
        if (oneSided || found >= 0) {
            for (int k = near - 1; k >= lo; --k) {
                const double dy = yi - y[k];
                const double dz = zi - z[k];
                const double d2 = dy * dy + dz * dz;
                if (!(d2 >= reach2)) continue;
                if (!gated || d2 < gate2) {
                    back = k;
                    bdy = dy;
                    bdz = dz;
                }
                break;
            }
        }
        after[i] = found;
        before[i] = back;
        if (bounded) {
            uint8_t st;
            if ((found | back) >= 0) {
                const double ady = std::fabs(fdy);
                const double bdyAbs = std::fabs(bdy);
                const double cross = bdz * ady - fdz * bdyAbs;
                const double dot = ady * bdyAbs + fdz * bdz;
                // Without a branch: on a noisy line the turns scatter around the threshold, and
                // which side a point fell on was a branch mispredicted at every other point.
                const unsigned below = static_cast<unsigned>(std::fabs(cross) < tq * dot);
                unsigned neg = 0;
                if (negToo)
                    neg = (below ^ 1u) & static_cast<unsigned>(dot > 0.0) &
                          static_cast<unsigned>(-cross > tqNeg * dot);
                static_assert(kCornerExact - 1 == kCornerBelow && kCornerExact + 1 == kCornerNeg);
                st = static_cast<uint8_t>(kCornerExact - below + neg);
            } else {
                // One side only: a record without a turn in the one-sided form, else none.
                st = oneSided && (found & back) >= 0 ? kCornerExact : kCornerNoPair;
            }
            state[i] = st;
        }
    }
}

template <SearchBound kBound>
inline __attribute__((always_inline)) void searchBounded(const CornerSearch& s) {
    constexpr SearchGate G = SearchGate::gated;
    constexpr SearchGate O = SearchGate::open;
    constexpr SearchSides one = SearchSides::oneSidedToo;
    constexpr SearchSides both = SearchSides::both;
    if (s.gate == G) {
        // Gated one-sided searches are not asked for negative turns: that form is not built.
        if (s.sides == one)
            return searchAs < G, one,
                   kBound == SearchBound::none ? kBound : SearchBound::below > (s);
        return searchAs<G, both, kBound>(s);
    }
    if (s.sides == one) return searchAs<O, one, kBound>(s);
    searchAs<O, both, kBound>(s);
}

inline void searchBody(const CornerSearch& s) {
    switch (s.bound) {
        case SearchBound::none:
            return searchBounded<SearchBound::none>(s);
        case SearchBound::below:
            return searchBounded<SearchBound::below>(s);
        case SearchBound::belowOrNegative:
            return searchBounded<SearchBound::belowOrNegative>(s);
    }
}

}  // namespace
}  // namespace lp::kernels

#endif  // LP_KERNELS_CORNER_KERNELS_BODY_H
