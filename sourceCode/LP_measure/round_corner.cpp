// Rounded edge between a flat and a wall: a line on each, a circle through the arc between
// them by orthogonal distances, and the feet of its centre on the two lines.
#include <vector>

#include "LP_measure/feature_detail.h"

namespace lp {
namespace {

using namespace detail;

constexpr int kMinArcPoints = 5;
constexpr double kArcMarginNoise = 4.0;  // default margin in units of the lines' noise
constexpr int kMaxIterations = 30;
constexpr double kStepTolerance = 1e-12;  // relative to the radius

struct Circle {
    Eigen::Vector3d p;     // centre y, centre z, radius (about the points' mean)
    Eigen::Matrix3d cov;
};

// Gauss-Newton on d_i = |q_i - c| - r from the algebraic fit. The noise is along z, so a point
// moves its distance by its noise times the normal's z part: the covariance is the sandwich of
// the plain fit with those variances, and the noise's variance comes from the residuals.
bool fitArc(const std::vector<double>& u, const std::vector<double>& v, Circle& out) {
    const int m = static_cast<int>(u.size());
    Eigen::Matrix3d ata = Eigen::Matrix3d::Zero();
    Eigen::Vector3d atb = Eigen::Vector3d::Zero();
    for (int i = 0; i < m; ++i) {
        const Eigen::Vector3d row(u[i], v[i], 1.0);
        ata += row * row.transpose();
        atb -= row * (u[i] * u[i] + v[i] * v[i]);
    }
    const Eigen::LDLT<Eigen::Matrix3d> kasa(ata);
    if (kasa.info() != Eigen::Success || !(kasa.rcond() > 1e-12)) return false;
    const Eigen::Vector3d k = kasa.solve(atb);
    Eigen::Vector3d c(-0.5 * k[0], -0.5 * k[1], 0.0);
    const double r2 = c[0] * c[0] + c[1] * c[1] - k[2];
    if (!(r2 > 0)) return false;
    c[2] = std::sqrt(r2);
    Eigen::Matrix3d jtj;
    for (int it = 0; it < kMaxIterations; ++it) {
        jtj.setZero();
        Eigen::Vector3d jtr = Eigen::Vector3d::Zero();
        for (int i = 0; i < m; ++i) {
            const double dy = u[i] - c[0], dz = v[i] - c[1], q = std::hypot(dy, dz);
            if (!(q > 0)) return false;
            const Eigen::Vector3d j(-dy / q, -dz / q, -1.0);
            jtj += j * j.transpose();
            jtr += j * (q - c[2]);
        }
        const Eigen::LDLT<Eigen::Matrix3d> ldlt(jtj);
        if (ldlt.info() != Eigen::Success || !(ldlt.rcond() > 1e-14)) return false;
        const Eigen::Vector3d step = ldlt.solve(-jtr);
        c += step;
        if (!c.allFinite()) return false;
        if (step.norm() <= kStepTolerance * std::fabs(c[2])) break;
    }
    Eigen::Matrix3d meat = Eigen::Matrix3d::Zero();
    jtj.setZero();
    double ssr = 0, snz = 0;
    for (int i = 0; i < m; ++i) {
        const double dy = u[i] - c[0], dz = v[i] - c[1], q = std::hypot(dy, dz);
        const Eigen::Vector3d j(-dy / q, -dz / q, -1.0);
        const double nz2 = dz * dz / (q * q);
        jtj += j * j.transpose();
        meat += nz2 * j * j.transpose();
        ssr += (q - c[2]) * (q - c[2]);
        snz += nz2;
    }
    if (!(snz > 0)) return false;
    const double s2 = ssr / snz * m / (m - 3);  // the noise's variance along z
    const Eigen::Matrix3d inv = jtj.inverse();
    out = {c, s2 * inv * meat * inv};
    return out.cov.allFinite();
}

// The foot of the centre on a line, with its sigmas from the centre's covariance (along its
// principal axes) and from the line's offset and angle.
void footOf(const Circle& c, double oy, double oz, const LineFit& f, Estimate& y, Estimate& z) {
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> eig(c.cov.topLeftCorner<2, 2>());
    const Eigen::Matrix2d axes = eig.eigenvectors();
    const Eigen::Vector2d var = eig.eigenvalues().cwiseMax(0.0);
    const Line l = lineOf(f);
    auto fn = [&](const double* x) {
        const Line q = perturbed(l, x[2], x[3]);
        const Eigen::Vector2d p = Eigen::Vector2d(c.p[0] + oy, c.p[1] + oz) +
                                  axes.col(0) * x[0] + axes.col(1) * x[1];
        const double t = along(q, p[0], p[1]);
        return Pair{q.y0 + t * q.dy, q.z0 + t * q.dz};
    };
    const LineCov lc = lineCov(f);
    const double sd[4] = {std::sqrt(var[0]), std::sqrt(var[1]), std::sqrt(lc.varOffset),
                          std::sqrt(lc.varAngle)};
    const EstimatePair e = propagate(fn, sd);
    y = e.a;
    z = e.b;
}

}  // namespace

RoundCornerResult measureRoundCorner(const SKrNL3DPosition* pts, int count, Window flat,
                                     Window wall, RoundCornerOptions opt) {
    RoundCornerResult out{};
    out.status = Status::badInput;
    out.flat = out.wall = failedLine(Status::badInput);
    if (!validLine(pts, count) || !validWindow(flat) || !validWindow(wall) || !validFit(opt.fit) ||
        !(opt.arcMargin >= 0) || !isFinite(opt.arcMargin))
        return out;
    // The arc lies between the two windows, which must not overlap.
    const bool flatFirst = flat.yMax < wall.yMin;
    if (!flatFirst && !(wall.yMax < flat.yMin)) return out;
    out.flat = fitLine(pts, count, flat, opt.fit);
    out.wall = fitLine(pts, count, wall, opt.fit);
    if (out.flat.status != Status::ok || out.wall.status != Status::ok) {
        out.status = out.flat.status != Status::ok ? out.flat.status : out.wall.status;
        return out;
    }
    const Line F = lineOf(out.flat), W = lineOf(out.wall);
    const double margin = opt.arcMargin > 0
                              ? opt.arcMargin
                              : kArcMarginNoise * std::max(out.flat.rms, out.wall.rms);
    const Between gap = flatFirst ? Between{flat.yMax, wall.yMin} : Between{wall.yMax, flat.yMin};
    // About the first arc point, for precision.
    std::vector<double> u, v;
    double oy = 0, oz = 0;
    for (int i = 0; i < count; ++i) {
        const double y = pts[i].pt3D.y, z = pts[i].pt3D.z;
        if (!gap(y, z) || std::fabs(residual(F, y, z)) <= margin ||
            std::fabs(residual(W, y, z)) <= margin)
            continue;
        if (u.empty()) {
            oy = y;
            oz = z;
        }
        u.push_back(y - oy);
        v.push_back(z - oz);
    }
    out.arcPoints = static_cast<int>(u.size());
    out.status = Status::tooFewPoints;
    if (out.arcPoints < kMinArcPoints) return out;
    Circle c;
    out.status = Status::degenerate;
    if (!fitArc(u, v, c)) return out;
    out.centerY = {c.p[0] + oy, std::sqrt(c.cov(0, 0))};
    out.centerZ = {c.p[1] + oz, std::sqrt(c.cov(1, 1))};
    out.radius = {c.p[2], std::sqrt(c.cov(2, 2))};
    footOf(c, oy, oz, out.flat, out.flatY, out.flatZ);
    footOf(c, oy, oz, out.wall, out.wallY, out.wallZ);
    out.status = Status::ok;
    return out;
}

}  // namespace lp
