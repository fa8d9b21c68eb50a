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

#include "camera_source.h"

#include "commands/command.h"
#include "commands/common_options.h"
#include "stages/calibrate.h"
#include "stages/extract.h"
#include "stages/live.h"
#include "stages/live_stream.h"
#include "stages/measure_job.h"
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
    // The camera road.
    std::string camera, pixelFormat, record;
    std::vector<std::string> settings;
    std::optional<double> linePitch, monoScale;
    double monoOffset = 0.0, monoPointPitch = 1.0, bufferTimeout = lp_io::kDefaultBufferTimeoutSeconds;
    double reconnect = 0.0;
    int packetSize = 0, socketBuffer = 0, buffers = lp_io::kDefaultStreamBuffers;
    long long profiles = 0;
    uint64_t timestampChunk = 0, encoderChunk = 0;
    double encoderPitch = 1.0;
    bool chunkBigEndian = false;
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

lp_io::CameraOptions cameraOptions(const StreamArgs& a) {
    if (a.buffers < 1) throw ToolError("--buffers: expected 1 or more");
    if (!(a.bufferTimeout > 0)) throw ToolError("--buffer-timeout: expected seconds above 0");
    if (!(a.reconnect >= 0)) throw ToolError("--reconnect: expected 0 or more seconds");
    if (a.profiles < 0) throw ToolError("--profiles: expected 0 or more");
    if (a.packetSize < 0 || a.socketBuffer < 0)
        throw ToolError("--packet-size and --socket-buffer: expected bytes, 0 or more");
    if (a.monoScale && !(*a.monoScale > 0)) throw ToolError("--mono-scale: expected a scale above 0");
    lp_io::CameraOptions o;
    o.id = a.camera;
    o.pixelFormat = a.pixelFormat;
    for (const std::string& text : a.settings) {
        lp_io::CameraSetting c;
        if (!lp_io::parseCameraSetting(text, c))
            throw ToolError("--camera-set " + text + ": expected NAME=VALUE");
        o.settings.push_back(c);
    }
    if (a.linePitch) o.linePitch = *a.linePitch;
    if (a.monoScale) o.monoScale = *a.monoScale;
    o.monoOffset = a.monoOffset;
    o.monoPointPitch = a.monoPointPitch;
    o.packetSize = a.packetSize;
    o.socketBufferBytes = a.socketBuffer;
    o.buffers = a.buffers;
    o.bufferTimeoutSeconds = a.bufferTimeout;
    o.reconnectSeconds = a.reconnect;
    o.maxProfiles = a.profiles;
    o.timestampChunk = a.timestampChunk;
    o.encoderChunk = a.encoderChunk;
    o.encoderPitch = a.encoderPitch;
    o.chunkBigEndian = a.chunkBigEndian;
    return o;
}

int streamCamera(const StreamArgs& a, LiveRun& run) {
    if (!a.record.empty() && !lp_io::isBinaryScanPath(a.record))
        throw ToolError("--record " + a.record + ": recordings are .lps files");
    lp_io::CameraOpenResult cam = lp_io::openCamera(cameraOptions(a));
    if (!cam.source) throw ToolError("--camera " + (a.camera.empty() ? "(first found)" : a.camera) +
                                     ": " + cam.error);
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
    if (!a.camera.empty()) return streamCamera(a, run);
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
        const char* g = "Camera";
        cmd.option_defaults()->group(g);  // every option from here on
        CLI::Option* camera =
            cmd.add_option("--camera", args_.camera,
                           "Measure a GenICam camera's profiles: serial, user id, IP address or "
                           "Aravis id (see `laserprofile cameras`)");
        cmd.add_option("--camera-set", args_.settings,
                       "NAME=VALUE: a GenICam feature to set before acquisition (repeatable)");
        cmd.add_option("--pixel-format", args_.pixelFormat,
                       "Coord3D_ABC32f, Coord3D_AC16, Coord3D_C16, ... (default: the camera's "
                       "first supported one)");
        cmd.add_option("--line-pitch", args_.linePitch,
                       "x step between profiles when the format carries no B coordinate");
        cmd.add_option("--mono-scale", args_.monoScale,
                       "Read Mono16 images as range: z = offset + scale * value (value 0 unmeasured)");
        cmd.add_option("--mono-offset", args_.monoOffset, "Mono16: the z offset");
        cmd.add_option("--mono-point-pitch", args_.monoPointPitch, "Mono16: y step between points");
        cmd.add_option("--packet-size", args_.packetSize,
                       "Stream packet size in bytes (default: the largest that passes)");
        cmd.add_option("--socket-buffer", args_.socketBuffer,
                       "Receive socket buffer in bytes (default: sized to a buffer by Aravis)");
        cmd.add_option("--buffers", args_.buffers, "Buffers queued to the stream")
            ->capture_default_str();
        cmd.add_option("--buffer-timeout", args_.bufferTimeout,
                       "Seconds without a buffer before the camera is asked whether it is there")
            ->capture_default_str();
        cmd.add_option("--reconnect", args_.reconnect,
                       "After losing the camera, try to reopen it for this many seconds "
                       "(default 0: end the run, exit status 4)");
        cmd.add_option("--profiles", args_.profiles, "End after this many profiles (0: until Ctrl-C)");
        cmd.add_option("--record", args_.record, "FILE.lps: keep every profile received");
        cmd.add_option("--timestamp-chunk", args_.timestampChunk,
                       "Chunk id of the per-line time stamps (as the sensor documents it)");
        cmd.add_option("--encoder-chunk", args_.encoderChunk,
                       "Chunk id of the per-line encoder counts: x from the count (CoordinateB's "
                       "scale and offset, else --encoder-pitch)");
        cmd.add_option("--encoder-pitch", args_.encoderPitch,
                       "x per encoder count when the sensor gives no CoordinateB scale");
        cmd.add_flag("--chunk-big-endian", args_.chunkBigEndian, "Chunk values are big-endian");
        // The camera's options mean nothing for standard input: refused without --camera.
        for (CLI::Option* o : cmd.get_options())
            if (o != camera && o->get_group() == g) o->needs(camera);
    }

    int execute() override {
        args_.calib = {opts_.calibScan, opts_.calibFile};
        args_.quiet = opts_.quiet;
        PipelineOptions o = makeOptions(opts_, kCorner, ImageRoad::kOffByDefault);
        makeLive(opts_, o);
        return streamProfiles(args_, makeParams(opts_), o);
    }

  private:
    StreamArgs args_;
    Common opts_;
};

}  // namespace

std::unique_ptr<Command> makeStreamCommand() { return std::make_unique<StreamCommand>(); }

}  // namespace lp_tool
