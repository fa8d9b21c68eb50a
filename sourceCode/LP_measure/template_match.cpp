// A profile against a golden profile: the golden on a regular pitch, a least-squares alignment
// (shift in y and z, optionally an angle) that spikes do not steer, and the deviations.
#include <algorithm>
#include <memory>
#include <vector>

#include "LP_measure/feature_detail.h"

namespace lp {
namespace {

using namespace detail;

constexpr long long kMaxTemplateSamples = 1000000;
constexpr int kMinTemplatePoints = 2;
// A step below this fraction of the alignment's sigma ends the iterations; on a profile without
// noise the sigma is 0 and a step within rounding ends them.
constexpr double kStepOfSigma = 1e-2;
// The rounds before the last only place the limit, from the spread of the deviations, which an
// alignment off by a fraction of its sigma hardly changes: a step below this fraction ends them.
constexpr double kPlacingStepOfSigma = 1.0;
constexpr double kRounding = 1e-12;
constexpr double kReach = 0.25;
// maxIterations beyond this counts as this many: the piecewise-linear model can make the steps
// cycle between two sets of intervals, and each round must end.
constexpr int kMaxIterations = 100;
constexpr int kRobustRounds = 2;
constexpr double kMinLimit = 1e-6;  // above what a profile without noise converges to
constexpr double kMaxSlope = 10;    // about 84 degrees

bool validGrid(double pitch) { return positiveFinite(pitch); }

// Adds the window's profile, linear between neighbours of the line, onto the grid: one
// contribution per sample, none across a hole.
void sampleOnto(const Picked& pk, double y0, double pitch, std::vector<double>& sum,
                std::vector<int>& hits) {
    int i = 0;
    for (size_t k = 0; k < sum.size(); ++k) {
        const double y = y0 + static_cast<double>(k) * pitch;
        while (i + 1 < pk.n && pk.y[i + 1] < y) ++i;
        if (i + 1 >= pk.n) return;
        if (!(pk.y[i] <= y) || pk.idx[i + 1] != pk.idx[i] + 1) continue;
        const double span = pk.y[i + 1] - pk.y[i];
        const double f = span > 0 ? (y - pk.y[i]) / span : 0.0;
        sum[k] += pk.z[i] + f * (pk.z[i + 1] - pk.z[i]);
        ++hits[k];
    }
}

Status buildTemplate(const std::vector<Picked>& lines, double yMin, double yMax, double pitch,
                     ProfileTemplate& out) {
    if (!(yMax >= yMin) || !isFinite(yMax - yMin)) return Status::tooFewPoints;
    const double span = (yMax - yMin) / pitch;
    if (!(span < kMaxTemplateSamples)) return Status::badInput;
    const int n = static_cast<int>(span) + 1;
    std::vector<double> sum(static_cast<size_t>(n), 0.0);
    std::vector<int> hits(static_cast<size_t>(n), 0);
    for (const Picked& pk : lines) sampleOnto(pk, yMin, pitch, sum, hits);
    out.y0 = yMin;
    out.pitch = pitch;
    out.z.assign(static_cast<size_t>(n), NAN);
    int have = 0;
    for (size_t k = 0; k < sum.size(); ++k) {
        if (hits[k] == 0) continue;
        out.z[k] = sum[k] / hits[k];
        ++have;
    }
    return have >= kMinTemplatePoints ? Status::ok : Status::tooFewPoints;
}

// The golden's height and slope at y, linear between its samples; false outside, at a gap, or
// across a wall steeper than kMaxSlope: where a step falls between two samples the golden says
// nothing of the height, and a point there would only weigh where the step happened to fall.
struct Golden {
    const ProfileTemplate& t;
    int n;
    double inv;  // 1 / pitch, so that a lookup costs no division
    Golden(const ProfileTemplate& g, int samples) : t(g), n(samples), inv(1.0 / g.pitch) {}
    bool at(double y, double& z, double& slope) const {
        const double u = (y - t.y0) * inv;
        if (!(u >= 0) || !(u <= n - 1)) return false;
        const int k = std::min(static_cast<int>(u), n - 2);
        const double a = t.z[static_cast<size_t>(k)], b = t.z[static_cast<size_t>(k) + 1];
        slope = (b - a) * inv;
        z = a + (u - k) * (b - a);
        // NaN in a or b fails the comparison too.
        return std::fabs(slope) <= kMaxSlope;
    }
};

// Deviations of the points of the line under the alignment p = (shift y, shift z, angle),
// the golden's centre (gy, gz) fixed, and the normal equations of those the limit keeps.
struct Pass {
    std::vector<double> y, d, slope;  // golden-frame y, deviation and golden slope of every
    std::vector<int> idx;             // covered point, and its index in the line
    int covered = 0;                  // how many of the arrays' entries this pass wrote
    Eigen::Matrix3d jtj;
    Eigen::Vector3d jtd, sumJ;  // sumJ: the Jacobian's column sums, for a shift of the offset
    double ssd, sumD, lag;      // lag: see ShiftSums
    int kept;
    explicit Pass(int n)
        : y(static_cast<size_t>(n)),
          d(static_cast<size_t>(n)),
          slope(static_cast<size_t>(n)),
          idx(static_cast<size_t>(n)) {}

