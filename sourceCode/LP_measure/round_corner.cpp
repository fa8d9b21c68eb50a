// Rounded edge between a flat and a wall: a line on each, and the circle tangent to both that
// fits the arc between them by orthogonal distances. Tangency leaves the radius as the one
// unknown, so that a short arc still gives a usable radius.
#include <algorithm>
#include <array>
#include <vector>

#include "LP_measure/feature_detail.h"

namespace lp {
namespace {

using namespace detail;

constexpr int kMinArcPoints = 3;
constexpr double kArcMarginNoise = 4.0;  // default margin in units of the lines' noise
constexpr double kMinArcMargin = 1e-6;   // above the rounding of a profile without noise
constexpr int kMaxIterations = 30;
constexpr double kStepTolerance = 1e-13;  // relative to the radius

// The circle tangent to two lines: centre X + R m, with m one unit from each line along the
// normals towards the arc; the feet are c - R nf and c - R nw.
struct Tangent {
    Point2 x;
    double my, mz, nfy, nfz, nwy, nwz;
};

bool tangentOf(const Line& f, const Line& w, double sideF, double sideW, Tangent& t) {
    if (!crossLines(f, w, t.x)) return false;
    t.nfy = -f.dz * sideF;
    t.nfz = f.dy * sideF;
    t.nwy = -w.dz * sideW;
    t.nwz = w.dy * sideW;
    const double det = t.nfy * t.nwz - t.nfz * t.nwy;
    if (!(std::fabs(det) > 1e-12)) return false;
    t.my = (t.nwz - t.nfz) / det;
    t.mz = (t.nfy - t.nwy) / det;
    return true;
}

// Sum of squared distances |q - R m| - R over the arc points q (taken about X).
double cost(const Tangent& t, const double* y, const double* z, int n, double r) {
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const double qy = y[i] - t.x.y - r * t.my, qz = z[i] - t.x.z - r * t.mz;
        const double d = std::sqrt(qy * qy + qz * qz) - r;
        sum += d * d;
    }
    return sum;
}

// One Gauss-Newton step of the radius from r; false where a distance vanishes.
bool radiusStep(const Tangent& t, const double* y, const double* z, int n, double r,
                double& step) {
    double jtj = 0, jtd = 0;
    for (int i = 0; i < n; ++i) {
        const double qy = y[i] - t.x.y - r * t.my, qz = z[i] - t.x.z - r * t.mz;
        const double q = std::sqrt(qy * qy + qz * qz);
        if (!(q > 0)) return false;
        const double j = -(qy * t.my + qz * t.mz) / q - 1.0;
        jtj += j * j;
        jtd += j * (q - r);
    }
    step = -jtd / jtj;
    return jtj > 0;
}

// The radius of the least cost by Gauss-Newton from r0, each step halved until the cost does
// not rise (so that it stays in the arc's valley); false without a positive radius.
bool fitRadius(const Tangent& t, const double* y, const double* z, int n, double r0,
               double& r) {
    constexpr int kHalvings = 30;
    r = r0;
    double c = cost(t, y, z, n, r);
    for (int it = 0; it < kMaxIterations; ++it) {
        double step = 0;
        if (!radiusStep(t, y, z, n, r, step)) return false;
        double next = r + step > 0 ? cost(t, y, z, n, r + step) : HUGE_VAL;
        for (int h = 0; h < kHalvings && !(next <= c); ++h) {
            step *= 0.5;
            next = r + step > 0 ? cost(t, y, z, n, r + step) : HUGE_VAL;
        }
        if (!(next <= c)) return std::fabs(step) <= kStepTolerance * r;  // at the bottom already
        r += step;
        c = next;
        if (!isFinite(r)) return false;
        if (std::fabs(step) <= kStepTolerance * r) break;
    }
    return true;
}

// Whether (y, z) lies in the sector of the circle of radius r between its two feet: the arc
// that faces the lines' crossing.
bool inSector(const Tangent& t, double r, double y, double z) {
    const double fy = -t.nfy, fz = -t.nfz, wy = -t.nwy, wz = -t.nwz;
    const double qy = y - t.x.y - r * t.my, qz = z - t.x.z - r * t.mz, turn = fy * wz - fz * wy;
    return (fy * qz - fz * qy) * turn >= 0 && (qy * wz - qz * wy) * turn >= 0 &&
           (fy + wy) * qy + (fz + wz) * qz > 0;
}

// A first radius: each arc point lies on two circles tangent to both lines, the roots of
// (|m|^2 - 1) R^2 - 2 (q.m) R + |q|^2 = 0; the arc's is the one with the point in its sector.
// Their median.
double firstRadius(const Tangent& t, const double* y, const double* z, int n) {
    std::vector<double> radii;
    const double a = t.my * t.my + t.mz * t.mz - 1.0;
    for (int i = 0; i < n; ++i) {
        const double qy = y[i] - t.x.y, qz = z[i] - t.x.z;
        const double b = qy * t.my + qz * t.mz, c = qy * qy + qz * qz;
        const double disc = b * b - a * c;
        if (!(disc >= 0)) continue;
        const double roots[2] = {(b - std::sqrt(disc)) / a, (b + std::sqrt(disc)) / a};
        for (double root : roots)
            if (root > 0 && isFinite(root) && inSector(t, root, y[i], z[i])) {
                radii.push_back(root);
                break;
            }
    }
    if (radii.empty()) return NAN;
    std::nth_element(radii.begin(), radii.begin() + static_cast<long>(radii.size() / 2),
                     radii.end());
    return radii[radii.size() / 2];
}

constexpr int kSources = 5, kValues = 7;

// Each value's standard deviation over independent sources of standard deviations sd, by
// central differences of a small fraction of each sigma, as propagate() does for two values.
// grad, when given, receives each value's derivative by each source.
template <class Fn>
void propagateAll(Fn fn, const double (&sd)[kSources], Estimate (&out)[kValues],
                  double (*grad)[kSources] = nullptr) {
    constexpr double kStep = 1e-3;
    double x[kSources] = {}, at[kValues], up[kValues], down[kValues], var[kValues] = {};
    fn(x, at);
    for (int k = 0; k < kSources; ++k) {
        if (!(sd[k] > 0) || !isFinite(sd[k])) continue;
        x[k] = kStep * sd[k];
        fn(x, up);
        x[k] = -kStep * sd[k];
        fn(x, down);
        x[k] = 0;
        for (int j = 0; j < kValues; ++j) {
            const double g = (up[j] - down[j]) / (2.0 * kStep);
            var[j] += g * g;
            if (grad) grad[j][k] = g / sd[k];
        }
    }
    for (int j = 0; j < kValues; ++j) out[j] = {at[j], std::sqrt(var[j])};
}

// How each point's noise along z moves the sources: a line's offset (dy / n) and angle
// (dy t / spread, t along it from the centroid) for the points of its window, the radius's own
// term for the arc's. Rows in y order: y and the weights on the kSources.
struct PointWeights {
    std::vector<double> y;
    std::vector<std::array<double, kSources>> w;
};

void addLineWeights(const SKrNL3DPosition* pts, int count, Window win, const LineFit& f,
                    int offsetSource, PointWeights& pw) {
    const Line l = lineOf(f);
    double spread = 0;
    std::vector<double> t;
    std::vector<double> y;
    for (int i = 0; i < count; ++i) {
        const double py = pts[i].pt3D.y, pz = pts[i].pt3D.z;
        if (!(py >= win.yMin && py <= win.yMax) || !measuredZ(pz)) continue;
        t.push_back(along(l, py, pz));
        y.push_back(py);
        spread += t.back() * t.back();
    }
    if (!(spread > 0)) return;
    const double n = static_cast<double>(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        std::array<double, kSources> w{};
        w[static_cast<size_t>(offsetSource)] = f.dy / n;
        w[static_cast<size_t>(offsetSource) + 1] = f.dy * t[i] / spread;
        pw.y.push_back(y[i]);
        pw.w.push_back(w);
    }
}

struct Arc {
    std::vector<double> y, z;
    void clear() {
        y.clear();
        z.clear();
    }
    int n() const { return static_cast<int>(y.size()); }
};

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
    const double margin =
        opt.arcMargin > 0
            ? opt.arcMargin
            : std::max(kArcMarginNoise * std::max(out.flat.rms, out.wall.rms), kMinArcMargin);
    const Between gap = flatFirst ? Between{flat.yMax, wall.yMin} : Between{wall.yMax, flat.yMin};
    // The points between the windows, once; both choices of the arc's points are made there.
    PickStore gapStore;
    Picker<Between> gapPick{gap, gapStore};
    pick(pts, count, gapPick);
    const Picked between = gapPick.finish(pts, count);
    Arc arc;
    double sideF = 0, sideW = 0;
    for (int i = 0; i < between.n; ++i) {
        const double y = between.y[i], z = between.z[i];
        const double rf = residual(F, y, z), rw = residual(W, y, z);
        if (std::fabs(rf) <= margin || std::fabs(rw) <= margin) continue;
        arc.y.push_back(y);
        arc.z.push_back(z);
        sideF += rf;
        sideW += rw;
    }
    out.arcPoints = arc.n();
    out.status = Status::tooFewPoints;
    if (arc.n() < kMinArcPoints) return out;
    // The arc cuts the corner: the centre lies on the arc's side of both lines.
    sideF = sideF > 0 ? 1.0 : -1.0;
    sideW = sideW > 0 ? 1.0 : -1.0;
    Tangent t{};
    out.status = Status::degenerate;
    if (!tangentOf(F, W, sideF, sideW, t)) return out;
    double r = firstRadius(t, arc.y.data(), arc.z.data(), arc.n());
    if (!(r > 0) || !fitRadius(t, arc.y.data(), arc.z.data(), arc.n(), r, r)) return out;

