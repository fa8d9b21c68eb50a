// A camera run's figures, end to end: the simulated profile sensor (a child process) sends
// 2048-point profiles in buffers of 64 rows over the loopback; this process receives them through
// the camera source and runs corners, growing and two tools on them.
//
//   laserprofile_camera_bench [--seconds S] [--threads N]   (the steady 5 kHz run, default
//   60 s; the threads of the side-by-side run, default as `stream`'s)
//
// The run goes through runSource as `stream --camera` does, JSON lines included, once with
// --threads 1 (one profile after the other) and once with the rows of a buffer side by side:
// 1. At 10 kHz: profiles per CPU second of this process (receiving, converting, measuring, all
//    its threads), and the profiles lost.
// 2. At a steady 5 kHz for S seconds: the profiles lost and the latency from a buffer's arrival
//    to the result lines its profiles let out (the noise filter's delay apart).
// The process enters a network namespace of its own (root) so that it owns 127.0.0.1:3956.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "camera_source.h"
#include "fake_profiler.h"
#include "stages/live.h"
#include "stages/live_stream.h"
#include "stages/parallel.h"
#include "stages/measure_job.h"

using namespace lp_tool;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPoints = 2048, kRows = 64;

pid_t startCamera(int periodUs) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        const std::string exe = LP_BUILD_DIR "/io/lp-fake-profiler";
        const std::string width = std::to_string(kPoints), rows = std::to_string(kRows),
                          period = std::to_string(periodUs);
        execl(exe.c_str(), exe.c_str(), "--format", "Coord3D_C16", "--width", width.c_str(),
              "--rows", rows.c_str(), "--period-us", period.c_str(), "--scene-lines", "400",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buf[8] = {0};
    const bool ready = read(fds[0], buf, sizeof buf - 1) > 0;
    close(fds[0]);
    return ready ? pid : -1;
}

void stopCamera(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The simulated scene: the box (y 24.7 to 45.2, z 8 above the ground) and the groove at y 70.8.
std::vector<ToolSpec> twoTools() {
    return parseTools(nlohmann::json::parse(R"({"tools": [
        {"name": "box", "tool": "step", "reference": [0, 20], "target": [28, 42]},
        {"name": "groove", "tool": "gapflush", "left": [0, 20], "right": [50, 65]}]})"),
                      "bench");
}

struct Figures {
    long long profiles = 0, lost = 0;
    double seconds = 0, processCpu = 0;
    std::vector<double> latencyMs;  // from the arrival of the buffer whose row let the result out
};

// The camera as the run sees it, noting when each buffer's first row was handed out (the buffer
// arrived in that call) and the profiles lost.
class TimedSource final : public lp_io::ProfileSource {
  public:
    TimedSource(lp_io::ProfileSource& s, size_t buffers) : s_(s), arrival(buffers + 1) {}
    lp_io::SourceEvent next(lp_io::Profile& p, lp_io::SourceNote& n) override {
        const lp_io::SourceEvent e = s_.next(p, n);
        if (e == lp_io::SourceEvent::lost) lost += n.lostProfiles;
        const size_t b = static_cast<size_t>(p.line / kRows);
        if (e == lp_io::SourceEvent::profile && p.line % kRows == 0 && b < arrival.size())
            arrival[b] = Clock::now();
        if (e == lp_io::SourceEvent::profile) ++profiles;
        return e;
    }
    void stop() override { s_.stop(); }
    std::string describe() const override { return s_.describe(); }
    std::vector<lp_io::SourceCount> counts() const override { return s_.counts(); }

    lp_io::ProfileSource& s_;
    std::vector<Clock::time_point> arrival;  // sized up front: the reading thread writes it
    long long lost = 0, profiles = 0;
};

// The JSON lines as they are written, noting when each profile's result line was complete.
class TimedOutput final : public std::streambuf {
  public:
    explicit TimedOutput(size_t lines) : done(lines) {}
    std::vector<Clock::time_point> done;
    std::vector<bool> seen = std::vector<bool>(done.size(), false);

  protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) put(static_cast<char>(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        for (std::streamsize k = 0; k < n; ++k) put(s[k]);
        return n;
    }

  private:
    std::string row_;
    void put(char c) {
        if (c != '\n') {
            if (row_.size() < 24) row_.push_back(c);
            return;
        }
        constexpr const char* kLine = "{\"line\":";
        if (row_.rfind(kLine, 0) == 0) {
            const size_t line = std::strtoull(row_.c_str() + std::strlen(kLine), nullptr, 10);
            if (line < done.size()) {
                done[line] = Clock::now();
                seen[line] = true;
            }
        }
        row_.clear();
    }
};

