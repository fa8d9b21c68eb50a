// A camera run's figures, end to end: the simulated profile sensor (a child process) sends
// 2048-point profiles in buffers of 64 rows over the loopback; this process receives them through
// the camera source and runs corners, growing and two tools on them, on one core.
//
//   laserprofile_camera_bench [--seconds S]   (the steady 5 kHz run; default 60)
//
// 1. At 10 kHz: profiles per CPU second of this process (receiving, converting, measuring) and of
//    its measuring thread alone, and the profiles lost.
// 2. At a steady 5 kHz for S seconds: the profiles lost and the latency from a buffer's arrival
//    to the results its profiles let out (the noise filter's delay apart).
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
#include <string>
#include <vector>

#include "camera_source.h"
#include "fake_profiler.h"
#include "stages/live.h"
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

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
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
    double seconds = 0, processCpu = 0, threadCpu = 0;
    std::vector<double> latencyMs;  // from the buffer's arrival
    std::vector<double> rowMs;      // from the row's turn: the rows before it in its buffer apart
};

Figures measure(int periodUs, double seconds) {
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
    po.threads = 1;
    LiveRun run(Params{}, po, CalibrationResult{}, twoTools(), 0.0);
    std::vector<LiveLine> lines;
    std::vector<LiveTree> trees;
    lp_io::Profile p;
    lp_io::SourceNote n;
    f.latencyMs.reserve(static_cast<size_t>(o.maxProfiles));
    const double cpu0 = cpuSeconds(RUSAGE_SELF), thread0 = threadCpuSeconds();
    const Clock::time_point t0 = Clock::now();
    Clock::time_point arrival = t0;
    lp_io::SourceEvent e;
    while ((e = r.source->next(p, n)) != lp_io::SourceEvent::end) {
        if (e == lp_io::SourceEvent::lost) {
            f.lost += n.lostProfiles;
            continue;
        }
        if (e != lp_io::SourceEvent::profile) break;
        const Clock::time_point turn = Clock::now();
        if (p.line % kRows == 0) arrival = turn;  // the buffer was taken in this call
        run.push(static_cast<int>(p.line), std::move(p.points), lines, trees);
        const Clock::time_point done = Clock::now();
        const double ms = std::chrono::duration<double, std::milli>(done - arrival).count();
        const double rowMs = std::chrono::duration<double, std::milli>(done - turn).count();
        for (size_t k = 0; k < lines.size(); ++k) {
            f.latencyMs.push_back(ms);
            f.rowMs.push_back(rowMs);
        }
        f.profiles += 1;
        lines.clear();
        trees.clear();
    }
    f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    f.processCpu = cpuSeconds(RUSAGE_SELF) - cpu0;
    f.threadCpu = threadCpuSeconds() - thread0;
    r.source.reset();
    stopCamera(camera);
    std::sort(f.latencyMs.begin(), f.latencyMs.end());
    std::sort(f.rowMs.begin(), f.rowMs.end());
    return f;
}

double at(const std::vector<double>& v, double q) {
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    double steadySeconds = 60;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--seconds") == 0 && k + 1 < argc) steadySeconds = std::atof(argv[++k]);
        else if (std::strncmp(argv[k], "--benchmark_min_time", 20) == 0) steadySeconds = 3;  // smoke runs
    }
    const std::string why = lp_io_test::enterOwnNetwork();
    if (!why.empty()) {
        std::printf("laserprofile_camera_bench: skipped: %s\n", why.c_str());
        return 0;
    }
    const Figures a = measure(kRows * 100, 5.0);  // 10 kHz
    std::printf(
        "camera over loopback, Coord3D_C16, %d-point profiles in buffers of %d rows, corners + "
        "growing + step + gap/flush:\n"
        "  at 10 kHz: %lld profiles in %.2f s, %lld lost; %.0f profiles per CPU second of the "
        "process, %.0f of its measuring thread\n",
        kPoints, kRows, a.profiles, a.seconds, a.lost, a.processCpu > 0 ? a.profiles / a.processCpu : 0.0,
        a.threadCpu > 0 ? a.profiles / a.threadCpu : 0.0);
    const Figures b = measure(kRows * 200, steadySeconds);  // 5 kHz
    std::printf(
        "  at 5 kHz for %.0f s: %lld profiles, %lld lost; latency from buffer arrival to results "
        "median %.3f ms, p99 %.3f ms, max %.3f ms; from the row's turn median %.3f ms, p99 %.3f "
        "ms, max %.3f ms (noise filter delay apart)\n",
        steadySeconds, b.profiles, b.lost, at(b.latencyMs, 0.5), at(b.latencyMs, 0.99),
        b.latencyMs.empty() ? 0.0 : b.latencyMs.back(), at(b.rowMs, 0.5), at(b.rowMs, 0.99),
        b.rowMs.empty() ? 0.0 : b.rowMs.back());
    return 0;
}
