// Levels a synthetic tilted scan of a plate with two boxes on it, projects it to a top view and
// labels the boxes.
//
//   1. build the scan: a 60 x 40 mm plate at height 20 carrying two boxes, tilted a few degrees
//      about both axes, as a scanner mounted slightly askew would see it;
//   2. fit the ground plane z = a*x + b*y + c (least squares, then again on the points close to
//      the first fit, so the boxes do not pull the plane) and level every line with
//      adjustPlaneToXYPlane + lineDataRT_vector;
//   3. project the levelled scan to a top view with pointClout2DProjection, threshold the heights
//      above the ground into a 0/1 mask and label it with SG_TwoPassLabel.
#include <laserprofile.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using Scan = std::vector<std::vector<SKrNL3DPosition>>;

constexpr double kStep = 0.25;  // line and point spacing, mm

struct Plane {
    double a, b, c;
};

double heightOf(double x, double y) {
    if (x >= 15 && x < 27 && y >= 10 && y < 18) return 30.0;  // box A: 12 x 8 mm, 10 mm high
    if (x >= 38 && x < 44 && y >= 24 && y < 30) return 25.0;  // box B: 6 x 6 mm, 5 mm high
    return 20.0;                                              // the plate
}

Scan makeTiltedScan(double rollDeg, double pitchDeg) {
    double R[3][3];
    eulerToRotationMatrixZYX(SSG_EulerAngles{rollDeg, pitchDeg, 0.0}, R);
    Scan scan;
    for (int i = 0; i * kStep <= 60.0; ++i) {
        std::vector<SKrNL3DPosition> line;
        for (int k = 0; k * kStep <= 40.0; ++k) {
            const double p[3] = {i * kStep, k * kStep, heightOf(i * kStep, k * kStep)};
            SKrNL3DPosition pos{k, {0, 0, 0}};
            pos.pt3D.x = R[0][0] * p[0] + R[0][1] * p[1] + R[0][2] * p[2];
            pos.pt3D.y = R[1][0] * p[0] + R[1][1] * p[1] + R[1][2] * p[2];
            pos.pt3D.z = R[2][0] * p[0] + R[2][1] * p[1] + R[2][2] * p[2];
            line.push_back(pos);
        }
        scan.push_back(line);
    }
    return scan;
}

// Least-squares plane through the points within maxDist of `near` (all points when maxDist < 0).
Plane fitPlane(const Scan& scan, const Plane& near, double maxDist) {
    cv::Matx33d A = cv::Matx33d::zeros();
    cv::Vec3d rhs(0, 0, 0);
    for (const auto& line : scan)
        for (const SKrNL3DPosition& p : line) {
            const double x = p.pt3D.x, y = p.pt3D.y, z = p.pt3D.z;
            if (maxDist >= 0 && std::fabs(z - (near.a * x + near.b * y + near.c)) > maxDist) continue;
            const cv::Vec3d v(x, y, 1.0);
            A += v * v.t();
            rhs += z * v;
        }
    cv::Vec3d s;
    cv::solve(A, rhs, s, cv::DECOMP_CHOLESKY);
    return Plane{s[0], s[1], s[2]};
}

Plane fitGround(const Scan& scan) { return fitPlane(scan, fitPlane(scan, {0, 0, 0}, -1), 1.0); }

double tiltDeg(const Plane& p) {
    return std::acos(1.0 / std::sqrt(p.a * p.a + p.b * p.b + 1.0)) * 57.29577951308232;
}

}  // namespace

int main() {
    Scan scan = makeTiltedScan(3.0, -2.0);
    const Plane before = fitGround(scan);
    std::printf("scan: %zu lines of %zu points, spacing %.2f mm\n", scan.size(), scan[0].size(), kStep);
    std::printf("ground before levelling: tilt %.3f deg (z = %.5f x %+.5f y %+.3f)\n",
                tiltDeg(before), before.a, before.b, before.c);

    // The plane z = a x + b y + c has the normal (a, b, -1); the levelling turns it onto -z.
    const SSG_planeCalibPara calib = adjustPlaneToXYPlane(before.a, before.b, -1.0);
    for (auto& line : scan) lineDataRT_vector(line, calib.planeCalib, 0.0);
    const Plane after = fitGround(scan);
    const double ground = after.c;
    std::printf("ground after levelling:  tilt %.3f deg, height %.3f mm\n", tiltDeg(after), ground);

    // Top view at 0.5 mm per pixel with an empty border of 2 pixels.
    const double scale = 0.5;
    const int margin = 2;
    const SKrNL3DRangeD roi = sg_getScanDataROI_vector(scan);
    const int cols = 2 * margin + static_cast<int>((roi.xRange.max - roi.xRange.min) / scale) + 1;
    const int rows = 2 * margin + static_cast<int>((roi.yRange.max - roi.yRange.min) / scale) + 1;
    cv::Mat proj = cv::Mat::zeros(rows, cols, CV_32FC1);
    cv::Mat idx(rows, cols, CV_32SC2, cv::Scalar(-1, -1));
    pointClout2DProjection(scan, roi.xRange, roi.yRange, scale, 0.0, margin, 2 * kStep, proj, idx);

    // Mask: pixels whose point stands more than 2.5 mm above the ground.
    cv::Mat mask = cv::Mat::zeros(rows, cols, CV_8UC1);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const cv::Vec2i li = idx.at<cv::Vec2i>(r, c);
            if (li[0] < 0) continue;
            mask.at<uchar>(r, c) = scan[li[0]][li[1]].pt3D.z - ground > 2.5 ? 1 : 0;
        }

    cv::Mat labels;
    std::vector<SSG_Region> regions;
    SG_TwoPassLabel(mask, labels, regions, 8);
    std::printf("top view %d x %d pixels, %d above the ground, %zu region(s):\n", cols, rows,
                cv::countNonZero(mask), regions.size());
    for (const SSG_Region& g : regions) {
        const double x0 = roi.xRange.min + (g.left - margin) * scale;
        const double y0 = roi.yRange.min + (g.top - margin) * scale;
        std::printf("  label %d: columns %d-%d, rows %d-%d, %d pixels; about %.1f x %.1f mm at "
                    "(%.1f, %.1f), area %.1f mm^2\n",
                    g.labelID, g.left, g.right, g.top, g.bottom, g.pixelCnt,
                    (g.right - g.left + 1) * scale, (g.bottom - g.top + 1) * scale, x0, y0,
                    g.pixelCnt * scale * scale);
    }
    return regions.size() == 2 ? 0 : 1;
}
