// Geometry, rotations and scan transforms, scan extent and projection, calibration, labelling.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "common.h"

namespace lp_py {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kRotateBlock = 4096;  // points per pass of a rotation through the vector form
constexpr int64_t kMaxLinePixels = int64_t{1} << 26;  // 512 MiB of pixels

std::vector<cv::Point3d> points3d(const py::handle& obj, const char* name) {
    std::vector<cv::Point3d> out;
    for (const auto& p : points3(obj, name)) out.emplace_back(p.x, p.y, p.z);
    return out;
}
cv::Point3d point3d(const py::handle& obj, const char* name) {
    auto a = doubles(obj, name, "three numbers");
    if (a.size() != 3) throw py::value_error(std::string(name) + ": expected three coordinates");
    return {a.data()[0], a.data()[1], a.data()[2]};
}
py::tuple tuple3(const cv::Point3d& p) { return py::make_tuple(p.x, p.y, p.z); }
py::array mat3(const double* m) {
    py::array_t<double> out({3, 3});
    std::copy(m, m + 9, out.mutable_data());
    return std::move(out);
}
cv::Mat doubleMat(const py::handle& obj, const char* name) {
    auto a = doubles(obj, name, "a matrix of numbers");
    if (a.ndim() > 2) throw py::value_error(std::string(name) + ": expected a matrix");
    const int rows = a.ndim() == 0 ? 1 : static_cast<int>(a.shape(0));
    const int cols = a.ndim() == 2 ? static_cast<int>(a.shape(1)) : 1;
    return cv::Mat(rows, cols, CV_64F, const_cast<double*>(a.data())).clone();
}

}  // namespace

