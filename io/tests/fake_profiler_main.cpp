// lp-fake-profiler: the simulated profile sensor of the tests as a program, on 127.0.0.1.
//
//   lp-fake-profiler [--format F] [--width N] [--rows N] [--period-us US] [--loss RATIO]
//                    [--xml FILE] [--serial S] [--seconds S] [--scene-lines N] [--vary-scale 0|1]
//                    [-- COMMAND...]
//
// Prints "ready" once the camera answers, then runs until killed or for --seconds. With
// `-- COMMAND ARGS...` it first enters a network namespace of its own (root), then runs the
// command beside the camera and exits with its status (77 when there is no namespace to enter).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "fake_profiler.h"

namespace {
constexpr int kSkipped = 77;
}

int main(int argc, char** argv) {
    lp_io_test::FakeProfilerSetup s;
    double seconds = 600;
    int command = 0;  // the index of the command after "--"
    for (int k = 1; k < argc; k += 2) {
        const std::string a = argv[k];
        if (a == "--") {
            command = k + 1;
            break;
        }
        if (k + 1 >= argc) {
            std::fprintf(stderr, "lp-fake-profiler: %s needs a value\n", a.c_str());
            return 2;
        }
        const char* v = argv[k + 1];
        if (a == "--format") s.format = v;
        else if (a == "--width") s.width = std::atoi(v);
        else if (a == "--rows") s.rows = std::atoi(v);
        else if (a == "--period-us") s.framePeriodUs = std::atoi(v);
        else if (a == "--loss") s.lossRatio = std::atof(v);
        else if (a == "--xml") s.xml = v;
        else if (a == "--serial") s.serial = v;
        else if (a == "--seconds") seconds = std::atof(v);
        else if (a == "--scene-lines") s.sceneLines = std::max(1, std::atoi(v));
        else if (a == "--vary-scale") s.varyScale = std::atoi(v) != 0;
        else {
            std::fprintf(stderr, "lp-fake-profiler: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (command > 0) {
        if (command >= argc) {
            std::fprintf(stderr, "lp-fake-profiler: no command after --\n");
            return 2;
        }
        const std::string why = lp_io_test::enterOwnNetwork();
        if (!why.empty()) {
            std::fprintf(stderr, "lp-fake-profiler: %s\n", why.c_str());
            return kSkipped;
        }
    }
    lp_io_test::FakeProfiler camera(s);
    if (!camera.running()) {
        std::fprintf(stderr, "lp-fake-profiler: the fake camera does not run\n");
        return 1;
    }
    if (command > 0) {
        const pid_t child = fork();
        if (child == 0) {
            execvp(argv[command], argv + command);
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return 0;
}
