// End-to-end tests of the program: they run the built laserprofile and read what it wrote.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <sstream>

#include "lp_io/file_io.h"
#include "scan.h"
#include "tool_error.h"
#include "program_fixture.h"
#include "lp_io/scan_io.h"
#include "scene.h"

namespace fs = std::filesystem;
using namespace lp_tool;

namespace {

using Program = ProgramFixture;

// Text that is not JSON makes parse throw, which fails the calling test. A cut-off report
// therefore never reaches the comparisons as an empty value.
nlohmann::json readJson(const std::string& path) { return nlohmann::json::parse(readFile(path)); }

}  // namespace

// The demo's report holds both the calibration it found and, under "truth", the values its scene
// was made with. The test compares the two halves of one report and so needs no copy of the
// scene's constants. Each may differ by 0.05 in its own unit.
TEST_F(Program, DemoRecoversTheTiltAndWritesItsFiles) {
    const RunResult r = run("demo --quiet --out demo");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json j = readJson(path("demo/report.json"));
    const nlohmann::json& cal = j["calibration"];
    ASSERT_TRUE(cal["made"].get<bool>());
    EXPECT_NEAR(cal["tiltAlongXDeg"].get<double>(), cal["truth"]["tiltAlongXDeg"].get<double>(),
                0.05);
    EXPECT_NEAR(cal["tiltAlongYDeg"].get<double>(), cal["truth"]["tiltAlongYDeg"].get<double>(),
                0.05);
    EXPECT_NEAR(cal["groundLevel"].get<double>(), cal["truth"]["groundLevel"].get<double>(), 0.05);
    EXPECT_TRUE(cal["levelled"].get<bool>());
    // The size floor tells a real picture from an empty or stub file. The four entries counted
    // below are report.json, features.csv, trees.csv and this picture.
    EXPECT_GT(fs::file_size(path("demo/topview.png")), 1000u);
    // Nothing else is left in the folder (no temporaries).
    EXPECT_EQ(std::distance(fs::directory_iterator(path("demo")), fs::directory_iterator()), 4);
}

// The demo measures its bead and its round corner against the scene's geometry: each mean within
// three of its lines' spreads of the truth.
TEST_F(Program, DemoMeasuresItsBeadAndRoundCorner) {
    const RunResult r = run("demo --out demo");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* what : {"bead height", "bead width", "corner radius"}) {
        const size_t at = r.out.find(std::string("  ") + what);
        ASSERT_NE(at, std::string::npos) << what << "\n" << r.out;
        double lines = 0, mean = 0, truth = 0, error = 0, spread = 0, sigma = 0;
        const std::string row = r.out.substr(at + 2 + std::strlen(what));
        ASSERT_EQ(std::sscanf(row.c_str(), " %lf %lf %lf %lf %lf %lf", &lines, &mean, &truth, &error,
                              &spread, &sigma),
                  6)
            << row;
        EXPECT_GT(lines, 400) << what;
        EXPECT_LT(std::fabs(error), 3 * spread) << what;
        EXPECT_GT(sigma, 0) << what;
        // The corner's truth is that of the levelled (sheared) scene: the mean over the lines
        // lies within three of its own sigmas of it.
        if (std::string(what) == "corner radius") {
            EXPECT_LT(std::fabs(error), 3 * sigma / std::sqrt(lines)) << row;
            EXPECT_GT(truth, 6.1) << row;  // the shear lengthens the arc's radius
        }
    }
}