    // The same pass with the offset (shift z) raised by dz: without an angle every deviation
    // falls by dz and nothing else changes (every point kept, as in a pass without limit).
    void raiseOffset(double dz) {
        if (kept > 0)
            lag +=
                -dz * (2.0 * sumD - d[0] - d[static_cast<size_t>(kept) - 1]) + (kept - 1) * dz * dz;
        for (int i = 0; i < covered; ++i) d[static_cast<size_t>(i)] -= dz;
        jtd -= dz * sumJ;
        ssd += -2.0 * dz * sumD + kept * dz * dz;
        sumD -= kept * dz;
    }
};

// The sums of the normal equations without the angle, whose Jacobian row is (slope, -1): the
// second column's sums are the first's count and deviation sums, negated.
// lag: the sum of products of neighbouring kept deviations, for the correlation test.
struct ShiftSums {
    double j00 = 0, g0 = 0, s0 = 0, sd = 0, ssd = 0, lag = 0, prev = 0;
    int kept = 0;
    void add(double a0, double d) {
        j00 += a0 * a0;
        g0 += a0 * d;
        s0 += a0;
        sd += d;
        ssd += d * d;
        lag += prev * d;  // prev is 0 for the first point
        prev = d;
        ++kept;
    }
    void into(Pass& out) const {
        out.jtj << j00, -s0, 0, -s0, kept, 0, 0, 0, 0;
        out.jtd << g0, -sd, 0;
        out.sumJ << s0, -kept, 0;
        out.sumD = sd;
        out.ssd = ssd;
        out.lag = lag;
        out.kept = kept;
    }
};

// One pass; without the angle (cos 1, sin 0) the frame is a plain shift and the angle's column
// is left out, which halves the work per point.
template <bool kAngle>
void evaluateWith(const Picked& line, const Golden& g, double gy, double gz,
                  const Eigen::Vector3d& p, double limit, Pass& out) {
    const double c = kAngle ? std::cos(p[2]) : 1.0, s = kAngle ? std::sin(p[2]) : 0.0;
    double j01 = 0, j02 = 0, j11 = 0, j12 = 0, j22 = 0, g1 = 0, g2 = 0, s1 = 0, s2 = 0;
    ShiftSums sums;
    int covered = 0;
    double* ys = out.y.data();
    double* ds = out.d.data();
    double* as = out.slope.data();
    int* is = out.idx.data();
    const double* gzs = g.t.z.data();
    const double y0 = g.t.y0, inv = g.inv, last = g.n - 1;
    const int lastInterval = g.n - 2;
    for (int i = 0; i < line.n; ++i) {
        const double Y = line.y[i] - gy - p[0], Z = line.z[i] - gz - p[1];
        const double yg = kAngle ? c * Y + s * Z + gy : Y + gy;
        const double zg = kAngle ? -s * Y + c * Z + gz : Z + gz;
        const double u = (yg - y0) * inv;
        if (!(u >= 0) || !(u <= last)) continue;
        const int k = std::min(static_cast<int>(u), lastInterval);
        const double a = gzs[k], b = gzs[k + 1];
        const double slope = (b - a) * inv;
        // NaN in a or b fails the comparison too.
        if (!(std::fabs(slope) <= kMaxSlope)) continue;
        const double d = zg - (a + (u - k) * (b - a));
        ys[covered] = yg;
        ds[covered] = d;
        as[covered] = slope;
        is[covered] = line.idx[i];
        ++covered;
        if (!(std::fabs(d) <= limit)) continue;
        const double a0 = kAngle ? s + slope * c : slope;
        sums.add(a0, d);
        if (kAngle) {
            const double a1 = -c + slope * s, a2 = -(yg - gy) - slope * (zg - gz);
            j01 += a0 * a1;
            j11 += a1 * a1;
            g1 += a1 * d;
            s1 += a1;
            j02 += a0 * a2;
            j12 += a1 * a2;
            j22 += a2 * a2;
            g2 += a2 * d;
            s2 += a2;
        }
    }
    out.covered = covered;
    sums.into(out);
    if (!kAngle) return;
    out.jtj << sums.j00, j01, j02, j01, j11, j12, j02, j12, j22;
    out.jtd << sums.g0, g1, g2;
    out.sumJ << sums.s0, s1, s2;
}

void evaluate(const Picked& line, const Golden& g, double gy, double gz, const Eigen::Vector3d& p,
              double limit, bool angle, Pass& out) {
    if (angle)
        evaluateWith<true>(line, g, gy, gz, p, limit, out);
    else
        evaluateWith<false>(line, g, gy, gz, p, limit, out);
}

// Without the angle, the pass at the same alignment with the offset raised by dz and a new
// limit, from the deviations and slopes the last pass kept: the golden is not looked up again.
void resum(double dz, double limit, Pass& ps) {
    ShiftSums sums;
    for (int i = 0; i < ps.covered; ++i) {
        double& d = ps.d[static_cast<size_t>(i)];
        d -= dz;
        if (std::fabs(d) <= limit) sums.add(ps.slope[static_cast<size_t>(i)], d);
    }
    sums.into(ps);
}

// The line's measured points in the window, in arrays of the call's own: a template's reach
// holds more points than the shared selection keeps on the stack, which would take them twice.
struct Reach {
    std::unique_ptr<double[]> y, z;
    std::unique_ptr<int[]> idx;
    Picked line;
    Reach(const SKrNL3DPosition* pts, int count, Window w)
        : y(new double[static_cast<size_t>(count)]),
          z(new double[static_cast<size_t>(count)]),
          idx(new int[static_cast<size_t>(count)]) {
        const InWindow test(w);
        double* ys = y.get();
        double* zs = z.get();
        int* is = idx.get();
        int n = 0;
        forCandidates(pts, count, Hull(w.yMin, w.yMax), [&](int k) {
            const double py = pts[k].pt3D.y, pz = pts[k].pt3D.z;
            if (!test(py, pz)) return;
            ys[n] = py;
            zs[n] = pz;
            is[n] = k;
            ++n;
        });
        line = {ys, zs, is, n};
    }
};

// The normal equations of the parameters fitted: without the angle its row and column become
// the identity's, so that its step is 0 and one fixed-size solve serves both.
struct Normal {
    Eigen::LDLT<Eigen::Matrix3d> ldlt;
    Eigen::Vector3d rhs;
    bool ok;
};

Normal normalOf(const Pass& ps, int params) {
    Eigen::Matrix3d a = ps.jtj;
    Eigen::Vector3d rhs = -ps.jtd;
    if (params < 3) {
        a.row(2).setZero();
        a.col(2).setZero();
        a(2, 2) = 1;
        rhs[2] = 0;
    }
    Normal n{Eigen::LDLT<Eigen::Matrix3d>(a), rhs, false};
    n.ok = n.ldlt.info() == Eigen::Success && n.ldlt.rcond() > 1e-12;
    return n;
}

// y in the line's frame of the golden-frame point at yg deviating by d.
double lineY(const Golden& g, double gy, double gz, const Eigen::Vector3d& p, double yg, double d) {
    double t = 0, slope = 0;
    if (!g.at(yg, t, slope)) t = gz;
    return gy + std::cos(p[2]) * (yg - gy) - std::sin(p[2]) * (t + d - gz) + p[0];
}

double median(std::vector<double>& v) {
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(mid), v.end());
    return v[mid];
}

// The stretches where |deviation| exceeds the band, between neighbouring points of the line;
// each crossing is interpolated, with the noise over the local slope as its sigma but never
// more than the sampling term of its interval.
Estimate outsideLength(const Pass& ps, double band, double s) {
    double len = 0, var = 0;
    for (size_t i = 0; i + 1 < static_cast<size_t>(ps.covered); ++i) {
        if (ps.idx[i + 1] != ps.idx[i] + 1) continue;
        const double ea = std::fabs(ps.d[i]) - band, eb = std::fabs(ps.d[i + 1]) - band;
        const double dy = ps.y[i + 1] - ps.y[i];
        if (ea > 0 && eb > 0) {
            len += dy;
        } else if ((ea > 0) != (eb > 0)) {
            const double f = ea / (ea - eb);
            len += ea > 0 ? f * dy : (1 - f) * dy;
            const double slope = std::fabs(eb - ea) / dy;
            var += std::min(s * s / (slope * slope), dy * dy * kUniformVariance);
        }
    }
    return {len, std::sqrt(var)};
}

// The alignment's covariance under the user's noise model: inv J^T S J inv over the points it
// kept, with the Jacobian rows of its last pass.
Eigen::Matrix3d modelCov(const Golden& g, double gy, double gz, const Eigen::Vector3d& p,
                         double limit, bool angle, const Pass& ps, const Eigen::Matrix3d& inv,
                         const PointNoise& noise) {
    const double c = std::cos(p[2]), s = std::sin(p[2]);
    std::vector<double> y, rows;
    for (int i = 0; i < ps.covered; ++i) {
        const size_t k = static_cast<size_t>(i);
        if (!(std::fabs(ps.d[k]) <= limit)) continue;
        const double yg = ps.y[k], slope = ps.slope[k];
        double a0 = slope, a1 = -1, a2 = 0;
        if (angle) {
            double t = gz, ts = 0;
            if (!g.at(yg, t, ts)) t = gz;
            const double zg = t + ps.d[k];
            a0 = s + slope * c;
            a1 = -c + slope * s;
            a2 = -(yg - gy) - slope * (zg - gz);
        }
        y.push_back(yg);
        rows.insert(rows.end(), {a0, a1, a2});
    }
    double q[3][3];
    noiseForm<3>(
        noise, static_cast<int>(y.size()), y.data(),
        [&](int i, double* w) { std::copy_n(&rows[3 * static_cast<size_t>(i)], 3, w); }, q);
    Eigen::Matrix3d meat;
    meat << q[0][0], q[0][1], q[0][2], q[1][0], q[1][1], q[1][2], q[2][0], q[2][1], q[2][2];
    return inv * meat * inv;
}

}  // namespace

