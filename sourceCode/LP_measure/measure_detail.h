// Shared pieces of the measurement tools: which points take part, the input checks, the one
// pass that copies the windows' points out of the line, the total-least-squares line over such
// a copy, the rejection loop and the propagation of the line's uncertainty. The formulas are
// derived in docs/measurements.md.
#ifndef LP_MEASURE_DETAIL_H
#define LP_MEASURE_DETAIL_H

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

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

// rejectSigma NaN is a bad option; <= 0 or +inf simply rejects nothing. The noise model's
// amplitudes are finite and not negative, and a correlated part has a positive finite length.
inline bool validFit(FitOptions o) {
    auto amplitude = [](double v) { return v >= 0 && isFinite(v); };
    if (std::isnan(o.rejectSigma) || !amplitude(o.noiseSigma) || !amplitude(o.correlatedSigma))
        return false;
    return o.correlatedSigma == 0 || (o.correlationLength > 0 && isFinite(o.correlationLength));
}

inline bool hasNoiseModel(const FitOptions& o) { return o.noiseSigma > 0 || o.correlatedSigma > 0; }

// Lag-one autocorrelation of independent residuals is about N(0, 1/n): beyond this many
// standard errors the residuals are taken as correlated.
constexpr double kCorrelatedZ = 3.0;

inline bool correlatedResiduals(double lagSum, double sumSq, int n) {
    return n > kMinLinePoints && sumSq > 0 && lagSum / sumSq * std::sqrt(double(n)) > kCorrelatedZ;
}

// Sums over points i, j in y order of g_k(i) g_l(j) exp(-|y_i - y_j| / length), for K weight
// vectors at once. The exponential kernel factors along the line, so the sum over the points
// before i runs as a decaying total: one pass, one exp per change of the spacing.
template <int K, class Weights>
void kernelForm(int n, const double* y, Weights weights, double length, double (&out)[K][K]) {
    double run[K] = {}, prev[K] = {}, lastGap = -1, decay = 0;
    for (int k = 0; k < K; ++k)
        for (int l = 0; l < K; ++l) out[k][l] = 0;
    for (int i = 0; i < n; ++i) {
        double g[K];
        weights(i, g);
        if (i > 0) {
            const double gap = std::fabs(y[i] - y[i - 1]);
            if (gap != lastGap) {
                decay = std::exp(-gap / length);
                lastGap = gap;
            }
            for (int k = 0; k < K; ++k) run[k] = decay * (run[k] + prev[k]);
        }
        for (int k = 0; k < K; ++k)
            for (int l = 0; l < K; ++l) out[k][l] += g[k] * g[l] + g[k] * run[l] + g[l] * run[k];
        for (int k = 0; k < K; ++k) prev[k] = g[k];
    }
}

// z finite and above the measured threshold, as one unsigned comparison of the bits: positive
// doubles order as their bits do, and negative ones, infinities and NaNs lie above DBL_MAX's.
inline bool measuredZ(double z) {
    std::uint64_t bits, least, most;
    const double threshold = kMeasuredZ, top = DBL_MAX;
    std::memcpy(&bits, &z, sizeof bits);
    std::memcpy(&least, &threshold, sizeof least);
    std::memcpy(&most, &top, sizeof most);
    return bits - (least + 1) <= most - (least + 1);
}

// y in a window and z measured. The window is tested first: on a profile in y order most points
// lie outside and their test ends there, predictably. A window with finite bounds only holds
// finite y, so |y| needs a test only when a bound is infinite.
struct InWindow {
    Window w;
    bool openBound;
    explicit InWindow(Window win) : w(win), openBound(!isFinite(win.yMin) || !isFinite(win.yMax)) {}
    bool operator()(double y, double z) const {
        return y >= w.yMin && y <= w.yMax && measuredZ(z) &&
               (!openBound || std::fabs(y) <= DBL_MAX);
    }
    double lo() const { return w.yMin; }
    double hi() const { return w.yMax; }
    bool operator()(const SKrNL3DPosition& p) const { return (*this)(p.pt3D.y, p.pt3D.z); }
};

// In either of two windows (the shoulders of a groove).
struct InEither {
    InWindow a, b;
    InEither(Window wa, Window wb) : a(wa), b(wb) {}
    bool operator()(double y, double z) const { return a(y, z) || b(y, z); }
    double lo() const { return std::min(a.lo(), b.lo()); }
    double hi() const { return std::max(a.hi(), b.hi()); }
};