// Both files are compared byte for byte, so report.json must stay free of timings and of the
// thread count. Either one would differ between the runs and break this test.
TEST_F(Program, OutputIsTheSameForEveryThreadCount) {
    std::string first;
    std::string firstPng;
    // One thread comes first, which makes its output the baseline that the runs with 2 and 5
    // threads are held to.
    for (int threads : {1, 2, 5}) {
        const std::string out = "t" + std::to_string(threads);
        // A folder for each thread count (t1, t2, t5) keeps one run's files from being read as
        // another's.
        const RunResult r = run("demo --quiet --lines 300 --points 512 --threads " +
                                std::to_string(threads) + " --out " + out);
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

// The program writes the scene in its own process, and the test builds it a second time with
// makeScene. The two agree only while the scene is made the same way on every call and the CSV
// keeps enough digits for an exact double.
TEST_F(Program, SceneCsvReadsBackToTheSameScan) {
    const RunResult r = run("scene --lines 30 --points 200 --out scene.csv");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Only the two sizes are set. The other fields stay at the SceneSpec defaults, so the scene
    // command has to start from those defaults too.
    SceneSpec setup;
    setup.lines = 30;
    setup.points = 200;
    const Scan expected = makeScene(setup);
    const Scan back = readScan(path("scene.csv"), HeightMapFormat{});
    // The sizes are asserted, not just expected, because the loops index both scans by the size of
    // the one read back.
    ASSERT_EQ(back.size(), expected.size());
    for (size_t i = 0; i < back.size(); ++i) {
        ASSERT_EQ(back[i].size(), expected[i].size());
        for (size_t k = 0; k < back[i].size(); ++k)
            ASSERT_EQ(std::memcmp(&back[i][k].pt3D, &expected[i][k].pt3D, sizeof(SKrNL3DPoint)), 0)
                << "line " << i << " point " << k;
    }
}

TEST_F(Program, MalformedCsvStopsWithTheLineNumberAndWritesNothing) {
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the program opens it.
    std::ofstream(path("bad.csv"))
        << "line,point,x,y,z\n0,0,0,0,10\n0,1,0,0.5,10\n0,2,0,1.0\n0,3,0,1.5,10\n";
    const RunResult r = run("run bad.csv --out result");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("bad.csv:4: expected 5 fields"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("result")));
    // A file that is not there, or not a scan, fails the same way.
    EXPECT_NE(run("run absent.csv --out result").exitCode, 0);
    EXPECT_FALSE(fs::exists(path("result")));
}

// The same scene goes in as CSV, which carries its coordinates, and as a PNG, whose grid gets its
// pitches and height scale from options. The PNG run leaves out --quiet because the text report
// with the lines per second is read as well.
TEST_F(Program, RunReadsCsvAndImageScans) {
    ASSERT_EQ(run("scene --lines 60 --points 256 --out s.csv").exitCode, 0);
    ASSERT_EQ(run("scene --lines 60 --points 256 --out s.png").exitCode, 0);
    const RunResult csv = run("run s.csv --quiet --out csv");
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    const RunResult png =
        run("run s.png --line-pitch 0.5 --point-pitch 0.5 --z-scale 0.01 --out png");
    ASSERT_EQ(png.exitCode, 0) << png.err;
    EXPECT_NE(png.out.find("lines per second"), std::string::npos) << png.out;
    for (const char* out : {"csv", "png"}) {
        const nlohmann::json j = readJson(path(std::string(out) + "/report.json"));
        EXPECT_EQ(j["scan"]["lines"].get<int>(), 60) << out;
        // The count covers the whole scan, 60 * 256 = 15360 points, and not the points of one
        // line.
        EXPECT_EQ(j["scan"]["points"].get<int>(), 60 * 256) << out;
    }
}

// Every case names the output folder o or the existing file s.csv. After each one o must still be
// absent, which shows that options and parameter files are checked before any output is made.
TEST_F(Program, BadOptionsAreRefusedBeforeAnyWork) {
    ASSERT_EQ(run("scene --lines 10 --points 20 --out s.csv").exitCode, 0);
    std::ofstream(path("p.json")) << R"({"corner": {"scael": 2}})";
    struct Case {
        const char* args;
        const char* message;
    };
    // Messages are matched as substrings of the error output, so a case may hold just the part
    // that identifies the refusal. To add an option check, add a row here, and write the parameter
    // file it names before the loop.
    const Case cases[] = {
        {"run s.csv --params p.json --out o", "p.json: corner.scael: unknown parameter"},
        {"run s.csv --extractors corner,edges --out o", "unknown extractor 'edges'"},
        {"run s.csv --calib planar --out o", "unknown calibration method 'planar'"},
        {"run s.csv --calib rois --out o", "--calib rois needs at least one --calib-roi box"},
        {"run s.csv --calib rois --calib-roi 1,2,3 --out o", "expected six numbers"},
        {"run s.csv --out s.csv", "s.csv: exists and is not a folder"},
        {"run s.csv --corner-scale -5 --out o", "--corner-scale: must be greater than 0"},
        {"run s.csv --corner-scale 0 --out o", "--corner-scale: must be greater than 0"},
        {"run s.csv --y-deviation nan --out o", "--y-deviation: expected a finite number"},
        {"run s.csv --min-corner-angle 200 --out o", "--min-corner-angle: must be an angle"},
        {"run s.csv --params neg.json --out o", "neg.json: corner.scale: must be greater than 0"},
        {"run s.csv --params gap.json --out o",
         "gap.json: gap.gapMin must not be greater than gap.gapMax"},
        {"run s.csv --calib none --calib-file r.json --out o",
         "--calib none and --calib-file exclude each other"},
        {"run s.csv --image-road --no-image-road --out o",
         "--image-road and --no-image-road exclude each other"},
        {"run s.csv --line-pitch 0.5 --out o", "s.csv: --line-pitch, --point-pitch, --z-scale"},
        {"run s.csv --z-scale 2 --out o", "apply to height maps only"},
        {"run s.csv --calib rois --calib-roi 0,10,5,1,0,100 --out o", "ymin is greater than ymax"},
        {"run s.csv --calib-roi 0,10,0,10,0,100 --out o", "--calib-roi needs --calib rois"},
        {"run . --out o", ".: is a folder, expected a file"},
        {"run s.csv --params . --out o", ".: is a folder, expected a file"},
        {"run s.csv --calib-file . --out o", ".: is a folder, expected a file"},
        {"run s.csv --calib-scan . --out o", ".: is a folder, expected a file"},
    };
    std::ofstream(path("neg.json")) << R"({"corner": {"scale": -5}})";
    // Only gapMin is given. The refusal shows that limits are checked after the file is merged
    // into the defaults: 30 is compared with the gapMax that the file leaves alone.
    std::ofstream(path("gap.json")) << R"({"gap": {"gapMin": 30}})";
    // The cases share the folder o. If one of them creates it, the cases after it fail too, so the
    // first failure is the one to look at.
    for (const Case& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_NE(r.exitCode, 0) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        EXPECT_FALSE(fs::exists(path("o"))) << c.args;
    }
}

// The report of the first run doubles as the calibration file of the second, so a change to the
// "calibration" part of report.json also changes an input format. The ground scan has no objects,
// and its run switches the extractors off because only the calibration is wanted.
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
    // This is exact equality, with no tolerance: the plane must pass through the JSON text and
    // back without losing a bit.
    EXPECT_EQ(a["planeCalib"], b["planeCalib"]);
    // No tilt is passed to the scene command, so 2 degrees along x is the tilt a scene has by
    // default.
    EXPECT_NEAR(a["tiltAlongXDeg"].get<double>(), 2.0, 0.05);
    // A report without a calibration is refused before anything is written.
    const RunResult none = run("run part.csv --calib none --quiet --out nocal");
    // The run without calibration must succeed, or the refusal below could come from a missing
    // file instead of a report that holds no calibration.
    ASSERT_EQ(none.exitCode, 0) << none.err;
    const RunResult refused = run("run part.csv --calib-file nocal/report.json --out again");
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.err.find("nocal/report.json: holds no calibration"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(path("again")));
}