    // Again over the points between that circle's feet, chosen by where they lie rather than
    // by their own noise.
    arc.clear();
    for (int i = 0; i < between.n; ++i) {
        if (!inSector(t, r, between.y[i], between.z[i])) continue;
        arc.y.push_back(between.y[i]);
        arc.z.push_back(between.z[i]);
    }
    out.arcPoints = arc.n();
    out.status = Status::tooFewPoints;
    if (arc.n() < kMinArcPoints + 1) return out;
    out.status = Status::degenerate;
    if (!fitRadius(t, arc.y.data(), arc.z.data(), arc.n(), r, r)) return out;

    // The radius's own sigma: the noise is along z, so a point moves its distance by its noise
    // times the normal's z part; the sandwich of the plain fit with those variances.
    double jtj = 0, meat = 0, ssr = 0, snz = 0, lag = 0, prevE = 0;
    std::vector<double> g(static_cast<size_t>(arc.n()));  // each point's weight on the radius
    for (int i = 0; i < arc.n(); ++i) {
        const double qy = arc.y[i] - t.x.y - r * t.my, qz = arc.z[i] - t.x.z - r * t.mz;
        const double q = std::sqrt(qy * qy + qz * qz);
        const double j = -(qy * t.my + qz * t.mz) / q - 1.0, nz2 = qz * qz / (q * q);
        jtj += j * j;
        meat += j * j * nz2;
        ssr += (q - r) * (q - r);
        snz += nz2;
        lag += prevE * (q - r);  // prevE is 0 for the first point
        prevE = q - r;
        g[static_cast<size_t>(i)] = j * qz / q;
    }
    const double s2 = snz > 0 ? ssr / snz * arc.n() / (arc.n() - 1) : 0.0;
    double sdR = std::sqrt(s2 * meat) / jtj;
    const PointNoise noise = noiseOf(opt.fit);
    if (noise.known()) {
        double v[1][1];
        noiseForm<1>(
            noise, arc.n(), arc.y.data(),
            [&](int i, double* w) { w[0] = g[static_cast<size_t>(i)]; }, v);
        sdR = std::sqrt(v[0][0]) / jtj;
    }
    out.correlated = out.flat.correlated || out.wall.correlated ||
                     (!noise.known() && correlatedResiduals(lag, ssr, arc.n()));

