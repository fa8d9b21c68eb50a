// The vector body of the plane sums, compiled once per instruction set by lp_kernel(). The
// compiler's generic two-double vectors give the SSE2 instructions (VEX-encoded with AVX).
#ifndef LP_KERNEL_ISA
#error "compiled by lp_kernel() only (cmake/LaserprofileKernels.cmake)"
#endif

#include <cstddef>

#include "kernels/measured.h"
#include "kernels/plane_sums.h"

namespace lp::kernels {
namespace {

using Pair = double __attribute__((vector_size(16)));
using Mask = decltype(Pair{} < Pair{});

inline __attribute__((always_inline)) Pair pairOf(double v) { return Pair{v, v}; }
// Keeps the lanes whose mask is set and gives +0.0 in the others, so a left-out point adds a zero
// to its lane, as in the scalar twin.
inline __attribute__((always_inline)) Pair select(Mask m, Pair v) { return m ? v : Pair{}; }
// Clears only the sign bit through the integer view: -2.5 becomes 2.5, and a NaN stays a NaN, so a
// later <= test on it is false.
inline __attribute__((always_inline)) Pair absolute(Pair v) {
    const Mask noSign{0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
    return reinterpret_cast<Pair>(noSign & reinterpret_cast<Mask>(v));
}

// Counts in doubles, even positions in lane 0 and odd ones in lane 1; the lanes meet only in the
// final return.
inline long long countInliersPacked(const double* x, const double* y, const double* z,
                                    std::size_t n, const PlaneCoefficients& p, double tol) {
    const Pair nx = pairOf(p.nx), ny = pairOf(p.ny), nz = pairOf(p.nz), d = pairOf(p.d);
    const Pair t = pairOf(tol);
    const Pair one = pairOf(1.0);
    Pair count = {};
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const Pair px{x[i], x[i + 1]}, py{y[i], y[i + 1]}, pz{z[i], z[i + 1]};
        count += select(absolute(nx * px + ny * py + nz * pz + d) <= t, one);
    }
    // An odd n leaves one point. It is loaded into both lanes, so nothing past x[n - 1] is read,
    // and the mask clears the second copy. With n = 5 the loop takes positions 0 to 3 and this
    // step takes position 4.
    if (i < n) {
        const Mask first{-1, 0};
        const Pair px{x[i], x[i]}, py{y[i], y[i]}, pz{z[i], z[i]};
        count += select(first & (absolute(nx * px + ny * py + nz * pz + d) <= t), one);
    }
    return static_cast<long long>(count[0] + count[1]);
}

struct PackedSums {
    Pair s[kBandSums];
    Pair count;
};

// Built once per line, so the point loop only reads values already spread over both lanes. Entries
// 0, 1 and 2 of roiLo and roiHi are the x, y and z limits.
struct PassConstants {
    Pair ox, oy, oz, nx, ny, nz, d, tol, far, measured, one;
    Pair roiLo[3], roiHi[3];
    explicit PassConstants(const BandPass& ps)
        : ox(pairOf(ps.ox)),
          oy(pairOf(ps.oy)),
          oz(pairOf(ps.oz)),
          nx(pairOf(ps.plane.nx)),
          ny(pairOf(ps.plane.ny)),
          nz(pairOf(ps.plane.nz)),
          d(pairOf(ps.plane.d)),
          tol(pairOf(ps.tol)),
          far(pairOf(kBandFarSquared)),
          measured(pairOf(lp::kMeasuredZ)),
          one(pairOf(1.0)),
          roiLo{pairOf(ps.roiBox.xRange.min), pairOf(ps.roiBox.yRange.min),
                pairOf(ps.roiBox.zRange.min)},
          roiHi{pairOf(ps.roiBox.xRange.max), pairOf(ps.roiBox.yRange.max),
                pairOf(ps.roiBox.zRange.max)} {}
};

// Adds the points a and b, the lanes of `keep` that are clear left out.
template <DroppedAxis Drop, BandRoi Roi>
inline __attribute__((always_inline)) void addPair(const SKrNL3DPoint& a, const SKrNL3DPoint& b,
                                                   Mask keep, const PassConstants& c,
                                                   PackedSums& acc) {
    const Pair px{a.x, b.x}, py{a.y, b.y}, pz{a.z, b.z};
    // The plane and the moments use coordinates relative to the origin, while the measured and roi
    // tests use the raw px, py and pz.
    const Pair x = px - c.ox, y = py - c.oy, z = pz - c.oz;
    const Pair w = c.nx * x + c.ny * y + c.nz * z + c.d;
    // Dropping x gives (u, v) = (y, z), dropping y gives (x, z) and dropping z gives (x, y).
    const Pair u = Drop == DroppedAxis::x ? y : x;
    const Pair v = Drop == DroppedAxis::z ? y : z;
    // The band test also leaves out non-finite coordinates: they make w infinite or NaN.
    Mask take = keep & (pz > c.measured) & (absolute(w) <= c.tol) & (u * u + v * v <= c.far);
    if (Roi == BandRoi::on) {
        take &= (px >= c.roiLo[0]) & (px <= c.roiHi[0]) & (py >= c.roiLo[1]) & (py <= c.roiHi[1]) &
                (pz >= c.roiLo[2]) & (pz <= c.roiHi[2]);
    }
    // Selected, not multiplied: a left-out NaN must not reach the sums.
    const Pair us = select(take, u), vs = select(take, v), ws = select(take, w);
    acc.count += select(take, c.one);
    acc.s[kU] += us;
    acc.s[kV] += vs;
    acc.s[kW] += ws;
    // The products are formed from the selected values, so a left-out lane contributes 0 * 0 even
    // where its own u or v is infinite.
    acc.s[kUU] += us * us;
    acc.s[kUV] += us * vs;
    acc.s[kVV] += vs * vs;
    acc.s[kUW] += us * ws;
    acc.s[kVW] += vs * ws;
    acc.s[kWW] += ws * ws;
}

template <DroppedAxis Drop, BandRoi Roi>
inline void bandLine(const SKrNL3DPosition* pts, std::size_t n, const BandPass& ps, BandSums& out) {
    const PassConstants c(ps);
    const Mask both{-1, -1}, first{-1, 0};
    PackedSums acc;
    // The running sums are loaded and continued, not added to a line total afterwards:
    // floating-point addition depends on order, so a separate total could change the last bits.
    // Lanes restart with each line, whose first point goes to lane 0.
    for (int k = 0; k < kBandSums; ++k) acc.s[k] = Pair{out.s[k][0], out.s[k][1]};
    acc.count = Pair{out.count[0], out.count[1]};
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) addPair<Drop, Roi>(pts[i].pt3D, pts[i + 1].pt3D, both, c, acc);
    // With n = 7 the pairs are (0, 1), (2, 3) and (4, 5); point 6 then fills both lanes and counts
    // in lane 0 alone.
    if (i < n) addPair<Drop, Roi>(pts[i].pt3D, pts[i].pt3D, first, c, acc);
    for (int k = 0; k < kBandSums; ++k) {
        out.s[k][0] = acc.s[k][0];
        out.s[k][1] = acc.s[k][1];
    }
    out.count[0] = acc.count[0];
    out.count[1] = acc.count[1];
}

// Turns the run-time roi into a template argument, so the choice is made once per line and not per
// pair.
template <DroppedAxis Drop>
inline void bandLine(const SKrNL3DPosition* pts, std::size_t n, const BandPass& ps, BandSums& out) {
    if (ps.roi == BandRoi::on)
        bandLine<Drop, BandRoi::on>(pts, n, ps, out);
    else
        bandLine<Drop, BandRoi::off>(pts, n, ps, out);
}

inline void bandSumsPacked(const SKrNL3DPosition* pts, std::size_t n, const BandPass& ps,
                           BandSums& out) {
    // Fixes the dropped axis before the loop starts; z leaves the switch and runs the call below
    // it.
    switch (ps.drop) {
        case DroppedAxis::x:
            return bandLine<DroppedAxis::x>(pts, n, ps, out);
        case DroppedAxis::y:
            return bandLine<DroppedAxis::y>(pts, n, ps, out);
        case DroppedAxis::z:
            break;
    }
    bandLine<DroppedAxis::z>(pts, n, ps, out);
}

}  // namespace

long long LP_KERNEL_ISA::countPlaneInliers(const double* x, const double* y, const double* z,
                                           std::size_t n, const PlaneCoefficients& plane,
                                           double tol) {
    return countInliersPacked(x, y, z, n, plane, tol);
}

void LP_KERNEL_ISA::planeBandSums(const SKrNL3DPosition* pts, std::size_t n, const BandPass& pass,
                                  BandSums& acc) {
    bandSumsPacked(pts, n, pass, acc);
}

}  // namespace lp::kernels
