// lp-fake-profiler: the simulated profile sensor of the tests as a program, on 127.0.0.1.
//
//   lp-fake-profiler [--format F] [--width N] [--rows N] [--period-us US] [--loss RATIO]
//                    [--xml FILE] [--serial S] [--seconds S] [--scene-lines N]
//
// Prints "ready" once the camera answers, then runs until killed or for --seconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "fake_profiler.h"

int main(int argc, char** argv) {
    lp_io_test::FakeProfilerSetup s;
    double seconds = 600;
    for (int k = 1; k + 1 < argc; k += 2) {
        const std::string a = argv[k];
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
        else {
            std::fprintf(stderr, "lp-fake-profiler: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    lp_io_test::FakeProfiler camera(s);
    if (!camera.running()) {
        std::fprintf(stderr, "lp-fake-profiler: the fake camera does not run\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return 0;
}
