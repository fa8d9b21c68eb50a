// Calibration road: the rigid transform against Eigen's umeyama, the ground calibrations against
// one plain pass over the scan, and the growth of each operation with the data.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <cmath>
#include <random>
#include <vector>

#include "SG_baseFunc.h"

namespace {

using Scan = std::vector<std::vector<SKrNL3DPosition>>;

// A tilted plate seen by the scanner: lines along x, points along y, a little measurement noise
// (scaled by noiseScale) and a few unmeasured points.
Scan tiltedPlate(int lines, int points, double noiseScale = 1.0) {
    // The fixed seed gives the same plate on each call with the same arguments, so paired
    // benchmarks work on equal data.
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 0.05);
    // One of 200 equally likely values is 0, so about one point in 200 is unmeasured: roughly
    // 20,480 of the 4,096,000 points in a plate of 2000 lines.
    std::uniform_int_distribution<int> drop(0, 199);
    Scan scan(static_cast<size_t>(lines), std::vector<SKrNL3DPosition>(static_cast<size_t>(points)));
    for (int k = 0; k < lines; ++k)
        for (int i = 0; i < points; ++i) {
            const double x = k * 0.5, y = i * 0.05;
            // Noise is drawn even when noiseScale is 0, so the smooth plate loses the same points
            // as the noisy one. Without noise, k = 100 and i = 1000 give x = 50, y = 50 and z =
            // 300 + 1 - 1.5 = 299.5.
            const double z = drop(rng) == 0 ? 0.0 : 300.0 + 0.02 * x - 0.03 * y + noiseScale * noise(rng);
            scan[k][i] = SKrNL3DPosition{i, {x, y, z}};
        }
    return scan;
}

// A horizontally mounted scanner: each line runs flat, then falls steeply onto the ground.
Scan hcameraScan(int lines, int points) {
    Scan scan(static_cast<size_t>(lines), std::vector<SKrNL3DPosition>(static_cast<size_t>(points)));
    const int bend = points * 3 / 4;
    for (int k = 0; k < lines; ++k)
        for (int i = 0; i < points; ++i) {
            const double y = i * 0.5;
            // The fall starts from y = bend * 0.5, so the profile has no step there. With 2048
            // points bend is 1536: point 1536 is still at 800 and the last one, 255.5 further
            // along y, is at 800 - 511 = 289.
            const double z = i < bend ? 800.0 : 800.0 - 2.0 * (y - bend * 0.5);
            // The lower limit of 1.0 keeps a long fall away from 0, the z that tiltedPlate gives
            // unmeasured points. It takes effect only when a line has more than 799 points past
            // the bend.
            scan[k][i] = SKrNL3DPosition{i, {k * 0.5, y, std::max(z, 1.0)}};
        }
    return scan;
}

// The result holds pointers into scan and owns no points. The scan must outlive it, and neither
// the scan nor its lines may be resized while it is in use.
std::vector<SKrNL3DLaserLine> arrayForm(Scan& scan) {
    std::vector<SKrNL3DLaserLine> lines(scan.size());
    for (size_t k = 0; k < scan.size(); ++k) {
        lines[k].positions = scan[k].data();
        lines[k].positionCnt = static_cast<int32_t>(scan[k].size());
    }
    return lines;
}

constexpr int kLines = 2000;
constexpr int kPoints = 2048;

// ---- ground calibration against one pass summing every z -----------------------------------

void BM_ours_planeCalib2(benchmark::State& state) {
    // Built before the timed loop, so generating some four million random points is not part of
    // the result.
    Scan scan = tiltedPlate(kLines, kPoints);
    for (auto _ : state) {
        SSG_planeCalibPara r = sg_getPlaneCalibPara2(scan);
        benchmark::DoNotOptimize(r);
    }
    // Items are points. The 64-bit iteration count comes first in the product, so the
    // multiplication does not overflow int.
    state.SetItemsProcessed(state.iterations() * kLines * kPoints);
}
BENCHMARK(BM_ours_planeCalib2)->Unit(benchmark::kMillisecond);

void BM_plain_planeCalib2(benchmark::State& state) {
    Scan scan = tiltedPlate(kLines, kPoints);
    for (auto _ : state) {
        // The sum starts again in each iteration and is handed to DoNotOptimize, which keeps the
        // compiler from dropping the pass. Unmeasured points are added as 0 without a test, so the
        // cost does not depend on the data.
        double sum = 0.0;
        for (const auto& line : scan)
            for (const auto& p : line) sum += p.pt3D.z;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLines * kPoints);
}
BENCHMARK(BM_plain_planeCalib2)->Unit(benchmark::kMillisecond);

// A noise-free plate: every levelled point lies within rounding of the lowest, so the height
// pass cannot leave out any block of points and visits the whole window again.
void BM_ours_planeCalib2Smooth(benchmark::State& state) {
    Scan scan = tiltedPlate(kLines, kPoints, 0.0);
    for (auto _ : state) {
        SSG_planeCalibPara r = sg_getPlaneCalibPara2(scan);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * kLines * kPoints);
}
BENCHMARK(BM_ours_planeCalib2Smooth)->Unit(benchmark::kMillisecond);

// The noisy plate serves here too, because the sum visits each point whatever its height. The
// separate name gives the smooth case a peer of its own.
void BM_plain_planeCalib2Smooth(benchmark::State& state) { BM_plain_planeCalib2(state); }
BENCHMARK(BM_plain_planeCalib2Smooth)->Unit(benchmark::kMillisecond);

// ---- rigid transform against Eigen::umeyama --------------------------------------------------

