// Geometric circle fit: Levenberg-Marquardt on the orthogonal distances, started from the
// algebraic (Kasa) fit, with the covariance of the centre and radius from the residuals.
#include <Eigen/Dense>

#include "LP_measure/measure_detail.h"
#include "kernels/circle_sums.h"

namespace lp {
namespace {

using namespace detail;

constexpr int kMaxIterations = 100;
constexpr double kStepTolerance = 1e-9;  // relative to the radius, far below any sigma
// Beyond this many times the points' spread the "circle" is a straight line.
constexpr double kMaxRadiusOverSpread = 1e6;
constexpr double kInitialDamping = 1e-6;
constexpr double kMaxDamping = 1e12;
// Below this ratio of the scatter determinant to its squared trace the points are collinear.
constexpr double kCollinear = 1e-10;

struct Circle {
    double yc, zc, r;
};

double signedDistance(const Circle& c, double y, double z) {
    return std::hypot(y - c.yc, z - c.zc) - c.r;
}

struct Normal {
    Eigen::Matrix3d jtj;
    Eigen::Vector3d jtr;
    double cost;
};

// Gauss-Newton terms of the distances |p - c| - r about the centred points.
Normal normalEquations(const double* u, const double* v, int m, const Eigen::Vector3d& c) {
    kernels::CircleSums acc;
    kernels::circleSums(u, v, static_cast<size_t>(m), {c[0], c[1], c[2]}, acc);
    auto sum = [&acc](kernels::CircleSum k) {
        return (acc.s[k][0] + acc.s[k][1]) + (acc.s[k][2] + acc.s[k][3]);
    };
    const double a02 = sum(kernels::kJ0R), a12 = sum(kernels::kJ1R);
    Normal n{Eigen::Matrix3d::Zero(), Eigen::Vector3d::Zero(), sum(kernels::kCost)};
    n.jtj << sum(kernels::kJ00), sum(kernels::kJ01), a02, sum(kernels::kJ01), sum(kernels::kJ11),
        a12, a02, a12, static_cast<double>(m);
    n.jtr << sum(kernels::kG0), sum(kernels::kG1), sum(kernels::kGR);
    return n;
}

CircleFit failedCircle(Status s, int points = 0) {
    CircleFit f{};
    f.status = s;
    f.points = points;
    return f;
}

// The fit of the picked points the rule keeps; u and v have room for all of them.
CircleFit fitSelected(const Picked& pk, const Rule<Circle>& rule, const FitOptions& opt, double* u,
                      double* v) {
    // Without a rule the picked arrays are the points: the centring below reads them directly.
    const double* ys = pk.y;
    const double* zs = pk.z;
    int m = pk.n;
    if (rule.active) {
        m = 0;
        for (int i = 0; i < pk.n; ++i) {
            const double y = pk.y[i], z = pk.z[i];
            if (!keeps(rule, y, z)) continue;
            u[m] = y;
            v[m] = z;
            ++m;
        }
        ys = u;
        zs = v;
    }
    if (m < kMinCirclePoints) return failedCircle(Status::tooFewPoints, m);
    // Each sum in two chains (even and odd points), so that no pass waits on one addition after
    // the other.
    double sy[2] = {}, sz[2] = {};
    for (int i = 0; i < m; ++i) {
        sy[i % 2] += ys[i];
        sz[i % 2] += zs[i];
    }
    const double my = (sy[0] + sy[1]) / m, mz = (sz[0] + sz[1]) / m;
    enum { kUU, kUV, kVV, kU3, kV3, kUUV, kUVV, kSums };
    double acc[kSums][2] = {};
    for (int i = 0; i < m; ++i) {
        const double a = u[i] = ys[i] - my, b = v[i] = zs[i] - mz;
        double(&t)[kSums][2] = acc;
        const int l = i % 2;
        t[kUU][l] += a * a;
        t[kUV][l] += a * b;
        t[kVV][l] += b * b;
        t[kU3][l] += a * a * a;
        t[kV3][l] += b * b * b;
        t[kUUV][l] += a * a * b;
        t[kUVV][l] += a * b * b;
    }
    auto sum = [&acc](int k) { return acc[k][0] + acc[k][1]; };
    const double suu = sum(kUU), suv = sum(kUV), svv = sum(kVV), su3 = sum(kU3), sv3 = sum(kV3),
                 suuv = sum(kUUV), suvv = sum(kUVV);
    const double det = suu * svv - suv * suv;
    const double trace = suu + svv;
    if (!(det > kCollinear * trace * trace) || !isFinite(det))
        return failedCircle(Status::degenerate, m);
    const double ru = 0.5 * (su3 + suvv), rv = 0.5 * (sv3 + suuv);
    const double uc = (ru * svv - rv * suv) / det, vc = (rv * suu - ru * suv) / det;
    Eigen::Vector3d c(uc, vc, std::sqrt(uc * uc + vc * vc + trace / m));

    const double spread = std::sqrt(trace / m);
    Normal cur = normalEquations(u, v, m, c);
    double damping = kInitialDamping;
    for (int it = 0; it < kMaxIterations && damping < kMaxDamping; ++it) {
        Eigen::Matrix3d a = cur.jtj;
        a.diagonal() *= 1.0 + damping;
        const Eigen::Vector3d step = a.ldlt().solve(-cur.jtr);
        if (!step.allFinite()) break;
        // A step this small changes nothing the covariance or the rms could show: no new pass.
        if (step.norm() <= kStepTolerance * std::fabs(c[2])) {
            c += step;
            break;
        }
        const Eigen::Vector3d next = c + step;
        const Normal trial = normalEquations(u, v, m, next);
        if (trial.cost <= cur.cost) {
            c = next;
            cur = trial;
            damping = std::max(damping * 0.1, 1e-12);
        } else {
            damping *= 10.0;
        }
    }
    if (!c.allFinite() || !(c[2] > 0) || c[2] > kMaxRadiusOverSpread * spread)
        return failedCircle(Status::degenerate, m);

    // Noise along z moves a point's distance by sin(phi) dz, phi its angle from the centre: the
    // covariance is the sandwich H^-1 (J^T W J) H^-1 with W = diag(sin^2 phi) sigma_z^2, and
    // sigma_z^2 is estimated from the residuals against the mean of sin^2 phi (or given).
    // J_i = -(cos, sin, 1), so J^T W J sums sin^2 times (cos^2, cos sin, cos, sin^2, sin, 1).
    enum { kCC, kCS, kC, kSS, kS, kW, kTerms };
    double t[kTerms] = {}, lag = 0, prevE = 0;
    for (int i = 0; i < m; ++i) {
        const double du = u[i] - c[0], dv = v[i] - c[1], rho = std::sqrt(du * du + dv * dv);
        const double inv = 1.0 / rho, co = du * inv, si = dv * inv, w = si * si;
        t[kCC] += w * co * co;
        t[kCS] += w * co * si;
        t[kC] += w * co;
        t[kSS] += w * si * si;
        t[kS] += w * si;
        t[kW] += w;
        const double e = rho - c[2];
        lag += prevE * e;  // prevE is 0 for the first point
        prevE = e;
    }
    Eigen::Matrix3d jwj;
    jwj << t[kCC], t[kCS], t[kC], t[kCS], t[kSS], t[kS], t[kC], t[kS], t[kW];
    const double sumW = t[kW];
    const double sz2 = hasNoiseModel(opt) ? opt.noiseSigma * opt.noiseSigma +
                                                opt.correlatedSigma * opt.correlatedSigma
                                          : cur.cost / (m - 3) * m / std::max(sumW, DBL_MIN);
    const Eigen::LDLT<Eigen::Matrix3d> ldlt(cur.jtj);
    const Eigen::Matrix3d inv = ldlt.solve(Eigen::Matrix3d::Identity());
    const Eigen::Matrix3d cov = sz2 * inv * jwj * inv;
    CircleFit f{};
    f.status = Status::ok;
    f.points = m;
    f.yc = {my + c[0], std::sqrt(std::max(0.0, cov(0, 0)))};
    f.zc = {mz + c[1], std::sqrt(std::max(0.0, cov(1, 1)))};
    f.radius = {c[2], std::sqrt(std::max(0.0, cov(2, 2)))};
    f.rms = std::sqrt(cur.cost / m);
    f.correlated = !hasNoiseModel(opt) && correlatedResiduals(lag, cur.cost, m);
    return f;
}

}  // namespace

CircleFit fitCircle(const SKrNL3DPosition* pts, int count, Window w, FitOptions opt) {
    if (!validLine(pts, count) || !validWindow(w) || !validFit(opt))
        return failedCircle(Status::badInput);
    PickStore store, work;
    Picker<InWindow> window{InWindow(w), store};
    pick(pts, count, window);
    const Picked pk = window.finish(pts, count);
    double* u = work.y;
    double* v = work.z;
    if (pk.n > kStackPoints) {
        work.heapY.resize(static_cast<size_t>(pk.n));
        work.heapZ.resize(static_cast<size_t>(pk.n));
        u = work.heapY.data();
        v = work.heapZ.data();
    }
    auto fit = [&](const Rule<Circle>& r) { return fitSelected(pk, r, opt, u, v); };
    auto modelOf = [](const CircleFit& f) {
        return Circle{f.yc.value, f.zc.value, f.radius.value};
    };
    return fitRejecting<Circle, CircleFit>(fit, modelOf, pk, opt, kMinCirclePoints);
}

}  // namespace lp
