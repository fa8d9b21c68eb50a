// laserprofile demo: the built-in scene through the three roads, and its known features
// measured against their true values.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "SG_baseFunc.h"
#include "commands/command.h"
#include "commands/common_options.h"
#include "commands/roads.h"
#include "scene.h"
#include "stages/clean.h"
#include "stages/extract.h"
#include "stages/measure_job.h"

namespace lp_tool {
namespace {

// y of the first measured point of a line from y on (the point's y before levelling) and
// where levelling put it: a window at y lies that much further on the levelled line.
double levelledShift(const Line& line, double y, double pitch) {
    for (size_t j = static_cast<size_t>(std::max(0.0, y / pitch)); j < line.size(); ++j)
        if (line[j].pt3D.z >= kMinValidZ) return line[j].pt3D.y - static_cast<double>(j) * pitch;
    return 0;
}

// The round corner's radius in the levelled scene. The scene adds its heights along z on the
// tilted plate, so that levelling shears the arc (a height h moves by h times the levelling's
// y-from-z term along the line) into part of an ellipse: its radius is that of the tangent
// circle fitting the sheared arc, here measured on the corner without noise, sampled ten times
// finer, at the middle line's x and levelled by the scene's own plane.
double levelledCornerRadius(const SceneSpec& scene, const ToolSpec& corner, double x) {
    constexpr int kFiner = 10;
    const double a = std::tan(scene.tiltAlongXDeg * kDegToRad);
    const double b = std::tan(scene.tiltAlongYDeg * kDegToRad);
    const SSG_planeCalibPara level = adjustPlaneToXYPlane(a, b, -1.0);
    const double pitch = scene.pointPitch / kFiner;
    Line line;
    for (int j = 0; j * pitch <= corner.windows[1].yMax + 10; ++j) {
        const double y = j * pitch;
        SKrNL3DPosition p{};
        p.ptIdx = j;
        p.pt3D = {x, y, scene.baseHeight + a * x + b * y + sceneRelief(x, y)};
        line.push_back(p);
    }
    levelLine(line, level.planeCalib, 0.0);
    ToolSpec t = corner;
    const double shift = levelledShift(line, corner.windows[0].yMin, pitch);
    for (lp::Window& w : t.windows) w = {w.yMin + shift, w.yMax + shift};
    const Measurement m = measureTool(t, line, {});
    return m.status == lp::Status::ok ? m.value : NAN;
}

// The demo scene's known features measured on the levelled scan, against the scene's geometry.
// The heights were added along z on the tilted plate: after levelling they stand at cos(tilt)
// of themselves along the plate's normal, and a width along y lies along the plate, at
// 1 / cos of its slope along y.
std::string demoMeasurements(const Scan& scan, const SceneSpec& scene) {
    constexpr double kEdgeDrop = 1.0;
    struct Known {
        const char* what;
        const char* kind;
        const char* quantity;
        std::vector<lp::Window> windows;
        double truth;
    };
    const double pitch = scene.pointPitch;
    const double upright = std::cos(sceneTruth(scene).tiltDeg * kDegToRad);
    const double alongY = std::hypot(1.0, std::tan(scene.tiltAlongYDeg * kDegToRad));
    // The ridge's mean height over the target window [284, 286]: 6 (1 - u^2 / 64), u within 1.
    const double ridgeMean = 6.0 * (1 - 1.0 / (3 * 64));
    const std::vector<Known> known = {
        {"bar radius", "circle", "radius", {{70, 82}}, 12.0},
        {"slot depth", "step", "height", {{140, 155}, {165, 170}}, -10.0 * upright},
        {"slot width", "gapflush", "gap", {{140, 155}, {179, 190}}, 12.0 * alongY},
        {"slot flush", "gapflush", "flush", {{140, 155}, {179, 190}}, 0.0},
        {"V-groove depth", "groove", "depth", {{205, 212}, {238, 245}}, 8.0 * upright},
        {"ridge height", "step", "height", {{260, 272}, {284, 286}}, ridgeMean * upright},
        // The bead's flanks cross the plate at 312 and 328; its cap is flat within the noise
        // over the refinement's stretch, whose mean lies 0.02 x 1.5^2 / 3 below the top.
        {"bead height", "bead", "height", {{300, 310}, {330, 340}}, (4.0 - 0.015) * upright},
        {"bead width", "bead", "width", {{300, 310}, {330, 340}}, 16.0 * alongY},
        {"corner radius", "roundcorner", "radius", {{352, 361}, {367.7, 370.7}}, NAN},
    };
    std::ostringstream o;
    const int first = static_cast<int>(std::ceil(230 / scene.linePitch));
    const int last =
        std::min(static_cast<int>(scan.size()) - 1, static_cast<int>(440 / scene.linePitch));
    if (scene.pointPitch != 0.5 || last <= first) return "";
    o << "\nMeasurements (lines " << first << " to " << last
      << ") against the scene's geometry: the mean over the lines, its error, the spread over\n"
      << "the lines and the mean sigma one line reports; honest: spread/sigma near 1\n";
    char b[200];
    std::snprintf(b, sizeof b, "  %-16s %6s %10s %10s %9s %8s %8s %7s\n", "feature", "lines", "mean",
                  "true", "error", "spread", "sigma", "sp/sig");
    o << b;
    for (const Known& k : known) {
        ToolSpec t;
        t.name = k.what;
        t.kind = findToolKind(k.kind);
        t.quantity = quantityIndex(*t.kind, k.quantity);
        t.edgeDrop = kEdgeDrop;
        // The bead at the scene's pitch (0.5) and noise (0.03): flanks of 6 points, a toe
        // clear of the noise, the top over 7 points.
        t.toeLevel = 0.3;
        t.flankLength = 3.0;
        t.peakHalfWidth = 1.5;
        t.windows = k.windows;
        const double truth =
            std::isnan(k.truth)
                ? levelledCornerRadius(scene, t, 0.5 * (first + last) * scene.linePitch)
                : k.truth;
        double sum = 0, sum2 = 0, sig = 0;
        long long n = 0;
        for (int i = first; i <= last; ++i) {
            const Line& line = scan[static_cast<size_t>(i)];
            // Levelling moved the line along y: the shift of a measured point near the windows.
            const double shift = levelledShift(line, k.windows[0].yMin, pitch);
            t.windows = k.windows;
            for (lp::Window& w : t.windows) w = {w.yMin + shift, w.yMax + shift};
            const Measurement m = measureTool(t, line, {});
            if (m.status != lp::Status::ok) continue;
            sum += m.value;
            sum2 += m.value * m.value;
            sig += m.sigma;
            ++n;
        }
        if (n == 0) {
            std::snprintf(b, sizeof b, "  %-16s not measured\n", k.what);
        } else {
            const double mean = sum / static_cast<double>(n), sigma = sig / static_cast<double>(n);
            const double sd = n > 1 ? std::sqrt(std::max(0.0, (sum2 - n * mean * mean) /
                                                                  static_cast<double>(n - 1)))
                                    : 0;
            std::snprintf(b, sizeof b, "  %-16s %6lld %10.4f %10.4f %+9.4f %8.4f %8.4f %7.2f\n",
                          k.what, n, mean, truth, mean - truth, sd, sigma,
                          sigma > 0 ? sd / sigma : 0.0);
        }
        o << b;
    }
    return o.str();
}

class DemoCommand : public Command {
  public:
    // The demo calibrates on its bare plate, where the histogram finds the ground.
    DemoCommand() { opts_.calib = "histogram"; }

