// Rigid transform between two point sets: the SVD (Kabsch) solution on the centred sets.
#include <Eigen/Dense>
#include <vector>

#include "SG_baseFunc.h"

void caculateRT(const std::vector<cv::Point3_<double>>& srcPts,
                const std::vector<cv::Point3_<double>>& dstPts, cv::Mat& R, cv::Mat& T,
                cv::Point3_<double>& srcCenter, cv::Point3_<double>& dstCenter) {
    const size_t n = srcPts.size();
    // Pairs are read up to the source count; a shorter target set would be read past its end.
    if (dstPts.size() < n) return;
    const cv::Point3_<double>* src = srcPts.data();
    const cv::Point3_<double>* dst = dstPts.data();

    // With no pairs the reciprocal is infinite and the centroids come out non-finite, as does
    // the translation; the rotation of the zero covariance is the identity.
    const double inv = 1.0 / static_cast<double>(n);
    double sx = 0.0, sy = 0.0, sz = 0.0, dx = 0.0, dy = 0.0, dz = 0.0;
    for (size_t i = 0; i < n; ++i) {
        sx += src[i].x;
        sy += src[i].y;
        sz += src[i].z;
        dx += dst[i].x;
        dy += dst[i].y;
        dz += dst[i].z;
    }
    srcCenter = cv::Point3_<double>(sx * inv, sy * inv, sz * inv);
    dstCenter = cv::Point3_<double>(dx * inv, dy * inv, dz * inv);
    const double cs[3] = {srcCenter.x, srcCenter.y, srcCenter.z};
    const double cd[3] = {dstCenter.x, dstCenter.y, dstCenter.z};

    // H(r, c) = sum of a_i[r] * b_i[c] over the centred pairs, accumulated without centred copies.
    double h[3][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    for (size_t i = 0; i < n; ++i) {
        const double a[3] = {src[i].x - cs[0], src[i].y - cs[1], src[i].z - cs[2]};
        const double b[3] = {dst[i].x - cd[0], dst[i].y - cd[1], dst[i].z - cd[2]};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) h[r][c] += a[r] * b[c];
    }
    Eigen::Matrix3d H;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) H(r, c) = h[r][c];

    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(H, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::Matrix3d& U = svd.matrixU();
    const Eigen::Matrix3d& V = svd.matrixV();
    // A reflection as best orthogonal fit flips the axis of the smallest singular value.
    const double d = (V * U.transpose()).determinant() < 0.0 ? -1.0 : 1.0;
    const Eigen::Vector3d m(1.0, 1.0, d);
    const Eigen::Matrix3d rot = V * m.asDiagonal() * U.transpose();
    const Eigen::Vector3d t = Eigen::Vector3d(cd[0], cd[1], cd[2]) - rot * Eigen::Vector3d(cs[0], cs[1], cs[2]);

    R = cv::Mat(3, 3, CV_64F);
    for (int r = 0; r < 3; ++r) {
        double* row = R.ptr<double>(r);
        for (int c = 0; c < 3; ++c) row[c] = rot(r, c);
    }
    T = cv::Mat(3, 1, CV_64F);
    for (int r = 0; r < 3; ++r) T.at<double>(r, 0) = t(r);
}
