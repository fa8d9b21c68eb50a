// The least-squares plane fit behind krCaculateLaserPlane, on a plain array of points, so that
// the ground calibrations fit the points they gathered without copying them.
#ifndef LP_SG_BASEFUNC_PLANE_FIT_H
#define LP_SG_BASEFUNC_PLANE_FIT_H

#include <cstddef>

#include <opencv2/core.hpp>

namespace lp::detail {

// Fits z = a*x + b*y + c to pts[0 .. n) in double precision and writes (a, b, -1, c) to plane.
// A singular system (fewer than three points, or all of them collinear in x-y) gives a = b = c = 0.
void fitLaserPlane(const cv::Point3_<float>* pts, size_t n, double plane[4]);

}  // namespace lp::detail

#endif  // LP_SG_BASEFUNC_PLANE_FIT_H