    void addSwitches(CLI::App& cmd) override {
        addCommon(&cmd, opts_, "laserprofile-demo");
        cmd.add_option("--lines", spec_.lines, "Scene size: scan lines")
            ->check(CLI::Range(2, 100000));
        cmd.add_option("--points", spec_.points, "Scene size: points per line")
            ->check(CLI::Range(2, 100000));
    }

    int execute() override {
        checkOutDir(opts_.outDir);
        const Params params = makeParams(opts_);
        PipelineOptions options = makeOptions(opts_, allExtractors(), ImageRoad::kOnByDefault);
        options.checkIncremental = true;
        options.unit = kSceneUnit;
        // The calibration road runs once per installation on a scan of the bare plate; the
        // scene is then levelled with its result.
        SceneSpec ground = spec_;
        ground.objects = false;
        ground.seed = spec_.seed + 1;
        const Scan calibScan = makeScene(ground);
        Scan scan = makeScene(spec_);
        ReportInput in;
        in.source = "built-in scene";
        in.truth = sceneTruth(spec_);
        // The scan is levelled in place by the run; the known features are measured on it.
        const int code = runRoads(opts_, scan, &calibScan, params, options, in, -1);
        if (!opts_.quiet) std::cout << demoMeasurements(scan, spec_);
        return code;
    }

  private:
    Common opts_;
    SceneSpec spec_;
};

}  // namespace

std::unique_ptr<Command> makeDemoCommand() { return std::make_unique<DemoCommand>(); }

}  // namespace lp_tool
