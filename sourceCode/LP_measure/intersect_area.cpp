// Crossing of two fitted lines, and the area between the profile and a base line.
#include "LP_measure/measure_detail.h"

namespace lp {
namespace {

using namespace detail;

// Below this sine of the angle between the lines they count as parallel.
constexpr double kParallelSine = 1e-12;

bool usable(const LineFit& f) {
    return f.status == Status::ok && isFinite(f.y0) && isFinite(f.z0) && isFinite(f.dy) &&
           isFinite(f.dz) && f.dy * f.dy + f.dz * f.dz > 0.5;
}

// Region between one segment of the profile and the base, in the base's frame (t along, r above).
struct Piece {
    double area, t, r;  // |area| and its centroid
};

Piece trapezoid(double t1, double r1, double t2, double r2) {
    const double sum = r1 + r2;
    const double dt = t2 - t1;
    if (sum == 0) return {0, t1, 0};
    return {std::fabs(dt * sum) / 2.0, t1 + dt * (r1 + 2.0 * r2) / (3.0 * sum),
            (r1 * r1 + r1 * r2 + r2 * r2) / (3.0 * sum)};
}

}  // namespace

IntersectResult intersect(const LineFit& a, const LineFit& b) {
    IntersectResult out{};
    out.status = Status::badInput;
    if (!usable(a) || !usable(b)) return out;
    const double cross = a.dy * b.dz - a.dz * b.dy;
    const double dot = a.dy * b.dy + a.dz * b.dz;
    out.angleDeg = {
        std::atan2(std::fabs(cross), dot) * kRadToDeg,
        std::sqrt(a.angleDeg.sigma * a.angleDeg.sigma + b.angleDeg.sigma * b.angleDeg.sigma)};
    out.status = Status::degenerate;
    if (!(std::fabs(cross) > kParallelSine)) return out;
    const double s = ((b.y0 - a.y0) * b.dz - (b.z0 - a.z0) * b.dy) / cross;
    out.y = a.y0 + s * a.dy;
    out.z = a.z0 + s * a.dz;
    out.status = isFinite(out.y) && isFinite(out.z) ? Status::ok : Status::degenerate;
    return out;
}

AreaResult measureArea(const SKrNL3DPosition* pts, int count, Window w, const LineFit& base) {
    AreaResult out{};
    out.status = Status::badInput;
    if (!validLine(pts, count) || !validWindow(w) || !usable(base)) return out;
    const Line L = lineOf(base);
    const InWindow sel(w);
    double mt = 0, wt = 0, wr = 0;
    int taken = 0;
    bool havePrev = false;
    double pt = 0, pr = 0;
    const Hull hull(w.yMin, w.yMax);
    for (int i = 0; i < count; ++i) {
        // A block without any y in the window is left whole, on one test of y per point.
        if (i % kPickBlock == 0 && i + kPickBlock <= count && !hull.blockMayHold(pts + i)) {
            havePrev = false;
            i += kPickBlock - 1;
            continue;
        }
        if (!sel(pts[i])) {
            havePrev = false;  // a hole or a point outside: no segment across it
            continue;
        }
        const double t = along(L, pts[i].pt3D.y, pts[i].pt3D.z);
        const double r = residual(L, pts[i].pt3D.y, pts[i].pt3D.z);
        ++taken;
        mt += t;
        if (havePrev) {
            Piece parts[2];
            int n = 0;
            if ((pr > 0 && r < 0) || (pr < 0 && r > 0)) {
                const double tc = pt + (t - pt) * pr / (pr - r);
                parts[n++] = trapezoid(pt, pr, tc, 0.0);
                parts[n++] = trapezoid(tc, 0.0, t, r);
            } else {
                parts[n++] = trapezoid(pt, pr, t, r);
            }
            for (int k = 0; k < n; ++k) {
                (parts[k].r > 0 ? out.above : out.below) += parts[k].area;
                wt += parts[k].area * parts[k].t;
                wr += parts[k].area * parts[k].r;
            }
        }
        havePrev = true;
        pt = t;
        pr = r;
    }
    if (taken < 2) {
        out.status = Status::tooFewPoints;
        return out;
    }
    const double total = out.above + out.below;
    // Without any area the centroid falls back to the middle of the points on the base.
    const double ct = total > 0 ? wt / total : mt / taken;
    const double cr = total > 0 ? wr / total : 0.0;
    out.centroidY = L.y0 + ct * L.dy - cr * L.dz;
    out.centroidZ = L.z0 + ct * L.dz + cr * L.dy;
    out.status = Status::ok;
    return out;
}

}  // namespace lp
