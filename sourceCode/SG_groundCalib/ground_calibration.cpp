// Ground plane calibration: choose the ground points of a scan, fit a plane to them and return the
// rotation that levels it, its inverse and the levelled ground height.
#include "SG_groundCalib/ground_calibration.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "SG_baseFunc.h"
#include "SG_baseFunc/constants.h"
#include "SG_baseFunc/plane_fit.h"
#include "SG_baseFunc/rotations.h"
#include "SG_lineFeature.h"

namespace {

using lp::detail::ArrayScan;
using lp::detail::GroundPt;
using lp::detail::levelled;
using lp::detail::levelNormal;
using lp::detail::toGround;
using lp::detail::Vector3;
using lp::detail::VectorScan;

void setIdentity(double m[9]) {
    for (int i = 0; i < 9; ++i) m[i] = (i % 4 == 0) ? 1.0 : 0.0;
}

void rotationMatrix(const Vector3& from, const Vector3& to, double out[9]) {
    double m[3][3];
    lp::detail::quaternionToMatrix(lp::detail::rotationBetweenVectors(from, to), m);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[3 * r + c] = m[r][c];
}

// Mean of one levelled coordinate over the points; 0 without points.
double meanLevelled(const double m[9], int row, const std::vector<GroundPt>& pts) {
    if (pts.empty()) return 0.0;
    double sum = 0.0;
    for (const GroundPt& p : pts) sum += levelled(m, row, p);
    return sum / static_cast<double>(pts.size());
}

enum class GroundHeight { Smallest, Mean };

// The tail shared by every calibration that levels the ground normal onto -z: the fit of the
// ground points, the two rotations, and the height of the levelled ground. sums holds the ground
// points, added in gathering order; forEachGround(f) calls f on the same points again, in the
// same order, once the rotation is known. Without points the height is 0, and the fit of no
// point is the horizontal plane, so both matrices are then the identity.
template <class ForEachGround>
SSG_planeCalibPara levelGround(const lp::detail::PlaneSums& sums, ForEachGround forEachGround,
                               GroundHeight height) {
    SSG_planeCalibPara r = levelNormal(sums);
    if (sums.n == 0) return r;
    const double* m = r.planeCalib;
    if (height == GroundHeight::Mean) {
        double sum = 0.0;
        forEachGround([&sum, m](const GroundPt& p) { sum += levelled(m, 2, p); });
        r.planeHeight = sum / static_cast<double>(sums.n);
    } else {
        double lowest = std::numeric_limits<double>::infinity();
        forEachGround(
            [&lowest, m](const GroundPt& p) { lowest = std::min(lowest, levelled(m, 2, p)); });
        r.planeHeight = lowest;
    }
    return r;
}

template <class Scan, class F>
void forEachPoint(const Scan& scan, F f) {
    const int lines = scan.lineCount();
    for (int k = 0; k < lines; ++k) {
        int n = 0;
        const SKrNL3DPosition* pts = scan.points(k, n);
        for (int i = 0; i < n; ++i) f(pts[i].pt3D);
    }
}

bool insideBox(const SKrNL3DRangeD& box, const SKrNL3DPoint& p) {
    return box.xRange.min <= p.x && p.x <= box.xRange.max && box.yRange.min <= p.y &&
           p.y <= box.yRange.max && box.zRange.min <= p.z && p.z <= box.zRange.max;
}

// Gathered at the first box that holds it, so once however many boxes overlap there.
bool inAnyBox(const SKrNL3DRangeD* boxes, size_t boxCnt, const SKrNL3DPoint& p) {
    if (lp::isUnmeasured(p.z)) return false;
    for (size_t b = 0; b < boxCnt; ++b)
        if (insideBox(boxes[b], p)) return true;
    return false;
}

template <class Scan>
SSG_planeCalibPara boxCalibration(const Scan& scan, const SKrNL3DRangeD* boxes, size_t boxCnt) {
    lp::detail::PlaneSums sums;
    forEachPoint(scan, [&](const SKrNL3DPoint& p) {
        if (inAnyBox(boxes, boxCnt, p)) sums.add(toGround(p));
    });
    auto forEachGround = [&](auto f) {
        forEachPoint(scan, [&](const SKrNL3DPoint& p) {
            if (inAnyBox(boxes, boxCnt, p)) f(toGround(p));
        });
    };
    return levelGround(sums, forEachGround, GroundHeight::Smallest);
}

}  // namespace

