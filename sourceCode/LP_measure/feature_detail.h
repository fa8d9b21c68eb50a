// Pieces shared by the feature tools (position, bounding box, round corner, bead, template): the
// parabola refinement of an extreme, the crossing of two fitted lines with its uncertainty, and
// the sampling term of an end of the measured stretch.
#ifndef LP_FEATURE_DETAIL_H
#define LP_FEATURE_DETAIL_H

#include <Eigen/Dense>
#include <vector>

#include "LP_measure/measure_detail.h"

namespace lp {
namespace detail {

constexpr int kMinParabolaPoints = 4;  // three terms and one degree of freedom for the noise
// Below this many sigmas of its own the curvature cannot place a vertex: the top is flat.
constexpr double kMinCurvatureSigmas = 3.0;
// Variance of a position known only to lie somewhere in an interval of length 1.
constexpr double kUniformVariance = 1.0 / 12.0;

inline bool positiveFinite(double v) { return v > 0 && isFinite(v); }

struct Extreme {
    Status status;
    Estimate u, r;
    bool correlated = false;  // no noise was given and the stretch's residuals are correlated
};

// The noise along z of the points, when a tool's own residuals are not to give it: the user's
// model (white and correlated parts, correlation exp(-|dy| / length)), or a variance known from
// more points than a small stretch has (white2 alone).
struct PointNoise {
    double white2 = 0, corr2 = 0, length = 0;
    bool known() const { return white2 > 0 || corr2 > 0; }
};

inline PointNoise noiseOf(const FitOptions& o) {
    return {o.noiseSigma * o.noiseSigma, o.correlatedSigma * o.correlatedSigma,
            o.correlationLength};
}

// The covariance of the K sums sum_i g_k(i) e_i under the noise, for points at y (in y order).
template <int K, class Weights>
void noiseForm(const PointNoise& noise, int n, const double* y, Weights weights,
               double (&out)[K][K]) {
    double white[K][K] = {};
    for (int i = 0; i < n; ++i) {
        double g[K];
        weights(i, g);
        for (int k = 0; k < K; ++k)
            for (int l = 0; l < K; ++l) white[k][l] += g[k] * g[l];
    }
    double corr[K][K] = {};
    if (noise.corr2 > 0) kernelForm<K>(n, y, weights, noise.length, corr);
    for (int k = 0; k < K; ++k)
        for (int l = 0; l < K; ++l)
            out[k][l] = noise.white2 * white[k][l] + noise.corr2 * corr[k][l];
}

// The extreme (sign +1 the maximum, -1 the minimum) of r over u about index k (u increasing):
// the vertex of the least-squares parabola through the points within halfWidth of u[k] (but
// `skip`) when it curves the right way, clearly and within that stretch; otherwise (a flat top)
// the mean of those points, at u[k] anywhere in the stretch.
inline Extreme refineAt(const double* u, const double* r, int n, int k, double halfWidth,
                        double sign, int skip, bool& curved, const PointNoise& noise) {
    curved = false;
    int a = k, b = k;
    while (a > 0 && u[k] - u[a - 1] <= halfWidth) --a;
    while (b + 1 < n && u[b + 1] - u[k] <= halfWidth) ++b;
    const int m = b - a + 1 - (skip >= a && skip <= b ? 1 : 0);
    if (m < kMinParabolaPoints) return {Status::tooFewPoints, {}, {}};
    const double scale = halfWidth > 0 ? halfWidth : 1.0;
    Eigen::Matrix3d ata = Eigen::Matrix3d::Zero();
    Eigen::Vector3d atr = Eigen::Vector3d::Zero();
    for (int i = a; i <= b; ++i) {
        if (i == skip) continue;
        const double x = (u[i] - u[k]) / scale;
        const Eigen::Vector3d row(x * x, x, 1.0);
        ata += row * row.transpose();
        atr += row * r[i];
    }
    const Eigen::LDLT<Eigen::Matrix3d> ldlt(ata);
    if (ldlt.info() != Eigen::Success || !(ldlt.rcond() > 1e-12))
        return {Status::degenerate, {}, {}};
    const Eigen::Vector3d c = ldlt.solve(atr);
    double ssr = 0, sum = 0, lag = 0, prev = 0;
    std::vector<double> used;  // the stretch's u without `skip`, for a correlated noise
    for (int i = a; i <= b; ++i) {
        if (i == skip) continue;
        const double x = (u[i] - u[k]) / scale;
        const double e = r[i] - (c[0] * x * x + c[1] * x + c[2]);
        ssr += e * e;
        sum += r[i];
        lag += prev * e;  // prev is 0 for the first point
        prev = e;
        if (noise.corr2 > 0) used.push_back(u[i]);
    }
    const Eigen::Matrix3d inv = ldlt.solve(Eigen::Matrix3d::Identity());
    Eigen::Matrix3d cov = ssr / (m - 3) * inv;
    // The mean of the stretch's points, for a flat top.
    double meanVar = ssr / (m - 3) / m;
    if (noise.known()) {
        // The coefficients are inv A^T r: their covariance is inv A^T S A inv.
        auto row = [&](int i, double* g) {
            const double x = (used[static_cast<size_t>(i)] - u[k]) / scale;
            const Eigen::Vector3d w = inv * Eigen::Vector3d(x * x, x, 1.0);
            g[0] = w[0], g[1] = w[1], g[2] = w[2];
        };
        double q[3][3];
        if (noise.corr2 > 0) {
            noiseForm<3>(noise, m, used.data(), row, q);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) cov(i, j) = q[i][j];
            double one[1][1];
            noiseForm<1>(
                noise, m, used.data(), [&](int, double* g) { g[0] = 1.0 / m; }, one);
            meanVar = one[0][0];
        } else {
            cov = noise.white2 * inv;
            meanVar = noise.white2 / m;
        }
    }
    const bool correlated = !noise.known() && correlatedResiduals(lag, ssr, m);
    const double curve = -sign * c[0];
    if (curve > kMinCurvatureSigmas * std::sqrt(cov(0, 0))) {
        const double xv = -c[1] / (2.0 * c[0]);
        if (std::fabs(xv) <= 1.0) {
            const Eigen::Vector3d gx(c[1] / (2.0 * c[0] * c[0]), -1.0 / (2.0 * c[0]), 0.0);
            const Eigen::Vector3d gr(c[1] * c[1] / (4.0 * c[0] * c[0]), -c[1] / (2.0 * c[0]), 1.0);
            curved = true;
            return {Status::ok,
                    {u[k] + scale * xv, scale * std::sqrt(gx.dot(cov * gx))},
                    {c[2] - c[1] * c[1] / (4.0 * c[0]), std::sqrt(gr.dot(cov * gr))},
                    correlated};
        }
    }
    const double width = u[b] - u[a];
    return {Status::ok,
            {u[k], width * std::sqrt(kUniformVariance)},
            {sum / m, std::sqrt(meanVar)},
            correlated};
}

// The extreme of r near its most extreme sample k. Sample k takes no part in the first fit (its
// own noise chose it and would lift the extreme); a curved top is then fitted again over the
// stretch about the sample nearest its vertex, where the choice rests on all the points.
// noise known: the user's model, or the points' variance known from more points than the
// stretch's own residuals, which leave a parabola over a few samples a handful of degrees of
// freedom.
inline Extreme refineExtreme(const double* u, const double* r, int n, int k, double halfWidth,
                             double sign, const PointNoise& noise = {}) {
    bool curved = false;
    const Extreme first = refineAt(u, r, n, k, halfWidth, sign, k, curved, noise);
    if (first.status != Status::ok || !curved) return first;
    int c = k;
    while (c > 0 && u[c - 1] >= first.u.value) --c;
    while (c + 1 < n && u[c + 1] <= first.u.value) ++c;
    if (c + 1 < n && u[c + 1] - first.u.value < first.u.value - u[c]) ++c;
    const Extreme second = refineAt(u, r, n, c, halfWidth, sign, -1, curved, noise);
    return second.status == Status::ok && curved ? second : first;
}

// Where two lines cross; false for (nearly) parallel ones.
inline bool crossLines(const Line& a, const Line& b, Point2& out) {
    constexpr double kParallelSine = 1e-12;
    const double cross = a.dy * b.dz - a.dz * b.dy;
    if (!(std::fabs(cross) > kParallelSine)) return false;
    const double s = ((b.y0 - a.y0) * b.dz - (b.z0 - a.z0) * b.dy) / cross;
    out = {a.y0 + s * a.dy, a.z0 + s * a.dz};
    return isFinite(out.y) && isFinite(out.z);
}

// The crossing of two fitted lines with the sigmas of its y and z from each line's offset and
// angle; false when they do not cross.
inline bool crossingOf(const LineFit& a, const LineFit& b, Estimate& y, Estimate& z) {
    const Line la = lineOf(a), lb = lineOf(b);
    Point2 at{};
    if (!crossLines(la, lb, at)) return false;
    auto fn = [&](const double* x) {
        Point2 p = at;
        crossLines(perturbed(la, x[0], x[1]), perturbed(lb, x[2], x[3]), p);
        return Pair{p.y, p.z};
    };
    const LineCov ca = lineCov(a), cb = lineCov(b);
    const double sd[4] = {std::sqrt(ca.varOffset), std::sqrt(ca.varAngle), std::sqrt(cb.varOffset),
                          std::sqrt(cb.varAngle)};
    const EstimatePair e = propagate(fn, sd);
    y = e.a;
    z = e.b;
    return true;
}

// z of a fitted line at y, with its sigma from the line's offset and angle and from sigmaY.
inline Estimate heightOn(const LineFit& f, double y, double sigmaY) {
    const Line l = lineOf(f);
    auto at = [&](const Line& q) { return q.z0 + (y - q.y0) * q.dz / q.dy; };
    auto fn = [&](const double* x) {
        const double v = at(perturbed(l, x[0], x[1]));
        return Pair{v, v};
    };
    const LineCov c = lineCov(f);
    const double sd[2] = {std::sqrt(c.varOffset), std::sqrt(c.varAngle)};
    const EstimatePair e = propagate(fn, sd);
    const double slope = l.dz / l.dy;
    return {e.a.value, std::sqrt(e.a.sigma * e.a.sigma + slope * slope * sigmaY * sigmaY)};
}

// An end of the measured stretch whose last point is at `last`: the edge lies anywhere between it
// and the next sample (a hole or a step), so it goes half a pitch beyond, with the sampling term.
inline Estimate stretchEnd(double last, double pitch, int direction) {
    return {last + 0.5 * direction * pitch, pitch * std::sqrt(kUniformVariance)};
}

inline Estimate difference(Estimate a, Estimate b) {
    return {a.value - b.value, std::sqrt(a.sigma * a.sigma + b.sigma * b.sigma)};
}

}  // namespace detail
}  // namespace lp

#endif  // LP_FEATURE_DETAIL_H