// Strictly between two bounds and measured: such a y is finite whatever the bounds.
struct Between {
    double yMin, yMax;
    bool operator()(double y, double z) const { return y > yMin && y < yMax && measuredZ(z); }
    double lo() const { return yMin; }
    double hi() const { return yMax; }
};

// The points one test took, in line order: their coordinates and their indices in the line.
struct Picked {
    const double* y = nullptr;
    const double* z = nullptr;
    const int* idx = nullptr;
    int n = 0;
};

// Room for a typical window's points on the stack; more take a second pass into the heap.
constexpr int kStackPoints = 1024;

// Storage of one selection; the arrays are left uninitialised, only what a pass wrote is read.
struct PickStore {
    double y[kStackPoints];
    double z[kStackPoints];
    int idx[kStackPoints];
    std::vector<double> heapY, heapZ;
    std::vector<int> heapIdx;
};

// One test's share of the selection pass: its store and how many points it took.
template <class Test>
struct Picker {
    Test test;
    PickStore& store;
    int n = 0;

    // The points, once the pass has counted them: the stack arrays held them all, or the
    // selection is taken again, whole, into the heap arrays.
    Picked finish(const SKrNL3DPosition* pts, int count) {
        if (n <= kStackPoints) return {store.y, store.z, store.idx, n};
        store.heapY.resize(static_cast<size_t>(n));
        store.heapZ.resize(static_cast<size_t>(n));
        store.heapIdx.resize(static_cast<size_t>(n));
        size_t k = 0;
        for (int i = 0; i < count; ++i) {
            const double y = pts[i].pt3D.y, z = pts[i].pt3D.z;
            if (!test(y, z)) continue;
            store.heapY[k] = y;
            store.heapZ[k] = z;
            store.heapIdx[k] = i;
            ++k;
        }
        return {store.heapY.data(), store.heapZ.data(), store.heapIdx.data(), n};
    }
};

// Takes a point when the test holds; the stack arrays keep the first kStackPoints. The count is
// a local of the pass (a member could be written through the index array, as far as the
// compiler knows, and would go to memory on every point).
template <class Test>
inline void take(const Test& test, PickStore& s, int& n, double y, double z, int i) {
    if (!test(y, z)) return;
    if (n < kStackPoints) {
        s.y[n] = y;
        s.z[n] = z;
        s.idx[n] = i;
    }
    ++n;
}

// The selection pass first asks a block of points, without a branch per point, whether any y
// lies in the hull [lo, hi] of its tests: on a profile in y order most blocks lie outside every
// window and cost one test of y and one branch per point. |y - mid| <= reach with a margin
// beyond the rounding of mid and of the difference, so that no y of the hull is missed; with an
// infinite bound every block is tested point by point.
constexpr int kPickBlock = 8;

struct Hull {
    double mid = 0, reach = HUGE_VAL;
    Hull(double lo, double hi) {
        if (!isFinite(lo) || !isFinite(hi)) return;
        constexpr double kMargin = 8 * DBL_EPSILON;
        mid = 0.5 * lo + 0.5 * hi;
        reach = (0.5 * hi - 0.5 * lo) + kMargin * (std::fabs(lo) + std::fabs(hi)) + DBL_MIN;
    }
    bool mayHold(double y) const { return std::fabs(y - mid) <= reach; }
    // Whether any of the kPickBlock points from `block` on may lie in the hull.
    bool blockMayHold(const SKrNL3DPosition* block) const {
        bool any = false;
        for (int k = 0; k < kPickBlock; ++k) any |= mayHold(block[k].pt3D.y);
        return any;
    }
};

// Calls take(i) for every point i of the line that may lie in the hull: whole blocks of points
// outside it are passed over.
template <class Take>
void forCandidates(const SKrNL3DPosition* pts, int count, const Hull& hull, Take take) {
    int i = 0;
    for (; i + kPickBlock <= count; i += kPickBlock) {
        if (!hull.blockMayHold(pts + i)) continue;
        for (int k = i; k < i + kPickBlock; ++k) take(k);
    }
    for (; i < count; ++i) take(i);
}

// The points of one or two tests in one pass over the line, so that every later pass runs over
// plain arrays without testing again.
template <class Test>
void pick(const SKrNL3DPosition* pts, int count, Picker<Test>& a) {
    const Test ta = a.test;
    int na = 0;
    forCandidates(pts, count, Hull(ta.lo(), ta.hi()),
                  [&](int k) { take(ta, a.store, na, pts[k].pt3D.y, pts[k].pt3D.z, k); });
    a.n = na;
}

