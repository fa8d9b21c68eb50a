// laserprofile replay SCAN --rate HZ: a stored scan fed into the live stages at a fixed line
// rate, with the latency from a line's arrival to its result.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iostream>

#include "commands/command.h"
#include "commands/common_options.h"
#include "outputs/report.h"
#include "stages/calibrate.h"
#include "stages/extract.h"
#include "stages/live.h"
#include "stages/live_stream.h"
#include "stages/measure_job.h"
#include "lp_io/file_io.h"
#include "tool_error.h"

namespace lp_tool {
namespace {

struct ReplayArgs {
    std::string scan, tools, jsonOut;
    CalibSource calib;
    HeightMapOverrides format;
    double rateHz = 0;
    bool quiet = false;
};

// A file is replaced whole; a pipe or device (/dev/stdout) is written as it is.
void writeJsonLines(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    const auto st = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(st) || std::filesystem::is_regular_file(st)) {
        writeFileAtomic(path, bytes);
        return;
    }
    std::ofstream f(path, std::ios::binary);
    f << bytes;
    f.close();
    if (!f) throw ToolError(path + ": write failed (" + std::strerror(errno) + ")");
}

int replayStoredScan(const ReplayArgs& a, const Params& params, PipelineOptions options) {
    std::vector<ToolSpec> tools;
    if (!a.tools.empty()) tools = readToolsFile(a.tools);
    addAnchorExtractors(options, tools);
    checkLive(options);
    if (!(a.rateHz >= 0) || !std::isfinite(a.rateHz))
        throw ToolError("--rate: expected 0 or more lines per second");
    const Scan calibScan = prepareCalibration(a.calib, a.format, options);
    Scan scan = readScanFile(a.scan, a.format);
    // The ground is found once, as the stored-scan commands find it, before the lines flow.
    std::vector<std::string> notes;
    Scan probe = a.calib.calibScan.empty() ? scan : Scan{};
    const CalibrationResult cal =
        calibrate(probe, a.calib.calibScan.empty() ? nullptr : &calibScan, options, notes);
    // The ground the stored-scan run takes when nothing was levelled: the scan's median.
    LiveRun run(params, options, cal, tools, cal.made ? cal.groundLevel : medianValidZ(scan));
    // The lines are kept and written at the end, whole or not at all.
    std::ostringstream json;
    const ReplayFigures f = replayScan(scan, run, a.rateHz, a.jsonOut.empty() ? nullptr : &json);
    if (!a.jsonOut.empty()) writeJsonLines(a.jsonOut, json.str());
    const std::string unmeasured = run.unmeasuredTools();
    if (!unmeasured.empty() && !scan.empty()) throw ToolError(unmeasured);
    if (a.quiet) {
        for (const std::string& n : notes) std::cerr << "laserprofile replay: note: " << n << "\n";
        return 0;
    }
    std::cout << "replayed " << f.lines << " lines in " << formatNumber("%.3f", f.seconds) << " s ("
              << formatNumber("%.0f",
                              f.seconds > 0 ? static_cast<double>(f.lines) / f.seconds : 0.0)
              << " lines/s";
    if (a.rateHz > 0) std::cout << " at " << formatNumber("%g", a.rateHz) << " Hz";
    std::cout << ")\n  latency from arrival to result: median " << formatNumber("%.3f", f.medianMs)
              << " ms, p99 " << formatNumber("%.3f", f.p99Ms) << " ms, max "
              << formatNumber("%.3f", f.maxMs) << " ms\n";
    std::cout << "  noise filter delay: " << run.delay() << " lines";
    if (a.rateHz > 0)
        std::cout << " (" << formatNumber("%.3f", 1000.0 * run.delay() / a.rateHz) << " ms)";
    std::cout << ", not counted above\n";
    if (a.rateHz > 0)
        std::cout << "  late lines (result after the next line arrived): " << f.late << "\n";
    for (const std::string& n : notes) std::cout << "note: " << n << "\n";
    return 0;
}

class ReplayCommand : public Command {
  public:
    void addSwitches(CLI::App& cmd) override {
        cmd.add_option("scan", args_.scan,
                       "Scan file: .csv (line,point,x,y,z), .lps, .png/.tif height map, - for stdin")
            ->required();
        cmd.add_option("--rate", args_.rateHz, "Lines per second (0: as fast as the stages go)")
            ->capture_default_str();
        cmd.add_option("--tools", args_.tools, "TOOLS.json: the tools to measure on every profile");
        cmd.add_option("--json", args_.jsonOut, "Also write the live JSON lines to this file");
        addLiveCommon(&cmd, opts_);
        addFormat(&cmd, opts_.format);
        addCalibSource(&cmd, opts_, "Scan of the bare ground to calibrate on",
                       "report.json whose calibration levels the scan");
    }

    int execute() override {
        args_.calib = {opts_.calibScan, opts_.calibFile};
        args_.format = opts_.format;
        args_.quiet = opts_.quiet;
        PipelineOptions o = liveOptions(opts_);
        return replayStoredScan(args_, makeParams(opts_), o);
    }

  private:
    ReplayArgs args_;
    Common opts_;
};

}  // namespace

std::unique_ptr<Command> makeReplayCommand() { return std::make_unique<ReplayCommand>(); }

}  // namespace lp_tool
