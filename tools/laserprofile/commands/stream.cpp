// laserprofile stream --tools TOOLS.json: profiles from standard input (CSV rows or binary
// frames, docs/stream_format.md) or from a GenICam camera (--camera ID) through the live stages,
// one JSON line per result.
#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <optional>

#include "commands/camera_options.h"
#include "commands/command.h"
#include "commands/common_options.h"
#include "stages/calibrate.h"
#include "stages/extract.h"
#include "stages/live.h"
#include "stages/live_stream.h"
#include "stages/measure_job.h"
#include "stages/parallel.h"
#include "tool_error.h"

namespace lp_tool {
namespace {

// Profiles held at the start, when no calibration is given, to find the ground on: enough
// points for the plane search's sample on a scanner of a few thousand points a line.
constexpr int kDefaultCalibLines = 100;

// The signal that ended the input, for the end record and the exit code.
volatile std::sig_atomic_t gStopSignal = 0;

// SIGINT and SIGTERM end the input rather than the program: standard input turns non-blocking,
// so the reader (which retries a read cut by the signal) takes what has arrived and then sees
// its end; every profile that arrived is answered. A second signal takes its default course.
extern "C" void endInput(int sig) {
    gStopSignal = sig;
    const int flags = ::fcntl(0, F_GETFL);
    if (flags != -1) ::fcntl(0, F_SETFL, flags | O_NONBLOCK);
}

void endInputOnSignals() {
    struct sigaction sa {};
    sa.sa_handler = endInput;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM}) sigaction(sig, &sa, nullptr);
}

struct StreamArgs {
    std::string tools;
    CalibSource calib;
    HeightMapOverrides format;
    int calibLines = kDefaultCalibLines;
    bool quiet = false;
    CameraArgs cam;
    std::string record;  // the camera road: FILE.lps
    int threads = defaultLiveThreads();
};

// The exit status of a camera run that lost its camera for good.
constexpr int kCameraLostExit = 4;

// SIGINT and SIGTERM end a camera run as the input's end ends the stream: every result and
// the end record written. A second signal takes its default course.
std::atomic<lp_io::ProfileSource*> gStoppable{nullptr};
extern "C" void stopCamera(int sig) {
    gStopSignal = sig;
    if (lp_io::ProfileSource* s = gStoppable.load()) s->stop();
}

int streamCamera(const StreamArgs& a, LiveRun& run) {
    if (!a.record.empty() && !lp_io::isBinaryScanPath(a.record))
        throw ToolError("--record " + a.record + ": recordings are .lps files");
    lp_io::CameraOpenResult cam = openCameraOrThrow(a.cam);
    if (!a.quiet)
        std::cerr << "laserprofile stream: " << cam.source->describe() << ": " << cam.summary
                  << "\n";
    std::optional<lp_io::ScanRecorder> record;
    if (!a.record.empty()) record.emplace(a.record);
    gStoppable.store(cam.source.get());
    struct sigaction sa {};
    sa.sa_handler = stopCamera;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM}) sigaction(sig, &sa, nullptr);
    SourceRun how;
    how.record = record ? &*record : nullptr;
    how.failureCode = kCameraLostExit;
    const int status = runSource(*cam.source, std::cout, std::cerr, run, how, &gStopSignal);
    gStoppable.store(nullptr);
    if (record) record->close();
    return status;
}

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
    // Without a calibration made, the ground comes from the first profiles, as the stored-scan
    // run takes it from its scan: levelled by the chosen method, or only their median height.
    const bool given = options.haveStoredCalib || !a.calib.calibScan.empty();
    if (!cal.made) run.calibrateOnFirst(a.calibLines, !given && options.calib != CalibMethod::None);
    if (!a.quiet) {
        std::cerr << "laserprofile stream: results leave " << run.delay()
                  << " lines after their profile (the noise filter's across-lines delay; up to "
                  << run.maxDelay() << " while a run waits across unmeasured points)\n";
        if (run.calibrationLines() > 0)
            std::cerr << "laserprofile stream: the first " << run.calibrationLines()
                      << " profiles are held to find the ground on (--calib-lines)\n";
    }
    std::ios::sync_with_stdio(false);
    if (!a.cam.camera.empty()) return streamCamera(a, run);
    const int inputFlags = ::fcntl(0, F_GETFL);
    endInputOnSignals();
    const int code = runStream(std::cin, std::cout, std::cerr, run, &gStopSignal);
    // A terminal or pipe shared with the shell gets its blocking reads back.
    if (gStopSignal != 0 && inputFlags != -1) ::fcntl(0, F_SETFL, inputFlags);
    return code;
}

class StreamCommand : public Command {
  public:
    void addSwitches(CLI::App& cmd) override {
        cmd.add_option("--tools", args_.tools, "TOOLS.json: the tools to measure on every profile");
        addLiveCommon(&cmd, opts_);
        cmd.add_option("--calib-lines", args_.calibLines,
                       "Without --calib-file or --calib-scan: the first profiles, held until "
                       "the ground is found on them")
            ->capture_default_str()
            ->check(CLI::Range(1, 100000));
        addCalibSource(&cmd, opts_, "Scan of the bare ground to calibrate on",
                       "report.json whose calibration levels the profiles");
        CLI::Option* camera = addCameraOptions(cmd, args_.cam);
        cmd.add_option("--record", args_.record, "FILE.lps: keep every profile received");
        cmd.add_option("--threads", args_.threads,
                       "Threads the rows of a camera buffer are measured on side by side; 1: one "
                       "profile after the other, as standard input is")
            ->capture_default_str()
            ->check(CLI::Range(1, 1024));
        requireCamera(cmd, camera);
    }

    int execute() override {
        args_.calib = {opts_.calibScan, opts_.calibFile};
        args_.quiet = opts_.quiet;
        PipelineOptions o = liveOptions(opts_);
        if (!args_.cam.camera.empty()) o.threads = args_.threads;
        return streamProfiles(args_, makeParams(opts_), o);
    }

  private:
    StreamArgs args_;
    Common opts_;
};

}  // namespace

std::unique_ptr<Command> makeStreamCommand() { return std::make_unique<StreamCommand>(); }

}  // namespace lp_tool
