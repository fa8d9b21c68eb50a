// laserprofile measure SCAN --tools TOOLS.json: the tools on every line of a stored scan, the
// measurements and pictures written into the output folder all at once.
#include <CLI/CLI.hpp>
#include <iostream>

#include "commands/command.h"
#include "commands/common_options.h"
#include "outputs/progress.h"
#include "outputs/report.h"
#include "stages/measure_job.h"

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

int measureScan(const MeasureArgs& a, const Params& params, PipelineOptions options) {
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
                       "Scan file: .csv (line,point,x,y,z) or .png/.tif height map")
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