Status makeTemplate(const SKrNL3DPosition* pts, int count, Window w, double pitch,
                    ProfileTemplate& out) {
    if (!validLine(pts, count) || !validWindow(w) || !validGrid(pitch)) return Status::badInput;
    PickStore store;
    Picker<InWindow> picker{InWindow(w), store};
    pick(pts, count, picker);
    const Picked pk = picker.finish(pts, count);
    if (pk.n < kMinTemplatePoints) return Status::tooFewPoints;
    return buildTemplate({pk}, pk.y[0], pk.y[pk.n - 1], pitch, out);
}

Status averageTemplate(const std::vector<std::vector<SKrNL3DPosition>>& lines, Window w,
                       double pitch, ProfileTemplate& out) {
    if (lines.empty() || !validWindow(w) || !validGrid(pitch)) return Status::badInput;
    std::vector<PickStore> stores(lines.size());
    std::vector<Picked> picked;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (size_t k = 0; k < lines.size(); ++k) {
        const SKrNL3DPosition* pts = lines[k].data();
        const int count = static_cast<int>(lines[k].size());
        if (count <= 0) continue;
        Picker<InWindow> picker{InWindow(w), stores[k]};
        pick(pts, count, picker);
        const Picked pk = picker.finish(pts, count);
        if (pk.n < kMinTemplatePoints) continue;
        lo = std::min(lo, pk.y[0]);
        hi = std::max(hi, pk.y[pk.n - 1]);
        picked.push_back(pk);
    }
    if (picked.empty()) return Status::tooFewPoints;
    return buildTemplate(picked, lo, hi, pitch, out);
}

