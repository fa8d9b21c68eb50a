// End-to-end tests of the program: they run the built laserprofile and read what it wrote.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "atomic_file.h"
#include "scan_io.h"
#include "scene.h"

namespace fs = std::filesystem;
using namespace lp_tool;

namespace {

struct RunResult {
    int exitCode;
    std::string out, err;
};

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("lp_program_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                "_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    RunResult run(const std::string& args) {
        const std::string out = (dir_ / "stdout.txt").string(), err = (dir_ / "stderr.txt").string();
        const std::string cmd = "cd '" + dir_.string() + "' && '" LP_PROGRAM_PATH "' " + args + " >'" + out +
                                "' 2>'" + err + "'";
        const int status = std::system(cmd.c_str());
        RunResult r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
        fs::remove(out);
        fs::remove(err);
        return r;
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

nlohmann::json readJson(const std::string& path) { return nlohmann::json::parse(readFile(path)); }

}  // namespace

TEST_F(Program, DemoRecoversTheTiltAndWritesItsFiles) {
    const RunResult r = run("demo --quiet --out demo");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json j = readJson(path("demo/report.json"));
    const nlohmann::json& cal = j["calibration"];
    ASSERT_TRUE(cal["made"].get<bool>());
    EXPECT_NEAR(cal["tiltAlongXDeg"].get<double>(), cal["truth"]["tiltAlongXDeg"].get<double>(), 0.05);
    EXPECT_NEAR(cal["tiltAlongYDeg"].get<double>(), cal["truth"]["tiltAlongYDeg"].get<double>(), 0.05);
    EXPECT_NEAR(cal["groundLevel"].get<double>(), cal["truth"]["groundLevel"].get<double>(), 0.05);
    EXPECT_TRUE(cal["levelled"].get<bool>());
    EXPECT_GT(fs::file_size(path("demo/topview.png")), 1000u);
    // Nothing else is left in the folder (no temporaries).
    EXPECT_EQ(std::distance(fs::directory_iterator(path("demo")), fs::directory_iterator()), 2);
}

TEST_F(Program, OutputIsTheSameForEveryThreadCount) {
    std::string first;
    std::string firstPng;
    for (int threads : {1, 2, 5}) {
        const std::string out = "t" + std::to_string(threads);
        const RunResult r = run("demo --quiet --lines 300 --points 512 --threads " + std::to_string(threads) + " --out " + out);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string json = readFile(path(out + "/report.json"));
        const std::string png = readFile(path(out + "/topview.png"));
        if (first.empty()) {
            first = json;
            firstPng = png;
            continue;
        }
        EXPECT_EQ(json, first) << threads << " threads";
        EXPECT_EQ(png, firstPng) << threads << " threads";
    }
}

TEST_F(Program, SceneCsvReadsBackToTheSameScan) {
    const RunResult r = run("scene --lines 30 --points 200 --out scene.csv");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    SceneSpec setup;
    setup.lines = 30;
    setup.points = 200;
    const Scan expected = makeScene(setup);
    const Scan back = readScan(path("scene.csv"), HeightMapFormat{});
    ASSERT_EQ(back.size(), expected.size());
    for (size_t i = 0; i < back.size(); ++i) {
        ASSERT_EQ(back[i].size(), expected[i].size());
        for (size_t k = 0; k < back[i].size(); ++k)
            ASSERT_EQ(std::memcmp(&back[i][k].pt3D, &expected[i][k].pt3D, sizeof(SKrNL3DPoint)), 0)
                << "line " << i << " point " << k;
    }
}

TEST_F(Program, MalformedCsvStopsWithTheLineNumberAndWritesNothing) {
    std::ofstream(path("bad.csv")) << "line,point,x,y,z\n0,0,0,0,10\n0,1,0,0.5,10\n0,2,0,1.0\n0,3,0,1.5,10\n";
    const RunResult r = run("run bad.csv --out result");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("bad.csv:4: expected 5 fields"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("result")));
    // A file that is not there, or not a scan, fails the same way.
    EXPECT_NE(run("run absent.csv --out result").exitCode, 0);
    EXPECT_FALSE(fs::exists(path("result")));
}

TEST_F(Program, RunReadsCsvAndImageScans) {
    ASSERT_EQ(run("scene --lines 60 --points 256 --out s.csv").exitCode, 0);
    ASSERT_EQ(run("scene --lines 60 --points 256 --out s.png").exitCode, 0);
    const RunResult csv = run("run s.csv --quiet --out csv");
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    const RunResult png = run("run s.png --line-pitch 0.5 --point-pitch 0.5 --z-scale 0.01 --out png");
    ASSERT_EQ(png.exitCode, 0) << png.err;
    EXPECT_NE(png.out.find("lines per second"), std::string::npos) << png.out;
    for (const char* out : {"csv", "png"}) {
        const nlohmann::json j = readJson(path(std::string(out) + "/report.json"));
        EXPECT_EQ(j["scan"]["lines"].get<int>(), 60) << out;
        EXPECT_EQ(j["scan"]["points"].get<int>(), 60 * 256) << out;
    }
}

TEST_F(Program, BadOptionsAreRefusedBeforeAnyWork) {
    ASSERT_EQ(run("scene --lines 10 --points 20 --out s.csv").exitCode, 0);
    std::ofstream(path("p.json")) << R"({"corner": {"scael": 2}})";
    struct Case {
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"run s.csv --params p.json --out o", "p.json: corner.scael: unknown parameter"},
        {"run s.csv --extractors corner,edges --out o", "unknown extractor 'edges'"},
        {"run s.csv --calib planar --out o", "unknown calibration method 'planar'"},
        {"run s.csv --calib rois --out o", "--calib rois needs at least one --calib-roi box"},
        {"run s.csv --calib rois --calib-roi 1,2,3 --out o", "expected six numbers"},
        {"run s.csv --out s.csv", "s.csv: exists and is not a folder"},
    };
    for (const Case& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_NE(r.exitCode, 0) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        EXPECT_FALSE(fs::exists(path("o"))) << c.args;
    }
}

TEST_F(Program, ACalibrationKeptFromAGroundScanLevelsLaterScans) {
    ASSERT_EQ(run("scene --ground-only --lines 200 --points 256 --out ground.csv").exitCode, 0);
    ASSERT_EQ(run("scene --lines 200 --points 256 --out part.csv").exitCode, 0);
    const RunResult cal = run("run ground.csv --quiet --extractors none --out cal");
    ASSERT_EQ(cal.exitCode, 0) << cal.err;
    const RunResult part = run("run part.csv --quiet --calib-file cal/report.json --out part");
    ASSERT_EQ(part.exitCode, 0) << part.err;
    const nlohmann::json a = readJson(path("cal/report.json"))["calibration"];
    const nlohmann::json b = readJson(path("part/report.json"))["calibration"];
    EXPECT_EQ(b["method"], "stored");
    EXPECT_TRUE(b["levelled"].get<bool>());
    EXPECT_EQ(a["planeCalib"], b["planeCalib"]);
    EXPECT_NEAR(a["tiltAlongXDeg"].get<double>(), 2.0, 0.05);
    // A report without a calibration is refused before anything is written.
    const RunResult none = run("run part.csv --calib none --quiet --out nocal");
    ASSERT_EQ(none.exitCode, 0) << none.err;
    const RunResult refused = run("run part.csv --calib-file nocal/report.json --out again");
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.err.find("nocal/report.json: holds no calibration"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(path("again")));
}