template <class TestA, class TestB>
void pick(const SKrNL3DPosition* pts, int count, Picker<TestA>& a, Picker<TestB>& b) {
    const TestA ta = a.test;
    const TestB tb = b.test;
    int na = 0, nb = 0;
    forCandidates(pts, count, Hull(std::min(ta.lo(), tb.lo()), std::max(ta.hi(), tb.hi())),
                  [&](int k) {
                      const double y = pts[k].pt3D.y, z = pts[k].pt3D.z;
                      take(ta, a.store, na, y, z, k);
                      take(tb, b.store, nb, y, z, k);
                  });
    a.n = na;
    b.n = nb;
}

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

// The points a refit keeps: all of the window's points, or those whose residual to the previous
// fit lies within `limit` of the residuals' median `centre`. Every round starts again from all
// of the window's points.
template <class Model>
struct Rule {
    bool active = false;
    Model prev{};
    double centre = 0, limit = 0;
};

inline double signedDistance(const Line& l, double y, double z) { return residual(l, y, z); }

template <class Model>
inline bool keeps(const Rule<Model>& r, double y, double z) {
    return !r.active || std::fabs(signedDistance(r.prev, y, z) - r.centre) <= r.limit;
}

// Median and robust scale (1.4826 times the median absolute deviation, the rms of Gaussian
// residuals) of n values; `work` has room for n and is reordered.
constexpr double kMadToSigma = 1.4826;

struct RobustScale {
    double centre, scale;
};

inline double medianOf(double* v, int n) {
    const int h = n / 2;
    std::nth_element(v, v + h, v + n);
    const double upper = v[h];
    if (n % 2) return upper;
    return 0.5 * (upper + *std::max_element(v, v + h));
}

inline RobustScale robustScale(double* v, int n) {
    if (n == 0) return {0, 0};
    const double c = medianOf(v, n);
    for (int i = 0; i < n; ++i) v[i] = std::fabs(v[i] - c);
    return {c, kMadToSigma * medianOf(v, n)};
}

// Scratch for the residuals of one window: on the stack up to kStackPoints.
struct ScaleStore {
    double r[kStackPoints];
    std::vector<double> heap;
    double* room(int n) {
        if (n <= kStackPoints) return r;
        heap.resize(static_cast<size_t>(n));
        return heap.data();
    }
};

// Residuals of all the picked points to a model, and their robust scale.
template <class Model>
RobustScale scaleOf(const Picked& pk, const Model& m, ScaleStore& store) {
    double* v = store.room(pk.n);
    for (int i = 0; i < pk.n; ++i) v[i] = signedDistance(m, pk.y[i], pk.z[i]);
    return robustScale(v, pk.n);
}

inline LineFit failedLine(Status s, int points = 0) {
    LineFit f{};
    f.status = s;
    f.points = points;
    return f;
}

// Moments of the points a line is fitted to, about the first of them (for precision), and the
// stretch of indices they came from. Accumulate into a local whose address is never taken and
// copy it afterwards, so that the compiler can keep the sums in registers.
struct Moments {
    double oy = 0, oz = 0, n = 0, sy = 0, sz = 0, syy = 0, szz = 0, syz = 0;
    Span span;
    void add(double py, double pz, int i) {
        if (n == 0) {
            oy = py;
            oz = pz;
            span.first = i;
        }
        span.last = i;
        const double y = py - oy, z = pz - oz;
        n += 1;
        sy += y;
        sz += z;
        syy += y * y;
        szz += z * z;
        syz += y * z;
    }
};