TEST_F(Program, BrokenScansGetFileAndLineInsteadOfACrashOrAShorterScan) {
    ASSERT_EQ(run("scene --lines 40 --points 300 --out s.csv").exitCode, 0);
    const std::string full = readFile(path("s.csv"));
    // 12000 rows of at least ten bytes exceed 100000 bytes, so this is a real cut. The row it
    // falls in depends on how many digits the numbers take, which is why the table asks for the
    // file name only and "truncated" is checked after the loop.
    std::ofstream(path("cut.csv")) << full.substr(0, 100000);
    std::ofstream(path("noend.csv")) << full.substr(0, full.size() - 1);
    std::ofstream(path("neg.csv")) << "line,point,x,y,z\n-1,0,1,0,1\n";
    struct Case {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"cut.csv", "cut.csv:"},
        {"noend.csv", "noend.csv:12001: the row has no line end: the file is truncated"},
        {"neg.csv", "neg.csv:2: expected line number 0, got -1"},
    };
    for (const Case& c : cases) {
        const RunResult r = run(std::string("run ") + c.file + " --quiet --out o");
        // Exactly 1 is expected, since a merely nonzero status would let a crash pass for a
        // refusal.
        EXPECT_EQ(r.exitCode, 1) << c.file;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.file << ": " << r.err;
        EXPECT_FALSE(fs::exists(path("o"))) << c.file;
    }
    EXPECT_NE(run("run cut.csv --quiet --out o").err.find("truncated"), std::string::npos);
}

