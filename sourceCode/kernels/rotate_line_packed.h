// The vector body of the line rotation, compiled once per instruction set by lp_kernel(): two
// points per SSE2 register (in the three-operand VEX encoding with AVX, which saves the register
// copies of the two-operand form; no FMA, no wider registers, so the same bits).
#ifndef LP_KERNEL_ISA
#error "compiled by lp_kernel() only (cmake/LaserprofileKernels.cmake)"
#endif

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "kernels/rotate_line.h"

namespace lp::kernels {
namespace {

static_assert(offsetof(SKrNL3DPosition, pt3D) == 8 && sizeof(SKrNL3DPosition) == 32 &&
                  sizeof(SKrNL3DPoint) == 24,
              "the packed rotation reads a point as [ptIdx and padding, x] and [y, z]");

// The matrix and the cut, each entry in both lanes.
struct PackedRotation {
    PackedRotation(const double* R, double cutValue) : cut(_mm_set1_pd(cutValue)) {
        for (int k = 0; k < 9; ++k) r[k] = _mm_set1_pd(R[k]);
    }
    __m128d r[9];
    __m128d cut;
};

// Row r of the rotation for the two points in the lanes: (m0 x + m1 y) + m2 z, as per point.
inline __attribute__((always_inline)) __m128d rotatedRow(const PackedRotation& m, int r, __m128d x,
                                                         __m128d y, __m128d z) {
    return _mm_add_pd(_mm_add_pd(_mm_mul_pd(m.r[r], x), _mm_mul_pd(m.r[r + 1], y)),
                      _mm_mul_pd(m.r[r + 2], z));
}

// Ordered compares: a NaN never cuts, as in the scalar rule.
template <LineCut C>
inline __attribute__((always_inline)) __m128d cutRows(const PackedRotation& m, __m128d yr,
                                                      __m128d zr) {
    if (C == LineCut::zAbove) zr = _mm_andnot_pd(_mm_cmpgt_pd(zr, m.cut), zr);
    if (C == LineCut::yAtOrAbove) zr = _mm_andnot_pd(_mm_cmpge_pd(yr, m.cut), zr);
    return zr;
}

// Two measured points a and b (their x, y, z), one per lane.
template <LineCut C>
inline __attribute__((always_inline)) void rotatePair(double* a, double* b, __m128d z,
                                                      const PackedRotation& m) {
    const __m128d xya = _mm_loadu_pd(a), xyb = _mm_loadu_pd(b);
    const __m128d x = _mm_unpacklo_pd(xya, xyb), y = _mm_unpackhi_pd(xya, xyb);
    const __m128d xr = rotatedRow(m, 0, x, y, z);
    const __m128d yr = rotatedRow(m, 3, x, y, z);
    const __m128d zr = cutRows<C>(m, yr, rotatedRow(m, 6, x, y, z));
    _mm_storeu_pd(a, _mm_unpacklo_pd(xr, yr));
    _mm_storeu_pd(b, _mm_unpackhi_pd(xr, yr));
    _mm_storel_pd(a + 2, zr);
    _mm_storeh_pd(b + 2, zr);
}

// Four points per step for an array at any 8-byte boundary; a group holding an unmeasured point
// goes through the per-point rule, as does the tail.
template <LineCut C>
void rotateUnaligned(SKrNL3DPosition* pts, std::size_t n, const double* R, double cutValue) {
    const PackedRotation m(R, cutValue);
    const __m128d unmeasured = _mm_set1_pd(lp::kMeasuredZ);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        double* a = &pts[i].pt3D.x;
        double* b = &pts[i + 1].pt3D.x;
        double* c = &pts[i + 2].pt3D.x;
        double* d = &pts[i + 3].pt3D.x;
        const __m128d zab = _mm_loadh_pd(_mm_load_sd(a + 2), b + 2);
        const __m128d zcd = _mm_loadh_pd(_mm_load_sd(c + 2), d + 2);
        if (_mm_movemask_pd(
                _mm_or_pd(_mm_cmplt_pd(zab, unmeasured), _mm_cmplt_pd(zcd, unmeasured))) != 0) {
            for (int k = 0; k < 4; ++k) rotateLinePoint<C>(pts[i + k], R, cutValue);
            continue;
        }
        rotatePair<C>(a, b, zab, m);
        rotatePair<C>(c, d, zcd, m);
    }
    for (; i < n; ++i) rotateLinePoint<C>(pts[i], R, cutValue);
}

// The bits of a double as a signed integer. For every z but a NaN with its sign bit set,
// bitsAt(z) < bits(1e-4) exactly when z < 1e-4 (non-negative doubles order as their bits,
// negative ones are negative integers). A negative NaN, which is measured, falls below too and
// goes through the per-point rule, which tests it as a double.
inline std::int64_t bitsAt(const double* v) {
    std::int64_t b;
    std::memcpy(&b, v, sizeof b);
    return b;
}

// Two points at a 16-byte boundary, read as [ptIdx and padding, x] and [y, z] and written as x
// alone and [y, z]: no load or store crosses a 16-byte boundary and ptIdx is never written. The
// measured test runs on the integer side, off the vector units.
template <LineCut C>
inline __attribute__((always_inline)) void rotateAlignedPair(SKrNL3DPosition* pts, const double* R,
                                                             double cutValue,
                                                             const PackedRotation& m,
                                                             std::int64_t unmeasuredBits) {
    double* p = reinterpret_cast<double*>(pts);
    const int unmeasured = static_cast<int>(bitsAt(p + 3) < unmeasuredBits) |
                           static_cast<int>(bitsAt(p + 7) < unmeasuredBits);
    if (__builtin_expect(unmeasured, 0)) {
        rotateLinePoint<C>(pts[0], R, cutValue);
        rotateLinePoint<C>(pts[1], R, cutValue);
        return;
    }
    const __m128d yza = _mm_load_pd(p + 2), yzb = _mm_load_pd(p + 6);
    const __m128d x = _mm_unpackhi_pd(_mm_load_pd(p), _mm_load_pd(p + 4));
    const __m128d y = _mm_unpacklo_pd(yza, yzb), z = _mm_unpackhi_pd(yza, yzb);
    const __m128d xr = rotatedRow(m, 0, x, y, z);
    const __m128d yr = rotatedRow(m, 3, x, y, z);
    __m128d zr = rotatedRow(m, 6, x, y, z);
    if (C == LineCut::zAbove) {
        // z' > cut is false wherever cut - z' has a clear sign bit (two different doubles never
        // differ by zero, a NaN never cuts), so the usual cut far above the scene skips it.
        if (__builtin_expect(_mm_movemask_pd(_mm_sub_pd(m.cut, zr)) != 0, 0))
            zr = cutRows<C>(m, yr, zr);
    } else {
        zr = cutRows<C>(m, yr, zr);
    }
    _mm_storel_pd(p + 1, xr);
    _mm_store_pd(p + 2, _mm_unpacklo_pd(yr, zr));
    _mm_storeh_pd(p + 5, xr);
    _mm_store_pd(p + 6, _mm_unpackhi_pd(yr, zr));
}

// Eight points per step as four aligned pairs for an array at a 16-byte boundary (the data of a
// std::vector always is); any other array goes four points a step.
template <LineCut C>
void rotateAs(SKrNL3DPosition* pts, std::size_t n, const double* R, double cutValue) {
    if ((reinterpret_cast<std::uintptr_t>(pts) & 15) != 0)
        return rotateUnaligned<C>(pts, n, R, cutValue);
    const PackedRotation m(R, cutValue);
    const double least = lp::kMeasuredZ;
    const std::int64_t unmeasuredBits = bitsAt(&least);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        rotateAlignedPair<C>(pts + i, R, cutValue, m, unmeasuredBits);
        rotateAlignedPair<C>(pts + i + 2, R, cutValue, m, unmeasuredBits);
        rotateAlignedPair<C>(pts + i + 4, R, cutValue, m, unmeasuredBits);
        rotateAlignedPair<C>(pts + i + 6, R, cutValue, m, unmeasuredBits);
    }
    for (; i + 2 <= n; i += 2) rotateAlignedPair<C>(pts + i, R, cutValue, m, unmeasuredBits);
    if (i < n) rotateLinePoint<C>(pts[i], R, cutValue);
}

}  // namespace

void LP_KERNEL_ISA::rotateLine(SKrNL3DPosition* pts, std::size_t n, const double* R, LineCut cut,
                               double cutValue) {
    withLineCut(cut, [&](auto c) { rotateAs<decltype(c)::value>(pts, n, R, cutValue); });
}

}  // namespace lp::kernels
