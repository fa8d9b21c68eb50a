// laserprofile serve [SOURCE] --tools TOOLS.json --listen 127.0.0.1:8080: the live profile, the
// tools and their results on a local web page, measured by the live stages that `stream` and
// `replay` run. SOURCE is a stored scan replayed at --rate, standard input ("-", the default), or
// a GenICam camera (--camera ID, with stream's camera options).
#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "commands/camera_options.h"
#include "commands/command.h"
#include "commands/common_options.h"
#include "lp_io/io_error.h"
#include "lp_io/scan_io.h"
#include "outputs/picture.h"
#include "outputs/report.h"
#include "stages/calibrate.h"
#include "stages/extract.h"
#include "stages/live.h"
#include "stages/live_stream.h"
#include "stages/measure_job.h"
#include "tool_error.h"
#include "web/live_board.h"
#include "web/recorder.h"
#include "web/web_server.h"

namespace lp_tool {
namespace {

constexpr int kPollMs = 100;           // how soon a stop is seen while standard input is idle
constexpr size_t kInputChunk = 1 << 16;
constexpr size_t kPutBack = 4;        // the stream reader peeks at the frame mark and puts it back
constexpr size_t kMinTokenChars = 16;

struct ServeArgs {
    std::string source = "-", tools, listen = "127.0.0.1:8080", token, jsonOut, recordDir;
    double rateHz = 1000;
    int calibLines = 100;  // as stream holds them
    bool loop = false, exitAtEnd = false;
    CalibSource calib;
    HeightMapOverrides format;
    bool quiet = false;
    CameraArgs cam;
};

// Standard input read in slices, ending as at its end once a stop is asked for, so that a signal
// ends a stream that waits for its next profile.
class StoppableInput : public std::streambuf {
  public:
    StoppableInput(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop) {
        setg(buf_ + kPutBack, buf_ + kPutBack, buf_ + kPutBack);
    }

  protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        // Keep the last bytes before the new ones, so that they can be put back.
        const size_t keep = std::min(kPutBack, static_cast<size_t>(gptr() - eback()));
        std::memmove(buf_ + kPutBack - keep, gptr() - keep, keep);
        while (!stop_.load()) {
            pollfd p{fd_, POLLIN, 0};
            const int r = ::poll(&p, 1, kPollMs);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return traits_type::eof();
            if (r == 0) continue;
            const ssize_t n = ::read(fd_, buf_ + kPutBack, kInputChunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return traits_type::eof();
            setg(buf_ + kPutBack - keep, buf_ + kPutBack, buf_ + kPutBack + n);
            return traits_type::to_int_type(*gptr());
        }
        return traits_type::eof();
    }

  private:
    int fd_;
    const std::atomic<bool>& stop_;
    char buf_[kPutBack + kInputChunk];
};

// Where the JSON lines go without --json: nowhere, with every write a success.
class DiscardBuffer : public std::streambuf {
  protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Where serve's profiles come from. This is the one seam of the sources: a camera is one more
// feed, chosen in openFeed.
class ProfileFeed {
  public:
    virtual ~ProfileFeed() = default;
    // Pushes every profile into run until the source ends or stop is set, then finishes the
    // run; the JSON lines of `stream` go to out. Returns the exit status.
    virtual int feed(LiveRun& run, std::ostream& out, const std::atomic<bool>& stop) = 0;
    virtual std::string describe() const = 0;
    // The stored scan behind the feed, when there is one (the page's table of the whole scan).
    virtual const Scan* storedScan() const { return nullptr; }
};

class StdinFeed : public ProfileFeed {
  public:
    int feed(LiveRun& run, std::ostream& out, const std::atomic<bool>& stop) override {
        StoppableInput buf(STDIN_FILENO, stop);
        std::istream in(&buf);
        return runStream(in, out, std::cerr, run);
    }
    std::string describe() const override { return "standard input"; }
};

class ReplayFeed : public ProfileFeed {
  public:
    ReplayFeed(Scan scan, std::string name, double rateHz, bool loop)
        : scan_(std::move(scan)), name_(std::move(name)), rateHz_(rateHz), loop_(loop) {}

