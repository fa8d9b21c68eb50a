// The least-squares plane fit behind krCaculateLaserPlane. The running sums are exposed so that
// the ground calibrations can fit the points they choose while choosing them, without a copy.
#ifndef LP_SG_BASEFUNC_PLANE_FIT_H
#define LP_SG_BASEFUNC_PLANE_FIT_H

#include <cstddef>

#include <opencv2/core.hpp>

namespace lp::detail {

// The nine running sums of the normal equations, accumulated in double in the order the points
// are added.
struct PlaneSums {
    double sx = 0.0, sy = 0.0, sz = 0.0;
    double sxx = 0.0, syy = 0.0, sxy = 0.0, sxz = 0.0, syz = 0.0;
    size_t n = 0;

    void add(const cv::Point3_<float>& p) {
        const double x = p.x;
        const double y = p.y;
        const double z = p.z;
        sx += x;
        sy += y;
        sz += z;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
        sxz += x * z;
        syz += y * z;
        ++n;
    }
};

// Solves the normal equations of z = a*x + b*y + c and writes (a, b, -1, c) to plane. A singular
// system (fewer than three points, or all of them collinear in x-y) gives a = b = c = 0.
void solvePlane(const PlaneSums& sums, double plane[4]);

// The same for pts[0 .. n).
void fitLaserPlane(const cv::Point3_<float>* pts, size_t n, double plane[4]);

}  // namespace lp::detail

#endif  // LP_SG_BASEFUNC_PLANE_FIT_H
