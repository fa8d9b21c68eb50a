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
// above and below. A point's gradient is complete once both of its segments are added; then the
// sums the variances need are kept: the products of the gradients, and the gradients plain and
// times t (for the base line's offset and angle). Plain members, so that they stay in registers.
struct Gradient {
    double tot = 0, wt = 0, wr = 0, above = 0, below = 0;
};

struct AreaSums {
    double tt = 0, tw = 0, ww = 0, tr = 0, wr = 0, rr = 0, aa = 0, bb = 0;  // products
    double s1t = 0, s1w = 0, s1a = 0, s1b = 0;                              // plain
    double stt = 0, stw = 0, sta = 0, stb = 0;                              // times t

    void add(const Gradient& g, double t) {
        tt += g.tot * g.tot;
        tw += g.tot * g.wt;
        ww += g.wt * g.wt;
        tr += g.tot * g.wr;
        wr += g.wt * g.wr;
        rr += g.wr * g.wr;
        aa += g.above * g.above;
        bb += g.below * g.below;
        s1t += g.tot;
        s1w += g.wt;
        s1a += g.above;
        s1b += g.below;
        stt += t * g.tot;
        stw += t * g.wt;
        sta += t * g.above;
        stb += t * g.below;
    }
};

// The piece [u1, u2] of the segment from (t1, r1) to (t2, r2), on which r keeps one sign, added
// to the gradients of its two points: exact integrals of the hat functions phi (phi2 = x / dt,
// x = t - t1) against 1, t and |r|.
void addPiece(double t1, double r1, double t2, double r2, double u1, double u2, Gradient& g1,
              Gradient& g2) {
    const double dt = t2 - t1;
    if (dt == 0 || u1 == u2) return;
    const double inv = 1.0 / dt, x1 = u1 - t1, x2 = u2 - t1;
    const double len = x2 - x1, q2 = 0.5 * (x2 * x2 - x1 * x1), q3 = (x2 * x2 * x2 - x1 * x1 * x1) / 3;
    // Integrals over the piece, signed as t runs; the areas count them as |dt| does.
    const double dir = dt > 0 ? 1.0 : -1.0;
    const double a2 = q2 * inv, a1 = len - a2;                    // ∫ phi
    const double m2 = t1 * a2 + q3 * inv, m1 = t1 * len + q2 - m2;  // ∫ t phi
    const double p22 = q3 * inv * inv, p12 = a2 - p22, p11 = a1 - p12;
    const double rp1 = r1 * p11 + r2 * p12, rp2 = r1 * p12 + r2 * p22;  // ∫ r phi
    const double rm = r1 + (r2 - r1) * (0.5 * (u1 + u2) - t1) * inv;
    const double sign = rm > 0 ? dir : rm < 0 ? -dir : 0.0;
    auto add = [&](Gradient& g, double a, double m, double rp) {
        g.tot += sign * a;
        g.wt += sign * m;
        g.wr += sign * rp;  // |r| = sign(r) r
        if (rm > 0) g.above += dir * a;
        if (rm < 0) g.below -= dir * a;
    };
    add(g1, a1, m1, rp1);
    add(g2, a2, m2, rp2);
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
    const Hull hull(w.yMin, w.yMax);
    AreaSums sums;
    Gradient last;  // of the last taken point, whose next segment is still to come
    double lastT = 0;
    auto breakRun = [&]() {
        if (havePrev) sums.add(last, lastT);
        last = {};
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
        Gradient next;
        if (havePrev) {
            Piece parts[2];
            int n = 0;
            if ((pr > 0 && r < 0) || (pr < 0 && r > 0)) {
                const double tc = pt + (t - pt) * pr / (pr - r);
                parts[n++] = trapezoid(pt, pr, tc, 0.0);
                parts[n++] = trapezoid(tc, 0.0, t, r);
                addPiece(pt, pr, t, r, pt, tc, last, next);
                addPiece(pt, pr, t, r, tc, t, last, next);
            } else {
                parts[n++] = trapezoid(pt, pr, t, r);
                addPiece(pt, pr, t, r, pt, t, last, next);
            }
            for (int k = 0; k < n; ++k) {
                (parts[k].r > 0 ? above : below) += parts[k].area;
                wt += parts[k].area * parts[k].t;
                wr += parts[k].area * parts[k].r;
            }
            sums.add(last, lastT);
        }
        last = next;
        lastT = t;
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
    auto sigmaOf = [&](double products, double plain, double timesT) {
        return std::sqrt(cov.s2 * products + cov.varOffset * plain * plain +
                         cov.varAngle * timesT * timesT);
    };
    out.above = {above, sigmaOf(sums.aa, sums.s1a, sums.sta)};
    out.below = {below, sigmaOf(sums.bb, sums.s1b, sums.stb)};
    double sy = std::sqrt(cov.varOffset) * std::fabs(L.dz), sz = std::sqrt(cov.varOffset) * L.dy;
    if (total > 0) {
        // ct and cr as linear in the gradients: (g_wt - ct g_tot) / tot, (g_wr - cr g_tot) / tot;
        // the sums of g_wr plain and times t are tot and wt themselves.
        const double k2 = 1 / (total * total);
        const double ctt = cov.s2 * k2 * (ct * ct * sums.tt - 2 * ct * sums.tw + sums.ww);
        const double crr = cov.s2 * k2 * (cr * cr * sums.tt - 2 * cr * sums.tr + sums.rr);
        const double ctr =
            cov.s2 * k2 * (ct * cr * sums.tt - ct * sums.tr - cr * sums.tw + sums.wr);
        const double oT = -(sums.s1w - ct * sums.s1t) / total, oR = cr * sums.s1t / total;
        // Turning the frame also shears the points' t by r a and turns (ct, cr): together only
        // the base moving under the region counts, as the residual gradients give it for cr.
        const double aT = -(sums.stw - ct * sums.stt) / total;
        const double aR = -(wt - cr * sums.stt) / total + ct;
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