TEST_F(Program, ScansComeThroughPipesAndAsBinary) {
    ASSERT_EQ(run("scene --lines 60 --points 256 --out s.csv").exitCode, 0);
    ASSERT_EQ(run("scene --lines 60 --points 256 --out s.lps").exitCode, 0);
    const RunResult file = run("run s.csv --quiet --out file");
    ASSERT_EQ(file.exitCode, 0) << file.err;
    const std::string expected = readFile(path("file/features.csv"));
    for (const char* how : {"cat s.csv | '" LP_PROGRAM_PATH "' run - --quiet --out piped",
                            "cat s.csv | '" LP_PROGRAM_PATH "' run /dev/stdin --quiet --out piped",
                            "'" LP_PROGRAM_PATH "' run s.lps --quiet --out piped"}) {
        const int status = std::system(("cd '" + dir_.string() + "' && " + how).c_str());
        ASSERT_EQ(WEXITSTATUS(status), 0) << how;
        EXPECT_EQ(readFile(path("piped/features.csv")), expected) << how;
        EXPECT_EQ(readJson(path("piped/report.json"))["scan"],
                  readJson(path("file/report.json"))["scan"])
            << how;
    }
    // The text report gives the reading on its own, beside the lines per second of the work.
    const RunResult text = run("run s.lps --out t");
    EXPECT_NE(text.out.find("reading the scan"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("MB/s"), std::string::npos) << text.out;
    // ... and the writing of the outputs, which the totals include.
    EXPECT_NE(text.out.find("  writing the outputs"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("total with reading and writing"), std::string::npos) << text.out;
}

// The scene command writes s.png.json beside s.png, and the run takes pitches and scale from it
// without options. With the sidecar gone the same command must fail, since pixels alone say
// nothing about distances.
TEST_F(Program, HeightMapsCarryTheirGeometryInASidecar) {
    ASSERT_EQ(run("scene --lines 60 --points 256 --out s.png").exitCode, 0);
    ASSERT_TRUE(fs::exists(path("s.png.json")));
    const nlohmann::json side = readJson(path("s.png.json"));
    EXPECT_EQ(side["linePitch"].get<double>(), 0.5);
    EXPECT_EQ(side["zScale"].get<double>(), 0.01);
    EXPECT_EQ(side["unit"], "mm");
    const RunResult png = run("run s.png --quiet --out png");
    ASSERT_EQ(png.exitCode, 0) << png.err;
    const nlohmann::json j = readJson(path("png/report.json"));
    EXPECT_EQ(j["scan"]["lines"].get<int>(), 60);
    // The tolerance is wider than the 0.05 used elsewhere: this scan has only 60 lines, and the
    // map holds its heights in steps of 0.01.
    EXPECT_NEAR(j["calibration"]["tiltAlongXDeg"].get<double>(), 2.0, 0.2);
    fs::remove(path("s.png.json"));
    const RunResult bare = run("run s.png --quiet --out bare");
    EXPECT_EQ(bare.exitCode, 1);
    EXPECT_NE(bare.err.find("s.png: a height map needs its geometry"), std::string::npos)
        << bare.err;
    EXPECT_FALSE(fs::exists(path("bare")));
}

TEST_F(Program, StrayHeightsNameTheStageInsteadOfALibraryError) {
    ASSERT_EQ(run("scene --lines 60 --points 256 --out s.tif").exitCode, 0);
    cv::Mat m = cv::imread(path("s.tif"), cv::IMREAD_UNCHANGED);
    // at<float> relies on the caller for the pixel type, so the type is asserted before pixels are
    // written through it.
    ASSERT_EQ(m.type(), CV_32FC1);
    // As a double, 1e30f is about 1.000000015e30. The expected text "1e+30" therefore also
    // requires the message to print a short, rounded value.
    for (int c = 10; c < 15; ++c) m.at<float>(7, c) = 1e30f;
    ASSERT_TRUE(cv::imwrite(path("stray.tif"), m));
    // The sidecar is found by the map's name, so the edited copy needs one under its own name or
    // it would be refused for lack of geometry.
    fs::copy_file(path("s.tif.json"), path("stray.tif.json"));
    for (const char* calib : {"", " --calib histogram"}) {
        const RunResult r = run(std::string("run stray.tif --quiet --out o") + calib);
        // Whether or not a stage copes, what the user reads is the program's, never the library's.
        EXPECT_EQ(r.err.find("std::"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("max_size"), std::string::npos) << r.err;
        // Success and failure are both accepted here. Only a failure has to name the file, the
        // stage and the point.
        if (r.exitCode != 0) {
            EXPECT_NE(r.err.find("stray.tif: the "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(" stage "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("z = 1e+30 at line 7 point 10"), std::string::npos) << r.err;
        }
    }
}

// The first run writes five files. The second makes no pictures, so the program has to remove
// topview.png and profile.png from the earlier run, or they would look like results of the new
// one.
TEST_F(Program, AReusedFolderHoldsOnlyThisRunsFiles) {
    ASSERT_EQ(run("scene --lines 60 --points 256 --out s.csv").exitCode, 0);
    ASSERT_EQ(run("run s.csv --quiet --profile-line 30 --out o").exitCode, 0);
    for (const char* f : {"report.json", "features.csv", "trees.csv", "topview.png", "profile.png"})
        EXPECT_TRUE(fs::exists(path(std::string("o/") + f))) << f;
    std::ofstream(path("o/notes.txt")) << "the user's own file";
    ASSERT_EQ(run("run s.csv --quiet --no-picture --out o").exitCode, 0);
    EXPECT_FALSE(fs::exists(path("o/topview.png")));
    EXPECT_FALSE(fs::exists(path("o/profile.png")));
    EXPECT_TRUE(fs::exists(path("o/notes.txt")));  // not ours: left alone
    EXPECT_TRUE(fs::exists(path("o/report.json")));
    // A profile line the scan does not have is refused, and the folder keeps the last run.
    const std::string before = readFile(path("o/report.json"));
    // Lines count from 0, so 60 is the first number past the end of a scan of 60 lines.
    const RunResult r = run("run s.csv --quiet --profile-line 60 --out o");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("--profile-line 60: the scan has lines 0 to 59"), std::string::npos)
        << r.err;
    EXPECT_EQ(readFile(path("o/report.json")), before);
    // The four are report.json, features.csv, trees.csv and the user's notes.txt, so the refused
    // run has left no temporary file either.
    EXPECT_EQ(std::distance(fs::directory_iterator(path("o")), fs::directory_iterator()), 4);
}

TEST_F(Program, VersionAndTheInstalledProgramStart) {
    const RunResult v = run("--version");
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_EQ(v.out, "laserprofile " LP_TOOL_VERSION "\n");
    // Installed to a prefix of its own, without any library path set, the program finds its
    // library.
    const std::string prefix = path("prefix");
    const std::string install = "cmake --install '" LP_BUILD_DIR "' --prefix '" + prefix + "' >'" +
                                path("install.log") + "' 2>&1";
    // The output of the install goes to a log, which is printed only when the step fails.
    ASSERT_EQ(std::system(install.c_str()), 0) << readFile(path("install.log"));
    // env -u drops LD_LIBRARY_PATH for this command alone, so a path set for the tests cannot hide
    // a library that the installed program fails to find. Error output goes to v.txt too: it shows
    // the loader's message on failure, and the exact comparison below then also proves that
    // nothing else was printed.
    const std::string started = "env -u LD_LIBRARY_PATH '" + prefix +
                                "/bin/laserprofile' --version >'" + path("v.txt") + "' 2>&1";
    EXPECT_EQ(std::system(started.c_str()), 0) << readFile(path("v.txt"));
    EXPECT_EQ(readFile(path("v.txt")), "laserprofile " LP_TOOL_VERSION "\n");
}