    int feed(LiveRun& run, std::ostream& out, const std::atomic<bool>& stop) override {
        using Clock = std::chrono::steady_clock;
        std::vector<LiveLine> lines;
        std::vector<LiveTree> trees;
        auto emit = [&]() {
            for (const LiveLine& l : lines) out << lineJson(run, l);
            for (const LiveTree& t : trees) out << treeJson(run, t);
            lines.clear();
            trees.clear();
        };
        out << startJson(run);
        const auto period = std::chrono::duration<double>(rateHz_ > 0 ? 1.0 / rateHz_ : 0.0);
        const Clock::time_point t0 = Clock::now();
        long long index = 0;
        do {
            // Line numbers are ints in the live stages: a loop ends after INT_MAX lines.
            for (size_t i = 0; i < scan_.size() && index <= INT_MAX && !stop.load(); ++i, ++index) {
                if (rateHz_ > 0)
                    std::this_thread::sleep_until(
                        t0 + std::chrono::duration_cast<Clock::duration>(
                                 period * static_cast<double>(index)));
                run.push(static_cast<int>(index), scan_[i], lines, trees);
                emit();
            }
        } while (loop_ && !stop.load() && !scan_.empty() && index <= INT_MAX);
        run.finish(lines, trees);
        emit();
        nlohmann::ordered_json end;
        end["end"]["lines"] = index;
        end["end"]["rejected"] = 0;
        out << end.dump() << "\n";
        out.flush();
        return 0;
    }
    std::string describe() const override {
        return name_ + " at " + formatNumber("%g", rateHz_) + " lines/s" + (loop_ ? ", looped" : "");
    }
    const Scan* storedScan() const override { return &scan_; }

  private:
    Scan scan_;
    std::string name_;
    double rateHz_;
    bool loop_;
};

// The exit status of a run that lost its camera for good, as stream's.
constexpr int kCameraLostExit = 4;

class CameraFeed : public ProfileFeed {
  public:
    explicit CameraFeed(lp_io::CameraOpenResult cam) : cam_(std::move(cam)) {}

    int feed(LiveRun& run, std::ostream& out, const std::atomic<bool>& stop) override {
        // The source blocks in next() while the camera is quiet: a stop reaches it from here.
        std::atomic<bool> done{false};
        std::thread watch([&] {
            while (!done.load() && !stop.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
            if (stop.load()) cam_.source->stop();
        });
        SourceRun how;
        how.who = "laserprofile serve";
        how.failureCode = kCameraLostExit;
        int status = 0;
        try {
            status = runSource(*cam_.source, out, std::cerr, run, how);
        } catch (...) {
            done = true;
            watch.join();
            throw;
        }
        done = true;
        watch.join();
        return status;
    }
    std::string describe() const override {
        return cam_.source->describe() + " (" + cam_.summary + ")";
    }

  private:
    lp_io::CameraOpenResult cam_;
};

std::unique_ptr<ProfileFeed> openFeed(const ServeArgs& a) {
    if (!a.cam.camera.empty()) {
        if (a.source != "-") throw ToolError("--camera: give either a SOURCE or a camera, not both");
        return std::make_unique<CameraFeed>(openCameraOrThrow(a.cam));
    }
    if (a.source == "-") return std::make_unique<StdinFeed>();
    return std::make_unique<ReplayFeed>(readScanFile(a.source, a.format), a.source, a.rateHz,
                                        a.loop);
}

// Which thread feeds the board: the live run's, or a replay's in its place. The live thread
// takes a lock that another holds only for the moment of a hand-over, so it never waits long.
class BoardShare {
  public:
    explicit BoardShare(lp_web::LiveBoard& board) : board_(board) {}
    lp_web::LiveBoard& board() { return board_; }
    // The live thread: f(board) when the board is the live run's; false when a replay has it.
    template <class F>
    bool live(F f) {
        if (replaying_.load(std::memory_order_acquire)) return false;
        std::lock_guard<std::mutex> lock(liveMutex_);
        if (replaying_.load(std::memory_order_relaxed)) return false;
        f(board_);
        return true;
    }
    // A replay's thread, before it feeds the board: once this returns the live thread is out.
    void takeOver() {
        replaying_.store(true, std::memory_order_release);
        std::lock_guard<std::mutex> lock(liveMutex_);
    }
    // A replay's thread, when it is done: the live run's again, with the page's latest tools.
    void handBack() {
        std::lock_guard<std::mutex> lock(liveMutex_);
        board_.show(board_.currentTools(), false, {});
        board_.offerCurrentTools();
        if (liveEnded_) board_.ended();
        replaying_.store(false, std::memory_order_release);
    }
    // The live source has no more lines.
    void liveEnded() {
        std::lock_guard<std::mutex> lock(liveMutex_);
        liveEnded_ = true;
        if (!replaying_.load(std::memory_order_relaxed)) board_.ended();
    }

