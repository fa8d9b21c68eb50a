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

namespace lp {

namespace {

using Scan = std::vector<std::vector<SKrNL3DPosition>>;

constexpr double kMeasuredZ = 1e-4;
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
// Inliers this far from the sample's median would overflow the sums of squares.
constexpr double kFar = 1e150;
constexpr double kRadToDeg = 57.29577951308232;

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

struct Sample {
    std::vector<double> x, y, z;
    size_t size() const { return x.size(); }
    void push(const SKrNL3DPoint& p) {
        x.push_back(p.x);
        y.push_back(p.y);
        z.push_back(p.z);
    }
    void set(size_t i, const SKrNL3DPoint& p) {
        x[i] = p.x;
        y[i] = p.y;
        z[i] = p.z;
    }
    void clear() {
        x.clear();
        y.clear();
        z.clear();
    }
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
// points that take part, in one pass; returns how many took part.
long long reservoirSample(const Scan& scan, const PlaneOptions& opt, Random& rng, Sample& out) {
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
    return seen;
}

struct Vec3 {
    double x, y, z;
};

// A plane n·q + d = 0 in coordinates relative to the sample's origin; n is a unit vector.
struct Plane {
    Vec3 n;
    double d;
};

// First and second moments of points relative to an origin.
struct Moments {
    long long n = 0;
    double sx = 0, sy = 0, sz = 0, sxx = 0, sxy = 0, sxz = 0, syy = 0, syz = 0, szz = 0;
    void add(double x, double y, double z) {
        ++n;
        sx += x;
        sy += y;
        sz += z;
        sxx += x * x;
        sxy += x * y;
        sxz += x * z;
        syy += y * y;
        syz += y * z;
        szz += z * z;
    }
};

// Total least squares of the moments: the centroid, the covariance's eigenvalues (ascending)
// and eigenvectors (columns). False when the moments are not finite numbers.
struct TotalFit {
    Vec3 centroid;
    Eigen::Vector3d values;
    Eigen::Matrix3d vectors;
};

bool totalFit(const Moments& m, TotalFit& fit) {
    const double n = static_cast<double>(m.n);
    const Vec3 c{m.sx / n, m.sy / n, m.sz / n};
    Eigen::Matrix3d cov;
    cov(0, 0) = m.sxx / n - c.x * c.x;
    cov(0, 1) = m.sxy / n - c.x * c.y;
    cov(0, 2) = m.sxz / n - c.x * c.z;
    cov(1, 1) = m.syy / n - c.y * c.y;
    cov(1, 2) = m.syz / n - c.y * c.z;
    cov(2, 2) = m.szz / n - c.z * c.z;
    cov(1, 0) = cov(0, 1);
    cov(2, 0) = cov(0, 2);
    cov(2, 1) = cov(1, 2);
    if (!cov.allFinite() || !std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z))
        return false;
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eig(cov);
    if (eig.info() != Eigen::Success) return false;
    fit.centroid = c;
    fit.values = eig.eigenvalues();
    fit.vectors = eig.eigenvectors();
    return true;
}

bool spansPlane(const TotalFit& fit) {
    return fit.values(2) > 0.0 && fit.values(1) > kLinearSpread * fit.values(2);
}

Plane planeOf(const TotalFit& fit) {
    const Vec3 n{fit.vectors(0, 0), fit.vectors(1, 0), fit.vectors(2, 0)};
    return Plane{n, -(n.x * fit.centroid.x + n.y * fit.centroid.y + n.z * fit.centroid.z)};
}

long long countInliers(const Sample& s, const Plane& p, double tol) {
    long long count = 0;
    const size_t m = s.size();
    for (size_t i = 0; i < m; ++i)
        count += std::fabs(p.n.x * s.x[i] + p.n.y * s.y[i] + p.n.z * s.z[i] + p.d) <= tol;
    return count;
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
                mom.add(s.x[i], s.y[i], s.z[i]);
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

// An orthonormal frame whose third axis is the plane's normal; its third coordinate is the
// signed distance from the plane.
struct Frame {
    Vec3 e1, e2, n;
    double d;
};

Vec3 cross(const Vec3& u, const Vec3& v) {
    return Vec3{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

Frame frameOf(const Plane& p) {
    const Vec3& n = p.n;
    // Crossed with the axis it leans on least, the normal gives a well-conditioned first axis.
    const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    const Vec3 axis = ax <= ay && ax <= az ? Vec3{1, 0, 0}
                      : ay <= az           ? Vec3{0, 1, 0}
                                           : Vec3{0, 0, 1};
    Vec3 e1 = cross(n, axis);
    const double len = std::sqrt(e1.x * e1.x + e1.y * e1.y + e1.z * e1.z);
    e1 = Vec3{e1.x / len, e1.y / len, e1.z / len};
    return Frame{e1, cross(n, e1), n, p.d};
}

// Moments, in the plane's frame, of every point of the scan within tol of the plane (relative to
// origin o). In that frame the small spread across the plane is summed directly instead of
// cancelling out of sums of large squares. The band test also leaves out non-finite coordinates:
// they make the distance infinite or NaN.
template <bool UseRoi>
Moments inlierMoments(const Scan& scan, const PlaneOptions& opt, const Vec3& o, const Frame& f) {
    Moments m;
    const double tol = opt.inlierDistance;
    for (const std::vector<SKrNL3DPosition>& line : scan) {
        for (const SKrNL3DPosition& pos : line) {
            const SKrNL3DPoint& q = pos.pt3D;
            if (!(q.z > kMeasuredZ)) continue;
            if (UseRoi && !inRoi(opt.roi, q)) continue;
            const double x = q.x - o.x, y = q.y - o.y, z = q.z - o.z;
            const double w = f.n.x * x + f.n.y * y + f.n.z * z + f.d;
            if (!(std::fabs(w) <= tol)) continue;
            if (!(std::fabs(x) <= kFar && std::fabs(y) <= kFar && std::fabs(z) <= kFar)) continue;
            m.add(f.e1.x * x + f.e1.y * y + f.e1.z * z, f.e2.x * x + f.e2.y * y + f.e2.z * z, w);
        }
    }
    return m;
}

// A fit made in the frame, expressed in coordinates relative to the origin.
void leaveFrame(const Frame& f, TotalFit& fit) {
    Eigen::Matrix3d basis;
    basis << f.e1.x, f.e2.x, f.n.x, f.e1.y, f.e2.y, f.n.y, f.e1.z, f.e2.z, f.n.z;
    const Eigen::Vector3d c =
        basis * Eigen::Vector3d(fit.centroid.x, fit.centroid.y, fit.centroid.z - f.d);
    fit.centroid = Vec3{c(0), c(1), c(2)};
    fit.vectors = basis * fit.vectors;
}

double median(std::vector<double> v) {
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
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
    sample.x.reserve(kSampleSize);
    sample.y.reserve(kSampleSize);
    sample.z.reserve(kSampleSize);
    if (total >= kProbeFrom) probeSample(scan, total, opt, rng, sample);
    if (sample.size() < static_cast<size_t>(kMinProbedSample)) {
        sample.clear();
        reservoirSample(scan, opt, rng, sample);
    }
    if (sample.size() < 3) return failed(Status::tooFewPoints);

    // Everything after the sample is computed relative to its median point: the sums of squares
    // stay well conditioned far from the origin, and a few wild points cannot move it.
    const Vec3 o{median(sample.x), median(sample.y), median(sample.z)};
    for (size_t i = 0; i < sample.size(); ++i) {
        sample.x[i] -= o.x;
        sample.y[i] -= o.y;
        sample.z[i] -= o.z;
    }

    Plane hypothesis;
    if (!ransac(sample, opt.iterations, opt.inlierDistance, rng, hypothesis))
        return failed(Status::degenerate);

    const Frame frame = frameOf(hypothesis);
    const Moments m = opt.useRoi ? inlierMoments<true>(scan, opt, o, frame)
                                 : inlierMoments<false>(scan, opt, o, frame);
    if (m.n < 3) return failed(Status::tooFewPoints);
    TotalFit fit;
    if (!totalFit(m, fit) || !spansPlane(fit)) return failed(Status::degenerate);
    leaveFrame(frame, fit);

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
