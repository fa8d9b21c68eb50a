// laserprofile: the command-line program around the library.
//
//   laserprofile demo [--out DIR]          the built-in scene through the three roads
//   laserprofile run SCAN [--out DIR]      a scan from a CSV file or a height-map image
//   laserprofile scene --out FILE          writes the demo's scene (.csv, .png, .tif)
//   laserprofile measure SCAN --tools T    the tools of T.json on every line of a scan
//   laserprofile stream --tools T          profiles from standard input, JSON lines out
//   laserprofile replay SCAN --rate HZ     a stored scan through the live stages, with latencies
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "atomic_file.h"
#include "commands.h"
#include "options.h"
#include "parallel.h"
#include "picture.h"
#include "pipeline.h"
#include "progress.h"
#include "report.h"
#include "scan_io.h"
#include "scene.h"

using namespace lp_tool;

namespace {

struct Common {
    std::string outDir;
    int threads = hardwareThreads();
    bool quiet = false;
    std::string paramsFile;
    std::string extractors;
    std::string calib = "plane";
    double levelOffset = 0;
    std::vector<std::string> calibRois;
    std::string calibScan;
    std::string calibFile;
    bool imageRoad = false;
    bool noImageRoad = false;
    bool noFilter = false;
    bool noPicture = false;
    HeightMapFormat format;
    // A few parameters that users tune most, as flags; everything else through --params.
    double cornerScale = 0, minCornerAngle = 0, yDeviation = 0, zDeviation = 0;
    double continuityTh = 0, outlierTh = 0, objectHeight = 0;
};

void addCommon(CLI::App* cmd, Common& c, const std::string& defaultOut) {
    c.outDir = defaultOut;
    cmd->add_option("--out", c.outDir, "Output folder for report.json and topview.png")->capture_default_str();
    cmd->add_option("--threads", c.threads, "Threads for the per-line work (default: all cores)")
        ->check(CLI::Range(1, 1024));
    cmd->add_flag("--quiet,-q", c.quiet, "No progress bar and no report on standard output");
    cmd->add_option("--params", c.paramsFile, "JSON file of parameter records (see report.json)");
    cmd->add_option("--extractors", c.extractors,
                    "all, none or a list of corner,jump,gap,v,semicircle,ring,glove,right-angle,flat-peak");
    cmd->add_option("--calib", c.calib, "Ground calibration: plane, histogram, rois, hole or none")
        ->capture_default_str();
    cmd->add_option("--level-offset", c.levelOffset,
                    "Added to the levelled heights (keeps surfaces below the ground measured)");
    cmd->add_option("--calib-roi", c.calibRois, "Ground box xmin,xmax,ymin,ymax,zmin,zmax (with --calib rois)");
    cmd->add_flag("--image-road", c.imageRoad, "Run the top-view analysis (projection, peaks, watershed, labels)");
    cmd->add_flag("--no-image-road", c.noImageRoad, "Skip the top-view analysis");
    cmd->add_flag("--no-filter", c.noFilter, "Skip the noise filter");
    cmd->add_flag("--no-picture", c.noPicture, "Do not write topview.png");
    cmd->add_option("--corner-scale", c.cornerScale, "Corner detector scale (scan units)");
    cmd->add_option("--min-corner-angle", c.minCornerAngle, "Smallest corner angle (degrees)");
    cmd->add_option("--y-deviation", c.yDeviation, "Growing: largest y step between lines");
    cmd->add_option("--z-deviation", c.zDeviation, "Growing: largest z step between lines");
    cmd->add_option("--continuity", c.continuityTh, "Noise filter: z jump that ends a run");
    cmd->add_option("--min-run", c.outlierTh, "Noise filter: runs with fewer points are removed");
    cmd->add_option("--object-height", c.objectHeight, "Image road: height above the ground of objects");
}

void addFormat(CLI::App* cmd, HeightMapFormat& f) {
    cmd->add_option("--line-pitch", f.linePitch, "Height maps: x step between rows (scan lines)")->capture_default_str();
    cmd->add_option("--point-pitch", f.pointPitch, "Height maps: y step between columns (points)")->capture_default_str();
    cmd->add_option("--z-scale", f.zScale, "Height maps: z per pixel unit")->capture_default_str();
    cmd->add_option("--z-offset", f.zOffset, "Height maps: z added after scaling")->capture_default_str();
    cmd->add_option("--invalid", f.invalidValue, "Height maps: pixel value of missing points")->capture_default_str();
}

SKrNL3DRangeD parseRoi(const std::string& s) {
    double v[6];
    std::stringstream in(s);
    std::string part;
    int n = 0;
    while (std::getline(in, part, ',')) {
        if (n == 6) break;
        try {
            size_t used = 0;
            v[n] = std::stod(part, &used);
            if (used != part.size()) throw std::invalid_argument(part);
        } catch (const std::exception&) {
            throw ToolError("--calib-roi " + s + ": expected six numbers xmin,xmax,ymin,ymax,zmin,zmax");
        }
        ++n;
    }
    if (n != 6 || std::getline(in, part))
        throw ToolError("--calib-roi " + s + ": expected six numbers xmin,xmax,ymin,ymax,zmin,zmax");
    return {{v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}};
}

Params makeParams(const Common& c) {
    Params p;
    if (!c.paramsFile.empty()) {
        nlohmann::json j;
        try {
            j = nlohmann::json::parse(readFile(c.paramsFile));
        } catch (const nlohmann::json::parse_error& e) {
            throw ToolError(c.paramsFile + ": not valid JSON (" + e.what() + ")");
        }
        // Accept a whole report.json too: its "parameters" section is the record set.
        if (j.is_object() && j.contains("parameters")) j = j["parameters"];
        applyParamsJson(p, j, c.paramsFile);
    }
    if (c.cornerScale > 0) p.corner.scale = p.jump.scale = c.cornerScale;
    if (c.minCornerAngle > 0) p.corner.minCornerAngle = p.jump.minCornerAngle = c.minCornerAngle;
    if (c.yDeviation > 0) p.grow.yDeviationMax = c.yDeviation;
    if (c.zDeviation > 0) p.grow.zDeviationMax = c.zDeviation;
    if (c.continuityTh > 0) p.outlier.continuityTh = c.continuityTh;
    if (c.outlierTh > 0) p.outlier.outlierTh = c.outlierTh;
    if (c.objectHeight > 0) p.objectHeight = c.objectHeight;
    return p;
}

PipelineOptions makeOptions(const Common& c, unsigned defaultExtractors, bool defaultImageRoad) {
    PipelineOptions o;
    o.calib = parseCalibMethod(c.calib);
    for (const std::string& r : c.calibRois) o.calibRois.push_back(parseRoi(r));
    if (o.calib == CalibMethod::Rois && o.calibRois.empty())
        throw ToolError("--calib rois needs at least one --calib-roi box");
    o.extractors = c.extractors.empty() ? defaultExtractors : parseExtractors(c.extractors);
    o.imageRoad = c.noImageRoad ? false : (c.imageRoad || defaultImageRoad);
    o.noiseFilter = !c.noFilter;
    o.threads = c.threads;
    o.progress = !c.quiet;
    if (!std::isfinite(c.levelOffset)) throw ToolError("--level-offset: expected a finite number");
    o.levelOffset = c.levelOffset;
    return o;
}

double msSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Checks that the output folder can be made before any work, and makes it only when writing.
void checkOutDir(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(dir, ec) && !fs::is_directory(dir, ec))
        throw ToolError(dir + ": exists and is not a folder");
}