  private:
    lp_web::LiveBoard& board_;
    std::atomic<bool> replaying_{false};
    std::mutex liveMutex_;
    bool liveEnded_ = false;
};

// The page's view of the run, from the measuring thread: results to the board, the page's tools
// into the run, the received profiles into the recording.
class BoardObserver : public LiveObserver {
  public:
    BoardObserver(BoardShare& share, const LiveRun& run) : share_(share), run_(run) {}
    ~BoardObserver() override { delete incoming_.exchange(nullptr); }

    void arriving(int, const Line& raw, std::vector<ToolSpec>& tools) override {
        if (incoming_.load()) {  // only this thread takes it out
            closeRecording();
            std::lock_guard<std::mutex> lock(recorderMutex_);
            recorder_.reset(incoming_.exchange(nullptr));
            if (recorder_) share_.board().setRecording(true, recorder_->path());
        }
        if (stopAsked_.exchange(false)) closeRecording();
        if (recorder_) recorder_->append(raw);
        // Lines measured after a replay gave the board back wait for the tools it offers.
        feeding_ = share_.live([&](lp_web::LiveBoard& b) { b.takeTools(tools); });
    }
    void measured(int index, const Line& line, const LineOutput& out) override {
        if (!feeding_) return;
        feeding_ = share_.live(
            [&](lp_web::LiveBoard& b) { b.measured(index, line, out, run_.rows()); });
    }

    // From a request: a recording to start with the next profile, or to stop.
    std::string record(bool on, const std::string& dir) {
        std::lock_guard<std::mutex> lock(requestMutex_);
        if (!on) {
            stopAsked_ = true;
            return "";
        }
        try {
            auto r = std::make_unique<lp_web::LpsRecorder>(lp_web::recordingPath(dir));
            stopAsked_ = false;
            delete incoming_.exchange(r.release());
        } catch (const lp_io::IoError& e) {
            return e.what();
        }
        return "";
    }
    // The file being recorded ("" when none), which a replay must not read.
    std::string recordingNow() {
        std::lock_guard<std::mutex> request(requestMutex_);  // the one that replaces incoming_
        std::lock_guard<std::mutex> lock(recorderMutex_);
        if (const lp_web::LpsRecorder* r = incoming_.load()) return r->path();
        return recorder_ ? recorder_->path() : "";
    }
    // After the last profile (measuring thread stopped).
    void end() {
        delete incoming_.exchange(nullptr);
        closeRecording();
    }

  private:
    BoardShare& share_;
    const LiveRun& run_;
    std::mutex requestMutex_;
    std::atomic<lp_web::LpsRecorder*> incoming_{nullptr};
    std::atomic<bool> stopAsked_{false};
    std::mutex recorderMutex_;  // the measuring thread changes recorder_ only under it
    std::unique_ptr<lp_web::LpsRecorder> recorder_;
    bool feeding_ = true;

    void closeRecording() {
        if (!recorder_) return;
        try {
            recorder_->close();
            std::cerr << "laserprofile serve: recorded " << recorder_->lines() << " profiles to "
                      << recorder_->path() << "\n";
        } catch (const lp_io::IoError& e) {
            std::cerr << "laserprofile serve: " << e.what() << "\n";
        }
        {
            std::lock_guard<std::mutex> lock(recorderMutex_);
            recorder_.reset();
        }
        share_.board().setRecording(false, "");
    }
};

// A replay's run feeding the board: the page's tool changes go into it.
class ReplayObserver : public LiveObserver {
  public:
    ReplayObserver(lp_web::LiveBoard& board, const LiveRun& run) : board_(board), run_(run) {}
    void arriving(int, const Line&, std::vector<ToolSpec>& tools) override {
        board_.takeTools(tools);
    }
    void measured(int index, const Line& line, const LineOutput& out) override {
        board_.measured(index, line, out, run_.rows());
    }