TemplateResult compareTemplate(const SKrNL3DPosition* pts, int count,
                               const ProfileTemplate& golden, TemplateOptions opt,
                               double* deviations) {
    TemplateResult out{};
    out.status = Status::badInput;
    const int n = static_cast<int>(golden.z.size());
    if (!validLine(pts, count) || !validGrid(golden.pitch) || !isFinite(golden.y0) ||
        golden.z.size() < kMinTemplatePoints || golden.z.size() > kMaxTemplateSamples ||
        !(opt.band >= 0) || !isFinite(opt.band) || std::isnan(opt.rejectSigma) ||
        opt.maxIterations < 1 || !(opt.peakHalfWidth >= 0) || !isFinite(opt.peakHalfWidth) ||
        !validFit(opt.fit))
        return out;
    if (deviations != nullptr) std::fill(deviations, deviations + count, NAN);
    const Golden g(golden, n);
    // Four partial sums: one chain of additions over the golden would cost more than a pass.
    double part[4] = {0, 0, 0, 0};
    int have = 0;
    for (int k = 0; k < n; ++k) {
        const double z = golden.z[static_cast<size_t>(k)];
        if (std::isnan(z)) continue;
        part[k & 3] += z;
        ++have;
    }
    out.status = Status::tooFewPoints;
    if (have < kMinTemplatePoints) return out;
    const double gz = ((part[0] + part[1]) + (part[2] + part[3])) / have;
    const double gy = golden.y0 + 0.5 * (n - 1) * golden.pitch;
    const int params = opt.fitAngle ? 3 : 2;

    // The line's measured points within a quarter of the golden's length of it, once: an
    // alignment from a start of no shift cannot reach beyond.
    const double length = (n - 1) * golden.pitch;
    const Reach reach(pts, count, {golden.y0 - kReach * length, golden.y0 + (1 + kReach) * length});
    const Picked& line = reach.line;
    Pass ps(line.n);

    // Started at the median height difference, so that spikes do not pull the first step; the
    // pass at no shift serves the first step too, its offset raised.
    Eigen::Vector3d p = Eigen::Vector3d::Zero();
    evaluate(line, g, gy, gz, p, HUGE_VAL, opt.fitAngle, ps);
    if (ps.covered <= params + 1) return out;
    std::vector<double> work(ps.d.begin(), ps.d.begin() + ps.covered);
    p[1] = median(work);
    bool fresh = false;
    if (params == 2) {
        ps.raiseOffset(p[1]);
        fresh = true;
    }
    double limit = HUGE_VAL;
    const bool robust = opt.rejectSigma > 0 && isFinite(opt.rejectSigma);
    out.status = Status::degenerate;
    // Each pass gives the deviations at the alignment it was made with and the step from there;
    // a step far below the alignment's sigma ends a round, and its pass stands for the result.
    Eigen::Matrix3d cov = Eigen::Matrix3d::Zero(), inv = Eigen::Matrix3d::Zero();
    const int rounds = robust ? kRobustRounds : 1;
    for (int round = 0; round < rounds; ++round) {
        const bool last = round + 1 == rounds;
        for (int it = 0; it < std::min(opt.maxIterations, kMaxIterations); ++it) {
            if (!fresh) evaluate(line, g, gy, gz, p, limit, opt.fitAngle, ps);
            fresh = false;
            if (ps.kept <= params + 1) return out;
            const Normal nrm = normalOf(ps, params);
            if (!nrm.ok) return out;
            const Eigen::Vector3d step = nrm.ldlt.solve(nrm.rhs);
            const double s2 = ps.ssd / (ps.kept - params);
            inv = nrm.ldlt.solve(Eigen::Matrix3d::Identity());
            cov = s2 * inv;
            const double ofSigma = last ? kStepOfSigma : kPlacingStepOfSigma;
            bool small = true;
            for (int k = 0; k < params; ++k)
                small = small && std::fabs(step[k]) <= std::max(ofSigma * std::sqrt(cov(k, k)),
                                                                kRounding * (1 + std::fabs(p[k])));
            if (small) break;
            p += step;
            if (!p.allFinite()) return out;
        }
        if (last) break;
        // The limit from the deviations' spread under this alignment, for the next round, about
        // their median: spikes and dents pull the plain alignment's offset.
        work.assign(ps.d.begin(), ps.d.begin() + ps.covered);
        const double centre = median(work);
        for (double& v : work) v = std::fabs(v - centre);
        p[1] += centre;  // the median deviation to zero, where the band lies
        limit = opt.rejectSigma * kMadToSigma * median(work);
        // A profile without noise has no spread at all: only its exact matches are kept.
        limit = std::max(limit, kMinLimit);
        if (params == 2) {
            resum(centre, limit, ps);
            fresh = true;
        }
    }
    const int m = ps.kept;
    double s2 = ps.ssd / (m - params);
    const PointNoise noise = noiseOf(opt.fit);
    if (noise.known()) {
        cov = modelCov(g, gy, gz, p, limit, opt.fitAngle, ps, inv, noise);
        s2 = noise.white2 + noise.corr2;
    } else {
        out.correlated = correlatedResiduals(ps.lag, ps.ssd, m);
    }
    out.points = m;
    out.rejected = ps.covered - m;
    out.shiftY = {p[0], std::sqrt(cov(0, 0))};
    out.shiftZ = {p[1], std::sqrt(cov(1, 1))};
    out.angleDeg = {p[2] * kRadToDeg, opt.fitAngle ? std::sqrt(cov(2, 2)) * kRadToDeg : 0.0};
    out.rms = {std::sqrt(ps.ssd / m), std::sqrt(s2 / (2.0 * m))};
    if (deviations != nullptr)
        for (int i = 0; i < ps.covered; ++i)
            deviations[ps.idx[static_cast<size_t>(i)]] = ps.d[static_cast<size_t>(i)];

    // The extremes as the position tool refines them; the alignment's offset moves them all.
    const int covered = ps.covered;
    // The extremes' values are carried along, so that no comparison waits on a load of the last.
    int hi = 0, lo = 0;
    double top0 = ps.d[0], bottom0 = ps.d[0];
    for (int i = 1; i < covered; ++i) {
        const double v = ps.d[static_cast<size_t>(i)];
        if (v > top0) {
            top0 = v;
            hi = i;
        }
        if (v < bottom0) {
            bottom0 = v;
            lo = i;
        }
    }
    // An extreme at an end of the compared points (or a half width below the pitch) has too few
    // samples about it for the parabola: the sample itself, with one point's noise, rather than
    // no shift, rms or outside length either.
    auto extreme = [&](int k, double sign) {
        const Extreme e = refineExtreme(ps.y.data(), ps.d.data(), covered, k, opt.peakHalfWidth,
                                        sign, noise);
        if (e.status != Status::tooFewPoints) return e;
        const size_t i = static_cast<size_t>(k);
        return Extreme{Status::ok, {ps.y[i], 0}, {ps.d[i], std::sqrt(s2)}, false};
    };
    const Extreme top = extreme(hi, 1), bottom = extreme(lo, -1);
    out.status = top.status != Status::ok ? top.status : bottom.status;
    if (out.status != Status::ok) return out;
    out.maxDeviation = difference(top.r, {0, out.shiftZ.sigma});
    out.minDeviation = difference(bottom.r, {0, out.shiftZ.sigma});
    out.maxAtY = lineY(g, gy, gz, p, top.u.value, top.r.value);
    out.minAtY = lineY(g, gy, gz, p, bottom.u.value, bottom.r.value);
    out.outsideLength = outsideLength(ps, opt.band, std::sqrt(s2));
    return out;
}

}  // namespace lp
