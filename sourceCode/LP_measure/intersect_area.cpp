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

// Gradients, by the residual of each point, of the area's integrals: the unsigned total
// tot = ∫|r| dt, its moments wt = ∫ t|r| dt and wr = ∫ r|r|/2 dt (the centroid is (wt, wr) / tot),
// above and below. A point's gradient is complete once both of its segments are added; then its
// outer product and its sums (plain and times t, for the base line's offset and angle) are kept.
enum AreaQuantity { kTot, kWt, kWr, kAbove, kBelow, kQuantities };

struct AreaGradients {
    double m[kQuantities][kQuantities] = {};
    double s1[kQuantities] = {}, st[kQuantities] = {};
    double last[kQuantities] = {}, lastT = 0;  // the last taken point, not yet complete

    void flush() {
        for (int a = 0; a < kQuantities; ++a) {
            for (int b = 0; b < kQuantities; ++b) m[a][b] += last[a] * last[b];
            s1[a] += last[a];
            st[a] += lastT * last[a];
        }
        for (double& g : last) g = 0;
    }
    // The piece [u1, u2] of the segment from (t1, r1) to (t2, r2), on which r keeps one sign:
    // two-point Gauss-Legendre, exact for these integrands (degree 2 in t).
    void piece(double t1, double r1, double t2, double r2, double u1, double u2,
               double (&next)[kQuantities]) {
        const double h = 0.5 * (u2 - u1), mid = 0.5 * (u1 + u2), w = std::fabs(h);
        const double dt = t2 - t1;
        if (!(w > 0) || dt == 0) return;
        const double rm = r1 + (r2 - r1) * (mid - t1) / dt;
        const double sign = rm > 0 ? 1.0 : rm < 0 ? -1.0 : 0.0;
        for (double node : {mid - h / std::sqrt(3.0), mid + h / std::sqrt(3.0)}) {
            const double f2 = (node - t1) / dt, f1 = 1 - f2;
            const double rv = r1 * f1 + r2 * f2;
            const double g[kQuantities] = {sign * w, node * sign * w, std::fabs(rv) * w,
                                           sign > 0 ? w : 0.0, sign < 0 ? -w : 0.0};
            for (int q = 0; q < kQuantities; ++q) {
                last[q] += f1 * g[q];
                next[q] += f2 * g[q];
            }
        }
    }
};

// Quadratic form x^T m y over the quantities.
double form(const double (&m)[kQuantities][kQuantities], const double* x, const double* y) {
    double v = 0;
    for (int a = 0; a < kQuantities; ++a)
        for (int b = 0; b < kQuantities; ++b) v += x[a] * m[a][b] * y[b];
    return v;
}

double dot(const double* x, const double* y) {
    double v = 0;
    for (int q = 0; q < kQuantities; ++q) v += x[q] * y[q];
    return v;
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
    // The crossing as a function of each line's offset and angle (independent fits).
    const Line la = lineOf(a), lb = lineOf(b);
    auto crossingOf = [&](const double* x) {
        const Line p = perturbed(la, x[0], x[1]), q = perturbed(lb, x[2], x[3]);
        const double c = p.dy * q.dz - p.dz * q.dy;
        const double t = ((q.y0 - p.y0) * q.dz - (q.z0 - p.z0) * q.dy) / c;
        return Pair{p.y0 + t * p.dy, p.z0 + t * p.dz};
    };
    const LineCov ca = lineCov(a), cb = lineCov(b);
    const double sd[4] = {std::sqrt(ca.varOffset), std::sqrt(ca.varAngle), std::sqrt(cb.varOffset),
                          std::sqrt(cb.varAngle)};
    const EstimatePair e = propagate(crossingOf, sd);
    out.y = e.a;
    out.z = e.b;
    out.status = isFinite(out.y.value) && isFinite(out.z.value) && isFinite(out.y.sigma) &&
                         isFinite(out.z.sigma)
                     ? Status::ok
                     : Status::degenerate;
    return out;
}