namespace lp::detail {

SSG_planeCalibPara noCalibration() {
    SSG_planeCalibPara r;
    setIdentity(r.planeCalib);
    setIdentity(r.invRMatrix);
    r.planeHeight = -1.0;
    return r;
}

SSG_planeCalibPara levelNormal(const PlaneSums& sums) {
    double plane[4];
    lp::detail::solvePlane(sums, plane);
    const Vector3 normal{plane[0], plane[1], plane[2]};
    const Vector3 down{0.0, 0.0, -1.0};
    SSG_planeCalibPara r;
    rotationMatrix(normal, down, r.planeCalib);
    rotationMatrix(down, normal, r.invRMatrix);
    r.planeHeight = 0.0;
    return r;
}

SSG_planeCalibPara sg_getPlaneCalibPara2_ROI(std::vector<std::vector<SKrNL3DPosition>>& scan,
                                             SKrNL3DRangeD roi) {
    return boxCalibration(VectorScan{scan}, &roi, 1);
}

}  // namespace lp::detail

SSG_planeCalibPara sg_getPlaneCalibPara(SKrNL3DLaserLine* scanLines, int lineNum) {
    return lp::detail::histogramCalibration(ArrayScan{scanLines, lineNum});
}

SSG_planeCalibPara sg_getPlaneCalibPara2(std::vector<std::vector<SKrNL3DPosition>>& scan) {
    return lp::detail::histogramCalibration(VectorScan{scan});
}

SSG_planeCalibPara sg_getPlaneCalibPara_ROIs(SKrNL3DLaserLine* scanLines, int lineNum,
                                             std::vector<SKrNL3DRangeD>& rois) {
    return boxCalibration(ArrayScan{scanLines, lineNum}, rois.data(), rois.size());
}

SSG_planeCalibPara sg_getHolePlaneCalibPara(std::vector<std::vector<SKrNL3DPosition>>& scan) {
    const SSG_lineSegParam runParam{1.0, 1.0, 0.0};
    std::vector<SSG_RUN> runs;
    std::vector<GroundPt> ground;
    for (std::vector<SKrNL3DPosition>& line : scan) {
        runs.clear();
        wd_getLineDataIntervals(line, runParam, runs);
        if (runs.size() != 1) continue;
        for (const SKrNL3DPosition& p : line)
            if (!lp::isUnmeasured(p.pt3D.z)) ground.push_back(toGround(p.pt3D));
    }
    lp::detail::PlaneSums sums;
    for (const GroundPt& p : ground) sums.add(p);
    auto forEachGround = [&ground](auto f) {
        for (const GroundPt& p : ground) f(p);
    };
    return levelGround(sums, forEachGround, GroundHeight::Mean);
}

SSG_planeCalibPara sg_HCameraVScan_getGroundCalibPara(
    std::vector<std::vector<SKrNL3DPosition>>& scan) {
    const SSG_lineSegParam runParam{5.0, 10.0, 2.0};
    std::vector<SSG_RUN> runs, pieces;
    std::vector<GroundPt> ground;
    for (std::vector<SKrNL3DPosition>& line : scan) {
        runs.clear();
        wd_getLineDataIntervals(line, runParam, runs);
        if (runs.empty()) continue;
        pieces.clear();
        split(runs.back(), line, 2.0, pieces);
        if (pieces.empty()) continue;
        const int s = pieces.back().start;
        const int e = s + pieces.back().len - 1;
        const SKrNL3DPoint& ps = line[static_cast<size_t>(s)].pt3D;
        const SKrNL3DPoint& pe = line[static_cast<size_t>(e)].pt3D;
        // The ground end of a line falls away steeply: more than 60 degrees against y.
        const double dz = ps.z - pe.z;
        if (!(dz > 0.0 && dz / (std::fabs(pe.y - ps.y) + 1e-8) > 1.7320508075688767 && e >= s))
            continue;
        for (int i = s; i <= e; ++i) {
            SKrNL3DPosition& p = line[static_cast<size_t>(i)];
            if (lp::isMeasuredStrict(p.pt3D.z)) {
                ground.push_back(toGround(p.pt3D));
                p.ptIdx = 1;
            }
        }
    }

    double plane[4];
    lp::detail::fitLaserPlane(ground.data(), ground.size(), plane);
    const Vector3 normal{plane[0], plane[1], plane[2]};
    const Vector3 up{0.0, 1.0, 0.0};
    const Vector3 downY{0.0, -1.0, 0.0};
    SSG_planeCalibPara r;
    rotationMatrix(normal, up, r.planeCalib);
    rotationMatrix(up, normal, r.invRMatrix);
    r.planeHeight = meanLevelled(r.planeCalib, 1, ground);
    // Turned onto +y the ground came out at a negative height: turn its normal onto -y instead.
    if (r.planeHeight < 0.0) {
        rotationMatrix(normal, downY, r.planeCalib);
        rotationMatrix(downY, normal, r.invRMatrix);
        r.planeHeight = meanLevelled(r.planeCalib, 1, ground);
    }
    return r;
}
