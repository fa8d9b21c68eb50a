// laserprofile run SCAN: the pipeline on a stored scan (CSV, .lps or a height map).
#include <CLI/CLI.hpp>
#include <chrono>

#include "commands/command.h"
#include "commands/common_options.h"
#include "commands/roads.h"
#include "lp_io/scan_io.h"
#include "stages/extract.h"

namespace lp_tool {
namespace {

class RunCommand : public Command {
  public:
    void addSwitches(CLI::App& cmd) override {
        cmd.add_option("scan", scanPath_,
                       "Scan file: .csv (line,point,x,y,z), .lps, .ply, .pcd, .png/.tif height map, - "
                       "for stdin")
            ->required();
        addCommon(&cmd, opts_, "laserprofile-out");
        addFormat(&cmd, opts_.format);
        cmd.add_option("--out-cloud", opts_.outCloud,
                       "Also write the levelled scan: .ply, .pcd or .lps (a bare name goes into "
                       "the output folder with the other files)");
        addCalibSource(&cmd, opts_, "Scan of the bare ground to calibrate on (default: the scan)",
                       "report.json of an earlier run whose calibration levels this scan (no new "
                       "calibration)");
    }

    int execute() override {
        checkOutDir(opts_.outDir);
        checkCloudPath(opts_.outCloud);
        const Params params = makeParams(opts_);
        PipelineOptions options = makeOptions(opts_, kCorner, ImageRoad::kOffByDefault);
        loadCalibrationFile({opts_.calibScan, opts_.calibFile}, options);
        const auto t0 = std::chrono::steady_clock::now();
        long long bytes = 0, calibBytes = 0;
        Scan scan = readScanWithProgress(scanPath_, opts_.format, opts_.quiet, bytes);
        Scan calib;
        if (!opts_.calibScan.empty())
            calib = readScanWithProgress(opts_.calibScan, opts_.format, opts_.quiet, calibBytes);
        const double readMs = msSince(t0);
        options.unit = lp_io::scanUnit(scanPath_, opts_.format);
        ReportInput in;
        in.source = scanPath_;
        in.readBytes = bytes + calibBytes;
        return runRoads(opts_, scan, opts_.calibScan.empty() ? nullptr : &calib, params, options,
                        in, readMs);
    }

  private:
    std::string scanPath_;
    Common opts_;
};

}  // namespace

std::unique_ptr<Command> makeRunCommand() { return std::make_unique<RunCommand>(); }

}  // namespace lp_tool