AreaResult measureArea(const SKrNL3DPosition* pts, int count, Window w, const LineFit& base) {
    AreaResult out{};
    out.status = Status::badInput;
    if (!validLine(pts, count) || !validWindow(w) || !usable(base)) return out;
    const Line L = lineOf(base);
    const InWindow sel(w);
    double mt = 0, wt = 0, wr = 0, above = 0, below = 0;
    int taken = 0;
    bool havePrev = false;
    double pt = 0, pr = 0;
    AreaGradients grad;
    const Hull hull(w.yMin, w.yMax);
    auto breakRun = [&]() {
        if (havePrev) grad.flush();
        havePrev = false;
    };
    for (int i = 0; i < count; ++i) {
        // A block without any y in the window is left whole, on one test of y per point.
        if (i % kPickBlock == 0 && i + kPickBlock <= count && !hull.blockMayHold(pts + i)) {
            breakRun();
            i += kPickBlock - 1;
            continue;
        }
        if (!sel(pts[i])) {
            breakRun();  // a hole or a point outside: no segment across it
            continue;
        }
        const double t = along(L, pts[i].pt3D.y, pts[i].pt3D.z);
        const double r = residual(L, pts[i].pt3D.y, pts[i].pt3D.z);
        ++taken;
        mt += t;
        double next[kQuantities] = {};
        if (havePrev) {
            Piece parts[2];
            int n = 0;
            if ((pr > 0 && r < 0) || (pr < 0 && r > 0)) {
                const double tc = pt + (t - pt) * pr / (pr - r);
                parts[n++] = trapezoid(pt, pr, tc, 0.0);
                parts[n++] = trapezoid(tc, 0.0, t, r);
                grad.piece(pt, pr, t, r, pt, tc, next);
                grad.piece(pt, pr, t, r, tc, t, next);
            } else {
                parts[n++] = trapezoid(pt, pr, t, r);
                grad.piece(pt, pr, t, r, pt, t, next);
            }
            for (int k = 0; k < n; ++k) {
                (parts[k].r > 0 ? above : below) += parts[k].area;
                wt += parts[k].area * parts[k].t;
                wr += parts[k].area * parts[k].r;
            }
            grad.flush();
        }
        for (int q = 0; q < kQuantities; ++q) grad.last[q] = next[q];
        grad.lastT = t;
        havePrev = true;
        pt = t;
        pr = r;
    }
    breakRun();
    if (taken < 2) {
        out.status = Status::tooFewPoints;
        return out;
    }
    const double total = above + below;
    // Without any area the centroid falls back to the middle of the points on the base.
    const double ct = total > 0 ? wt / total : mt / taken;
    const double cr = total > 0 ? wr / total : 0.0;
    const double cy = L.y0 + ct * L.dy - cr * L.dz, cz = L.z0 + ct * L.dz + cr * L.dy;

    // Point noise s2 on the normal moves each residual; the base's offset o moves every
    // residual by -o and its frame by +o; its angle a moves residual i by -t_i a and turns the
    // frame about the base's centroid (see docs/measurements.md).
    const LineCov cov = lineCov(base);
    auto sigmaOf = [&](const double* g) {
        const double dOff = -dot(g, grad.s1), dAng = -dot(g, grad.st);
        return std::sqrt(cov.s2 * form(grad.m, g, g) + cov.varOffset * dOff * dOff +
                         cov.varAngle * dAng * dAng);
    };
    const double eAbove[kQuantities] = {0, 0, 0, 1, 0}, eBelow[kQuantities] = {0, 0, 0, 0, 1};
    out.above = {above, sigmaOf(eAbove)};
    out.below = {below, sigmaOf(eBelow)};
    double sy = std::sqrt(cov.varOffset) * std::fabs(L.dz), sz = std::sqrt(cov.varOffset) * L.dy;
    if (total > 0) {
        // ct and cr as linear functions of the gradients: (wt - ct tot) / tot, (wr - cr tot) / tot.
        const double a[kQuantities] = {-ct / total, 1 / total, 0, 0, 0};
        const double b[kQuantities] = {-cr / total, 0, 1 / total, 0, 0};
        const double ctt = cov.s2 * form(grad.m, a, a), crr = cov.s2 * form(grad.m, b, b),
                     ctr = cov.s2 * form(grad.m, a, b);
        const double oT = -dot(a, grad.s1), oR = 1 - dot(b, grad.s1);
        // Turning the frame also shears the points' t by r a and turns (ct, cr): together only
        // the base moving under the region counts, as the residual gradients give it for cr.
        const double aT = -dot(a, grad.st), aR = -dot(b, grad.st) + ct;
        auto var = [&](double u, double v) {  // of u ct + v cr
            const double off = u * oT + v * oR, ang = u * aT + v * aR;
            return u * u * ctt + 2 * u * v * ctr + v * v * crr + cov.varOffset * off * off +
                   cov.varAngle * ang * ang;
        };
        sy = std::sqrt(std::max(0.0, var(L.dy, -L.dz)));
        sz = std::sqrt(std::max(0.0, var(L.dz, L.dy)));
    }
    out.centroidY = {cy, sy};
    out.centroidZ = {cz, sz};
    out.status = Status::ok;
    return out;
}

}  // namespace lp