// The moments of all the picked points, or of those the rule keeps.
// Without a rule each sum runs in two chains, the points at even and at odd positions, added at
// the end: a single chain would wait on the latency of every addition.
inline Moments momentsOf(const Picked& pk, const Rule<Line>& rule) {
    Moments acc;
    if (rule.active) {
        for (int i = 0; i < pk.n; ++i)
            if (keeps(rule, pk.y[i], pk.z[i])) acc.add(pk.y[i], pk.z[i], pk.idx[i]);
        return Moments(acc);
    }
    if (pk.n == 0) return acc;
    const double oy = pk.y[0], oz = pk.z[0];
    double sy[2] = {}, sz[2] = {}, syy[2] = {}, szz[2] = {}, syz[2] = {};
    auto add = [&](int i, int lane) {
        const double y = pk.y[i] - oy, z = pk.z[i] - oz;
        sy[lane] += y;
        sz[lane] += z;
        syy[lane] += y * y;
        szz[lane] += z * z;
        syz[lane] += y * z;
    };
    int i = 0;
    for (; i + 2 <= pk.n; i += 2) {
        add(i, 0);
        add(i + 1, 1);
    }
    if (i < pk.n) add(i, 0);
    acc.oy = oy;
    acc.oz = oz;
    acc.n = pk.n;
    acc.sy = sy[0] + sy[1];
    acc.sz = sz[0] + sz[1];
    acc.syy = syy[0] + syy[1];
    acc.szz = szz[0] + szz[1];
    acc.syz = syz[0] + syz[1];
    acc.span = {pk.idx[0], pk.idx[pk.n - 1]};
    return acc;
}

// The line's offset and angle sigmas from the user's noise model. Noise dz of a point moves its
// residual by dy dz; the offset is the mean residual, the angle the residuals' regression on t.
inline void modelLineCov(const Picked& pk, const Rule<Line>& rule, LineFit& f, double spread,
                         const FitOptions& opt) {
    const double n = f.points, w2 = opt.noiseSigma * opt.noiseSigma;
    const double c2 = opt.correlatedSigma * opt.correlatedSigma, dy2 = f.dy * f.dy;
    double varOffset = dy2 * w2 / n, varAngle = dy2 * w2 / spread;
    if (c2 > 0) {
        // The kept points, in line order, as the kernel pass reads them.
        ScaleStore ys, ts;
        double* y = ys.room(pk.n);
        double* t = ts.room(pk.n);
        int m = 0;
        const Line l{f.y0, f.z0, f.dy, f.dz};
        for (int i = 0; i < pk.n; ++i) {
            if (!keeps(rule, pk.y[i], pk.z[i])) continue;
            y[m] = pk.y[i];
            t[m] = along(l, pk.y[i], pk.z[i]);
            ++m;
        }
        double q[2][2];
        kernelForm<2>(m, y, [&](int i, double* g) { g[0] = 1.0 / n, g[1] = t[i] / spread; },
                      opt.correlationLength, q);
        varOffset += dy2 * c2 * q[0][0];
        varAngle += dy2 * c2 * q[1][1];
    }
    f.offsetSigma = std::sqrt(varOffset);
    f.angleDeg.sigma = std::sqrt(varAngle) * kRadToDeg;
}

// The line of the moments (principal direction through the centroid), then the residual pass
// over the same points for rms, extremes and the angle's sigma.
inline LineFit solveLine(const Picked& pk, const Moments& m, const Rule<Line>& rule,
                         const FitOptions& opt) {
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
    // Two chains, as the moments have them (the rule's refits keep one); the products of
    // neighbouring residuals for the correlation test.
    double sum2[2] = {}, lo[2] = {DBL_MAX, DBL_MAX}, hi[2] = {-DBL_MAX, -DBL_MAX}, lag[2] = {};
    auto visit = [&](double y, double z, int lane) {
        const double r = dy * (z - cz) - dz * (y - cy);
        sum2[lane] += r * r;
        lo[lane] = r < lo[lane] ? r : lo[lane];
        hi[lane] = r > hi[lane] ? r : hi[lane];
        return r;
    };
    if (rule.active) {
        double prev = 0;
        bool first = true;
        for (int i = 0; i < pk.n; ++i) {
            if (!keeps(rule, pk.y[i], pk.z[i])) continue;
            const double r = visit(pk.y[i], pk.z[i], 0);
            if (!first) lag[0] += prev * r;
            prev = r;
            first = false;
        }
    } else {
        int i = 0;
        double prev = 0;
        for (; i + 2 <= pk.n; i += 2) {
            const double r0 = visit(pk.y[i], pk.z[i], 0), r1 = visit(pk.y[i + 1], pk.z[i + 1], 1);
            lag[0] += prev * r0;  // prev is 0 on the first pair
            lag[1] += r0 * r1;
            prev = r1;
        }
        if (i < pk.n) lag[0] += prev * visit(pk.y[i], pk.z[i], 0);
    }
    LineFit f{};
    f.status = Status::ok;
    f.points = count;
    f.y0 = cy;
    f.z0 = cz;
    f.dy = dy;
    f.dz = dz;
    const double sq = sum2[0] + sum2[1];
    f.rms = std::sqrt(sq / n);
    f.minError = lo[1] < lo[0] ? lo[1] : lo[0];
    f.maxError = hi[1] > hi[0] ? hi[1] : hi[0];
    const double s2 = sq / (n - 2);  // residual variance on the normal
    f.angleDeg = {theta * kRadToDeg, std::sqrt(s2 / spread) * kRadToDeg};
    f.offsetSigma = std::sqrt(s2 / n);
    if (hasNoiseModel(opt)) {
        modelLineCov(pk, rule, f, spread, opt);
    } else {
        f.correlated = correlatedResiduals(lag[0] + lag[1], sq, count);
    }
    return f;
}

