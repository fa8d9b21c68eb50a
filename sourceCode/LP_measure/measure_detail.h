// Shared pieces of the measurement tools: which points take part, the input checks, the
// total-least-squares line over a stretch of the profile, the rejection loop and the
// propagation of the line's uncertainty. The formulas are derived in docs/measurements.md.
#ifndef LP_MEASURE_DETAIL_H
#define LP_MEASURE_DETAIL_H

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "LP_measure.h"
#include "SG_baseFunc/constants.h"

namespace lp {
namespace detail {

constexpr int kMinLinePoints = 3;
constexpr int kMinCirclePoints = 4;
// maxRounds beyond this counts as this many: refitting from all points each round can cycle.
constexpr int kMaxRejectionRounds = 64;

inline bool isFinite(double v) { return std::fabs(v) <= DBL_MAX; }  // false for NaN too

inline bool measured(const SKrNL3DPosition& p) {
    return isMeasuredStrict(p.pt3D.z) && p.pt3D.z <= DBL_MAX && std::fabs(p.pt3D.y) <= DBL_MAX;
}

inline bool validWindow(Window w) {
    return !std::isnan(w.yMin) && !std::isnan(w.yMax) && w.yMin <= w.yMax;
}

inline bool validLine(const SKrNL3DPosition* pts, int count) { return pts != nullptr && count > 0; }

// rejectSigma NaN is a bad option; <= 0 or +inf simply rejects nothing.
inline bool validFit(FitOptions o) { return !std::isnan(o.rejectSigma); }

struct InWindow {
    Window w;
    bool operator()(const SKrNL3DPosition& p) const {
        return p.pt3D.y >= w.yMin && p.pt3D.y <= w.yMax && measured(p);
    }
};

struct InEither {
    Window a, b;
    bool operator()(const SKrNL3DPosition& p) const {
        const double y = p.pt3D.y;
        return ((y >= a.yMin && y <= a.yMax) || (y >= b.yMin && y <= b.yMax)) && measured(p);
    }
};

// First and last index of the points a fit was made from; every one of them lies in between.
struct Span {
    int first = 0, last = -1;
    bool empty() const { return last < first; }
};

// A line as centroid and unit direction; residuals are positive on the +z side.
struct Line {
    double y0, z0, dy, dz;
};

inline Line lineOf(const LineFit& f) { return {f.y0, f.z0, f.dy, f.dz}; }

inline double residual(const Line& l, double y, double z) {
    return l.dy * (z - l.z0) - l.dz * (y - l.y0);
}

inline double along(const Line& l, double y, double z) {
    return l.dy * (y - l.y0) + l.dz * (z - l.z0);
}

// The points a refit keeps: all of the window's points, or those within `limit` of the previous
// fit. Every round starts again from all of the window's points.
template <class Model>
struct Rule {
    bool active = false;
    Model prev{};
    double limit = 0;
};

inline bool keeps(const Rule<Line>& r, double y, double z) {
    return !r.active || std::fabs(residual(r.prev, y, z)) <= r.limit;
}

inline LineFit failedLine(Status s, int points = 0) {
    LineFit f{};
    f.status = s;
    f.points = points;
    return f;
}

// Moments of the points a line is fitted to, about the first of them (for precision), and the
// stretch of indices they came from. Filled in the tools' own pass over the line, so that one
// pass serves every window of a tool. Accumulate into a local whose address is never taken and
// copy it afterwards, so that the compiler can keep the sums in registers.
struct Moments {
    double oy = 0, oz = 0, n = 0, sy = 0, sz = 0, syy = 0, szz = 0, syz = 0;
    Span span;
    void add(const SKrNL3DPoint& p, int i) {
        if (n == 0) {
            oy = p.y;
            oz = p.z;
            span.first = i;
        }
        span.last = i;
        const double y = p.y - oy, z = p.z - oz;
        n += 1;
        sy += y;
        sz += z;
        syy += y * y;
        szz += z * z;
        syz += y * z;
    }
};

// The line of the moments (principal direction through the centroid), then the residual pass
// over the same points for rms, extremes and the angle's sigma.
template <class Sel>
LineFit solveLine(const SKrNL3DPosition* pts, const Moments& m, Sel sel, const Rule<Line>& rule) {
    const int count = static_cast<int>(m.n);
    if (count < kMinLinePoints) return failedLine(Status::tooFewPoints, count);
    const double n = m.n, my = m.sy / n, mz = m.sz / n;
    const double cyy = m.syy - m.sy * my, czz = m.szz - m.sz * mz, cyz = m.syz - m.sy * mz;
    if (!(cyy + czz > 0) || !isFinite(cyy + czz) || !isFinite(cyz))
        return failedLine(Status::degenerate, count);
    // + 0.0 turns a -0 covariance (a vertical run walked downwards) into +0, so that the angle
    // stays in (-90, 90] and a vertical direction points up.
    const double theta = 0.5 * std::atan2(2.0 * cyz + 0.0, cyy - czz);
    const double dy = std::cos(theta), dz = std::sin(theta);
    const double spread = cyy * dy * dy + 2.0 * cyz * dy * dz + czz * dz * dz;

    const double cy = m.oy + my, cz = m.oz + mz;
    double sum2 = 0, lo = DBL_MAX, hi = -DBL_MAX;
    auto visit = [&](const SKrNL3DPoint& p) {
        const double r = dy * (p.z - cz) - dz * (p.y - cy);
        sum2 += r * r;
        lo = r < lo ? r : lo;
        hi = r > hi ? r : hi;
    };
    // Without a rule the loop is left with the selector alone (the common case, and faster).
    if (rule.active) {
        for (int i = m.span.first; i <= m.span.last; ++i) {
            const SKrNL3DPoint& p = pts[i].pt3D;
            if (sel(pts[i]) && keeps(rule, p.y, p.z)) visit(p);
        }
    } else {
        for (int i = m.span.first; i <= m.span.last; ++i) {
            if (sel(pts[i])) visit(pts[i].pt3D);
        }
    }
    LineFit f{};
    f.status = Status::ok;
    f.points = count;
    f.y0 = cy;
    f.z0 = cz;
    f.dy = dy;
    f.dz = dz;
    f.rms = std::sqrt(sum2 / n);
    f.minError = lo;
    f.maxError = hi;
    const double s2 = sum2 / (n - 2);  // residual variance on the normal
    f.angleDeg = {theta * kRadToDeg, std::sqrt(s2 / spread) * kRadToDeg};
    return f;
}

// A refit over the stretch of a first fit, with the points the rule keeps.
template <class Sel>
LineFit refitLine(const SKrNL3DPosition* pts, Span s, Sel sel, const Rule<Line>& rule) {
    Moments acc;
    for (int i = s.first; i <= s.last; ++i) {
        if (sel(pts[i]) && keeps(rule, pts[i].pt3D.y, pts[i].pt3D.z)) acc.add(pts[i].pt3D, i);
    }
    const Moments m(acc);
    return solveLine(pts, m, sel, rule);
}

// Refits with the rule of the previous result until nothing more is dropped, the round limit is
// reached or a refit would fall below the minimum of points.
template <class Model, class Result, class Fit, class ModelOf>
Result fitRejecting(Fit fit, ModelOf modelOf, FitOptions opt, int minPoints) {
    Rule<Model> rule;
    Result res = fit(rule);
    if (res.status != Status::ok || !(opt.rejectSigma > 0)) return res;
    const int rounds = std::min(opt.maxRounds, kMaxRejectionRounds);
    for (int k = 0; k < rounds; ++k) {
        const double limit = opt.rejectSigma * res.rms;
        if (!isFinite(limit)) break;
        const Rule<Model> next{true, modelOf(res), limit};
        const Result cand = fit(next);
        if (cand.status != Status::ok || cand.points < minPoints) break;
        const bool stable = cand.points == res.points;
        res = cand;
        if (stable) break;
    }
    return res;
}

// The fit of moments gathered in a first pass, refined by the rejection rounds.
template <class Sel>
LineFit fitLineRobust(const SKrNL3DPosition* pts, const Moments& first, Sel sel, FitOptions opt) {
    bool firstRound = true;
    return fitRejecting<Line, LineFit>(
        [&](const Rule<Line>& r) {
            if (firstRound) {
                firstRound = false;
                return solveLine(pts, first, sel, r);
            }
            return refitLine(pts, first.span, sel, r);
        },
        lineOf, opt, kMinLinePoints);
}

// The moments of the points one selector takes, in one pass over the line.
template <class Sel>
Moments gather(const SKrNL3DPosition* pts, int count, Sel sel) {
    Moments acc;
    for (int i = 0; i < count; ++i) {
        if (sel(pts[i])) acc.add(pts[i].pt3D, i);
    }
    return Moments(acc);
}

// Uncertainty of a fitted line: its offset along the normal at the centroid and its angle are
// uncorrelated; s2 is the residual variance of one point on the normal.
struct LineCov {
    double s2, varOffset, varAngle;  // angle in radians
};

inline LineCov lineCov(const LineFit& f) {
    const double n = f.points;
    const double s2 = f.rms * f.rms * n / (n - 2);
    const double sa = f.angleDeg.sigma / kRadToDeg;
    return {s2, s2 / n, sa * sa};
}

// The line moved by an offset along its normal and turned by an angle about its centroid.
inline Line perturbed(const Line& l, double offset, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return {l.y0 - offset * l.dz, l.z0 + offset * l.dy, c * l.dy - s * l.dz, s * l.dy + c * l.dz};
}

// Where the residual profile crosses `level` between two neighbours a (on one side) and b (on
// the other); each point is moved along the unperturbed normal `nrm` by its own noise ea, eb.
// Without interpolation the crossing is a itself (the walk ended at a hole).
struct Bracket {
    double ay, az, by, bz;
    bool interpolate;
};

struct Point2 {
    double y, z;
};

inline Point2 crossing(const Line& l, const Line& nrm, const Bracket& b, double level, double ea,
                       double eb) {
    const double ay = b.ay - ea * nrm.dz, az = b.az + ea * nrm.dy;
    if (!b.interpolate) return {ay, az};
    const double by = b.by - eb * nrm.dz, bz = b.bz + eb * nrm.dy;
    const double ra = residual(l, ay, az), rb = residual(l, by, bz);
    const double f = (level - ra) / (rb - ra);
    return {ay + f * (by - ay), az + f * (bz - az)};
}

// The two values fn(x) returns at x = 0, with their standard deviations over independent
// sources x_k of standard deviations sd[k], by central differences of a small fraction of each
// sigma (fn is smooth at that scale).
struct Pair {
    double a, b;
};

struct EstimatePair {
    Estimate a, b;
};

template <int N, class Fn>
EstimatePair propagate(Fn fn, const double (&sd)[N]) {
    constexpr double kStep = 1e-3;
    const double zero[N] = {};
    const Pair at = fn(zero);
    double va = 0, vb = 0;
    for (int k = 0; k < N; ++k) {
        if (!(sd[k] > 0) || !isFinite(sd[k])) continue;
        double x[N] = {};
        x[k] = kStep * sd[k];
        const Pair up = fn(x);
        x[k] = -kStep * sd[k];
        const Pair down = fn(x);
        const double ga = (up.a - down.a) / (2.0 * kStep), gb = (up.b - down.b) / (2.0 * kStep);
        va += ga * ga;
        vb += gb * gb;
    }
    return {{at.a, std::sqrt(va)}, {at.b, std::sqrt(vb)}};
}

}  // namespace detail
}  // namespace lp

#endif  // LP_MEASURE_DETAIL_H