    // Every value as a function of the lines' offsets and angles and of the radius's own noise,
    // all seven from the same perturbed fits.
    const LineCov fc = lineCov(out.flat), wc = lineCov(out.wall);
    const double sd[kSources] = {std::sqrt(fc.varOffset), std::sqrt(fc.varAngle),
                                 std::sqrt(wc.varOffset), std::sqrt(wc.varAngle), sdR};
    auto values = [&](const double* x, double* v) {
        Tangent p = t;
        double pr = r;
        if (x[0] != 0 || x[1] != 0 || x[2] != 0 || x[3] != 0) {
            // Lines moved by a small fraction of their sigmas move the radius as little: one
            // step from the fitted one reaches the new minimum (the steps shrink quadratically).
            tangentOf(perturbed(F, x[0], x[1]), perturbed(W, x[2], x[3]), sideF, sideW, p);
            double step = 0;
            if (radiusStep(p, arc.y.data(), arc.z.data(), arc.n(), r, step)) pr = r + step;
        }
        pr += x[4];
        const double ccy = p.x.y + pr * p.my, ccz = p.x.z + pr * p.mz;
        const double all[kValues] = {pr,  ccy, ccz, ccy - pr * p.nfy, ccz - pr * p.nfz,
                                     ccy - pr * p.nwy, ccz - pr * p.nwz};
        std::copy(all, all + kValues, v);
    };
    Estimate e[kValues];
    double grad[kValues][kSources] = {};
    propagateAll(values, sd, e, grad);
    if (noise.corr2 > 0) {
        // A correlated noise moves the lines and the arc together, partly cancelling in the
        // values: each value's weight on every point's noise, over all of them at once.
        PointWeights pw;
        addLineWeights(pts, count, flat, out.flat, 0, pw);
        addLineWeights(pts, count, wall, out.wall, 2, pw);
        for (int i = 0; i < arc.n(); ++i) {
            std::array<double, kSources> w{};
            w[4] = -g[static_cast<size_t>(i)] / jtj;
            pw.y.push_back(arc.y[static_cast<size_t>(i)]);
            pw.w.push_back(w);
        }
        std::vector<size_t> order(pw.y.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](size_t a, size_t b) { return pw.y[a] < pw.y[b]; });
        std::vector<double> ys(order.size());
        for (size_t i = 0; i < order.size(); ++i) ys[i] = pw.y[order[i]];
        double var[kValues][kValues];
        noiseForm<kValues>(
            noise, static_cast<int>(ys.size()), ys.data(),
            [&](int i, double* v) {
                const std::array<double, kSources>& w = pw.w[order[static_cast<size_t>(i)]];
                for (int j = 0; j < kValues; ++j) {
                    v[j] = 0;
                    for (int k = 0; k < kSources; ++k)
                        v[j] += grad[j][k] * w[static_cast<size_t>(k)];
                }
            },
            var);
        for (int j = 0; j < kValues; ++j) e[j].sigma = std::sqrt(std::max(0.0, var[j][j]));
    }
    out.radius = e[0];
    out.centerY = e[1];
    out.centerZ = e[2];
    out.flatY = e[3];
    out.flatZ = e[4];
    out.wallY = e[5];
    out.wallZ = e[6];
    out.status = Status::ok;
    return out;
}

}  // namespace lp