Figures measure(int periodUs, double seconds, int threads) {
    Figures f;
    const pid_t camera = startCamera(periodUs);
    if (camera < 0) {
        std::fprintf(stderr, "laserprofile_camera_bench: the simulated sensor did not start\n");
        std::exit(1);
    }
    lp_io::CameraOptions o;
    o.id = "127.0.0.1";
    o.pixelFormat = "Coord3D_C16";
    o.linePitch = 0.5;
    o.buffers = 32;
    o.maxProfiles = static_cast<long long>(seconds * 1e6 / periodUs) * kRows;
    lp_io::CameraOpenResult r = lp_io::openCamera(o);
    if (!r.source) {
        std::fprintf(stderr, "laserprofile_camera_bench: %s\n", r.error.c_str());
        std::exit(1);
    }
    PipelineOptions po;
    po.extractors = kCorner;
    po.threads = threads;
    LiveRun run(Params{}, po, CalibrationResult{}, twoTools(), 0.0);
    const size_t lines = static_cast<size_t>(o.maxProfiles);
    TimedSource source(*r.source, lines / kRows);
    TimedOutput sink(lines);
    std::ostream out(&sink);
    std::ostringstream err;
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    const Clock::time_point t0 = Clock::now();
    runSource(source, out, err, run, SourceRun{});
    f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    f.processCpu = cpuSeconds(RUSAGE_SELF) - cpu0;
    f.profiles = source.profiles;
    f.lost = source.lost;
    r.source.reset();
    stopCamera(camera);
    // A line leaves once the line `delay` after it has come (later while a run of measured
    // points stays undecided): its latency counts from that line's buffer.
    const size_t delay = static_cast<size_t>(run.delay());
    for (size_t l = 0; l < lines; ++l) {
        if (!sink.seen[l]) continue;
        const size_t b = std::min(l + delay, lines - 1) / kRows;
        f.latencyMs.push_back(
            std::chrono::duration<double, std::milli>(sink.done[l] - source.arrival[b]).count());
    }
    std::sort(f.latencyMs.begin(), f.latencyMs.end());
    return f;
}

double at(const std::vector<double>& v, double q) {
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

int noiseDelay() {
    PipelineOptions po;
    return LiveRun(Params{}, po, CalibrationResult{}, {}, 0.0).delay();
}

}  // namespace

int main(int argc, char** argv) {
    double steadySeconds = 60;
    int threads = defaultLiveThreads();
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--seconds") == 0 && k + 1 < argc) steadySeconds = std::atof(argv[++k]);
        else if (std::strcmp(argv[k], "--threads") == 0 && k + 1 < argc) threads = std::atoi(argv[++k]);
        else if (std::strncmp(argv[k], "--benchmark_min_time", 20) == 0) steadySeconds = 3;  // smoke runs
    }
    const std::string why = lp_io_test::enterOwnNetwork();
    if (!why.empty()) {
        std::printf("laserprofile_camera_bench: skipped: %s\n", why.c_str());
        return 0;
    }
    std::printf(
        "camera over loopback, Coord3D_C16, %d-point profiles in buffers of %d rows, corners + "
        "growing + step + gap/flush, through runSource (JSON lines written), %d cores seen; the "
        "noise filter's delay %d lines:\n",
        kPoints, kRows, hardwareThreads(), noiseDelay());
    // One profile after the other (--threads 1), then the rows of a buffer side by side.
    for (const int t : {1, threads}) {
        const Figures a = measure(kRows * 100, 5.0, t);  // 10 kHz
        const Figures b = measure(kRows * 200, steadySeconds, t);  // 5 kHz
        std::printf(
            "  %d thread%s: at 10 kHz %lld profiles in %.2f s, %lld lost, %.0f profiles per CPU "
            "second of the process; at 5 kHz for %.0f s %lld profiles, %lld lost, latency from "
            "buffer arrival to results median %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms "
            "(noise filter delay apart)\n",
            t, t == 1 ? "" : "s", a.profiles, a.seconds, a.lost,
            a.processCpu > 0 ? a.profiles / a.processCpu : 0.0, steadySeconds, b.profiles, b.lost,
            at(b.latencyMs, 0.5), at(b.latencyMs, 0.9), at(b.latencyMs, 0.99),
            b.latencyMs.empty() ? 0.0 : b.latencyMs.back());
        if (threads == 1) break;
    }
    return 0;
}