void initBase(py::module_& m) {
    // ---- Geometry
    m.def(
        "lineFitting",
        [](const Array& pts) {
            auto v = points3(pts, "pts");
            double k = kNaN, b = kNaN;
            lineFitting(v, &k, &b);
            return py::make_tuple(k, b);
        },
        py::arg("pts"),
        "Least-squares line y = k*x + b over the (n, 3) points -> (k, b) (no guard: fewer than "
        "two distinct x give non-finite results).");
    m.def(
        "lineFitting_abc",
        [](const Array& pts) {
            auto v = points3(pts, "pts");
            double a = kNaN, b = kNaN, c = kNaN;
            lineFitting_abc(v, &a, &b, &c);
            return py::make_tuple(a, b, c);
        },
        py::arg("pts"),
        "Least-squares line a*x + b*y + c = 0 -> (a, b, c); the first and last points decide "
        "whether x is regressed on y (steep) or y on x. Fewer than 2 points: NaN (the outputs "
        "are left untouched).");
    m.def(
        "fitCircleByLeastSquare",
        [](const Array& pts) {
            auto v = points3(pts, "pts");
            SKrNL3DPoint center{kNaN, kNaN, kNaN};
            double radius = kNaN;
            const double excess = fitCircleByLeastSquare(v, center, radius);
            return py::make_tuple(excess, center, radius);
        },
        py::arg("pts"),
        "Algebraic circle fit -> (excess, center, radius). excess is the largest excess of "
        "squared distance over squared radius (0 when no point lies outside); fewer than 3 "
        "points: the largest double, center and radius NaN. center.z is not written (NaN).");
    m.def(
        "leastSquareParabolaFitEigen",
        [](const Array& pts) {
            auto a = doubles(pts, "pts", "an (n, 2) array of numbers");
            if (a.ndim() != 2 || a.shape(1) != 2)
                throw py::value_error("pts: expected an (n, 2) array of x, y");
            std::vector<cv::Point2d> v(static_cast<size_t>(a.shape(0)));
            for (size_t i = 0; i < v.size(); ++i) v[i] = {a.data()[2 * i], a.data()[2 * i + 1]};
            double pa = kNaN, pb = kNaN, pc = kNaN, mse = kNaN, maxErr = kNaN;
            const bool ok = leastSquareParabolaFitEigen(v, pa, pb, pc, mse, maxErr);
            return py::make_tuple(ok, pa, pb, pc, mse, maxErr);
        },
        py::arg("pts"),
        "Least-squares parabola y = a*x^2 + b*x + c -> (ok, a, b, c, mse, maxErr) with its mean "
        "squared and largest absolute residual. Two points or fewer: ok False, the rest NaN.");
    m.def(
        "computeMeanZ",
        [](const Array& pts) {
            auto v = points3(pts, "pts");
            return computeMeanZ(v);
        },
        py::arg("pts"), "Mean z of the points with z > 1e-4; 0 when there is none.");
    m.def(
        "computeLineCrossPt_abs", &computeLineCrossPt_abs, py::arg("a1"), py::arg("b1"),
        py::arg("c1"), py::arg("a2"), py::arg("b2"), py::arg("c2"),
        "Intersection of two implicit lines (z = 0); parallel lines give non-finite coordinates.");
    m.def("computeAngleDiff", &computeAngleDiff, py::arg("a"), py::arg("b"),
          "Difference of two angles in degrees, folded into [0, 180] for angles in [0, 360).");
    m.def(
        "compute2ptLine",
        [](SKrNL3DPoint p1, SKrNL3DPoint p2) {
            double a, b, c;
            compute2ptLine(p1, p2, &a, &b, &c);
            return py::make_tuple(a, b, c);
        },
        py::arg("p1"), py::arg("p2"),
        "Implicit line through two points -> (a, b, c): a = y2 - y1, b = x1 - x2, c = x2*y1 - "
        "x1*y2.");
    m.def(
        "compute2ptLine_2",
        [](double x1, double y1, double x2, double y2) {
            double a, b, c;
            compute2ptLine_2(x1, y1, x2, y2, &a, &b, &c);
            return py::make_tuple(a, b, c);
        },
        py::arg("x1"), py::arg("y1"), py::arg("x2"), py::arg("y2"),
        "As compute2ptLine from coordinates -> (a, b, c).");
    m.def(
        "rotateLine45Deg",
        [](double a, double b, double c, double x0, double y0) {
            double ra, rb, rc;
            rotateLine45Deg(a, b, c, x0, y0, &ra, &rb, &rc);
            return py::make_tuple(ra, rb, rc);
        },
        py::arg("a"), py::arg("b"), py::arg("c"), py::arg("x0"), py::arg("y0"),
        "Line through (x0, y0) whose normal is (a, b) turned by -45 degrees (c is not used) -> "
        "(ra, rb, rc).");
    m.def("getLineAngle", &getLineAngle, py::arg("a"), py::arg("b"), py::arg("c"),
          "Angle of an implicit line's normal in degrees: 0 when a == 0, 90 when b == 0, else in "
          "(0, 180).");
    m.def("compute2DLen", &compute2DLen, py::arg("p1"), py::arg("p2"),
          "Distance in the x-y plane.");
    m.def("computePtDistToLine", &computePtDistToLine, py::arg("x"), py::arg("y"), py::arg("a"),
          py::arg("b"), py::arg("c"), "Distance of (x, y) from a*x + b*y + c = 0.");
    m.def("sx_getFootPoint", &sx_getFootPoint, py::arg("x0"), py::arg("y0"), py::arg("k"),
          py::arg("b"), "Foot of the perpendicular from (x0, y0) on y = k*x + b.");
    m.def("sx_getFootPoint_abc", &sx_getFootPoint_abc, py::arg("x0"), py::arg("y0"), py::arg("a"),
          py::arg("b"), py::arg("c"),
          "Foot of the perpendicular from (x0, y0) on a*x + b*y + c = 0.");
    m.def(
        "drawLine",
        [](int x0, int y0, int x1, int y1) {
            // Ends far apart ask for gigabytes of pixels (and overflow the library's int
            // differences): refused before any is drawn.
            const int64_t pixels =
                std::max(std::abs(int64_t{x1} - x0), std::abs(int64_t{y1} - y0)) + 1;
            if (pixels > kMaxLinePixels)
                throw py::value_error("x0, y0, x1, y1: a segment of " + std::to_string(pixels) +
                                      " pixels, more than " + std::to_string(kMaxLinePixels));
            std::vector<SKrNL2DPoint> pts;
            {
                py::gil_scoped_release release;
                drawLine(x0, y0, x1, y1, pts);
            }
            return recordArray(std::move(pts));
        },
        py::arg("x0"), py::arg("y0"), py::arg("x1"), py::arg("y1"),
        "The pixels of the digital segment from (x0, y0) to (x1, y1), both included, in order "
        "(point2d_dtype). More than 2**26 pixels: ValueError.");

    // ---- Rotations and scan transforms
    m.def("adjustPlaneToXYPlane", &adjustPlaneToXYPlane, py::arg("a"), py::arg("b"), py::arg("c"),
          "Levelling rotation that turns the normal (a, b, c) onto -z, and its inverse. "
          "planeHeight is -1.");
    m.def(
        "rotationMatrixToEulerZYX",
        [](const Array& R) {
            auto r = matrix3x3(R, "R");
            double m3[3][3];
            for (int i = 0; i < 9; ++i) m3[i / 3][i % 3] = r[static_cast<size_t>(i)];
            return rotationMatrixToEulerZYX(m3);
        },
        py::arg("R"),
        "Euler angles (degrees) of a rotation matrix, R = Rz(yaw) Ry(pitch) Rx(roll); at gimbal "
        "lock roll is 0 and the rotation is folded into yaw.");
    m.def(
        "eulerToRotationMatrixZYX",
        [](const SSG_EulerAngles& angles) {
            double R[3][3];
            eulerToRotationMatrixZYX(angles, R);
            return mat3(&R[0][0]);
        },
        py::arg("angles"), "Rotation matrix (3x3 array) of Euler angles (degrees).");
    m.def(
        "lineDataRT",
        [](const Array& line, const Array& R, double zCut) {
            auto l = lineArg(line, Access::write);
            auto r = matrix3x3(R, "R");
            SKrNL3DLaserLine ll{};
            ll.positions = l.data;
            ll.positionCnt = l.count;
            {
                py::gil_scoped_release release;
                lineDataRT(&ll, r.data(), zCut);
            }
            return l.array;
        },
        py::arg("line"), py::arg("R"), py::arg("zCut"),
        "Rotate the measured points (z >= 1e-4) of one line in place with the row-major R. With "
        "a positive zCut, a rotated point with z' > zCut gets z' = 0 (its rotated x and y are "
        "still written). Unmeasured points and ptIdx are untouched.\n\nWrites into line when it "
        "is a writable position_dtype array; returns the line (a rotated copy when line is "
        "read-only).");
    m.def(
        "lineDataRT_vector",
        [](const Array& line, const Array& R, double zCut) {
            // The vector form rotates its points as the pointer form does: done in the caller's
            // buffer, a copy of the line in and out would double the memory of the call.
            auto l = lineArg(line, Access::write);
            auto r = matrix3x3(R, "R");
            SKrNL3DLaserLine ll{};
            ll.positions = l.data;
            ll.positionCnt = l.count;
            {
                py::gil_scoped_release release;
                lineDataRT(&ll, r.data(), zCut);
            }
            return l.array;
        },
        py::arg("line"), py::arg("R"), py::arg("zCut"),
        "As lineDataRT (the same rotation, in the same place). Writes into line when writable; "
        "returns the line.");
    m.def(
        "HCamera_lineDataRT_vector",
        [](const Array& line, const Array& R, double yCut) {
            auto l = lineArg(line, Access::write);
            auto r = matrix3x3(R, "R");
            {
                // Each point is rotated on its own, so the line goes through the vector form a
                // block at a time: the caller's buffer is written, the copy stays small.
                py::gil_scoped_release release;
                std::vector<SKrNL3DPosition> block;
                for (int at = 0; at < l.count; at += kRotateBlock) {
                    const int n = std::min(kRotateBlock, l.count - at);
                    block.assign(l.data + at, l.data + at + n);
                    HCamera_lineDataRT_vector(block, r.data(), yCut);
                    std::copy(block.begin(), block.end(), l.data + at);
                }
            }
            return l.array;
        },
        py::arg("line"), py::arg("R"), py::arg("yCut"),
        "As lineDataRT_vector, with the cut on the rotated y: y' >= yCut gives z' = 0 (yCut > 0 "
        "only). Writes into line when writable; returns the line.\n\nCopies: the library takes "
        "the line as a std::vector; it is given 4096 points at a time.");
    m.def(
        "lineDataRT_RGBD",
        [](const Array& line, const Array& R, double zCut) {
            if (!py::isinstance<py::array>(line) ||
                !line.cast<py::array>().dtype().equal(py::dtype::of<SKrNLPointXYZRGBD>()))
                throw py::type_error("line: expected a numpy array of laserprofile.rgbd_dtype");
            auto arr = line.cast<py::array>();
            if (arr.ndim() != 1) throw py::value_error("line: expected a 1-D array");
            if (!(arr.flags() & py::array::c_style))
                throw py::value_error("line: the array must be C-contiguous");
            if (!arr.writeable()) arr = arr.attr("copy")();
            auto r = matrix3x3(R, "R");
            SKrNLXYZRGBDLaserLine ll{static_cast<SKrNLPointXYZRGBD*>(arr.mutable_data()),
                                     static_cast<int32_t>(arr.shape(0))};
            lineDataRT_RGBD(&ll, r.data(), zCut);
            return arr;
        },
        py::arg("line"), py::arg("R"), py::arg("zCut"),
        "As lineDataRT for a coloured line (rgbd_dtype): computed in double from the float "
        "values, rounded to float; the colour word is kept bit for bit. Writes into line when "
        "writable; returns the line.");
    m.def(
        "pointRT",
        [](const Array& R, const Array& T, const Array& srcCenter, const Array& dstCenter,
           const Array& pt) {
            cv::Mat r = doubleMat(R, "R"), t = doubleMat(T, "T");
            if (r.rows != 3 || r.cols != 3) throw py::value_error("R: expected a 3x3 matrix");
            cv::Point3d out(kNaN, kNaN, kNaN);
            pointRT(r, t, point3d(srcCenter, "srcCenter"), point3d(dstCenter, "dstCenter"),
                    point3d(pt, "pt"), out);
            return tuple3(out);
        },
        py::arg("R"), py::arg("T"), py::arg("srcCenter"), py::arg("dstCenter"), py::arg("pt"),
        "outPt = R * (pt - srcCenter) + dstCenter, returned as (x, y, z). T is not read.");

    // ---- Scan extent and projection
    m.def(
        "sg_getScanDataROI",
        [](const Lines& scan) {
            auto s = scanArg(scan, Access::read);
            return onArrayForm(s, sg_getScanDataROI);
        },
        py::arg("scan"),
        "Bounding box of the measured points (z >= 1e-4); empty ranges {0, -1} when there is "
        "none.");
    m.def(
        "sg_getScanDataROI_vector",
        [](const Lines& scan) {
            auto s = scanArg(scan, Access::read);
            return onVectorForm(s, Access::read, sg_getScanDataROI_vector);
        },
        py::arg("scan"), "As sg_getScanDataROI through the vector form." LP_PY_SCAN_COPIED);
    m.def(
        "wd_getPointCloudPara",
        [](const Lines& scan) {
            auto s = scanArg(scan, Access::read);
            return onVectorForm(s, Access::read, wd_getPointCloudPara);
        },
        py::arg("scan"),
        "Bounding box plus mean line spacing (|dx| of same-index points on consecutive lines) "
        "and mean point spacing (|dy| of consecutive points); -1 where no pair was "
        "found." LP_PY_SCAN_COPIED);
    m.def(
        "pointClout2DProjection",
        [](const Lines& scan, SKrNLRangeD xRange, SKrNLRangeD yRange, double scale, double zCut,
           int edgeMargin, double maxLinkDist, const Array& projImg, const Array& idxImg) {
            auto s = scanArg(scan, Access::read);
            py::array proj = writableImage(projImg, py::dtype::of<float>(), 1, "projImg");
            py::array idx = writableImage(idxImg, py::dtype::of<int32_t>(), 2, "idxImg");
            cv::Mat pm = matView(proj, CV_32F, 1, "projImg"),
                    im = matView(idx, CV_32S, 2, "idxImg");
            onVectorForm(s, Access::read, [&](std::vector<std::vector<SKrNL3DPosition>>& v) {
                pointClout2DProjection(v, xRange, yRange, scale, zCut, edgeMargin, maxLinkDist, pm,
                                       im);
            });
            return py::make_tuple(proj, idx);
        },
        py::arg("scan"), py::arg("xRange"), py::arg("yRange"), py::arg("scale"), py::arg("zCut"),
        py::arg("edgeMargin"), py::arg("maxLinkDist"), py::arg("projImg"), py::arg("idxImg"),
        "Top-view projection into host images of one size -> (projImg, idxImg): projImg (float32 "
        "(rows, cols)) gets 1000000.0 on every projected pixel, on the links between close "
        "neighbours of a line and on short row gaps; idxImg (int32 (rows, cols, 2)) gets (line, "
        "point) at each projected point. Images of different sizes or a scan without lines: "
        "nothing is written.\n\nWrites into projImg and idxImg when they are "
        "writable." LP_PY_SCAN_COPIED);

    // ---- Calibration
    m.def(
        "krCaculateLaserPlane",
        [](const Array& pts) {
            std::vector<cv::Point3f> v;
            for (const auto& p : points3(pts, "pts"))
                v.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y),
                               static_cast<float>(p.z));
            std::vector<double> plane;
            krCaculateLaserPlane(v, plane);
            return plane;
        },
        py::arg("pts"),
        "Least-squares plane z = a*x + b*y + c over every point given -> [a, b, -1, c] (points "
        "in float). A singular system gives [0, 0, -1, 0].");
    m.def(
        "sg_getPlaneCalibPara",
        [](const Lines& scan) {
            auto s = scanArg(scan, Access::read);
            return onArrayForm(s, sg_getPlaneCalibPara);
        },
        py::arg("scan"),
        "Ground calibration from the points around the lowest z-histogram peak holding more than "
        "a tenth of the points (bins of 1 in z; NaN and infinite z count as unmeasured). No "
        "lines, no measured point or no such peak: the no-calibration record. planeHeight is the "
        "smallest levelled z.");
    m.def(
        "sg_getPlaneCalibPara2",
        [](const Lines& scan) {
            auto s = scanArg(scan, Access::read);
            return onVectorForm(s, Access::read, sg_getPlaneCalibPara2);
        },
        py::arg("scan"), "As sg_getPlaneCalibPara through the vector form." LP_PY_SCAN_COPIED);
    m.def(
        "sg_getPlaneCalibPara_ROIs",
        [](const Lines& scan, const List& roiList) {
            auto rois =
                castArg<std::vector<SKrNL3DRangeD>>(roiList, "rois", "a list of SKrNL3DRangeD");
            auto s = scanArg(scan, Access::read);
            return onArrayForm(s, [&](SKrNL3DLaserLine* lines, int n) {
                return sg_getPlaneCalibPara_ROIs(lines, n, rois);
            });
        },
        py::arg("scan"), py::arg("rois"),
        "Ground calibration from the measured points inside any of the boxes (bounds inclusive, "
        "each point counted once); planeHeight is the smallest levelled z. Nothing inside: "
        "identity, height 0.");
    m.def(
        "sg_getHolePlaneCalibPara",
        [](const Lines& scan) {
            auto s = scanArg(scan, Access::write);
            return onVectorForm(s, Access::write, sg_getHolePlaneCalibPara);
        },
        py::arg("scan"),
        "Ground calibration from the lines that form one continuous run; planeHeight is the mean "
        "levelled z (identity and 0 when no line qualifies).\n\nWrites into scan when writable: "
        "sets ptIdx of every point to 0." LP_PY_SCAN_COPIED_BACK);
    m.def(
        "sg_HCameraVScan_getGroundCalibPara",
        [](const Lines& scan) {
            auto s = scanArg(scan, Access::write);
            return onVectorForm(s, Access::write, sg_HCameraVScan_getGroundCalibPara);
        },
        py::arg("scan"),
        "Ground calibration for a horizontally mounted scanner: the ground is levelled onto +y "
        "or -y, whichever leaves the mean levelled y (planeHeight) non-negative. No ground "
        "found: the quarter turn of -z onto +y, height 0.\n\nWrites into scan when writable: "
        "ptIdx 0 on every point, then 1 on every ground point." LP_PY_SCAN_COPIED_BACK);
    m.def(
        "caculateRT",
        [](const Array& srcPts, const Array& dstPts) {
            auto src = points3d(srcPts, "srcPts"), dst = points3d(dstPts, "dstPts");
            cv::Mat R, T;
            cv::Point3d sc(kNaN, kNaN, kNaN), dc(kNaN, kNaN, kNaN);
            caculateRT(src, dst, R, T, sc, dc);
            py::object r = R.empty() ? py::object(py::none()) : py::object(matArray(R));
            py::object t = T.empty() ? py::object(py::none()) : py::object(matArray(T));
            return py::make_tuple(r, t, tuple3(sc), tuple3(dc));
        },
        py::arg("srcPts"), py::arg("dstPts"),
        "Rotation and translation carrying srcPts onto dstPts (Kabsch, proper rotation) -> (R "
        "3x3, T 3x1, srcCenter, dstCenter). dstPts shorter than srcPts: R and T None, centres "
        "NaN. No pairs: non-finite centroids and translation, identity rotation.");

    // ---- Two-pass labelling
    m.def(
        "SG_TwoPassLabel",
        [](const Array& bwImg, int connectivity) {
            if (!py::isinstance<py::array>(bwImg) ||
                !bwImg.cast<py::array>().dtype().equal(py::dtype::of<uint8_t>()))
                throw py::type_error("bwImg: expected a uint8 numpy image");
            auto arr = bwImg.cast<py::array>();
            cv::Mat bw = matView(arr, CV_8U, 1, "bwImg");
            cv::Mat label;
            std::vector<SSG_Region> regions;
            {
                py::gil_scoped_release release;
                SG_TwoPassLabel(bw, label, regions, connectivity);
            }
            return py::make_tuple(matArray(label), recordArray(std::move(regions)));
        },
        py::arg("bwImg"), py::arg("connectivity") = 8,
        "Labels the foreground (every non-zero pixel) of a uint8 image -> (labelImg int32, "
        "regions region_dtype): 0 background, 1 foreground on the image border (never labelled), "
        "2, 3, ... regions in raster order of first appearance, one region per label. "
        "connectivity 8 selects 8-connectivity, anything else 4.");
}

}  // namespace lp_py
