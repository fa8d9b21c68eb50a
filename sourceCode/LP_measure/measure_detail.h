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
// window and cost a minimum and a maximum per point. The least and greatest y of the block pass
// NaNs over; a block holding a y of the hull has low <= hi and high >= lo exactly, and with an
// infinite bound every block is tested point by point.
constexpr int kPickBlock = 8;

struct YRange {
    double low = HUGE_VAL, high = -HUGE_VAL;
};

// The least and greatest y of the kPickBlock points from `block` on, NaNs passed over.
inline YRange yRangeOf(const SKrNL3DPosition* block) {
    YRange r;
    for (int k = 0; k < kPickBlock; ++k) {
        r.low = std::min(r.low, block[k].pt3D.y);
        r.high = std::max(r.high, block[k].pt3D.y);
    }
    return r;
}

struct Hull {
    double lo = -HUGE_VAL, hi = HUGE_VAL;
    bool everywhere = true;
    Hull(double low, double high) {
        if (!isFinite(low) || !isFinite(high)) return;
        lo = low;
        hi = high;
        everywhere = false;
    }
    bool mayHold(const YRange& r) const { return everywhere || (r.low <= hi && r.high >= lo); }
    // Whether any of the kPickBlock points from `block` on may lie in the hull.
    bool blockMayHold(const SKrNL3DPosition* block) const { return mayHold(yRangeOf(block)); }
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

// Each test has a hull of its own: a block between two windows, or in one only, is not asked of
// the other test (the stores are apart, so each still takes its points in line order).
template <class TestA, class TestB>
void pick(const SKrNL3DPosition* pts, int count, Picker<TestA>& a, Picker<TestB>& b) {
    const TestA ta = a.test;
    const TestB tb = b.test;
    const Hull ha(ta.lo(), ta.hi()), hb(tb.lo(), tb.hi());
    int na = 0, nb = 0;
    int i = 0;
    for (; i + kPickBlock <= count; i += kPickBlock) {
        const YRange r = yRangeOf(pts + i);
        if (ha.mayHold(r))
            for (int k = i; k < i + kPickBlock; ++k)
                take(ta, a.store, na, pts[k].pt3D.y, pts[k].pt3D.z, k);
        if (hb.mayHold(r))
            for (int k = i; k < i + kPickBlock; ++k)
                take(tb, b.store, nb, pts[k].pt3D.y, pts[k].pt3D.z, k);
    }
    for (; i < count; ++i) {
        take(ta, a.store, na, pts[i].pt3D.y, pts[i].pt3D.z, i);
        take(tb, b.store, nb, pts[i].pt3D.y, pts[i].pt3D.z, i);
    }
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

// The variance of Gaussian noise whose values within +-limit (a rejection's) have variance
// s2: that of the kept ones is sigma^2 g(k), g(k) = 1 - 2 k phi(k) / (2 Phi(k) - 1), k = limit /
// sigma, solved by fixed point. A robust scale from a few tens of points is often well below
// the noise's, and the limit then cuts the noise itself. Beyond kUncut sigmas nothing is cut.
constexpr double kUncut = 6.0;
constexpr double kMinKept = 0.3;  // of the variance: heavier cuts are not corrected further

inline double untruncated(double s2, double limit) {
    if (!(s2 > 0) || !(limit > 0)) return s2;
    double v = s2;
    for (int round = 0; round < 8; ++round) {
        const double k = limit / std::sqrt(v);
        if (!(k < kUncut)) break;
        const double phi = std::exp(-0.5 * k * k) / std::sqrt(2 * 3.14159265358979323846);
        const double g = std::max(1.0 - 2 * k * phi / std::erf(k / std::sqrt(2.0)), kMinKept);
        v = s2 / g;
    }
    return v;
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
    // residual variance on the normal, of all the noise where rejection cut its tails
    const double s2 = rule.active ? untruncated(sq / (n - 2), rule.limit) : sq / (n - 2);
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

// The MAD scale of n residuals to a fitted line falls short of the noise's sigma on few points:
// by the median's own small-sample bias, about n / (n - 0.8) (Croux and Rousseeuw), and by the
// two parameters fitted to them, sqrt(n / (n - 2)).
inline double smallSample(int n) {
    if (n <= 2) return 1.0;
    const double m = n;
    return m / (m - 0.8) * std::sqrt(m / (m - 2));
}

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
        const double limit =
            opt.rejectSigma * std::max(rs.scale * smallSample(pk.n), kMinScaleOfRms * res.rms);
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

// The two plates either side of an edge pair (a gap's walls, a bead's toes): both windows' points
// taken in one pass and each fitted robustly. status is the first failing plate's, else ok; the
// spans are the index ranges of the points each plate took, where the walks towards the edges
// start.
struct PlatePair {
    LineFit left, right;
    Span leftSpan, rightSpan;
    Status status = Status::ok;
};

inline PlatePair fitPlates(const SKrNL3DPosition* pts, int count, Window left, Window right,
                           const FitOptions& fit) {
    PickStore leftStore, rightStore;
    Picker<InWindow> leftPick{InWindow(left), leftStore}, rightPick{InWindow(right), rightStore};
    pick(pts, count, leftPick, rightPick);
    const Picked leftPts = leftPick.finish(pts, count), rightPts = rightPick.finish(pts, count);
    const Moments lm = momentsOf(leftPts, {}), rm = momentsOf(rightPts, {});
    PlatePair p;
    p.left = fitLineRobust(leftPts, lm, fit);
    p.right = fitLineRobust(rightPts, rm, fit);
    p.leftSpan = lm.span;
    p.rightSpan = rm.span;
    if (p.left.status != Status::ok || p.right.status != Status::ok)
        p.status = p.left.status != Status::ok ? p.left.status : p.right.status;
    return p;
}

// The two plates' lines into a result's left and right; false, the result taking their status,
// when one of them could not be fitted.
template <class Result>
bool takePlates(const PlatePair& plates, Result& out) {
    out.left = plates.left;
    out.right = plates.right;
    if (plates.status == Status::ok) return true;
    out.status = plates.status;
    return false;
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
// neighbouring intervals and the noise), or bends within it more than the sampling can follow
// (modelBend), so the crossing lies anywhere in it: at its middle, with the variance of a
// uniform position, length^2 / 12. beyond: the walk ran into missing returns up to its end,
// the crossing lies in the first sample interval past the last point. curved: on the
// least-squares parabola through the bracket and two of its neighbours (bendWindow).
enum class EdgeKind : int { interpolated, unresolved, beyond, curved };

// A curved edge is placed from its bracket and kBendReach measured neighbours on either side.
constexpr int kBendReach = 2;
constexpr int kBendPoints = 2 * kBendReach + 2;

struct Edge {
    Bracket b;
    EdgeKind kind;
    double t, length;  // along the line, for the two placed kinds
    // The bracket's measured neighbours in walk order, inner first (before it, then after it),
    // when `outer`.
    Point2 before[kBendReach]{}, after[kBendReach]{};
    bool outer = false;
    int window = 0;      // the first of the four points a curved edge's parabola goes through
    double sigmaT = 0;   // of a curved edge's position along the line, from its points' noise
    double flipVar = 0;  // of a bend's placement: the noise may have put the bracket beside it
};

// The points a curved edge is placed from, in walk order: the neighbours before, a, b, after.
inline void bendPoints(const Edge& e, Point2 (&p)[kBendPoints]) {
    for (int k = 0; k < kBendReach; ++k) {
        p[kBendReach - 1 - k] = e.before[k];
        p[kBendReach + 2 + k] = e.after[k];
    }
    p[kBendReach] = {e.b.ay, e.b.az};
    p[kBendReach + 1] = {e.b.by, e.b.bz};
}

// The least-squares parabola r = c0 + c1 x + c2 x^2 of the points first..last, x = (t - centre)
// / scale with the bracket's middle and length, and the sum of its squared misfits.
struct Parabola {
    double c0, c1, c2, misfit;
    bool ok;
};

inline Parabola parabolaOf(const double (&x)[kBendPoints], const double (&r)[kBendPoints],
                           int first, int last) {
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, r0 = 0, r1 = 0, r2 = 0;
    for (int k = first; k <= last; ++k) {
        const double x2 = x[k] * x[k];
        s0 += 1;
        s1 += x[k];
        s2 += x2;
        s3 += x2 * x[k];
        s4 += x2 * x2;
        r0 += r[k];
        r1 += x[k] * r[k];
        r2 += x2 * r[k];
    }
    // Cramer's rule on the normal equations [s0 s1 s2; s1 s2 s3; s2 s3 s4] c = (r0, r1, r2).
    auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h,
                   double i) {
        return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    };
    const double det = det3(s0, s1, s2, s1, s2, s3, s2, s3, s4);
    if (!(std::fabs(det) > 1e-12)) return {0, 0, 0, 0, false};
    const double c0 = det3(r0, s1, s2, r1, s2, s3, r2, s3, s4) / det;
    const double c1 = det3(s0, r0, s2, s1, r1, s3, s2, r2, s4) / det;
    const double c2 = det3(s0, s1, r0, s1, s2, r1, s2, s3, r2) / det;
    double misfit = 0;
    for (int k = first; k <= last; ++k) {
        const double e = r[k] - (c0 + c1 * x[k] + c2 * x[k] * x[k]);
        misfit += e * e;
    }
    return {c0, c1, c2, misfit, true};
}

// Where the parabola reaches `level`: the root nearest the chord's crossing xc. NaN if none.
inline double parabolaRoot(const Parabola& p, double level, double xc) {
    const double c = p.c0 - level;
    constexpr double kFlat = 1e-12;
    if (std::fabs(p.c2) <= kFlat * (std::fabs(p.c1) + kFlat)) return -c / p.c1;
    const double disc = p.c1 * p.c1 - 4 * p.c2 * c;
    if (!(disc >= 0)) return NAN;
    const double q = -0.5 * (p.c1 + std::copysign(std::sqrt(disc), p.c1));
    const double x1 = q / p.c2, x2 = q != 0 ? c / q : x1;
    return std::fabs(x1 - xc) <= std::fabs(x2 - xc) ? x1 : x2;
}

// A curved edge's points, each moved along `nrm` by its own noise, in the line l's frame: x
// scaled on the bracket (a at -1/2, b at +1/2), the parabola of four consecutive ones of them
// from `first` on (first < 0: all the points, no parabola) and the chord's crossing xc.
constexpr int kWindowPoints = 4;

struct BendFit {
    double x[kBendPoints], r[kBendPoints];
    double centre, scale, xc;
    Parabola q;
};

inline BendFit bendFit(const Line& l, const Line& nrm, const Edge& e, double level,
                       const double (&noise)[kBendPoints], int first) {
    Point2 p[kBendPoints];
    bendPoints(e, p);
    BendFit f{};
    double t[kBendPoints] = {};
    // Only the window's points (the bracket is in every window) take part in a crossing.
    const int from = first < 0 ? 0 : first, to = first < 0 ? kBendPoints : first + kWindowPoints;
    for (int k = from; k < to; ++k) {
        const double y = p[k].y - noise[k] * nrm.dz, z = p[k].z + noise[k] * nrm.dy;
        t[k] = along(l, y, z);
        f.r[k] = residual(l, y, z);
    }
    constexpr int a = kBendReach, b = kBendReach + 1;
    f.centre = 0.5 * (t[a] + t[b]);
    f.scale = t[b] - t[a];
    if (!(std::fabs(f.scale) > 0)) return f;
    for (int k = from; k < to; ++k) f.x[k] = (t[k] - f.centre) / f.scale;
    f.xc = -0.5 + (level - f.r[a]) / (f.r[b] - f.r[a]);
    if (first >= 0) f.q = parabolaOf(f.x, f.r, first, first + kWindowPoints - 1);
    return f;
}

// The crossing of `level` by the parabola of a curved edge's points; on the line l's frame.
inline Point2 curvedCrossing(const Line& l, const Line& nrm, const Edge& e, double level,
                             const double (&noise)[kBendPoints]) {
    const BendFit f = bendFit(l, nrm, e, level, noise, e.window);
    double u = f.q.ok ? parabolaRoot(f.q, level, f.xc) : f.xc;
    if (!isFinite(u)) u = f.xc;
    const double tc = f.centre + u * f.scale;
    return {l.y0 + tc * l.dy - level * l.dz, l.z0 + tc * l.dz + level * l.dy};
}

// A parabola follows points first..last when its misfit lies within kBendNoise standard
// deviations of its chi-square for the noise s (or within kBendShare of the bracket's change,
// on exact data).
constexpr double kBendNoise = 3.0;
constexpr double kBendShare = 0.02;
// Where the noise is below this share of the bracket's change, four points on one side of a
// break tell it from the noise.
constexpr double kFineNoise = 0.07;

inline bool parabolaFollows(const BendFit& f, int first, int last, double s) {
    if (!f.q.ok) return false;
    const double dof = last - first + 1 - 3;
    const double noise = s * s * (dof + kBendNoise * std::sqrt(2 * dof));
    const double share = kBendShare * (f.r[kBendReach + 1] - f.r[kBendReach]);
    return f.q.misfit <= std::max(noise, share * share);
}

// The first of the four points the crossing is placed from, or -1 where the bracket holds a
// bend the sampling cannot follow. All six points on one smooth piece: the bracket and its
// nearest neighbours. Otherwise the break lies on the side whose five points the parabola does
// not follow, and the four points away from it stay on the edge's own piece whichever sample
// the break falls next to. Four points alone leave one degree of freedom, too little to tell
// a break from the noise.
inline int bendWindow(const Line& l, const Edge& e, double level, double s) {
    const double zero[kBendPoints] = {};
    BendFit f = bendFit(l, l, e, level, zero, -1);  // all the points, no parabola yet
    if (!(std::fabs(f.scale) > 0)) return -1;
    auto fit = [&](int first, int last) {
        f.q = parabolaOf(f.x, f.r, first, last);
        return parabolaFollows(f, first, last, s);
    };
    constexpr int last = kBendPoints - 1;
    const bool fine = s < kFineNoise * std::fabs(f.r[kBendReach + 1] - f.r[kBendReach]);
    int window = -1;
    if (fit(0, last)) {
        window = kBendReach - 1;
    } else {
        const bool behind = fit(0, last - 1), ahead = fit(1, last);
        if (behind != ahead) {
            window = behind ? 0 : kBendReach;
        } else if (!behind && fine) {
            const bool first = fit(0, kWindowPoints - 1), second = fit(kBendReach, last);
            if (first != second) window = first ? 0 : kBendReach;
        }
    }
    if (window < 0) return -1;
    f.q = parabolaOf(f.x, f.r, window, window + kWindowPoints - 1);
    if (!f.q.ok) return -1;
    const double u = parabolaRoot(f.q, level, f.xc);
    // Noise moves the crossing a little past the bracket when the edge lies near one end.
    return u >= f.x[window] && u <= f.x[window + kWindowPoints - 1] ? window : -1;
}

// Standard deviation along the line of a parabola's crossing under noise s of each of its
// points: the root u moves by -h' dc / g'(u), h = (1, u, u^2), g' = c1 + 2 c2 u, and the
// coefficients' covariance is s^2 (X'X)^-1, so var(u) = s^2 h'(X'X)^-1 h / g'^2.
inline double curvedSigma(const Line& l, const Edge& e, double level, double s) {
    const double zero[kBendPoints] = {};
    const BendFit f = bendFit(l, l, e, level, zero, e.window);
    const double u = parabolaRoot(f.q, level, f.xc), slope = f.q.c1 + 2 * f.q.c2 * u;
    // (X'X)^-1 h as the parabola of the values h solves X'X c = X'r: with r_k = 0 but for the
    // normal equations' right side replaced, one Cramer solve of the same sums.
    double m[3][3] = {};
    for (int k = e.window; k < e.window + kWindowPoints; ++k) {
        const double v[3] = {1, f.x[k], f.x[k] * f.x[k]};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m[i][j] += v[i] * v[j];
    }
    const double h[3] = {1, u, u * u};
    auto det3 = [](const double (&a)[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
               a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double det = det3(m);
    double quad = 0;
    for (int c = 0; c < 3; ++c) {
        double mc[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) mc[i][j] = j == c ? h[i] : m[i][j];
        quad += h[c] * det3(mc) / det;
    }
    if (!(quad >= 0) || !(std::fabs(slope) > 0)) return 0;
    return s * std::sqrt(quad) / std::fabs(slope) * std::fabs(f.scale);
}

// An interpolated edge with its outer neighbours becomes curved where the parabola follows its
// points and unresolved where it does not (a slope break or a bend the sampling cannot follow).
inline void modelBend(const Line& l, double level, double s, Edge& e) {
    if (e.kind != EdgeKind::interpolated || !e.outer) return;
    const int window = bendWindow(l, e, level, s);
    if (window >= 0) {
        e.kind = EdgeKind::curved;
        e.window = window;
        e.sigmaT = curvedSigma(l, e, level, s);
        return;
    }
    e.kind = EdgeKind::unresolved;
    e.t = 0.5 * (along(l, e.b.ay, e.b.az) + along(l, e.b.by, e.b.bz));
    e.length = std::fabs(along(l, e.b.by, e.b.bz) - along(l, e.b.ay, e.b.az));
    // Each bracketing point lies on the wrong side of the level with the probability of its
    // noise reaching it; the crossing then lies by that end, half a bracket from the middle.
    if (!(s > 0)) return;
    auto wrongSide = [&](double y, double z) {
        return 0.5 * std::erfc(std::fabs(residual(l, y, z) - level) / (s * std::sqrt(2.0)));
    };
    e.flipVar =
        0.25 * e.length * e.length * (wrongSide(e.b.ay, e.b.az) + wrongSide(e.b.by, e.b.bz));
}

// A bracket's change counts as a jump beyond this many times its neighbours' changes, and beyond
// this many standard deviations of the difference of two points' noise.
constexpr double kJumpRatio = 4.0;
constexpr double kJumpNoise = 4.0;
// A run of at most this many crossed points that lie on the line within this many of one
// point's standard deviations (estimated from a window of a few tens of points), back on it
// after them, is a dip of the noise, not an edge.
constexpr int kMaxDip = 4;
constexpr double kDipNoise = 5.0;
// Spikes are runs of at most this many points.
constexpr int kMaxSpike = 2;

// Walks from `start` by `step` until a measured point's residual to `l` satisfies `crossed`,
// stepping over unmeasured points, dips of the noise and spikes; a measured point in `stop`
// ends the walk (if there is one). s is the noise of one point on the line's normal. False
// when no edge can be told.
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
    auto inStop = [&](int i) {
        return stop && pts[i].pt3D.y >= stop->yMin && pts[i].pt3D.y <= stop->yMax;
    };
    // Where the walk stands: its last point on the near side, the one before that, and whether
    // unmeasured points followed it.
    struct Walked {
        int prev, before;
        bool hole;
    };
    Walked w{start, nextMeasured(start, -step), false};
    const double reach = kJumpNoise * std::sqrt(2.0) * s;  // of the difference of two points
    auto onLine = [&](int i) { return std::fabs(res(i)) <= kDipNoise * s; };
    // Crossed points from i on that lie on the line within its noise, at most kMaxDip of them,
    // are the panel's noise when the walk comes back onto the line after them (a dip: the walk
    // goes on there) or jumps far beyond them (the wall lies past them, in the bracket up to the
    // jump). An edge that the level only just reaches by noise, beside a hole or not, would
    // otherwise stop the walk short of the wall.
    struct PastNoise {
        int at = -1;  // where the walk goes on, or the bracket's far end; -1: a plain crossing
        bool dip = false;
    };
    auto pastNoise = [&](int i) {
        int last = i, next = i;
        for (int length = 0; next >= 0 && crossed(res(next)) && onLine(next);
             next = nextMeasured(next, step)) {
            if (++length > kMaxDip) return PastNoise{};
            last = next;
        }
        if (next < 0) return PastNoise{};
        if (!crossed(res(next))) return onLine(next) ? PastNoise{next, true} : PastNoise{};
        if (next != i && !inStop(next) && std::fabs(res(next) - res(last)) > kJumpRatio * reach)
            return PastNoise{next, false};
        return PastNoise{};
    };
    // At most kMaxSpike points far from the near side's level, the first of them crossed (or the
    // walk's last point, when the crossed one is level with it but not with the point before),
    // and the walk back on that level after them: a spike, or a slit narrower than the sampling
    // tells. The first point back on the near side, or -1.
    auto spikeEnd = [&](int i) {
        auto far = [&](double a, double b) { return !(std::fabs(a - b) <= reach); };
        double from = res(w.prev);
        int length = 1;
        if (w.before >= 0 && far(from, res(w.before)) && !far(from, res(i))) {
            from = res(w.before);
            ++length;
        }
        if (!far(res(i), from)) return -1;
        int next = nextMeasured(i, step);
        for (; next >= 0 && far(res(next), from); next = nextMeasured(next, step))
            if (++length > kMaxSpike) return -1;
        return next >= 0 && !crossed(res(next)) ? next : -1;
    };
    auto beyond = [&](const Walked& v) {
        if (!v.hole || v.before < 0) return false;
        const double pitch = (at(v.prev) - at(v.before)) / std::abs(v.prev - v.before);
        const SKrNL3DPoint& a = pts[v.prev].pt3D;
        out = {{a.y, a.z, a.y, a.z, false}, EdgeKind::beyond, at(v.prev) + 0.5 * pitch,
               std::fabs(pitch)};
        return true;
    };
    // The crossing between v's last point and point i.
    auto edgeAt = [&](const Walked& v, int i) {
        const int prev = v.prev;
        const SKrNL3DPoint &a = pts[prev].pt3D, &b = pts[i].pt3D;
        out = {{a.y, a.z, b.y, b.z, true}, EdgeKind::interpolated, 0, 0};
        const int after = nextMeasured(i, step);
        out.outer = true;
        for (int k = 0, bi = prev, ai = i; k < kBendReach; ++k) {
            bi = nextMeasured(bi, -step);
            ai = nextMeasured(ai, step);
            if (bi < 0 || ai < 0) {
                out.outer = false;
                break;
            }
            out.before[k] = {pts[bi].pt3D.y, pts[bi].pt3D.z};
            out.after[k] = {pts[ai].pt3D.y, pts[ai].pt3D.z};
        }
        const double change = std::fabs(res(i) - res(prev));
        double neighbours = reach;
        if (v.before >= 0) neighbours = std::max(neighbours, std::fabs(res(prev) - res(v.before)));
        if (after >= 0) neighbours = std::max(neighbours, std::fabs(res(after) - res(i)));
        if (v.hole || change > kJumpRatio * neighbours) {
            out.kind = EdgeKind::unresolved;
            out.t = 0.5 * (at(prev) + at(i));
            out.length = std::fabs(at(i) - at(prev));
        }
        return true;
    };
    // A spike is the edge only where the walk finds no other: then it was a narrow slit.
    Walked atSpike{};
    int spike = -1;
    auto end = [&]() { return beyond(w) || (spike >= 0 && edgeAt(atSpike, spike)); };
    for (int i = start + step; i >= 0 && i < count; i += step) {
        if (!measured(pts[i])) {
            w.hole = true;
            continue;
        }
        if (inStop(i)) return end();
        if (!crossed(res(i))) {
            w = {i, w.prev, false};
            continue;
        }
        const PastNoise past = pastNoise(i);
        const int back = past.dip ? past.at : past.at < 0 ? spikeEnd(i) : -1;
        if (back >= 0) {
            if (!past.dip && spike < 0) {
                atSpike = w;
                spike = i;
            }
            i = back - step;  // the loop goes on at a measured point on the near side
            w.hole = false;
            continue;
        }
        if (past.at >= 0) {
            i = past.at;
            w.hole = true;  // placed as a bracket with a hole inside: anywhere within it
        }
        return edgeAt(w, i);
    }
    return end();
}

// The edge at `level` on the line l (a perturbation of the line the edge was found on, L):
// interpolated edges move with their points' noise ea, eb along L's normal, placed ones with the
// shift along the line that stands for their position within the bracket.
inline Point2 edgePoint(const Line& l, const Line& L, const Edge& e, double level, double ea,
                        double eb, double shift) {
    if (e.kind == EdgeKind::interpolated) return crossing(l, L, e.b, level, ea, eb);
    if (e.kind == EdgeKind::curved) {
        double noise[kBendPoints] = {};
        noise[kBendReach] = ea;
        noise[kBendReach + 1] = eb;
        const Point2 p = curvedCrossing(l, L, e, level, noise);
        return {p.y + shift * l.dy, p.z + shift * l.dz};
    }
    const double t = e.t + shift;
    return {l.y0 + t * l.dy - level * l.dz, l.z0 + t * l.dz + level * l.dy};
}

// The same with the noise of all the points a curved edge is placed from (bendPoints' order).
inline Point2 edgePoint(const Line& l, const Line& L, const Edge& e, double level,
                        const double* noise, double shift) {
    if (e.kind == EdgeKind::curved) {
        double n[kBendPoints];
        std::copy(noise, noise + kBendPoints, n);
        const Point2 p = curvedCrossing(l, L, e, level, n);
        return {p.y + shift * l.dy, p.z + shift * l.dz};
    }
    return edgePoint(l, L, e, level, noise[kBendReach], noise[kBendReach + 1], shift);
}

// The noise sources of an edge's points in bendPoints' order: s for an interpolated edge's
// bracket; the others' point noise is in their placement (a curved edge's sigmaT).
inline void edgeSigmas(const Edge& e, double s, double* out) {
    for (int k = 0; k < kBendPoints; ++k) out[k] = 0;
    if (e.kind == EdgeKind::interpolated) out[kBendReach] = out[kBendReach + 1] = s;
}


// Standard deviation of a placed edge's position in its bracket; 0 for an interpolated one.
inline double placementSigma(const Edge& e) {
    if (e.kind == EdgeKind::interpolated) return 0.0;
    if (e.kind == EdgeKind::curved) return e.sigmaT;
    return std::sqrt(e.length * e.length / 12.0 + e.flipVar);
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
