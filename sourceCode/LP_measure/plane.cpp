// Robust plane of a scan: a seeded RANSAC on a bounded sample of the measured points, refined by
// total least squares over every point of the scan within the inlier distance, streamed.
#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "LP_measure.h"
#include "SG_baseFunc.h"
#include "SG_baseFunc/constants.h"
#include "kernels/plane_sums.h"

namespace lp {

namespace {

using Scan = std::vector<std::vector<SKrNL3DPosition>>;

// The sample RANSAC draws from: at most this many points, whatever the size of the scan.
constexpr int kSampleSize = 4096;
// Random positions tried per stratum before a stratum is given up as unmeasured.
constexpr int kProbesPerStratum = 4;
// A probed sample smaller than this (a sparse scan, a small roi) is replaced by a reservoir
// sample drawn in one pass over the scan.
constexpr int kMinProbedSample = kSampleSize / 8;
// Scans with fewer positions than this are sampled by the reservoir pass directly.
constexpr long long kProbeFrom = static_cast<long long>(kSampleSize) * kProbesPerStratum;
// Hypotheses scored, at most; each costs one pass over the sample.
constexpr int kMaxIterations = 100000;
// Total-least-squares rounds on the sample before the pass over the scan.
constexpr int kSampleRefineRounds = 2;
// Three sample points whose spanned area is below this fraction of the product of their edge
// lengths (squared sine of the angle) are taken as collinear.
constexpr double kCollinearSin2 = 1e-20;
// Inliers whose middle spread is below this fraction of their largest lie on a line.
constexpr double kLinearSpread = 1e-12;

// splitmix64: a small seeded generator owned by one call.
class Random {
  public:
    explicit Random(unsigned seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n) for n > 0.
    uint64_t below(uint64_t n) { return next() % n; }
    // Uniform in (0, 1).
    double open01() { return (static_cast<double>(next() >> 11) + 0.5) * 0x1.0p-53; }

