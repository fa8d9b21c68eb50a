// laserprofile measure SCAN --tools TOOLS.json: the tools on every line of a stored scan, the
// measurements and pictures written into the output folder all at once.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <iostream>

#include "commands/command.h"
#include "commands/common_options.h"
#include "lp_io/scan_io.h"
#include "outputs/progress.h"
#include "outputs/report.h"
#include "stages/measure_job.h"
#include "tool_error.h"

namespace lp_tool {
namespace {

struct MeasureArgs {
    std::string scan, tools, outDir;
    CalibSource calib;
    HeightMapOverrides format;
    int profileLine = -1;
    bool pictures = true;
    bool quiet = false;
};

// A tool that measured on no line is a job that failed, not a result: its windows lie off the
// parts or off the scan. Nothing is written, and the scan's y range says where they could lie.
void checkEveryToolMeasured(const PipelineResult& r, const Scan& scan) {
    std::string unmeasured;
    for (size_t t = 0; t < r.tools.size(); ++t) {
        if (summariseTool(r, t).count > 0) continue;
        const ToolSpec& ts = r.tools[t];
        unmeasured += std::string(unmeasured.empty() ? "" : "; ") + "\"" + ts.name + "\" (";
        for (size_t w = 0; w < ts.windows.size(); ++w)
            unmeasured += std::string(w ? ", " : "") + ts.kind->windows[w] + " [" +
                          formatNumber("%g", ts.windows[w].yMin) + ", " +
                          formatNumber("%g", ts.windows[w].yMax) + "]";
        unmeasured += ts.anchor == Anchor::None ? ")" : " from its anchor)";
    }
    if (unmeasured.empty()) return;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (const Line& l : scan)
        for (const SKrNL3DPosition& p : l)
            if (p.pt3D.z >= kMinValidZ) {
                lo = std::min(lo, p.pt3D.y);
                hi = std::max(hi, p.pt3D.y);
            }
    throw ToolError("no line measured by tool " + unmeasured + "; the scan's measured points lie " +
                    (hi >= lo ? "at y " + formatNumber("%g", lo) + " to " + formatNumber("%g", hi)
                              : std::string("nowhere")) +
                    " (nothing written)");
}

int measureScan(const MeasureArgs& a, const Params& params, PipelineOptions options) {
    const std::vector<ToolSpec> tools = readToolsFile(a.tools);
    checkJobFileNames(a.outDir, tools, a.tools);
    addAnchorExtractors(options, tools);
    const Scan calib = prepareCalibration(a.calib, a.format, options);
    ProgressBar bar(options.progress);
    Scan scan = readScanFile(a.scan, a.format);
    options.unit = lp_io::scanUnit(a.scan, a.format);
    checkProfileLine(a.profileLine, scan);
    const PipelineResult r = runPipeline(
        scan, a.calib.calibScan.empty() ? nullptr : &calib, params, options,
        [&](const std::string& s, long long d, long long t) { bar.update(s, d, t); }, tools);
    bar.finish();
    checkEveryToolMeasured(r, scan);
    // Everything is made in memory first: a failure leaves the folder as it was.
    const auto files = measureOutputs(scan, r, a.scan, a.profileLine, a.pictures);
    writeJobFolder(a.outDir, files);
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

class MeasureCommand : public Command {
  public:
    void addSwitches(CLI::App& cmd) override {
        cmd.add_option("scan", args_.scan,
                       "Scan file: .csv (line,point,x,y,z), .lps, .png/.tif height map, - for stdin")
            ->required();
        cmd.add_option("--tools", args_.tools,
                       "TOOLS.json: the tools to measure (docs/measure_tools.md)")
            ->required();
        addCommon(&cmd, opts_, "laserprofile-measure");
        addFormat(&cmd, opts_.format);
        addCalibSource(&cmd, opts_, "Scan of the bare ground to calibrate on",
                       "report.json whose calibration levels this scan");
    }

    int execute() override {
        checkOutDir(opts_.outDir);
        args_.outDir = opts_.outDir;
        args_.calib = {opts_.calibScan, opts_.calibFile};
        args_.format = opts_.format;
        args_.pictures = !opts_.noPicture;
        args_.profileLine = opts_.profileLine;  // -1: the middle measured line
        args_.quiet = opts_.quiet;
        return measureScan(args_, makeParams(opts_),
                           makeOptions(opts_, 0, ImageRoad::kOffByDefault));
    }

  private:
    MeasureArgs args_;
    Common opts_;
};

}  // namespace

std::unique_ptr<Command> makeMeasureCommand() { return std::make_unique<MeasureCommand>(); }

}  // namespace lp_tool
