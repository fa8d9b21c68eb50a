// The two passes of the robust plane fit that visit many points: counting a hypothesis' inliers
// on the sample, and summing the moments of the inliers of a scan line. Every variant keeps two
// lanes, the points at even and at odd positions, and gives the bits of the scalar twin.
#ifndef LP_KERNELS_PLANE_SUMS_H
#define LP_KERNELS_PLANE_SUMS_H

#include <cstddef>

#include "SG_baseDataType.h"
#include "kernels/dispatch.h"

namespace lp::kernels {

// The plane nx x + ny y + nz z + d = 0, with a unit normal.
struct PlaneCoefficients {
    double nx, ny, nz, d;
};

// Points with |nx x + ny y + nz z + d| <= tol among (x[i], y[i], z[i]), i < n.
long long countPlaneInliers(const double* x, const double* y, const double* z, std::size_t n,
                            const PlaneCoefficients& plane, double tol);

using CountPlaneInliersFn = long long(const double* x, const double* y, const double* z,
                                      std::size_t n, const PlaneCoefficients& plane, double tol);

// The coordinate the band pass leaves out: that of the normal's largest component.
enum class DroppedAxis : int { x = 0, y = 1, z = 2 };
enum class BandRoi : int { off, on };

// Inliers this far from the origin would overflow the sums of squares.
constexpr double kBandFarSquared = 1e280;

// The band of a plane over a scan, in coordinates relative to the origin o. An inlier is a point
// with z > 1e-4, within the roi when it is on, within tol of the plane and not beyond
// kBandFarSquared in (u, v); u and v are its two coordinates other than the dropped one (in
// x, y, z order) and w its signed distance from the plane.
struct BandPass {
    double ox, oy, oz;
    PlaneCoefficients plane;
    double tol;
    DroppedAxis drop;
    BandRoi roi;
    SKrNL3DRangeD roiBox;
};

enum BandSum { kU, kV, kW, kUU, kUV, kVV, kUW, kVW, kWW, kBandSums };

// Running sums of the inliers in two lanes: lane 0 takes the points at even positions of a line,
// lane 1 those at odd ones, each in scan order; the caller adds the lanes at the end. The counts
// are exact up to 2^53 points.
struct BandSums {
    double s[kBandSums][2] = {};
    double count[2] = {};
};

// Adds the inliers of pts[0 .. n), one scan line, to acc.
void planeBandSums(const SKrNL3DPosition* pts, std::size_t n, const BandPass& pass, BandSums& acc);

using PlaneBandSumsFn = void(const SKrNL3DPosition* pts, std::size_t n, const BandPass& pass,
                             BandSums& acc);

namespace scalar {
CountPlaneInliersFn countPlaneInliers;
PlaneBandSumsFn planeBandSums;
}  // namespace scalar
namespace sse2 {
CountPlaneInliersFn countPlaneInliers;
PlaneBandSumsFn planeBandSums;
}  // namespace sse2
namespace avx {
CountPlaneInliersFn countPlaneInliers;
PlaneBandSumsFn planeBandSums;
}  // namespace avx
inline constexpr KernelForms<CountPlaneInliersFn*> kCountPlaneInliersForms{
    scalar::countPlaneInliers, sse2::countPlaneInliers, avx::countPlaneInliers};
inline constexpr KernelForms<PlaneBandSumsFn*> kPlaneBandSumsForms{
    scalar::planeBandSums, sse2::planeBandSums, avx::planeBandSums};

}  // namespace lp::kernels

#endif  // LP_KERNELS_PLANE_SUMS_H
