// The scalar twin of the plane sums and the choice between its forms. Each lane is written out
// as the vector forms compute it: a point left out adds zeros, and the lanes stay apart.
#include "kernels/plane_sums.h"

#include "kernels/measured.h"

namespace lp::kernels {

namespace {

constexpr int kLanes = 2;

bool nearPlane(double x, double y, double z, const PlaneCoefficients& p, double tol) {
    return __builtin_fabs(p.nx * x + p.ny * y + p.nz * z + p.d) <= tol;
}

bool inRange(const SKrNLRangeD& r, double v) { return v >= r.min && v <= r.max; }

// Adds the point a to lane `lane`, or zeros when `keep` is clear.
void addPoint(const SKrNL3DPoint& a, int lane, bool keep, const BandPass& ps, BandSums& acc) {
    const double x = a.x - ps.ox, y = a.y - ps.oy, z = a.z - ps.oz;
    const PlaneCoefficients& p = ps.plane;
    const double w = p.nx * x + p.ny * y + p.nz * z + p.d;
    const double u = ps.drop == DroppedAxis::x ? y : x;
    const double v = ps.drop == DroppedAxis::z ? y : z;
    bool take =
        keep && a.z > kMeasuredZ && __builtin_fabs(w) <= ps.tol && u * u + v * v <= kBandFarSquared;
    if (ps.roi == BandRoi::on) {
        const SKrNL3DRangeD& r = ps.roiBox;
        take = take && inRange(r.xRange, a.x) && inRange(r.yRange, a.y) && inRange(r.zRange, a.z);
    }
    const double us = take ? u : 0.0, vs = take ? v : 0.0, ws = take ? w : 0.0;
    acc.count[lane] += take ? 1.0 : 0.0;
    acc.s[kU][lane] += us;
    acc.s[kV][lane] += vs;
    acc.s[kW][lane] += ws;
    acc.s[kUU][lane] += us * us;
    acc.s[kUV][lane] += us * vs;
    acc.s[kVV][lane] += vs * vs;
    acc.s[kUW][lane] += us * ws;
    acc.s[kVW][lane] += vs * ws;
    acc.s[kWW][lane] += ws * ws;
}

}  // namespace

long long scalar::countPlaneInliers(const double* x, const double* y, const double* z,
                                    std::size_t n, const PlaneCoefficients& plane, double tol) {
    double count[kLanes] = {};
    for (std::size_t i = 0; i < n; ++i)
        count[i % kLanes] += nearPlane(x[i], y[i], z[i], plane, tol) ? 1.0 : 0.0;
    return static_cast<long long>(count[0] + count[1]);
}

void scalar::planeBandSums(const SKrNL3DPosition* pts, std::size_t n, const BandPass& pass,
                           BandSums& acc) {
    for (std::size_t i = 0; i < n; ++i)
        addPoint(pts[i].pt3D, static_cast<int>(i % kLanes), true, pass, acc);
    // The vector forms finish an odd line with a pair whose second lane is left out.
    if (n % kLanes != 0) addPoint(pts[n - 1].pt3D, 1, false, pass, acc);
}

long long countPlaneInliers(const double* x, const double* y, const double* z, std::size_t n,
                            const PlaneCoefficients& plane, double tol) {
    return chosenForm<kCountPlaneInliersForms>()(x, y, z, n, plane, tol);
}

void planeBandSums(const SKrNL3DPosition* pts, std::size_t n, const BandPass& pass, BandSums& acc) {
    chosenForm<kPlaneBandSumsForms>()(pts, n, pass, acc);
}

}  // namespace lp::kernels