  private:
    lp_web::LiveBoard& board_;
    const LiveRun& run_;
};

// A recording of --record-dir replayed on the page through live stages of its own, in place of
// the live source, which goes on being measured (and written to --json) meanwhile.
class PageReplay {
  public:
    using MakeRun = std::function<std::unique_ptr<LiveRun>(std::vector<ToolSpec>)>;
    PageReplay(BoardShare& share, MakeRun makeRun, std::string dir,
               std::function<std::string()> recordingNow)
        : share_(share), makeRun_(std::move(makeRun)), dir_(std::move(dir)),
          recordingNow_(std::move(recordingNow)) {}
    ~PageReplay() { backToLive(); }

    nlohmann::ordered_json list() {
        nlohmann::ordered_json j;
        j["recordings"] = nlohmann::ordered_json::array();
        for (const lp_web::RecordingEntry& e : lp_web::listRecordings(dir_, recordingNow_()))
            j["recordings"].push_back({{"name", e.name}, {"lines", e.lines}, {"bytes", e.bytes}});
        std::lock_guard<std::mutex> lock(mutex_);
        j["replaying"] = running_ ? nlohmann::ordered_json(name_) : nlohmann::ordered_json(nullptr);
        return j;
    }

    // Replays dir/name at rateHz; the HTTP status of the refusal and why, or {0, ""}.
    std::pair<int, std::string> start(const std::string& name, double rateHz) {
        const std::string field = "request: field \"file\": ";
        const std::string bad = lp_web::checkRecordingName(name);
        if (!bad.empty()) return {400, field + bad};
        const std::string path = dir_ + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return {404, field + "no recording " + name + " in the recordings' folder"};
        if (path == recordingNow_()) return {409, field + name + " is being recorded"};
        Scan scan;
        try {
            scan = lp_io::readScan(path, {});
        } catch (const lp_io::IoError& e) {
            return {400, field + "not a recording: " + e.what()};
        }
        if (scan.empty()) return {400, field + name + " holds no profiles"};
        std::lock_guard<std::mutex> join(joinMutex_);
        stop();
        std::lock_guard<std::mutex> lock(mutex_);
        name_ = name;
        cancel_ = false;
        running_ = true;
        thread_ = std::thread([this, s = std::move(scan), name, rateHz]() mutable {
            replay(std::move(s), name, rateHz);
        });
        return {0, ""};
    }

    // Ends a replay (if any) and waits until the live run has the board again.
    void backToLive() {
        std::lock_guard<std::mutex> join(joinMutex_);
        stop();
    }

  private:
    BoardShare& share_;
    MakeRun makeRun_;
    std::string dir_;
    std::function<std::string()> recordingNow_;
    std::mutex joinMutex_;  // held by the request that starts or stops a replay
    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancel_ = false, running_ = false;
    std::string name_;
    std::thread thread_;
    bool taken_ = false;  // the replay's thread only

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cancel_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    // The recording's lines through a run of their own, with the board theirs from taken_ on.
    void replayLines(Scan& scan, const std::string& name, double rateHz) {
        using Clock = std::chrono::steady_clock;
        lp_web::LiveBoard& board = share_.board();
        const std::vector<ToolSpec> tools = board.currentTools();
        std::unique_ptr<LiveRun> run = makeRun_(tools);
        ReplayObserver observer(board, *run);
        run->setObserver(&observer);
        share_.takeOver();
        taken_ = true;
        board.show(tools, true, {name, static_cast<long long>(scan.size()), rateHz});
        std::vector<LiveLine> lines;
        std::vector<LiveTree> trees;
        const auto period = std::chrono::duration<double>(rateHz > 0 ? 1.0 / rateHz : 0.0);
        const Clock::time_point t0 = Clock::now();
        bool cancelled = false;
        for (size_t i = 0; i < scan.size() && !cancelled; ++i) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                const auto due = t0 + std::chrono::duration_cast<Clock::duration>(
                                          period * static_cast<double>(i));
                cancelled = wake_.wait_until(lock, due, [this] { return cancel_; });
            }
            if (cancelled) break;
            run->push(static_cast<int>(i), std::move(scan[i]), lines, trees);
            lines.clear();
            trees.clear();
        }
        if (!cancelled) run->finish(lines, trees);
    }