  private:
    uint64_t state_;
};

bool inRange(const SKrNLRangeD& r, double v) { return r.min <= v && v <= r.max; }

bool badRange(const SKrNLRangeD& r) {
    return std::isnan(r.min) || std::isnan(r.max) || r.min > r.max;
}

bool inRoi(const SKrNL3DRangeD& roi, const SKrNL3DPoint& p) {
    return inRange(roi.xRange, p.x) && inRange(roi.yRange, p.y) && inRange(roi.zRange, p.z);
}

bool takesPart(const SKrNL3DPoint& p, const PlaneOptions& opt) {
    if (!(p.z > kMeasuredZ) || !std::isfinite(p.z) || !std::isfinite(p.x) || !std::isfinite(p.y))
        return false;
    return !opt.useRoi || inRoi(opt.roi, p);
}

// At most kSampleSize points, stored by coordinate.
struct Sample {
    std::vector<double> x, y, z;
    size_t count = 0;
    Sample() : x(kSampleSize), y(x), z(x) {}
    size_t size() const { return count; }
    void push(const SKrNL3DPoint& p) { set(count++, p); }
    void set(size_t i, const SKrNL3DPoint& p) {
        x[i] = p.x;
        y[i] = p.y;
        z[i] = p.z;
    }
    void clear() { count = 0; }
};

// Jittered stratified probes: the flattened positions of the scan are cut into kSampleSize
// strata; in each, up to kProbesPerStratum random positions are tried and the first point that
// takes part is kept. Costs O(lines + samples), never a pass over the points.
void probeSample(const Scan& scan, long long total, const PlaneOptions& opt, Random& rng,
                 Sample& out) {
    const long long per = total / kSampleSize;
    const long long rest = total % kSampleSize;
    size_t line = 0;
    long long lineStart = 0;  // flattened position of scan[line][0]
    for (long long j = 0; j < kSampleSize; ++j) {
        const long long lo = j * per + j * rest / kSampleSize;
        const long long hi = (j + 1) * per + (j + 1) * rest / kSampleSize;
        while (lineStart + static_cast<long long>(scan[line].size()) <= lo) {
            lineStart += static_cast<long long>(scan[line].size());
            ++line;
        }
        for (int t = 0; t < kProbesPerStratum; ++t) {
            const long long pos =
                lo + static_cast<long long>(rng.below(static_cast<uint64_t>(hi - lo)));
            size_t k = line;
            long long start = lineStart;
            while (start + static_cast<long long>(scan[k].size()) <= pos) {
                start += static_cast<long long>(scan[k].size());
                ++k;
            }
            const SKrNL3DPoint& p = scan[k][static_cast<size_t>(pos - start)].pt3D;
            if (takesPart(p, opt)) {
                out.push(p);
                break;
            }
        }
    }
}

// Reservoir sample (Li's algorithm L: the skips are drawn, not one number per point) of the
// points that take part, in one pass.
void reservoirSample(const Scan& scan, const PlaneOptions& opt, Random& rng, Sample& out) {
    const double k = kSampleSize;
    long long seen = 0;
    long long next = kSampleSize - 1;  // the next point to enter once the reservoir is full
    double w = std::exp(std::log(rng.open01()) / k);
    auto drawSkip = [&]() {
        const double skip = std::floor(std::log(rng.open01()) / std::log1p(-w));
        // A skip beyond any scan ends the replacements.
        next += skip < 1e18 ? static_cast<long long>(skip) + 1
                            : std::numeric_limits<long long>::max() / 2;
    };
    for (const std::vector<SKrNL3DPosition>& line : scan) {
        for (const SKrNL3DPosition& pos : line) {
            if (!takesPart(pos.pt3D, opt)) continue;
            if (seen < kSampleSize) {
                out.push(pos.pt3D);
                if (seen + 1 == kSampleSize) drawSkip();
            } else if (seen == next) {
                out.set(static_cast<size_t>(rng.below(kSampleSize)), pos.pt3D);
                w *= std::exp(std::log(rng.open01()) / k);
                drawSkip();
            }
            ++seen;
        }
    }
}

struct Vec3 {
    double x, y, z;
};

// A plane n·q + d = 0 in coordinates relative to the sample's origin; n is a unit vector.
struct Plane {
    Vec3 n;
    double d;
};

// Count, sum and sum of outer products of points relative to an origin.
struct Moments {
    long long n = 0;
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    Eigen::Matrix3d outer = Eigen::Matrix3d::Zero();
    void add(const Eigen::Vector3d& q) {
        ++n;
        sum += q;
        outer.noalias() += q * q.transpose();
    }
};

// Total least squares of the moments: the centroid, the covariance's eigenvalues (ascending)
// and eigenvectors (columns). False when the moments are not finite numbers.
struct TotalFit {
    Vec3 centroid;
    Eigen::Vector3d values;
    Eigen::Matrix3d vectors;
};

// Centroid and covariance of the moments; false when they are not finite numbers.
bool covariance(const Moments& m, Vec3& c, Eigen::Matrix3d& cov) {
    const Eigen::Vector3d mean = m.sum / static_cast<double>(m.n);
    cov = m.outer / static_cast<double>(m.n) - mean * mean.transpose();
    c = Vec3{mean(0), mean(1), mean(2)};
    return cov.allFinite() && mean.allFinite();
}

bool eigenOf(const Eigen::Matrix3d& cov, TotalFit& fit) {
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eig(cov);
    if (eig.info() != Eigen::Success) return false;
    fit.values = eig.eigenvalues();
    fit.vectors = eig.eigenvectors();
    return true;
}

bool totalFit(const Moments& m, TotalFit& fit) {
    Eigen::Matrix3d cov;
    return covariance(m, fit.centroid, cov) && eigenOf(cov, fit);
}

bool spansPlane(const TotalFit& fit) {
    return fit.values(2) > 0.0 && fit.values(1) > kLinearSpread * fit.values(2);
}

Plane planeOf(const TotalFit& fit) {
    const Vec3 n{fit.vectors(0, 0), fit.vectors(1, 0), fit.vectors(2, 0)};
    return Plane{n, -(n.x * fit.centroid.x + n.y * fit.centroid.y + n.z * fit.centroid.z)};
}

kernels::PlaneCoefficients coefficientsOf(const Plane& p) {
    return kernels::PlaneCoefficients{p.n.x, p.n.y, p.n.z, p.d};
}

long long countInliers(const Sample& s, const Plane& p, double tol) {
    return kernels::countPlaneInliers(s.x.data(), s.y.data(), s.z.data(), s.size(),
                                      coefficientsOf(p), tol);
}

// The plane through three sample points; false when they are (nearly) collinear.
bool planeThrough(const Sample& s, size_t a, size_t b, size_t c, Plane& out) {
    const Vec3 u{s.x[b] - s.x[a], s.y[b] - s.y[a], s.z[b] - s.z[a]};
    const Vec3 v{s.x[c] - s.x[a], s.y[c] - s.y[a], s.z[c] - s.z[a]};
    const Vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const double nn = n.x * n.x + n.y * n.y + n.z * n.z;
    const double uu = u.x * u.x + u.y * u.y + u.z * u.z;
    const double vv = v.x * v.x + v.y * v.y + v.z * v.z;
    if (!(nn > kCollinearSin2 * uu * vv) || !std::isfinite(nn)) return false;
    const double len = std::sqrt(nn);
    const Vec3 un{n.x / len, n.y / len, n.z / len};
    out = Plane{un, -(un.x * s.x[a] + un.y * s.y[a] + un.z * s.z[a])};
    return true;
}

// The best of the seeded hypotheses on the sample, then refined on its sample inliers while
// that keeps at least as many of them. False when every hypothesis was collinear.
bool ransac(const Sample& s, int iterations, double tol, Random& rng, Plane& best) {
    const uint64_t m = s.size();
    long long bestCount = -1;
    for (int it = 0; it < iterations; ++it) {
        const size_t a = static_cast<size_t>(rng.below(m));
        size_t b = static_cast<size_t>(rng.below(m - 1));
        size_t c = static_cast<size_t>(rng.below(m - 2));
        // Three distinct indices: b skips a, c skips both.
        b += b >= a;
        const size_t lo = std::min(a, b), hi = std::max(a, b);
        c += c >= lo;
        c += c >= hi;
        Plane p;
        if (!planeThrough(s, a, b, c, p)) continue;
        const long long count = countInliers(s, p, tol);
        if (count > bestCount) {
            bestCount = count;
            best = p;
        }
    }
    if (bestCount < 0) return false;
    for (int round = 0; round < kSampleRefineRounds; ++round) {
        Moments mom;
        for (size_t i = 0; i < m; ++i)
            if (std::fabs(best.n.x * s.x[i] + best.n.y * s.y[i] + best.n.z * s.z[i] + best.d) <=
                tol)
                mom.add(Eigen::Vector3d(s.x[i], s.y[i], s.z[i]));
        TotalFit fit;
        if (mom.n < 3 || !totalFit(mom, fit) || !spansPlane(fit)) break;
        const Plane refined = planeOf(fit);
        const long long count = countInliers(s, refined, tol);
        if (count < bestCount) break;
        bestCount = count;
        best = refined;
    }
    return true;
}

Vec3 cross(const Vec3& u, const Vec3& v) {
    return Vec3{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

double component(const Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// The pass over the scan sums, for each inlier, its two coordinates along the axes the plane
// leans on least (u and v, the coordinate along `drop` is left out) and its signed distance w
// from the plane. Across the plane the small spread is summed directly instead of cancelling
// out of sums of large squares; u and v cost no arithmetic.
struct Pass {
    Vec3 o;  // origin of the coordinates
    Plane plane;
    int drop;  // the axis of the normal's largest component
    double tol;
    SKrNL3DRangeD roi;
};

// Moments of the inliers of the pass, in (u, v, w).
Moments inlierMoments(const Scan& scan, const Pass& ps, bool useRoi) {
    const kernels::BandPass band{ps.o.x,
                                 ps.o.y,
                                 ps.o.z,
                                 coefficientsOf(ps.plane),
                                 ps.tol,
                                 static_cast<kernels::DroppedAxis>(ps.drop),
                                 useRoi ? kernels::BandRoi::on : kernels::BandRoi::off,
                                 ps.roi};
    kernels::BandSums acc;
    for (const std::vector<SKrNL3DPosition>& line : scan)
        kernels::planeBandSums(line.data(), line.size(), band, acc);
    double t[kernels::kBandSums];
    for (int k = 0; k < kernels::kBandSums; ++k) t[k] = acc.s[k][0] + acc.s[k][1];
    using kernels::kU, kernels::kV, kernels::kW, kernels::kUU, kernels::kUV, kernels::kVV,
        kernels::kUW, kernels::kVW, kernels::kWW;
    Moments m;
    m.n = static_cast<long long>(acc.count[0] + acc.count[1]);
    m.sum << t[kU], t[kV], t[kW];
    m.outer << t[kUU], t[kUV], t[kUW], t[kUV], t[kVV], t[kVW], t[kUW], t[kVW], t[kWW];
    return m;
}

// A fit made in (u, v, w), turned into coordinates relative to the origin. The covariance is
// first carried into the orthonormal frame (e1, e2, n) of the plane, where w stays as it is, so
// the small spread across the plane keeps its precision through the eigen decomposition.
bool fitFromPass(const Pass& ps, const Moments& m, TotalFit& fit) {
    Vec3 c;  // centroid in (u, v, w)
    Eigen::Matrix3d cov;
    if (!covariance(m, c, cov)) return false;
    const Vec3& n = ps.plane.n;
    const int k = ps.drop;
    const int iu = k == 0 ? 1 : 0, iv = k == 2 ? 1 : 2;
    const double nk = component(n, k), nu = component(n, iu), nv = component(n, iv);
    // Crossed with the axis of its smallest component, the normal gives a well-conditioned e1.
    const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    const Vec3 axis = ax <= ay && ax <= az ? Vec3{1, 0, 0}
                      : ay <= az           ? Vec3{0, 1, 0}
                                           : Vec3{0, 0, 1};
    Vec3 e1 = cross(n, axis);
    const double len = std::sqrt(e1.x * e1.x + e1.y * e1.y + e1.z * e1.z);
    e1 = Vec3{e1.x / len, e1.y / len, e1.z / len};
    const Vec3 e2 = cross(n, e1);
    // The dropped coordinate is (w - d - nu u - nv v) / nk, so e.q is linear in (u, v, w).
    Eigen::Matrix3d T;
    for (int r = 0; r < 2; ++r) {
        const Vec3& e = r == 0 ? e1 : e2;
        const double ek = component(e, k);
        T(r, 0) = component(e, iu) - ek * nu / nk;
        T(r, 1) = component(e, iv) - ek * nv / nk;
        T(r, 2) = ek / nk;
    }
    T.row(2) << 0.0, 0.0, 1.0;
    Eigen::Matrix3d frameCov = T * cov * T.transpose();
    frameCov = 0.5 * (frameCov + frameCov.transpose()).eval();
    if (!frameCov.allFinite() || !eigenOf(frameCov, fit)) return false;
    Eigen::Matrix3d basis;
    basis << e1.x, e2.x, n.x, e1.y, e2.y, n.y, e1.z, e2.z, n.z;
    fit.vectors = basis * fit.vectors;
    // The centroid: u and v as they are, the dropped coordinate from the plane equation.
    double q[3];
    q[iu] = c.x;
    q[iv] = c.y;
    q[k] = (c.z - ps.plane.d - nu * c.x - nv * c.y) / nk;
    fit.centroid = Vec3{q[0], q[1], q[2]};
    return true;
}

double median(const std::vector<double>& values, size_t count) {
    std::vector<double> v(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count));
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(count / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

PlaneFit failed(Status status) {
    PlaneFit r{};
    r.status = status;
    r.nz = -1.0;
    for (int i = 0; i < 9; ++i) {
        r.levelling.planeCalib[i] = (i % 4 == 0) ? 1.0 : 0.0;
        r.levelling.invRMatrix[i] = (i % 4 == 0) ? 1.0 : 0.0;
    }
    r.levelling.planeHeight = -1.0;
    return r;
}

bool badOptions(const PlaneOptions& opt) {
    if (!std::isfinite(opt.inlierDistance) || opt.inlierDistance < 0.0) return true;
    if (opt.iterations <= 0) return true;
    return opt.useRoi &&
           (badRange(opt.roi.xRange) || badRange(opt.roi.yRange) || badRange(opt.roi.zRange));
}

// Standard uncertainty (radians) of the angle between the unit normal n and -z. The normal's
// error lies in the plane: along each in-plane axis u_k its variance is s2 / (count * lambda_k),
// with lambda_k the spread of the inliers along u_k; the angle is linearised in that error.
double tiltSigma(const TotalFit& fit, const Vec3& n, double s2, double count) {
    const double h = std::hypot(n.x, n.y);
    const double c = -n.z;
    // d(angle)/dn; a level plane has no tilt direction: any horizontal one is as good.
    const Eigen::Vector3d g =
        h > 0.0 ? Eigen::Vector3d(c * n.x / h, c * n.y / h, h) : Eigen::Vector3d(1.0, 0.0, 0.0);
    double var = 0.0;
    for (int k = 1; k < 3; ++k) {
        const double along = g.dot(fit.vectors.col(k));
        var += along * along * s2 / (count * fit.values(k));
    }
    return std::sqrt(var);
}

}  // namespace

PlaneFit fitPlane(const Scan& scan, PlaneOptions opt) {
    if (badOptions(opt)) return failed(Status::badInput);
    opt.iterations = std::min(opt.iterations, kMaxIterations);

    long long total = 0;
    for (const std::vector<SKrNL3DPosition>& line : scan)
        total += static_cast<long long>(line.size());

    Random rng(opt.seed);
    Sample sample;
    if (total >= kProbeFrom) probeSample(scan, total, opt, rng, sample);
    if (sample.size() < static_cast<size_t>(kMinProbedSample)) {
        sample.clear();
        reservoirSample(scan, opt, rng, sample);
    }
    if (sample.size() < 3) return failed(Status::tooFewPoints);

    // Everything after the sample is computed relative to its median point: the sums of squares
    // stay well conditioned far from the origin, and a few wild points cannot move it.
    const Vec3 o{median(sample.x, sample.size()), median(sample.y, sample.size()),
                 median(sample.z, sample.size())};
    for (size_t i = 0; i < sample.size(); ++i) {
        sample.x[i] -= o.x;
        sample.y[i] -= o.y;
        sample.z[i] -= o.z;
    }

    Plane hypothesis;
    if (!ransac(sample, opt.iterations, opt.inlierDistance, rng, hypothesis))
        return failed(Status::degenerate);

    const Vec3& hn = hypothesis.n;
    const double ax = std::fabs(hn.x), ay = std::fabs(hn.y), az = std::fabs(hn.z);
    const Pass pass{o, hypothesis,
                    az >= ax && az >= ay ? 2
                    : ay >= ax           ? 1
                                         : 0,
                    opt.inlierDistance, opt.roi};
    const Moments m = inlierMoments(scan, pass, opt.useRoi);
    if (m.n < 3) return failed(Status::tooFewPoints);
    TotalFit fit;
    if (!fitFromPass(pass, m, fit) || !spansPlane(fit)) return failed(Status::degenerate);

    Vec3 n{fit.vectors(0, 0), fit.vectors(1, 0), fit.vectors(2, 0)};
    if (n.z > 0.0) n = Vec3{-n.x, -n.y, -n.z};
    // A plane holding the z direction cannot be levelled as a ground.
    if (!(n.z < 0.0)) return failed(Status::degenerate);
    const Vec3 c{fit.centroid.x + o.x, fit.centroid.y + o.y, fit.centroid.z + o.z};

    PlaneFit r{};
    r.status = Status::ok;
    r.inliers = m.n;
    r.nx = n.x;
    r.ny = n.y;
    r.nz = n.z;
    r.d = -(n.x * c.x + n.y * c.y + n.z * c.z);
    const double count = static_cast<double>(m.n);
    const double meanSquare = std::max(fit.values(0), 0.0);
    r.rms = std::sqrt(meanSquare);
    const double s2 = m.n > 3 ? meanSquare * count / (count - 3.0) : 0.0;
    r.tiltDeg.value = std::atan2(std::hypot(n.x, n.y), -n.z) * kRadToDeg;
    r.tiltDeg.sigma = tiltSigma(fit, n, s2, count) * kRadToDeg;
    // The ground calibrations' rotation; their height is the levelled z of the ground points,
    // here the mean of it over the inliers, which is the levelled z of their centroid.
    r.levelling = adjustPlaneToXYPlane(n.x, n.y, n.z);
    const double* R = r.levelling.planeCalib;
    r.levelling.planeHeight = R[6] * c.x + R[7] * c.y + R[8] * c.z;
    return r;
}

}  // namespace lp