// Refits with the rule of the previous result until nothing more is dropped, the round limit is
// reached or a refit would fall below the minimum of points.
// The scale is robust (median absolute deviation of all the window's points); a tenth of the
// rms bounds it below, so that residuals at the rounding level do not split an exact profile.
// `used` receives the rule of the returned fit.
constexpr double kMinScaleOfRms = 0.1;

template <class Model, class Result, class Fit, class ModelOf>
Result fitRejecting(Fit fit, ModelOf modelOf, const Picked& pk, FitOptions opt, int minPoints,
                    Rule<Model>* used = nullptr) {
    Rule<Model> rule;
    Result res = fit(rule);
    if (res.status != Status::ok || !(opt.rejectSigma > 0)) {
        if (used) *used = rule;
        return res;
    }
    ScaleStore store;
    const int rounds = std::min(opt.maxRounds, kMaxRejectionRounds);
    for (int k = 0; k < rounds; ++k) {
        const Model m = modelOf(res);
        const RobustScale rs = scaleOf(pk, m, store);
        const double limit = opt.rejectSigma * std::max(rs.scale, kMinScaleOfRms * res.rms);
        if (!isFinite(limit)) break;
        const Rule<Model> next{true, m, rs.centre, limit};
        const Result cand = fit(next);
        if (cand.status != Status::ok || cand.points < minPoints) break;
        const bool stable = cand.points == res.points;
        res = cand;
        rule = next;
        if (stable) break;
    }
    if (used) *used = rule;
    return res;
}

// The fit of the picked points whose moments are `first`, refined by the rejection rounds.
inline LineFit fitLineRobust(const Picked& pk, const Moments& first, FitOptions opt,
                             Rule<Line>* used = nullptr) {
    bool firstRound = true;
    return fitRejecting<Line, LineFit>(
        [&](const Rule<Line>& r) {
            if (firstRound) {
                firstRound = false;
                return solveLine(pk, first, r, opt);
            }
            return solveLine(pk, momentsOf(pk, r), r, opt);
        },
        lineOf, pk, opt, kMinLinePoints, used);
}

// Uncertainty of a fitted line: its offset along the normal at the centroid and its angle are
// uncorrelated; s2 is the residual variance of one point on the normal.
struct LineCov {
    double s2, varOffset, varAngle;  // angle in radians
};

// A fit that carries no offsetSigma (one built by hand) takes the residuals' s^2 / n.
inline LineCov lineCov(const LineFit& f) {
    const double n = f.points;
    const double s2 = n > 2 ? f.rms * f.rms * n / (n - 2) : 0.0;
    const double sa = f.angleDeg.sigma / kRadToDeg;
    const double varOffset = f.offsetSigma > 0 ? f.offsetSigma * f.offsetSigma : n > 0 ? s2 / n : 0;
    return {s2, varOffset, sa * sa};
}

// The same with the user's noise model, when there is one, for the noise of single points.
inline LineCov lineCov(const LineFit& f, const FitOptions& opt) {
    LineCov c = lineCov(f);
    if (hasNoiseModel(opt))
        c.s2 = f.dy * f.dy *
               (opt.noiseSigma * opt.noiseSigma + opt.correlatedSigma * opt.correlatedSigma);
    return c;
}

// Standard deviation along z of one point, from its variance on the line's normal.
inline double zSigma(const LineCov& c, const LineFit& f) {
    return std::sqrt(c.s2) / std::max(std::fabs(f.dy), 1e-12);
}

