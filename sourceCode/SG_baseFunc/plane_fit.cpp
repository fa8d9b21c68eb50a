// Least-squares laser plane: z = a*x + b*y + c through the normal equations and an LU inverse.
#include "SG_baseFunc/plane_fit.h"

#include <vector>

#include "SG_baseFunc.h"

namespace lp::detail {

void solvePlane(const PlaneSums& s, double plane[4]) {
    const double cnt = static_cast<double>(s.n);
    const double m[9] = {s.sxx, s.sxy, s.sx, s.sxy, s.syy, s.sy, s.sx, s.sy, cnt};
    const double r[3] = {s.sxz, s.syz, s.sz};
    cv::Mat M(3, 3, CV_64F, const_cast<double*>(m));
    cv::Mat rhs(3, 1, CV_64F, const_cast<double*>(r));
    // A singular M makes the LU inverse all zeros, and with it the coefficients. The inverse is
    // formed on its own: an inverse-times-matrix expression would go to a solver that leaves
    // its output unwritten for a singular matrix.
    const cv::Mat inv = M.inv(cv::DECOMP_LU);
    const cv::Mat sol = inv * rhs;
    plane[0] = sol.at<double>(0, 0);
    plane[1] = sol.at<double>(1, 0);
    plane[2] = -1.0;
    plane[3] = sol.at<double>(2, 0);
}

void fitLaserPlane(const cv::Point3_<float>* pts, size_t n, double plane[4]) {
    PlaneSums sums;
    for (size_t i = 0; i < n; ++i) sums.add(pts[i]);
    solvePlane(sums, plane);
}

}  // namespace lp::detail

void krCaculateLaserPlane(std::vector<cv::Point3_<float>> pts, std::vector<double>& plane) {
    double k[4];
    lp::detail::fitLaserPlane(pts.data(), pts.size(), k);
    plane.insert(plane.end(), k, k + 4);
}