    void replay(Scan scan, const std::string& name, double rateHz) {
        taken_ = false;
        try {
            replayLines(scan, name, rateHz);
        } catch (const std::exception& e) {  // the stages' errors end the replay, not serve
            std::cerr << "laserprofile serve: replay of " << name << ": " << e.what() << "\n";
        }
        if (taken_) share_.handBack();
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
    }
};

// SIGINT and SIGTERM, taken by a thread of their own: the handlers of the other threads never
// run, so a stop is an ordinary flag and the run ends through its usual path.
class SignalWatch {
  public:
    explicit SignalWatch(std::atomic<bool>& stop) {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);  // before any other thread starts
        thread_ = std::thread([this, &stop] {
            int sig = 0;
            sigwait(&set_, &sig);
            stop = true;
        });
    }
    ~SignalWatch() {
        if (!thread_.joinable()) return;
        pthread_kill(thread_.native_handle(), SIGTERM);  // taken by its own sigwait
        thread_.join();
    }
    void wait() { thread_.join(); }

  private:
    sigset_t set_{};
    std::thread thread_;
};

// The whole stored scan through the stages once, on the first request that needs it: its top
// view with the traced trees, and any of its levelled lines with the features found on it.
class StoredScanView {
  public:
    StoredScanView(const Scan* scan, const Scan* calibScan, const Params& params,
                   PipelineOptions options)
        : scan_(scan), calibScan_(calibScan), params_(params), options_(std::move(options)) {
        options_.threads = hardwareThreads();
        options_.imageRoad = true;
    }
    std::string topView() {
        std::lock_guard<std::mutex> lock(mutex_);
        run();
        return png_;
    }
    std::string line(int n, const std::vector<ToolSpec>& tools) {
        std::lock_guard<std::mutex> lock(mutex_);
        run();
        lp_web::Snapshot s;
        s.line = n;
        s.linesMeasured = static_cast<long long>(levelled_.size());
        s.profile = levelled_[static_cast<size_t>(n)];
        for (const KindResult& k : result_.kinds)
            for (const FeaturePoint& p : k.points) {
                if (p.line != n) continue;
                s.features.push_back(p);
                if (k.kind == "corner") s.cornerY.push_back(p.y);
            }
        s.tools = tools;
        s.stats.resize(tools.size());
        s.measures.resize(tools.size());
        for (size_t t : measurementOrder(tools))  // anchoring tools before the tools on them
            s.measures[t] =
                measureTool(tools[t], s.profile, s.cornerY, nullptr, &tools, &s.measures);
        s.x = lineX_[static_cast<size_t>(n)];
        return lp_web::snapshotJson(s);
    }
    // The line nearest to a column of the top view; -1 beside the scan.
    int lineAtColumn(int column) {
        std::lock_guard<std::mutex> lock(mutex_);
        run();
        const double x = topViewColumnX(result_, column);
        if (!std::isfinite(x)) return -1;
        int best = -1;
        double bestDistance = result_.image.scale;  // within a pixel of a line
        for (size_t i = 0; i < lineX_.size(); ++i) {
            const double d = std::fabs(lineX_[i] - x);
            if (std::isfinite(d) && d <= bestDistance) {
                bestDistance = d;
                best = static_cast<int>(i);
            }
        }
        return best;
    }

