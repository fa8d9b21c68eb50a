// laserprofile stream --tools TOOLS.json: profiles from standard input (CSV rows or binary
// frames, docs/stream_format.md) through the live stages, one JSON line per result.
#include <CLI/CLI.hpp>
#include <iostream>

#include "commands/command.h"
#include "commands/common_options.h"
#include "stages/calibrate.h"
#include "stages/extract.h"
#include "stages/live.h"
#include "stages/live_stream.h"
#include "stages/measure_job.h"

namespace lp_tool {
namespace {

struct StreamArgs {
    std::string tools;
    CalibSource calib;
    HeightMapOverrides format;
    bool quiet = false;
};

int streamProfiles(const StreamArgs& a, const Params& params, PipelineOptions options) {
    std::vector<ToolSpec> tools;
    if (!a.tools.empty()) tools = readToolsFile(a.tools);
    addAnchorExtractors(options, tools);
    checkLive(options);
    Scan calibScan = prepareCalibration(a.calib, a.format, options);
    CalibrationResult cal;
    std::vector<std::string> notes;
    if (options.haveStoredCalib || !a.calib.calibScan.empty())
        cal = calibrate(calibScan, &calibScan, options, notes);
    for (const std::string& n : notes) std::cerr << "laserprofile stream: " << n << "\n";
    LiveRun run(params, options, cal, tools, cal.made ? cal.groundLevel : 0.0);
    if (!a.quiet)
        std::cerr << "laserprofile stream: results leave " << run.delay()
                  << " lines after their profile (the noise filter's across-lines delay; up to "
                  << run.maxDelay() << " while a run waits across unmeasured points)\n";
    std::ios::sync_with_stdio(false);
    return runStream(std::cin, std::cout, std::cerr, run);
}

class StreamCommand : public Command {
  public:
    void addSwitches(CLI::App& cmd) override {
        cmd.add_option("--tools", args_.tools, "TOOLS.json: the tools to measure on every profile");
        addCommon(&cmd, opts_, "");
        addCalibSource(&cmd, opts_, "Scan of the bare ground to calibrate on",
                       "report.json whose calibration levels the profiles");
    }

    int execute() override {
        args_.calib = {opts_.calibScan, opts_.calibFile};
        args_.quiet = opts_.quiet;
        PipelineOptions o = makeOptions(opts_, kCorner, ImageRoad::kOffByDefault);
        o.threads = 1;
        o.progress = false;
        return streamProfiles(args_, makeParams(opts_), o);
    }

  private:
    StreamArgs args_;
    Common opts_;
};

}  // namespace

std::unique_ptr<Command> makeStreamCommand() { return std::make_unique<StreamCommand>(); }

}  // namespace lp_tool
