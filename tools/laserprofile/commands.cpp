/*
 * Carries out the measure, stream and replay commands and makes a table of measured against known
 * values for a demo scene. The three commands start alike: read the tools file, add the corner
 * extractor when the tools need it, then load the calibration into their own copy of the options.
 * measureCommand runs the whole scan through runPipeline and writes a folder of results, while
 * streamCommand and replayCommand refuse extractors that cannot run live, settle the ground once
 * and feed a LiveRun.
 */
#include "commands.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "atomic_file.h"
#include "live.h"
#include "measure_job.h"
#include "progress.h"
#include "report.h"
#include "stream_cmd.h"

namespace lp_tool {
namespace {

// Reads the stored calibration into options, or the calibration scan.
Scan prepareCalibration(const CalibSource& c, const HeightMapOverrides& format,
                        PipelineOptions& o) {
    // The stored calibration goes in first: loadCalibrationFile also refuses a file and a scan
    // given together, before the scan is read. An empty result means that no calibration scan was
    // named.
    loadCalibrationFile(c, o);
    if (c.calibScan.empty()) return {};
    return readScanFile(c.calibScan, format);
}

// The extractors a job needs: the chosen ones, and the corners when an anchor asks for them.
void addAnchorExtractors(PipelineOptions& o, const std::vector<ToolSpec>& tools) {
    if (toolsNeedCorners(tools)) o.extractors |= kCorner;
}

// Throws on the first chosen extractor whose row is not marked live; callers run it before they
// read scans or build a LiveRun.
void checkLive(const PipelineOptions& o) {
    for (const ExtractorRow* r : chosenRows(o.extractors))
        if (!r->live)
            throw ToolError(
                std::string("the ") + r->name +
                " extractor grows its trees only over a whole scan; it cannot run live");
}

}  // namespace

void loadCalibrationFile(const CalibSource& c, PipelineOptions& o) {
    if (c.calibFile.empty()) return;
    if (!c.calibScan.empty()) throw ToolError("--calib-file and --calib-scan exclude each other");
    nlohmann::json j;
    // A parse error is turned into a ToolError that names the file; other exceptions from readFile
    // pass through as they are.
    try {
        j = nlohmann::json::parse(readFile(c.calibFile));
    } catch (const nlohmann::json::parse_error& e) {
        throw ToolError(c.calibFile + ": not valid JSON (" + e.what() + ")");
    }
    loadStoredCalibration(o, j, c.calibFile);
}

int measureCommand(const MeasureArgs& a, const Params& params, PipelineOptions options) {
    const std::vector<ToolSpec> tools = readToolsFile(a.tools);
    addAnchorExtractors(options, tools);
    const Scan calib = prepareCalibration(a.calib, a.format, options);
    ProgressBar bar(options.progress);
    Scan scan = readScanFile(a.scan, a.format);
    const PipelineResult r = runPipeline(
        scan, a.calib.calibScan.empty() ? nullptr : &calib, params, options,
        [&](const std::string& s, long long d, long long t) { bar.update(s, d, t); }, tools);
    bar.finish();
    // Everything is made in memory first: a failure leaves the folder as it was.
    const auto files = measureOutputs(scan, r, a.scan, a.profileLine, a.pictures);
    writeJobFolder(a.outDir, files);
    // Quiet drops the whole summary, the notes included; the files are already written.
    if (a.quiet) return 0;
    std::cout << "Measured " << r.lines << " lines of " << a.scan << "\n";
    for (size_t t = 0; t < r.tools.size(); ++t) {
        const ToolSummary s = summariseTool(r, t);
        std::cout << "  " << r.tools[t].name << ": ";
        if (s.count == 0) {
            std::cout << "no line measured\n";
            continue;
        }
        std::cout << "mean " << formatNumber("%.6g", s.mean) << "  sd "
                  << formatNumber("%.3g", s.stddev) << "  on " << s.count << " lines";
        if (s.failed) std::cout << " (" << s.failed << " not measured)";
        if (r.tools[t].hasTolerance) std::cout << "  out of tolerance " << s.outOfTolerance;
        if (s.hasCp)
            std::cout << "  Cp " << formatNumber("%.3g", s.cp) << "  Cpk "
                      << formatNumber("%.3g", s.cpk);
        std::cout << "\n";
    }
    for (const std::string& n : r.notes) std::cout << "note: " << n << "\n";
    std::cout << "wrote " << files.size() << " files to " << a.outDir << "\n";
    return 0;
}

// Lines come from standard input and cannot be read ahead, so the ground has to come from a stored
// calibration or a calibration scan. Without either, cal stays unmade and the ground level is 0.
int streamCommand(const StreamArgs& a, const Params& params, PipelineOptions options) {
    std::vector<ToolSpec> tools;
    if (!a.tools.empty()) tools = readToolsFile(a.tools);
    addAnchorExtractors(options, tools);
    checkLive(options);
    Scan calibScan = prepareCalibration(a.calib, a.format, options);
    CalibrationResult cal;
    std::vector<std::string> notes;
    if (options.haveStoredCalib || !a.calib.calibScan.empty())
        cal = calibrate(calibScan, &calibScan, options, notes);
    // Notes go to standard error because standard output is handed to runStream.
    for (const std::string& n : notes) std::cerr << "laserprofile stream: " << n << "\n";
    LiveRun run(params, options, cal, tools, cal.made ? cal.groundLevel : 0.0);
    if (!a.quiet)
        std::cerr << "laserprofile stream: results leave " << run.delay()
                  << " lines after their profile (the noise filter's across-lines delay; up to "
                  << run.maxDelay() << " while a run waits across unmeasured points)\n";
    std::ios::sync_with_stdio(false);
    return runStream(std::cin, std::cout, std::cerr, run);
}

int replayCommand(const ReplayArgs& a, const Params& params, PipelineOptions options) {
    std::vector<ToolSpec> tools;
    if (!a.tools.empty()) tools = readToolsFile(a.tools);
    addAnchorExtractors(options, tools);
    checkLive(options);
    // Negated so that NaN is refused along with negative rates; infinity needs its own test.
    if (!(a.rateHz >= 0) || !std::isfinite(a.rateHz))
        throw ToolError("--rate: expected 0 or more lines per second");
    const Scan calibScan = prepareCalibration(a.calib, a.format, options);
    Scan scan = readScanFile(a.scan, a.format);
    // The ground is found once, as the stored-scan commands find it, before the lines flow.
    std::vector<std::string> notes;
    // calibrate takes its scan by writable reference, so it works on a copy and the replayed scan
    // stays as read. With a calibration scan the copy is not needed, because calibrate then finds
    // the ground on that one.
    Scan probe = a.calib.calibScan.empty() ? scan : Scan{};
    const CalibrationResult cal =
        calibrate(probe, a.calib.calibScan.empty() ? nullptr : &calibScan, options, notes);
    LiveRun run(params, options, cal, tools, cal.made ? cal.groundLevel : 0.0);
    std::ofstream json;
    // Opened before the replay, so an unwritable path fails before any line flows.
    if (!a.jsonOut.empty()) {
        json.open(a.jsonOut, std::ios::binary | std::ios::trunc);
        if (!json) throw ToolError(a.jsonOut + ": cannot write");
    }
    const ReplayFigures f = replayScan(scan, run, a.rateHz, json.is_open() ? &json : nullptr);
    std::cout << "replayed " << f.lines << " lines in " << formatNumber("%.3f", f.seconds) << " s ("
              << formatNumber("%.0f",
                              f.seconds > 0 ? static_cast<double>(f.lines) / f.seconds : 0.0)
              << " lines/s";
    if (a.rateHz > 0) std::cout << " at " << formatNumber("%g", a.rateHz) << " Hz";
    std::cout << ")\n  latency from arrival to result: median " << formatNumber("%.3f", f.medianMs)
              << " ms, p99 " << formatNumber("%.3f", f.p99Ms) << " ms, max "
              << formatNumber("%.3f", f.maxMs) << " ms\n";
    std::cout << "  noise filter delay: " << run.delay() << " lines";
    // The delay is in lines, so it becomes a time only at a given rate: 4 lines at 500 Hz are 1000
    // * 4 / 500 = 8 ms.
    if (a.rateHz > 0)
        std::cout << " (" << formatNumber("%.3f", 1000.0 * run.delay() / a.rateHz) << " ms)";
    std::cout << ", not counted above\n";
    if (a.rateHz > 0)
        std::cout << "  late lines (result after the next line arrived): " << f.late << "\n";
    for (const std::string& n : notes) std::cout << "note: " << n << "\n";
    return 0;
}

// Measures each known feature line by line with measureTool and sets the mean and spread against
// the true value. Returns an empty string when the point pitch is not 0.5 or fewer than two lines
// fall in the range.
std::string demoMeasurements(const Scan& scan, const SceneSpec& scene) {
    // Known features of the long objects (x 200 to 470), in the scene's unlevelled y. The walls
    // of the slot lie between samples: each edge comes out a pitch out, less the drop's share.
    constexpr double kEdgeDrop = 1.0;
    struct Known {
        const char* what;
        ToolKind kind;
        const char* quantity;
        std::vector<lp::Window> windows;
        double truth;
    };
    const double pitch = scene.pointPitch;
    // With pitch 0.5 the slot width is 12 + 2 * 0.5 * (1 - 1 / 10) = 12.9 and the ridge crest 6 *
    // (1 - 0.5 / 64) = 5.953125.
    const std::vector<Known> known = {
        {"bar radius", ToolKind::Circle, "radius", {{70, 82}}, 12.0},
        {"slot depth", ToolKind::Step, "height", {{140, 155}, {162, 170}}, -10.0},
        {"slot width",
         ToolKind::GapFlush,
         "gap",
         {{140, 155}, {177, 190}},
         12.0 + 2 * pitch * (1 - kEdgeDrop / 10)},
        {"slot flush", ToolKind::GapFlush, "flush", {{140, 155}, {177, 190}}, 0.0},
        {"V-groove depth", ToolKind::Groove, "depth", {{205, 212}, {238, 245}}, 8.0},
        {"ridge crest", ToolKind::Step, "height", {{260, 272}, {284, 286}}, 6.0 * (1 - 0.5 / 64)},
    };
    std::ostringstream o;
    // The range is rounded inwards: at a line pitch of 0.7, 230 / 0.7 = 328.6 gives first 329, and
    // 440 / 0.7 = 628.6 gives last 628 if the scan is that long.
    const int first = static_cast<int>(std::ceil(230 / scene.linePitch));
    const int last =
        std::min(static_cast<int>(scan.size()) - 1, static_cast<int>(440 / scene.linePitch));
    if (scene.pointPitch != 0.5 || last <= first) return "";
    o << "\nMeasurements (lines " << first << " to " << last
      << ", mean over the lines +/- their spread; "
      << "sigma: the mean uncertainty a single line reports)\n";
    for (const Known& k : known) {
        ToolSpec t;
        t.name = k.what;
        t.kind = k.kind;
        t.quantity = k.quantity;
        t.edgeDrop = kEdgeDrop;
        double sum = 0, sum2 = 0, sig = 0;
        long long n = 0;
        for (int i = first; i <= last; ++i) {
            const Line& line = scan[static_cast<size_t>(i)];
            // Levelling moved the line along y: the shift of a measured point near the windows.
            const size_t at = static_cast<size_t>(k.windows[0].yMin / pitch);
            // For a window starting at 140, at is 280. If point 280 is measured at y 141.5, shift
            // is 1.5 and the window 140 to 155 becomes 141.5 to 156.5. With no measured point from
            // there on, shift stays 0.
            double shift = 0;
            for (size_t j = at; j < line.size(); ++j)
                if (line[j].pt3D.z >= kMinValidZ) {
                    shift = line[j].pt3D.y - static_cast<double>(j) * pitch;
                    break;
                }
            // Taken afresh from the table for each line, or the shifts would add up.
            t.windows = k.windows;
            for (lp::Window& w : t.windows) w = {w.yMin + shift, w.yMax + shift};
            const Measurement m = measureTool(t, line, {});
            // A line that fails is left out of the three sums and of n, so it does not pull the
            // mean.
            if (m.status != lp::Status::ok) continue;
            sum += m.value;
            sum2 += m.value * m.value;
            sig += m.sigma;
            ++n;
        }
        char b[200];
        if (n == 0) {
            std::snprintf(b, sizeof b, "  %-16s not measured\n", k.what);
        } else {
            // The spread comes from the running sums: 1, 2 and 3 give (14 - 3 * 4) / 2 = 1.
            // Rounding can push the difference slightly below zero when the values are nearly
            // equal, and the max keeps sqrt from giving NaN.
            const double mean = sum / static_cast<double>(n);
            const double sd = n > 1 ? std::sqrt(std::max(0.0, (sum2 - n * mean * mean) /
                                                                  static_cast<double>(n - 1)))
                                    : 0;
            std::snprintf(b, sizeof b,
                          "  %-16s %9.4f +/- %.4f (sigma %.4f)   true %9.4f   error %+.4f\n",
                          k.what, mean, sd, sig / static_cast<double>(n), k.truth, mean - k.truth);
        }
        o << b;
    }
    return o.str();
}

}  // namespace lp_tool