  private:
    const Scan* scan_;
    const Scan* calibScan_;
    Params params_;
    PipelineOptions options_;
    std::mutex mutex_;
    bool done_ = false;
    Scan levelled_;
    PipelineResult result_;
    std::vector<double> lineX_;  // where each line's results are reported
    std::string png_;
    void run() {
        if (done_) return;
        levelled_ = *scan_;
        result_ = runPipeline(levelled_, calibScan_, params_, options_);
        for (const Line& l : levelled_) lineX_.push_back(firstMeasuredX(l));
        png_ = encodePng(topViewPicture(levelled_, result_));
        done_ = true;
    }
};

std::string liveCheck(const LiveRun& run, const std::vector<ToolSpec>& tools) {
    if (!toolsNeedCorners(tools)) return "";
    for (const ExtractorRow* r : run.rows())
        if (extractorBit(*r) == kCorner) return "";
    return "request: an anchor to a corner needs the corner extractor: start serve with "
           "--extractors corner";
}

int serve(const ServeArgs& a, const Params& params, PipelineOptions options) {
    lp_web::ListenAddress listen;
    std::string why;
    if (!lp_web::parseListen(a.listen, listen, why)) throw ToolError("--listen: " + why);
    if (!(a.rateHz >= 0) || !std::isfinite(a.rateHz))
        throw ToolError("--rate: expected 0 or more lines per second");
    if (!a.token.empty() && a.token.size() < kMinTokenChars)
        throw ToolError("--token: use at least " + std::to_string(kMinTokenChars) + " characters");
    lp_web::GuardConfig guard{listen, a.token};
    if (guard.token.empty() && !lp_web::isLoopback(listen.host)) guard.token = lp_web::makeToken();

    lp_web::ToolsFile file(a.tools);
    nlohmann::ordered_json defs;
    const std::vector<ToolSpec> tools = file.load(defs);
    addAnchorExtractors(options, tools);
    checkLive(options);
    const Scan calibScan = prepareCalibration(a.calib, a.format, options);
    // Before the camera opens: its library starts threads, which must not take the signals.
    std::atomic<bool> stop{false};
    SignalWatch signals(stop);
    std::unique_ptr<ProfileFeed> feed = openFeed(a);
    std::vector<std::string> notes;
    CalibrationResult cal;
    if (const Scan* s = feed->storedScan()) {
        // As replay and measure: the ground of the scan itself unless another is given.
        Scan probe = a.calib.calibScan.empty() ? *s : Scan{};
        cal = calibrate(probe, a.calib.calibScan.empty() ? nullptr : &calibScan, options, notes);
    } else if (options.haveStoredCalib || !a.calib.calibScan.empty()) {
        Scan probe = calibScan;
        cal = calibrate(probe, &probe, options, notes);
    }
    for (const std::string& n : notes) std::cerr << "laserprofile serve: " << n << "\n";

    LiveRun run(params, options, cal, tools, cal.made ? cal.groundLevel : 0.0);
    // Standard input without a calibration finds its ground on the first profiles, as stream.
    const bool given = options.haveStoredCalib || !a.calib.calibScan.empty();
    if (!feed->storedScan() && !cal.made)
        run.calibrateOnFirst(a.calibLines, !given && options.calib != CalibMethod::None);
    lp_web::LiveBoard board(tools, defs);
    BoardShare share(board);
    BoardObserver observer(share, run);
    run.setObserver(&observer);
    // A replay on the page goes through stages made as the live run's were.
    const bool calibrateOnFirst = !feed->storedScan() && !cal.made;
    const bool levelFirst = !given && options.calib != CalibMethod::None;
    auto makeRun = [&](std::vector<ToolSpec> t) {
        auto r = std::make_unique<LiveRun>(params, options, cal, std::move(t),
                                           cal.made ? cal.groundLevel : 0.0);
        if (calibrateOnFirst) r->calibrateOnFirst(a.calibLines, levelFirst);
        return r;
    };
    std::unique_ptr<PageReplay> replay;
    if (!a.recordDir.empty())
        replay = std::make_unique<PageReplay>(share, makeRun, a.recordDir,
                                              [&observer] { return observer.recordingNow(); });

    std::ofstream json;
    DiscardBuffer discard;
    std::ostream none(&discard);
    if (!a.jsonOut.empty()) {
        json.open(a.jsonOut, std::ios::binary | std::ios::trunc);
        if (!json) throw ToolError(a.jsonOut + ": cannot write");
    }

    StoredScanView view(feed->storedScan(), a.calib.calibScan.empty() ? nullptr : &calibScan,
                        params, options);
    lp_web::ServerHooks hooks;
    hooks.source = feed->describe();
    hooks.liveCheck = [&run](const std::vector<ToolSpec>& t) { return liveCheck(run, t); };
    if (replay) {
        hooks.record = [&observer, dir = a.recordDir](bool on) { return observer.record(on, dir); };
        hooks.recordings = [&replay] { return replay->list(); };
        hooks.replay = [&replay](const std::string& name, double rateHz) {
            return replay->start(name, rateHz);
        };
        hooks.backToLive = [&replay] { replay->backToLive(); };
    }
    if (const Scan* s = feed->storedScan()) {
        PipelineOptions whole = options;
        whole.progress = false;
        whole.threads = hardwareThreads();
        const bool ownGround = a.calib.calibScan.empty();
        hooks.scanTable = [s, whole, params, ownGround, &calibScan](const std::vector<ToolSpec>& t) {
            Scan copy = *s;
            return measurementsCsv(
                runPipeline(copy, ownGround ? nullptr : &calibScan, params, whole, {}, t));
        };
        hooks.scanLines = static_cast<int>(s->size());
        hooks.topView = [&view] { return view.topView(); };
        hooks.scanLine = [&view](int line, const std::vector<ToolSpec>& t) {
            return view.line(line, t);
        };
        hooks.scanColumnLine = [&view](int column) { return view.lineAtColumn(column); };
    }

    lp_web::WebServer server(guard, board, file, hooks);
    if (!server.bind(why)) throw ToolError("--listen: " + why);
    server.start();
    std::cout << "laserprofile serve: " << hooks.source << " on " << server.url()
              << "  (Ctrl-C to stop)" << std::endl;
    if (!lp_web::isLoopback(listen.host))
        std::cout << "laserprofile serve: reachable from other machines; the token in the URL is "
                     "asked on every request"
                  << std::endl;

    int status = 0;
    try {
        status = feed->feed(run, json.is_open() ? static_cast<std::ostream&>(json) : none, stop);
    } catch (...) {
        observer.end();
        server.stop();
        if (replay) replay->backToLive();
        throw;
    }
    observer.end();
    share.liveEnded();
    json.flush();
    if (json.is_open() && !json) std::cerr << "laserprofile serve: " << a.jsonOut << ": write failed\n";
    if (!stop && !a.exitAtEnd) {
        if (!a.quiet)
            std::cout << "laserprofile serve: the source has ended; the page shows the last state "
                         "until Ctrl-C"
                      << std::endl;
        signals.wait();
    }
    server.stop();
    if (replay) replay->backToLive();
    return status;
}

class ServeCommand : public Command {
  public:
    void addSwitches(CLI::App& cmd) override {
        cmd.add_option("source", args_.source,
                       "A stored scan (.csv, .lps, height map) replayed at --rate, or - for "
                       "profiles on standard input (as stream reads them); --camera instead "
                       "for a camera")
            ->capture_default_str();
        cmd.add_option("--tools", args_.tools,
                       "TOOLS.json: the tools to start with, and the file the page saves "
                       "(created when it does not exist)");
        cmd.add_option("--listen", args_.listen,
                       "HOST:PORT to serve the page on (port 0: a free one); an address other "
                       "than loopback asks for a token")
            ->capture_default_str();
        cmd.add_option("--token", args_.token,
                       "The access token (default: none on loopback, else a random one)");
        cmd.add_option("--rate", args_.rateHz, "Lines per second of a stored scan (0: as fast "
                                               "as the stages go)")
            ->capture_default_str();
        cmd.add_flag("--loop", args_.loop, "Replay the stored scan again and again");
        cmd.add_flag("--exit-at-end", args_.exitAtEnd,
                     "End when the source ends instead of showing its last state");
        cmd.add_option("--json", args_.jsonOut, "Write every result as stream's JSON lines");
        cmd.add_option("--record-dir", args_.recordDir,
                       "Folder the page's recordings (.lps) are written to");
        cmd.add_option("--calib-lines", args_.calibLines,
                       "Standard input without --calib-file or --calib-scan: the first profiles, "
                       "held until the ground is found on them")
            ->capture_default_str()
            ->check(CLI::Range(1, 100000));
        addLiveCommon(&cmd, opts_);
        addFormat(&cmd, opts_.format);
        addCalibSource(&cmd, opts_, "Scan of the bare ground to calibrate on",
                       "report.json whose calibration levels the profiles");
        // One --line-pitch: the height maps' x step, and a camera's where its format has none.
        cmd.get_option("--line-pitch")
            ->description("x step between rows of a height map, or between a camera's profiles "
                          "when its format carries no B coordinate");
        requireCamera(cmd, addCameraOptions(cmd, args_.cam, false));  // last: the group holds on
    }

    int execute() override {
        args_.calib = {opts_.calibScan, opts_.calibFile};
        args_.format = opts_.format;
        args_.cam.linePitch = opts_.format.linePitch;
        args_.quiet = opts_.quiet;
        PipelineOptions o = liveOptions(opts_);
        return serve(args_, makeParams(opts_), o);
    }

  private:
    ServeArgs args_;
    Common opts_;
};

}  // namespace

std::unique_ptr<Command> makeServeCommand() { return std::make_unique<ServeCommand>(); }

}  // namespace lp_tool
