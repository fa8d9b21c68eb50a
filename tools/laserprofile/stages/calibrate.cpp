#include "stages/calibrate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "laserprofile.h"

namespace lp_tool {
namespace {

// The plane search looks below its plane this many times: a part's top that outnumbers the
// ground is left for the lower surface under it.
constexpr int kLowerSurfaceRounds = 3;
// Share of the sampled points a lower plane must hold to be the ground under a part's top;
// cuts into the ground (slots, grooves) hold far fewer.
constexpr double kLowerShare = 0.15;
constexpr double kBelowDistances = 3.0;  // "clearly": this many inlier distances
constexpr size_t kSampleTarget = 200000;

bool isIdentity(const double* m) {
    static const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    return std::memcmp(m, id, sizeof id) == 0;
}

std::vector<SKrNL3DLaserLine> arrayForm(Scan& scan) {
    std::vector<SKrNL3DLaserLine> lines(scan.size());
    for (size_t i = 0; i < scan.size(); ++i) {
        lines[i].positions = scan[i].data();
        lines[i].positionCnt = static_cast<int32_t>(scan[i].size());
        std::memset(lines[i].hostData, 0, sizeof lines[i].hostData);
    }
    return lines;
}

// The measured points lying clearly below the plane, from an even sample of the scan.
Scan pointsBelow(const Scan& scan, const lp::PlaneFit& f, double inlierDistance,
                 long long& sampled) {
    long long total = 0;
    for (const Line& l : scan) total += static_cast<long long>(l.size());
    const long long stride = std::max<long long>(1, total / static_cast<long long>(kSampleTarget));
    Scan below(1);
    sampled = 0;
    long long n = 0;
    for (const Line& l : scan) {
        for (const SKrNL3DPosition& p : l) {
            if (n++ % stride != 0) continue;
            const SKrNL3DPoint& q = p.pt3D;
            if (!(q.z >= kMinValidZ) || !std::isfinite(q.z)) continue;
            ++sampled;
            // The normal points down: points below the plane are on its positive side.
            if (f.nx * q.x + f.ny * q.y + f.nz * q.z + f.d > kBelowDistances * inlierDistance)
                below[0].push_back(p);
        }
    }
    return below;
}

// The ground as the lowest large flat surface: the plane of most points, then again below it
// while a good share of the points lies under it.
lp::PlaneFit lowestPlane(const Scan& scan) {
    lp::PlaneOptions opt;
    lp::PlaneFit best = lp::fitPlane(scan, opt);
    if (best.status != lp::Status::ok) return best;
    Scan current;
    const Scan* source = &scan;
    double enough = 0;  // measured against the sample of the whole scan
    for (int round = 0; round < kLowerSurfaceRounds; ++round) {
        long long sampled = 0;
        Scan below = pointsBelow(*source, best, opt.inlierDistance, sampled);
        if (round == 0) enough = kLowerShare * static_cast<double>(sampled);
        if (sampled == 0 || static_cast<double>(below[0].size()) < enough) break;
        const lp::PlaneFit lower = lp::fitPlane(below, opt);
        if (lower.status != lp::Status::ok || static_cast<double>(lower.inliers) < enough) break;
        best = lower;
        current = std::move(below);
        source = &current;
    }
    return best;
}

std::string suggestions(CalibMethod failed) {
    std::string s;
    auto add = [&](CalibMethod m, const char* why) {
        if (m == failed) return;
        s +=
            std::string(s.empty() ? "" : "; ") + "--calib " + calibMethodName(m) + " (" + why + ")";
    };
    add(CalibMethod::Plane, "the lowest large flat surface, level or tilted");
    add(CalibMethod::Histogram, "a ground that fills most of the scan's lowest heights");
    add(CalibMethod::Rois, "with --calib-roi boxes over bare ground");
    add(CalibMethod::Hole, "a plate around a hole or a cut");
    return s + "; or --calib-scan with a scan of the bare ground";
}

}  // namespace

void calibTilt(const SSG_planeCalibPara& para, double& alongXDeg, double& alongYDeg,
               double& tiltDeg) {
    // planeCalib turns the ground normal n onto (0, 0, -1), so n = R^T (0, 0, -1).
    const double nx = -para.planeCalib[6], ny = -para.planeCalib[7], nz = -para.planeCalib[8];
    // The ground z = a x + b y + c has the normal (a, b, -1).
    alongXDeg = std::atan(nx / -nz) * kRadToDeg;
    alongYDeg = std::atan(ny / -nz) * kRadToDeg;
    tiltDeg = std::acos(std::clamp(std::fabs(nz), 0.0, 1.0)) * kRadToDeg;
}

double medianValidZ(const Scan& scan, const double* R) {
    std::vector<double> z;
    for (size_t i = 0; i < scan.size(); i += 7) {
        for (size_t k = 0; k < scan[i].size(); k += 7) {
            const SKrNL3DPoint& p = scan[i][k].pt3D;
            if (p.z < kMinValidZ) continue;
            z.push_back(R ? R[6] * p.x + R[7] * p.y + R[8] * p.z : p.z);
        }
    }
    if (z.empty()) return 0.0;
    std::nth_element(z.begin(), z.begin() + static_cast<long>(z.size() / 2), z.end());
    return z[z.size() / 2];
}

CalibrationResult calibrate(Scan& scan, const Scan* calibScan, const PipelineOptions& opt,
                            std::vector<std::string>& notes) {
    CalibrationResult cal;
    cal.method = opt.haveStoredCalib ? "stored" : calibMethodName(opt.calib);
    if (opt.haveStoredCalib) {
        cal.made = true;
        cal.para = opt.storedCalib;
        cal.groundLevel = opt.storedGroundLevel;
        calibTilt(cal.para, cal.tiltAlongXDeg, cal.tiltAlongYDeg, cal.tiltDeg);
        return cal;
    }
    if (opt.calib == CalibMethod::None) return cal;
    Scan copy;
    Scan* target = &scan;
    if (calibScan && opt.calib != CalibMethod::Plane) {
        copy = *calibScan;  // the library's calibrations take the scan by reference
        target = &copy;
    }
    bool planeLevel = false;
    switch (opt.calib) {
        case CalibMethod::Plane: {
            const lp::PlaneFit f = lowestPlane(calibScan ? *calibScan : scan);
            cal.made = f.status == lp::Status::ok;
            if (cal.made) cal.para = f.levelling;
            planeLevel = true;
            break;
        }
        case CalibMethod::Histogram:
            cal.para = sg_getPlaneCalibPara2(*target);
            cal.made = cal.para.planeHeight != -1.0;
            break;
        case CalibMethod::Rois: {
            std::vector<SKrNL3DLaserLine> arr = arrayForm(*target);
            std::vector<SKrNL3DRangeD> rois = opt.calibRois;
            cal.para = sg_getPlaneCalibPara_ROIs(arr.data(), static_cast<int>(arr.size()), rois);
            cal.made = !(isIdentity(cal.para.planeCalib) && cal.para.planeHeight == 0.0);
            break;
        }
        case CalibMethod::Hole:
            cal.para = sg_getHolePlaneCalibPara(*target);
            cal.made = !(isIdentity(cal.para.planeCalib) && cal.para.planeHeight == 0.0);
            // The hole calibration zeroes ptIdx; give the scan its point numbers back.
            if (target == &scan)
                for (Line& l : scan)
                    for (size_t k = 0; k < l.size(); ++k) l[k].ptIdx = static_cast<int32_t>(k);
            break;
        case CalibMethod::None:
            break;
    }
    if (!cal.made) {
        notes.push_back(
            "ground calibration (" + cal.method +
            ") found no ground: the scan is not levelled. Would suit: " + suggestions(opt.calib));
        return cal;
    }
    calibTilt(cal.para, cal.tiltAlongXDeg, cal.tiltAlongYDeg, cal.tiltDeg);
    // The plane is the ground itself; the median would be a part's top on a crowded scan.
    cal.groundLevel = planeLevel ? cal.para.planeHeight
                                 : medianValidZ(calibScan ? *calibScan : scan, cal.para.planeCalib);
    return cal;
}

}  // namespace lp_tool
