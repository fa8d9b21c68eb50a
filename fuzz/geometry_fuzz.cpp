// Geometry primitives, rotations and line transforms, the plane fit and the rigid transform:
// any point sets and coefficients, NaN and infinities included.
#include <cstdint>
#include <vector>

#include "SG_baseFunc.h"
#include "fuzz_input.h"

namespace {

// Feeds fuzzer bytes to geometry routines through one shared input stream. A leading flag sends
// control to geometry() or rotations(); each first builds its operand with points() or matrix(),
// then a byte modulo 8 picks the case, so the operand's bytes are consumed even by cases that
// ignore it. Numeric results are mostly dropped: explicit traps guard just the line drawing and
// laser plane cases. The point set made here may be empty, and in profile mode x is the point's
// index.
std::vector<SKrNL3DPoint> points(lp_fuzz::Input& in, int maxPts = 256) {
    std::vector<SKrNL3DPoint> pts(static_cast<size_t>(in.range(0, maxPts)));
    const bool profile = in.flag();
    for (size_t i = 0; i < pts.size(); ++i) {
        if (profile) pts[i] = {static_cast<double>(i), in.coord(10.0), in.coord(10.0)};
        else pts[i] = in.point();
    }
    return pts;
}

// Fills R row by row, so R[5] is row 1, column 2. With the flag set the entries come from three
// angles; otherwise the nine are drawn independently and need not form a rotation, which the
// routines called by rotations() must accept.
void matrix(lp_fuzz::Input& in, double R[9]) {
    if (in.flag()) {
        SSG_EulerAngles a{in.param(90.0), in.param(90.0), in.param(90.0)};
        double M[3][3];
        eulerToRotationMatrixZYX(a, M);
        for (int i = 0; i < 9; ++i) R[i] = M[i / 3][i % 3];
    } else {
        for (int i = 0; i < 9; ++i) R[i] = in.param(1.0);
    }
}

void geometry(lp_fuzz::Input& in) {
    std::vector<SKrNL3DPoint> pts = points(in);
    double k = 0, b = 0, a = 0, c = 0;
    switch (in.byte() % 8) {
        case 0: lineFitting(pts, &k, &b); break;
        case 1: lineFitting_abc(pts, &a, &b, &c); break;
        case 2: {
            SKrNL3DPoint center{0, 0, 0};
            double radius = 0;
            fitCircleByLeastSquare(pts, center, radius);
            break;
        }
        case 3: {
            std::vector<cv::Point_<double>> p2(pts.size());
            for (size_t i = 0; i < pts.size(); ++i) p2[i] = {pts[i].x, pts[i].y};
            double mse = 0, maxErr = 0;
            leastSquareParabolaFitEigen(p2, a, b, c, mse, maxErr);
            break;
        }
        case 4: computeMeanZ(pts); break;
        default: {
            const double v[6] = {in.param(), in.param(), in.param(), in.param(), in.param(), in.param()};
            double ra, rb, rc;
            computeLineCrossPt_abs(v[0], v[1], v[2], v[3], v[4], v[5]);
            computeAngleDiff(v[0], v[1]);
            compute2ptLine({v[0], v[1], 0}, {v[2], v[3], 0}, &a, &b, &c);
            compute2ptLine_2(v[0], v[1], v[2], v[3], &a, &b, &c);
            rotateLine45Deg(v[0], v[1], v[2], v[3], v[4], &ra, &rb, &rc);
            getLineAngle(v[0], v[1], v[2]);
            compute2DLen({v[0], v[1], v[2]}, {v[3], v[4], v[5]});
            computePtDistToLine(v[0], v[1], v[2], v[3], v[4]);
            sx_getFootPoint(v[0], v[1], v[2], v[3]);
            sx_getFootPoint_abc(v[0], v[1], v[2], v[3], v[4]);
            // Pixel coordinates of a sensible image; a segment across the whole int range would
            // be billions of pixels long, which is the caller's request, not a fault.
            std::vector<SKrNL2DPoint> px(in.byte() % 3);
            const int x0 = static_cast<int>(in.range(-4096, 4096)), y0 = static_cast<int>(in.range(-4096, 4096));
            const int x1 = static_cast<int>(in.range(-4096, 4096)), y1 = static_cast<int>(in.range(-4096, 4096));
            // px may already hold up to two points, and drawLine must append behind them. The old
            // size is therefore the index of the new start pixel: with two points present, px[2]
            // must equal (x0, y0).
            const size_t before = px.size();
            drawLine(x0, y0, x1, y1, px);
            // The size test stands first because it shields px[before] and px.back() from an
            // out-of-range read when nothing was added. It also demands a point for a line of zero
            // length, where start and end pixel coincide.
            if (px.size() <= before || px[before].x != x0 || px[before].y != y0 || px.back().x != x1 ||
                px.back().y != y1)
                __builtin_trap();
            break;
        }
    }
}

void rotations(lp_fuzz::Input& in) {
    double R[9];
    matrix(in, R);
    switch (in.byte() % 8) {
        case 0: adjustPlaneToXYPlane(in.param(1.0), in.param(1.0), in.param(1.0)); break;
        case 1: {
            double M[3][3];
            for (int i = 0; i < 9; ++i) M[i / 3][i % 3] = R[i];
            rotationMatrixToEulerZYX(M);
            break;
        }
        case 2: {
            std::vector<std::vector<SKrNL3DPosition>> scan{in.line(4096)};
            std::vector<SKrNL3DLaserLine> lines = lp_fuzz::arrayView(scan);
            // The negated draw gives zero or a negative count, 3 becoming -3, while the data
            // pointer stays as it was, so the callee meets a count that disagrees with the data.
            if (in.flag()) lines[0].positionCnt = -static_cast<int32_t>(in.range(0, 5));
            lineDataRT(lines.data(), R, in.param());
            lp_fuzz::checkHostData(lines);
            break;
        }
        case 3: {
            std::vector<SKrNL3DPosition> line = in.line(4096);
            lineDataRT_vector(line, R, in.param());
            break;
        }
        case 4: {
            std::vector<SKrNL3DPosition> line = in.line(4096);
            HCamera_lineDataRT_vector(line, R, in.param());
            break;
        }
        case 5: {
            std::vector<SKrNL3DPosition> src = in.line(4096);
            std::vector<SKrNLPointXYZRGBD> pts(src.size());
            for (size_t i = 0; i < src.size(); ++i)
                pts[i] = {static_cast<float>(src[i].pt3D.x), static_cast<float>(src[i].pt3D.y),
                          static_cast<float>(src[i].pt3D.z), in.u32()};
            // data() of an empty vector may or may not be null, so the choice is made explicit: no
            // points means a null pointer with count 0. The pointer is borrowed, so pts has to
            // outlive the call.
            SKrNLXYZRGBDLaserLine line{pts.empty() ? nullptr : pts.data(), static_cast<int32_t>(pts.size())};
            if (in.flag()) line.positionCnt = -static_cast<int32_t>(in.range(0, 5));
            lineDataRT_RGBD(&line, R, in.param());
            break;
        }
        case 6: {
            // Any matrix: wrong type, wrong size, a view with its own row step.
            cv::Mat M = in.image(4, in.flag() ? CV_64FC1 : -1);
            cv::Mat T = in.image(4);
            cv::Point3_<double> out(1, 2, 3);
            pointRT(M, T, {in.param(), in.param(), in.param()}, {in.param(), in.param(), in.param()},
                    {in.param(), in.param(), in.param()}, out);
            break;
        }
        default: {
            const int n = static_cast<int>(in.range(0, 64));
            std::vector<cv::Point3_<double>> src(static_cast<size_t>(n)), dst;
            for (auto& p : src) p = {in.coord(), in.coord(), in.coord()};
            // Lets the two point sets differ in length. With n = 10 and a draw of 2, the first
            // branch gives 12 target points; the second gives at most 10, possibly none, so not
            // every point need have a partner.
            const int m = in.flag() ? n + static_cast<int>(in.range(0, 3)) : static_cast<int>(in.range(0, n));
            dst.resize(static_cast<size_t>(m));
            for (auto& p : dst) p = {in.coord(), in.coord(), in.coord()};
            cv::Mat Rm = in.flag() ? in.image(4) : cv::Mat(), Tm;
            cv::Point3_<double> sc, dc;
            caculateRT(src, dst, Rm, Tm, sc, dc);
            std::vector<cv::Point3_<float>> fp(src.size());
            for (size_t i = 0; i < src.size(); ++i)
                fp[i] = {static_cast<float>(src[i].x), static_cast<float>(src[i].y), static_cast<float>(src[i].z)};
            // Starts with zero to two filler values, so the trap below can tell appending from
            // replacing: two entries must become six, and four must be added even when fp is
            // empty.
            std::vector<double> plane(in.byte() % 3, 7.0);
            const size_t before = plane.size();
            krCaculateLaserPlane(fp, plane);
            if (plane.size() != before + 4) __builtin_trap();
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lp_fuzz::Input in(data, size);
    lp_fuzz::call([&] {
        if (in.flag()) geometry(in);
        else rotations(in);
    });
    return 0;
}