struct Pairs {
    // The same pairs are held in two layouts, so neither side converts data while timed. Index i
    // of src and dst and column i of esrc and edst belong together.
    std::vector<cv::Point3_<double>> src, dst;
    Eigen::Matrix3Xd esrc, edst;
};

Pairs makePairs(int n) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1000.0, 1000.0);
    // AngleAxisd needs a unit axis; without normalized() the matrix would not be a pure rotation
    // and the pairs would not be related by a rigid transform.
    const Eigen::Matrix3d rot =
        Eigen::AngleAxisd(0.9, Eigen::Vector3d(0.3, 1.0, -0.4).normalized()).toRotationMatrix();
    const Eigen::Vector3d t(120.0, -35.0, 8.0);
    Pairs p;
    p.esrc.resize(3, n);
    p.edst.resize(3, n);
    for (int i = 0; i < n; ++i) {
        // The order in which the three draws are evaluated is left to the compiler, but both
        // layouts are filled from this one vector and so agree in any case.
        const Eigen::Vector3d a(u(rng), u(rng), u(rng));
        const Eigen::Vector3d b = rot * a + t;
        p.src.emplace_back(a.x(), a.y(), a.z());
        p.dst.emplace_back(b.x(), b.y(), b.z());
        p.esrc.col(i) = a;
        p.edst.col(i) = b;
    }
    return p;
}

void BM_ours_rigidTransform(benchmark::State& state) {
    const Pairs p = makePairs(static_cast<int>(state.range(0)));
    cv::Mat R, T;
    cv::Point3_<double> sc, dc;
    for (auto _ : state) {
        caculateRT(p.src, p.dst, R, T, sc, dc);
        benchmark::DoNotOptimize(R.data);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ours_rigidTransform)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_eigen_rigidTransform(benchmark::State& state) {
    const Pairs p = makePairs(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The last argument switches off the scale estimate, so umeyama solves for rotation and
        // translation only, like the transform that built the pairs.
        Eigen::Matrix4d m = Eigen::umeyama(p.esrc, p.edst, false);
        benchmark::DoNotOptimize(m.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_eigen_rigidTransform)->Arg(100000)->Unit(benchmark::kMicrosecond);

// ---- growth with the data: 1x, 4x and 16x ----------------------------------------------------

void BM_scale_rigidTransform(benchmark::State& state) { BM_ours_rigidTransform(state); }
// Each step has four times the pairs of the one before. For a linear operation the time also grows
// fourfold and items per second stay level.
BENCHMARK(BM_scale_rigidTransform)->Arg(25000)->Arg(100000)->Arg(400000)->Unit(benchmark::kMicrosecond);

void BM_scale_laserPlane(benchmark::State& state) {
    Scan scan = tiltedPlate(static_cast<int>(state.range(0)), kPoints);
    // The points are flattened and narrowed to float before timing. Near z = 300 neighbouring
    // floats are about 0.00003 apart, far below the noise of 0.05.
    std::vector<cv::Point3_<float>> pts;
    for (const auto& line : scan)
        for (const auto& p : line)
            pts.emplace_back(static_cast<float>(p.pt3D.x), static_cast<float>(p.pt3D.y),
                             static_cast<float>(p.pt3D.z));
    std::vector<double> plane;
    for (auto _ : state) {
        // Emptied here so that results cannot pile up over the iterations, while the vector keeps
        // its capacity.
        plane.clear();
        krCaculateLaserPlane(pts, plane);
        benchmark::DoNotOptimize(plane.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pts.size()));
}
BENCHMARK(BM_scale_laserPlane)->Arg(125)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_scale_planeCalib2(benchmark::State& state) {
    Scan scan = tiltedPlate(static_cast<int>(state.range(0)), kPoints);
    for (auto _ : state) {
        SSG_planeCalibPara r = sg_getPlaneCalibPara2(scan);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * kPoints);
}
BENCHMARK(BM_scale_planeCalib2)->Arg(125)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_scale_planeCalibROIs(benchmark::State& state) {
    Scan scan = tiltedPlate(static_cast<int>(state.range(0)), kPoints);
    auto lines = arrayForm(scan);
    std::vector<SKrNL3DRangeD> rois = {{{0, 200}, {0, 40}, {0, 1000}}, {{100, 900}, {30, 90}, {0, 1000}}};
    for (auto _ : state) {
        SSG_planeCalibPara r =
            sg_getPlaneCalibPara_ROIs(lines.data(), static_cast<int>(lines.size()), rois);
        benchmark::DoNotOptimize(r);
    }
    // Counts the points of the whole scan, whether or not they lie in one of the regions, so the
    // rate is per scanned point.
    state.SetItemsProcessed(state.iterations() * state.range(0) * kPoints);
}
BENCHMARK(BM_scale_planeCalibROIs)->Arg(125)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_scale_holePlaneCalib(benchmark::State& state) {
    // This plate has no real holes, only the scattered unmeasured points, so the time is that of a
    // nearly full surface.
    Scan scan = tiltedPlate(static_cast<int>(state.range(0)), kPoints);
    for (auto _ : state) {
        SSG_planeCalibPara r = sg_getHolePlaneCalibPara(scan);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * kPoints);
}
BENCHMARK(BM_scale_holePlaneCalib)->Arg(125)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_scale_hcameraCalib(benchmark::State& state) {
    Scan scan = hcameraScan(static_cast<int>(state.range(0)), kPoints);
    for (auto _ : state) {
        SSG_planeCalibPara r = sg_HCameraVScan_getGroundCalibPara(scan);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * kPoints);
}
BENCHMARK(BM_scale_hcameraCalib)->Arg(125)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it stands outside the unnamed namespace. The BENCHMARK lines above register
// their cases during static initialization, before main runs.
BENCHMARK_MAIN();