// The line moved by an offset along its normal and turned by an angle about its centroid.
inline Line perturbed(const Line& l, double offset, double angle) {
    // Most perturbations move the offset alone; cos 0 and sin 0 are exactly 1 and 0.
    const double c = angle == 0 ? 1.0 : std::cos(angle), s = angle == 0 ? 0.0 : std::sin(angle);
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

// How an edge's crossing is placed. interpolated: on the chord between the bracketing points.
// unresolved: the profile jumps across the bracket (a hole in it, or a change far beyond its
// neighbouring intervals and the noise), so the crossing lies anywhere in it: at its middle,
// with the variance of a uniform position, length^2 / 12. beyond: the walk ran into missing
// returns up to its end, the crossing lies in the first sample interval past the last point.
enum class EdgeKind : int { interpolated, unresolved, beyond };

struct Edge {
    Bracket b;
    EdgeKind kind;
    double t, length;  // along the line, for the two placed kinds
};

// A bracket's change counts as a jump beyond this many times its neighbours' changes, and beyond
// this many standard deviations of the difference of two points' noise.
constexpr double kJumpRatio = 4.0;
constexpr double kJumpNoise = 4.0;

// Walks from `start` by `step` until a measured point's residual to `l` satisfies `crossed`,
// stepping over unmeasured points; a measured point in `stop` ends the walk (if there is one).
// s is the noise of one point on the line's normal. False when no edge can be told.
template <class Crossed>
bool walkToEdge(const SKrNL3DPosition* pts, int count, int start, int step, const Line& l,
                Crossed crossed, const Window* stop, double s, Edge& out) {
    auto nextMeasured = [&](int from, int dir) {
        for (int i = from + dir; i >= 0 && i < count; i += dir)
            if (measured(pts[i])) return i;
        return -1;
    };
    auto res = [&](int i) { return residual(l, pts[i].pt3D.y, pts[i].pt3D.z); };
    auto at = [&](int i) { return along(l, pts[i].pt3D.y, pts[i].pt3D.z); };
    int prev = start, before = nextMeasured(start, -step);
    bool hole = false;
    auto beyond = [&]() {
        if (!hole || before < 0) return false;
        const double pitch = (at(prev) - at(before)) / std::abs(prev - before);
        const SKrNL3DPoint& a = pts[prev].pt3D;
        out = {{a.y, a.z, a.y, a.z, false}, EdgeKind::beyond, at(prev) + 0.5 * pitch,
               std::fabs(pitch)};
        return true;
    };
    for (int i = start + step; i >= 0 && i < count; i += step) {
        const SKrNL3DPosition& p = pts[i];
        if (!measured(p)) {
            hole = true;
            continue;
        }
        if (stop && p.pt3D.y >= stop->yMin && p.pt3D.y <= stop->yMax) return beyond();
        if (!crossed(res(i))) {
            before = prev;
            prev = i;
            hole = false;
            continue;
        }
        const SKrNL3DPoint& a = pts[prev].pt3D;
        out = {{a.y, a.z, p.pt3D.y, p.pt3D.z, true}, EdgeKind::interpolated, 0, 0};
        const int after = nextMeasured(i, step);
        const double change = std::fabs(res(i) - res(prev));
        double neighbours = kJumpNoise * std::sqrt(2.0) * s;
        if (before >= 0) neighbours = std::max(neighbours, std::fabs(res(prev) - res(before)));
        if (after >= 0) neighbours = std::max(neighbours, std::fabs(res(after) - res(i)));
        if (hole || change > kJumpRatio * neighbours) {
            out.kind = EdgeKind::unresolved;
            out.t = 0.5 * (at(prev) + at(i));
            out.length = std::fabs(at(i) - at(prev));
        }
        return true;
    }
    return beyond();
}

// The edge at `level` on the line l (a perturbation of the line the edge was found on, L):
// interpolated edges move with their points' noise ea, eb along L's normal, placed ones with the
// shift along the line that stands for their position within the bracket.
inline Point2 edgePoint(const Line& l, const Line& L, const Edge& e, double level, double ea,
                        double eb, double shift) {
    if (e.kind == EdgeKind::interpolated) return crossing(l, L, e.b, level, ea, eb);
    const double t = e.t + shift;
    return {l.y0 + t * l.dy - level * l.dz, l.z0 + t * l.dz + level * l.dy};
}

// Standard deviation of a placed edge's position in its bracket; 0 for an interpolated one.
inline double placementSigma(const Edge& e) {
    return e.kind == EdgeKind::interpolated ? 0.0 : e.length / std::sqrt(12.0);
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
