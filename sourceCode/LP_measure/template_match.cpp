// A profile against a golden profile: the golden on a regular pitch, a least-squares alignment
// (shift in y and z, optionally an angle) that spikes do not steer, and the deviations.
#include <algorithm>
#include <vector>

#include "LP_measure/feature_detail.h"

namespace lp {
namespace {

using namespace detail;

constexpr long long kMaxTemplateSamples = 1000000;
constexpr int kMinTemplatePoints = 2;
constexpr double kMadToSigma = 1.4826;  // the median absolute deviation of Gaussian noise
constexpr double kStepTolerance = 1e-10;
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
    bool at(double y, double& z, double& slope) const {
        const double u = (y - t.y0) / t.pitch;
        if (!(u >= 0) || !(u <= n - 1)) return false;
        const int k = std::min(static_cast<int>(u), n - 2);
        const double a = t.z[static_cast<size_t>(k)], b = t.z[static_cast<size_t>(k) + 1];
        if (std::isnan(a) || std::isnan(b)) return false;
        slope = (b - a) / t.pitch;
        z = a + (u - k) * (b - a);
        return std::fabs(slope) <= kMaxSlope;
    }
};

// Deviations of the points of the line under the alignment p = (shift y, shift z, angle),
// the golden's centre (gy, gz) fixed, and the normal equations of those the limit keeps.
struct Pass {
    std::vector<double> y, d;  // golden-frame y and deviation of every covered point
    std::vector<int> idx;
    Eigen::Matrix3d jtj;
    Eigen::Vector3d jtd;
    double ssd;
    int kept;
};

void evaluate(const SKrNL3DPosition* pts, int count, const Golden& g, double gy, double gz,
              const Eigen::Vector3d& p, double limit, int params, Pass& out) {
    out.y.clear();
    out.d.clear();
    out.idx.clear();
    out.jtj.setZero();
    out.jtd.setZero();
    out.ssd = 0;
    out.kept = 0;
    const double c = std::cos(p[2]), s = std::sin(p[2]);
    for (int i = 0; i < count; ++i) {
        const double y = pts[i].pt3D.y, z = pts[i].pt3D.z;
        if (!measuredZ(z) || !isFinite(y)) continue;
        const double Y = y - gy - p[0], Z = z - gz - p[1];
        const double yg = c * Y + s * Z + gy, zg = -s * Y + c * Z + gz;
        double t = 0, slope = 0;
        if (!g.at(yg, t, slope)) continue;
        const double d = zg - t;
        out.y.push_back(yg);
        out.d.push_back(d);
        out.idx.push_back(i);
        if (!(std::fabs(d) <= limit)) continue;
        const Eigen::Vector3d j(s + slope * c, -c + slope * s, -(yg - gy) - slope * (zg - gz));
        for (int a = 0; a < params; ++a) {
            for (int b = 0; b < params; ++b) out.jtj(a, b) += j[a] * j[b];
            out.jtd[a] += j[a] * d;
        }
        out.ssd += d * d;
        ++out.kept;
    }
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
    for (size_t i = 0; i + 1 < ps.d.size(); ++i) {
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
        opt.maxIterations < 1 || !(opt.peakHalfWidth >= 0) || !isFinite(opt.peakHalfWidth))
        return out;
    if (deviations != nullptr) std::fill(deviations, deviations + count, NAN);
    const Golden g{golden, n};
    double gz = 0;
    int have = 0;
    for (double z : golden.z) {
        if (std::isnan(z)) continue;
        gz += z;
        ++have;
    }
    out.status = Status::tooFewPoints;
    if (have < kMinTemplatePoints) return out;
    gz /= have;
    const double gy = golden.y0 + 0.5 * (n - 1) * golden.pitch;
    const int params = opt.fitAngle ? 3 : 2;

    // Started at the median height difference, so that spikes do not pull the first step.
    Eigen::Vector3d p = Eigen::Vector3d::Zero();
    Pass ps;
    evaluate(pts, count, g, gy, gz, p, HUGE_VAL, params, ps);
    if (static_cast<int>(ps.d.size()) <= params + 1) return out;
    std::vector<double> work(ps.d);
    p[1] = median(work);
    double limit = HUGE_VAL;
    const bool robust = opt.rejectSigma > 0 && isFinite(opt.rejectSigma);
    out.status = Status::degenerate;
    for (int round = 0; round < (robust ? kRobustRounds : 1); ++round) {
        for (int it = 0; it < opt.maxIterations; ++it) {
            evaluate(pts, count, g, gy, gz, p, limit, params, ps);
            if (ps.kept <= params + 1) return out;
            const Eigen::MatrixXd a = ps.jtj.topLeftCorner(params, params);
            const Eigen::LDLT<Eigen::MatrixXd> ldlt(a);
            if (ldlt.info() != Eigen::Success || !(ldlt.rcond() > 1e-12)) return out;
            const Eigen::VectorXd step = ldlt.solve(-ps.jtd.head(params));
            p.head(params) += step;
            if (!p.allFinite()) return out;
            if (step.norm() <= kStepTolerance * (1.0 + p.head(2).norm())) break;
        }
        if (!robust || round + 1 == kRobustRounds) break;
        // The limit from the deviations' spread under this alignment, for the next round, about
        // their median: spikes and dents pull the plain alignment's offset.
        work = ps.d;
        const double centre = median(work);
        for (double& v : work) v = std::fabs(v - centre);
        p[1] += centre;  // the median deviation to zero, where the band lies
        limit = opt.rejectSigma * kMadToSigma * median(work);
        // A profile without noise has no spread at all: only its exact matches are kept.
        limit = std::max(limit, kMinLimit);
    }
    evaluate(pts, count, g, gy, gz, p, limit, params, ps);
    const int m = ps.kept;
    if (m <= params + 1) return out;
    const Eigen::MatrixXd a = ps.jtj.topLeftCorner(params, params);
    const Eigen::LDLT<Eigen::MatrixXd> ldlt(a);
    if (ldlt.info() != Eigen::Success || !(ldlt.rcond() > 1e-12)) return out;
    const double s2 = ps.ssd / (m - params);
    const Eigen::MatrixXd cov = s2 * ldlt.solve(Eigen::MatrixXd::Identity(params, params));
    out.points = m;
    out.rejected = static_cast<int>(ps.d.size()) - m;
    out.shiftY = {p[0], std::sqrt(cov(0, 0))};
    out.shiftZ = {p[1], std::sqrt(cov(1, 1))};
    out.angleDeg = {p[2] * kRadToDeg, opt.fitAngle ? std::sqrt(cov(2, 2)) * kRadToDeg : 0.0};
    out.rms = {std::sqrt(ps.ssd / m), std::sqrt(s2 / (2.0 * m))};
    if (deviations != nullptr)
        for (size_t i = 0; i < ps.idx.size(); ++i) deviations[ps.idx[i]] = ps.d[i];

    // The extremes as the position tool refines them; the alignment's offset moves them all.
    const int covered = static_cast<int>(ps.d.size());
    int hi = 0, lo = 0;
    for (int i = 1; i < covered; ++i) {
        if (ps.d[static_cast<size_t>(i)] > ps.d[static_cast<size_t>(hi)]) hi = i;
        if (ps.d[static_cast<size_t>(i)] < ps.d[static_cast<size_t>(lo)]) lo = i;
    }
    const Extreme top = refineExtreme(ps.y.data(), ps.d.data(), covered, hi, opt.peakHalfWidth, 1);
    const Extreme bottom =
        refineExtreme(ps.y.data(), ps.d.data(), covered, lo, opt.peakHalfWidth, -1);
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