void writeOutputs(const Common& c, const Scan& scan, const PipelineResult& result,
                  const nlohmann::ordered_json& report) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(c.outDir, ec);
    if (ec) throw ToolError(c.outDir + ": cannot create the folder (" + ec.message() + ")");
    // Both files are made in memory first, so an encoding failure leaves the folder as it was.
    const std::string json = report.dump(2) + "\n";
    const std::string png = c.noPicture ? std::string() : encodePng(topViewPicture(scan, result));
    writeFileAtomic((fs::path(c.outDir) / "report.json").string(), json);
    if (!c.noPicture) writeFileAtomic((fs::path(c.outDir) / "topview.png").string(), png);
}

int runRoads(const Common& c, Scan& scan, const Scan* calibScan, const Params& params,
             const PipelineOptions& options, ReportInput in, double readMs) {
    ProgressBar bar(options.progress);
    const auto start = std::chrono::steady_clock::now();
    PipelineResult result = runPipeline(scan, calibScan, params, options,
                                        [&](const std::string& s, long long d, long long t) { bar.update(s, d, t); });
    const double ms = msSince(start);
    bar.finish();
    if (readMs >= 0) result.times.insert(result.times.begin(), {"read scan", readMs});
    in.result = &result;
    in.params = &params;
    in.options = &options;
    const nlohmann::ordered_json report = reportJson(in);
    writeOutputs(c, scan, result, report);
    if (!c.quiet) {
        std::cout << reportText(in, ms, options.threads);
        std::cout << "\nwrote " << (std::filesystem::path(c.outDir) / "report.json").string();
        if (!c.noPicture) std::cout << " and " << (std::filesystem::path(c.outDir) / "topview.png").string();
        std::cout << "\n";
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"laserprofile: measurement algorithms for 3D laser-line profile scanners"};
    app.require_subcommand(1);

    Common demoOpts, runOpts, measureOpts, streamOpts, replayOpts;
    // The demo calibrates on its bare plate, where the histogram finds the ground.
    demoOpts.calib = "histogram";
    SceneSpec demoSpec;
    CLI::App* demo = app.add_subcommand("demo", "Run the three roads of the library on the built-in scene");
    addCommon(demo, demoOpts, "laserprofile-demo");
    demo->add_option("--lines", demoSpec.lines, "Scene size: scan lines")->check(CLI::Range(2, 100000));
    demo->add_option("--points", demoSpec.points, "Scene size: points per line")->check(CLI::Range(2, 100000));

    std::string scanPath;
    CLI::App* run = app.add_subcommand("run", "Run the pipeline on a scan (CSV or height-map image)");
    run->add_option("scan", scanPath, "Scan file: .csv (line,point,x,y,z) or .png/.tif height map")->required();
    addCommon(run, runOpts, "laserprofile-out");
    addFormat(run, runOpts.format);
    run->add_option("--calib-scan", runOpts.calibScan, "Scan of the bare ground to calibrate on (default: the scan)");
    run->add_option("--calib-file", runOpts.calibFile,
                    "report.json of an earlier run whose calibration levels this scan (no new calibration)");

    std::string sceneOut;
    SceneSpec sceneSpec;
    bool groundOnly = false;
    HeightMapFormat sceneFormat;
    sceneFormat.zScale = 0.01;
    CLI::App* scene = app.add_subcommand("scene", "Write the demo's scene as a scan file");
    scene->add_option("--out", sceneOut, "File to write: .csv, .png (16-bit) or .tif (float)")->required();
    scene->add_option("--lines", sceneSpec.lines, "Scan lines")->check(CLI::Range(1, 100000));
    scene->add_option("--points", sceneSpec.points, "Points per line")->check(CLI::Range(1, 100000));
    scene->add_option("--z-scale", sceneFormat.zScale, "PNG: z per pixel unit")->capture_default_str();
    scene->add_flag("--ground-only", groundOnly, "The bare tilted plate, for a calibration scan");

    MeasureArgs measureArgs;
    CLI::App* measure = app.add_subcommand("measure", "Measure the tools of a TOOLS.json file on every line of a scan");
    measure->add_option("scan", measureArgs.scan, "Scan file: .csv (line,point,x,y,z) or .png/.tif height map")
        ->required();
    measure->add_option("--tools", measureArgs.tools, "TOOLS.json: the tools to measure (docs/measure_tools.md)")
        ->required();
    addCommon(measure, measureOpts, "laserprofile-measure");
    addFormat(measure, measureOpts.format);
    measure->add_option("--profile-line", measureArgs.profileLine,
                        "Line shown in profile-<tool>.png (default: the middle measured line)");
    measure->add_option("--calib-scan", measureOpts.calibScan, "Scan of the bare ground to calibrate on");
    measure->add_option("--calib-file", measureOpts.calibFile, "report.json whose calibration levels this scan");

    StreamArgs streamArgs;
    CLI::App* stream = app.add_subcommand("stream", "Measure profiles arriving on standard input, JSON lines out");
    stream->add_option("--tools", streamArgs.tools, "TOOLS.json: the tools to measure on every profile");
    addCommon(stream, streamOpts, "");
    stream->add_option("--calib-scan", streamOpts.calibScan, "Scan of the bare ground to calibrate on");
    stream->add_option("--calib-file", streamOpts.calibFile, "report.json whose calibration levels the profiles");

    ReplayArgs replayArgs;
    CLI::App* replay = app.add_subcommand("replay", "Feed a stored scan into the live stages at a fixed line rate");
    replay->add_option("scan", replayArgs.scan, "Scan file: .csv or .png/.tif height map")->required();
    replay->add_option("--rate", replayArgs.rateHz, "Lines per second (0: as fast as the stages go)")
        ->capture_default_str();
    replay->add_option("--tools", replayArgs.tools, "TOOLS.json: the tools to measure on every profile");
    replay->add_option("--json", replayArgs.jsonOut, "Also write the live JSON lines to this file");
    addCommon(replay, replayOpts, "");
    addFormat(replay, replayOpts.format);
    replay->add_option("--calib-scan", replayOpts.calibScan, "Scan of the bare ground to calibrate on");
    replay->add_option("--calib-file", replayOpts.calibFile, "report.json whose calibration levels the scan");

    CLI11_PARSE(app, argc, argv);

    try {
        if (*scene) {
            sceneSpec.objects = !groundOnly;
            writeScan(sceneOut, makeScene(sceneSpec), sceneFormat);
            std::cout << "wrote " << sceneOut << " (" << sceneSpec.lines << " lines of " << sceneSpec.points
                      << " points)\n";
            return 0;
        }
        if (*demo) {
            checkOutDir(demoOpts.outDir);
            const Params params = makeParams(demoOpts);
            PipelineOptions options = makeOptions(demoOpts, kAllExtractors, true);
            options.checkIncremental = true;
            // The calibration road runs once per installation on a scan of the bare plate; the
            // scene is then levelled with its result.
            SceneSpec ground = demoSpec;
            ground.objects = false;
            ground.seed = demoSpec.seed + 1;
            const Scan calibScan = makeScene(ground);
            Scan scan = makeScene(demoSpec);
            ReportInput in;
            in.source = "built-in scene";
            in.truth = sceneTruth(demoSpec);
            // The scan is levelled in place by the run; the known features are measured on it.
            const int code = runRoads(demoOpts, scan, &calibScan, params, options, in, -1);
            if (!demoOpts.quiet) std::cout << demoMeasurements(scan, demoSpec);
            return code;
        }
        if (*run) {
            checkOutDir(runOpts.outDir);
            const Params params = makeParams(runOpts);
            PipelineOptions options = makeOptions(runOpts, kCorner, false);
            if (!runOpts.calibFile.empty()) {
                if (!runOpts.calibScan.empty()) throw ToolError("--calib-file and --calib-scan exclude each other");
                nlohmann::json j;
                try {
                    j = nlohmann::json::parse(readFile(runOpts.calibFile));
                } catch (const nlohmann::json::parse_error& e) {
                    throw ToolError(runOpts.calibFile + ": not valid JSON (" + e.what() + ")");
                }
                loadStoredCalibration(options, j, runOpts.calibFile);
            }
            const auto t0 = std::chrono::steady_clock::now();
            Scan scan = readScan(scanPath, runOpts.format);
            Scan calib;
            if (!runOpts.calibScan.empty()) calib = readScan(runOpts.calibScan, runOpts.format);
            const double readMs = msSince(t0);
            ReportInput in;
            in.source = scanPath;
            return runRoads(runOpts, scan, runOpts.calibScan.empty() ? nullptr : &calib, params, options, in,
                            readMs);
        }
        if (*measure) {
            checkOutDir(measureOpts.outDir);
            measureArgs.outDir = measureOpts.outDir;
            measureArgs.calib = {measureOpts.calibScan, measureOpts.calibFile};
            measureArgs.format = measureOpts.format;
            measureArgs.pictures = !measureOpts.noPicture;
            measureArgs.quiet = measureOpts.quiet;
            return measureCommand(measureArgs, makeParams(measureOpts), makeOptions(measureOpts, 0, false));
        }
        if (*stream) {
            streamArgs.calib = {streamOpts.calibScan, streamOpts.calibFile};
            streamArgs.quiet = streamOpts.quiet;
            PipelineOptions o = makeOptions(streamOpts, kCorner, false);
            o.threads = 1;
            o.progress = false;
            return streamCommand(streamArgs, makeParams(streamOpts), o);
        }
        if (*replay) {
            replayArgs.calib = {replayOpts.calibScan, replayOpts.calibFile};
            replayArgs.format = replayOpts.format;
            replayArgs.quiet = replayOpts.quiet;
            PipelineOptions o = makeOptions(replayOpts, kCorner, false);
            o.threads = 1;
            o.progress = false;
            return replayCommand(replayArgs, makeParams(replayOpts), o);
        }
    } catch (const ToolError& e) {
        std::cerr << "laserprofile: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "laserprofile: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
