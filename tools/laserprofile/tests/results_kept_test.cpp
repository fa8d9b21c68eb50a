// The program as users meet it when things go wrong: the live run levels and grounds as the
// stored-scan run does, a signal ends the input rather than the run, a full disk is an error
// and leaves the folder as it was, and settings that cannot work are refused before any work.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "lp_io/file_io.h"
#include "lp_io/scan_io.h"
#include "program_fixture.h"
#include "scan.h"
#include "scene.h"

namespace fs = std::filesystem;
using namespace lp_tool;

namespace {

class Kept : public ProgramFixture {
  protected:
    // A shell command in the folder, its standard error into err.txt; returns the exit code.
    int shell(const std::string& cmd) {
        const int status =
            std::system(("cd '" + dir_.string() + "' && " + cmd + " 2>err.txt").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void SetUp() override {
        ProgramFixture::SetUp();
        SceneSpec s;  // the tilted plate, 2 and -1.5 degrees
        s.lines = 150;
        s.points = 400;
        writeScan(path("s.csv"), makeScene(s), HeightMapFormat{});
        writeFileAtomic(path("tools.json"),
                        R"({"tools": [{"name": "ground", "tool": "line", "window": [2, 12]}]})");
    }
};

std::vector<nlohmann::json> jsonLines(const std::string& text) {
    std::vector<nlohmann::json> v;
    std::istringstream in(text);
    std::string row;
    while (std::getline(in, row)) v.push_back(nlohmann::json::parse(row));
    return v;
}

// The line values of a live output, in line order.
std::vector<double> liveValues(const std::vector<nlohmann::json>& records, const char* tool) {
    std::vector<double> v;
    for (const nlohmann::json& j : records)
        if (j.contains("measurements") && j["measurements"][tool].contains("value"))
            v.push_back(j["measurements"][tool]["value"].get<double>());
    return v;
}

// The program fed `input` through a pipe; once `waitFor` has come out, the signal goes.
struct Signalled {
    int status = -1;
    std::string out;
};
Signalled feedAndSignal(const fs::path& dir, const std::string& args, const std::string& input,
                        const std::string& waitFor, int sig) {
    ::signal(SIGPIPE, SIG_IGN);  // a program that died early fails the test, not the test run
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        ::close(toChild[1]);
        ::close(fromChild[0]);
        const std::string cmd =
            "cd '" + dir.string() + "' && exec '" LP_PROGRAM_PATH "' " + args + " 2>/dev/null";
        ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    EXPECT_EQ(::write(toChild[1], input.data(), input.size()),
              static_cast<ssize_t>(input.size()));
    Signalled r;
    char buf[4096];
    bool sent = false;
    for (;;) {
        const ssize_t n = ::read(fromChild[0], buf, sizeof buf);
        if (n <= 0) break;
        r.out.append(buf, static_cast<size_t>(n));
        if (!sent && r.out.find(waitFor) != std::string::npos) {
            ::kill(pid, sig);  // the input stays open: only the signal can end it
            sent = true;
        }
    }
    ::close(toChild[1]);
    ::close(fromChild[0]);
    ::waitpid(pid, &r.status, 0);
    return r;
}

}  // namespace

TEST_F(Kept, StreamLevelsAndGroundsAsTheStoredScanRunDoes) {
    ASSERT_EQ(run("measure s.csv --tools tools.json --out job -q").exitCode, 0);
    std::vector<double> batch;
    for (const auto& cell : csvRows(readFile(path("job/measurements.csv"))))
        if (cell[5] == "ok") batch.push_back(std::stod(cell[3]));
    const RunResult s = run("stream --tools tools.json", path("s.csv"));
    ASSERT_EQ(s.exitCode, 0) << s.err;
    const std::vector<nlohmann::json> records = jsonLines(s.out);
    EXPECT_EQ(records[0]["start"]["calibration"]["fromFirstProfiles"], 100);
    EXPECT_TRUE(records[1]["calibration"]["levelled"].get<bool>());
    const std::vector<double> live = liveValues(records, "ground");
    ASSERT_EQ(live.size(), batch.size());
    ASSERT_GT(live.size(), 100u);
    // Levelled on its first 100 lines against the whole scan: the same ground to a few
    // thousandths of a degree, where an unlevelled stream is off by the 1.5 degree tilt.
    for (size_t i = 0; i < live.size(); ++i) EXPECT_NEAR(live[i], batch[i], 0.01) << i;

    // No calibration: both live roads take the median height as the batch run does, not 0.
    std::string step = "line,point,x,y,z\n";
    for (int l = 0; l < 20; ++l)
        for (int p = 0; p < 100; ++p)
            step += std::to_string(l) + "," + std::to_string(p) + "," + std::to_string(l) + "," +
                    std::to_string(p) + "," + (p < 60 ? "100" : "102.5") + "\n";
    writeFileAtomic(path("step.csv"), step);
    const RunResult none = run("stream --calib none --extractors semicircle", path("step.csv"));
    ASSERT_EQ(none.exitCode, 0) << none.err;
    EXPECT_EQ(jsonLines(none.out)[1]["calibration"]["groundLevel"], 100.0) << none.out;
    ASSERT_EQ(run("replay step.csv --calib none --extractors semicircle --json r.jsonl -q").exitCode,
              0);
    const std::vector<nlohmann::json> replayed = jsonLines(readFile(path("r.jsonl")));
    EXPECT_EQ(replayed[0]["start"]["calibration"]["groundLevel"], 100.0);
    // The replay's file ends with the end record, as the stream does.
    EXPECT_EQ(replayed.back()["end"]["lines"], 20);
    EXPECT_EQ(replayed.back()["end"]["ended"], "input");
}

TEST_F(Kept, ASignalEndsTheInputAndEveryProfileThatArrivedIsAnswered) {
    const Scan scan = readScan(path("s.csv"), HeightMapFormat{});
    const Scan twelve(scan.begin(), scan.begin() + 12);
    const std::string csv = formatCsvScan(twelve);
    for (const auto& [sig, code, name] :
         {std::tuple{SIGINT, 130, "SIGINT"}, std::tuple{SIGTERM, 143, "SIGTERM"}}) {
        // Line 7 out: the noise filter holds lines 8 to 11, the CSV reader line 11 itself.
        const Signalled r = feedAndSignal(dir_, "stream --tools tools.json --calib-lines 1", csv,
                                          "{\"line\":6,", sig);
        ASSERT_TRUE(WIFEXITED(r.status)) << "killed by the signal\n" << r.out;
        EXPECT_EQ(WEXITSTATUS(r.status), code);
        const std::vector<nlohmann::json> records = jsonLines(r.out);
        EXPECT_EQ(liveValues(records, "ground").size(), 12u) << r.out;
        EXPECT_EQ(records.back()["end"]["lines"], 12);
        EXPECT_EQ(records.back()["end"]["ended"], name);
    }
}

TEST_F(Kept, AFullDiskIsAnErrorAndAFailedJobLeavesTheFolderAsItWas) {
    EXPECT_EQ(shell("'" LP_PROGRAM_PATH "' stream --tools tools.json -q <s.csv >/dev/full"), 1);
    EXPECT_NE(readFile(path("err.txt")).find("standard output: write failed (No space left on"),
              std::string::npos)
        << readFile(path("err.txt"));
    EXPECT_EQ(shell("'" LP_PROGRAM_PATH "' replay s.csv --tools tools.json --json /dev/full -q"),
              1);
    EXPECT_NE(readFile(path("err.txt")).find("/dev/full: write failed"), std::string::npos);

    // A folder on a small file system of its own, in a mount namespace that ends with the
    // command: the first job fits, the second does not once the disk is filled.
    if (std::system("unshare -m true 2>/dev/null") != 0)
        GTEST_SKIP() << "needs root for a mount namespace (CI runs as root)";
    const std::string script =
        "set -e; mkdir -p disk; mount -t tmpfs -o size=256k tmpfs disk; '" LP_PROGRAM_PATH
        "' measure s.csv --tools tools.json --out disk/job -q; ls disk/job > before.txt; "
        "md5sum disk/job/* > before.md5; "
        "dd if=/dev/zero of=disk/pad bs=4k 2>/dev/null || true; "
        "'" LP_PROGRAM_PATH "' measure s.csv --tools tools.json --out disk/job -q "
        "2> err.txt && exit 9; "
        "'" LP_PROGRAM_PATH "' measure s.csv --tools tools.json --out disk/new -q "
        "2>> err.txt && exit 9; "
        "ls -A disk/job > after.txt; md5sum disk/job/* > after.md5; test ! -e disk/new";
    EXPECT_EQ(shell("unshare -m sh -c \"" + script + "\""), 0) << readFile(path("err.txt"));
    EXPECT_NE(readFile(path("err.txt")).find("No space left on device"), std::string::npos);
    EXPECT_EQ(readFile(path("before.txt")), readFile(path("after.txt")));
    EXPECT_EQ(readFile(path("before.md5")), readFile(path("after.md5")));
}

TEST_F(Kept, AJobThatCannotBeWrittenOrMeasuresNothingLeavesTheFolderAsItWas) {
    ASSERT_EQ(run("measure s.csv --tools tools.json --out job -q").exitCode, 0);
    const std::string before = readFile(path("job/measurements.csv"));
    writeFileAtomic(path("long.json"), R"({"tools": [{"name": ")" + std::string(300, 'a') +
                                           R"(", "tool": "line", "window": [2, 12]}]})");
    writeFileAtomic(path("off.json"), R"({"tools": [{"name": "off", "tool": "line",
        "window": [500, 600]}, {"name": "ground", "tool": "line", "window": [2, 12]}]})");
    const std::pair<std::string, std::string> cases[] = {
        {"--tools long.json", "long.json: tool \"aaaa"},
        // Only known after the run: nothing is written either.
        {"--tools off.json", "no line measured by tool \"off\" (window [500, 600]; tooFewPoints "
                             "on all 150 lines); the scan's measured points lie at y "},
        {"--tools tools.json --profile-line 1000", "--profile-line 1000: the scan has lines 0 to 149"},
    };
    for (const auto& [args, message] : cases) {
        const RunResult r = run("measure s.csv --out job -q " + args);
        EXPECT_EQ(r.exitCode, 1) << args;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_EQ(readFile(path("job/measurements.csv")), before) << args;
    }
    EXPECT_NE(run("measure s.csv --out job --tools long.json").err.find(
                  "field \"name\": 300 characters"),
              std::string::npos);
}

TEST_F(Kept, LiveCommandsTakeOnlyTheOptionsTheyActOn) {
    for (const char* command : {"stream", "replay s.csv"})
        for (const char* option :
             {"--out x", "--image-road", "--no-image-road", "--no-picture", "--profile-line 3",
              "--threads 2", "--object-height 3"}) {
            if (std::string(command) == "stream" && std::string(option) == "--threads 2") continue;
            const RunResult r = run(std::string(command) + " " + option, path("s.csv"));
            EXPECT_NE(r.exitCode, 0) << command << " " << option;
            EXPECT_NE(r.err.find("not expected"), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(path("x")));
        }
    // stream takes --threads for the rows of a camera's buffers, and only there.
    EXPECT_NE(run("stream --threads 2", path("s.csv")).err.find("--threads requires --camera"),
              std::string::npos);
    const RunResult quiet = run("replay s.csv --tools tools.json -q");
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    // "all" live is every extractor that runs live; ring, which grows over a whole scan, alone
    // is refused.
    const RunResult all = run("stream --extractors all --calib-lines 5", path("s.csv"));
    EXPECT_EQ(all.exitCode, 0) << all.err;
    const nlohmann::json start = jsonLines(all.out)[0]["start"];
    EXPECT_GE(start["extractors"].size(), 5u);
    for (const nlohmann::json& e : start["extractors"]) EXPECT_NE(e, "ring");
    EXPECT_NE(run("stream --extractors ring", path("s.csv")).err.find("cannot run live"),
              std::string::npos);
}

TEST_F(Kept, ErrorsNameTheFileTheFieldAndTheValue) {
    writeFileAtomic(path("big.json"),
                    "{\"tools\": [{\"name\": \"a\", \"tool\": \"line\",\n \"window\": [0, 1e400]}]}");
    writeFileAtomic(path("params.json"), "{\"corner\": {\"scale\": -1e999}}");
    const std::pair<const char*, const char*> cases[] = {
        {"measure s.csv --tools big.json",
         "big.json: line 2, field \"window\": the number 1e400 is beyond the range of a double"},
        {"measure s.csv --tools tools.json --params params.json",
         "params.json: line 1, field \"scale\": the number -1e999 is beyond"},
        {"measure s.csv --tools tools.json --profile-line -1",
         "--profile-line: expected a scan line number, 0 or more, got -1"},
    };
    for (const auto& [args, message] : cases) {
        const RunResult r = run(args);
        EXPECT_NE(r.exitCode, 0) << args;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_LT(r.err.size(), 200u) << r.err;
    }
}

TEST_F(Kept, TheGroundLevelSaysWhichNumberItIs) {
    // The plane's height is the ground; the histogram's own height is its lowest point (a speck
    // on this scene), printed beside the median, not as it.
    const std::pair<const char*, const char*> cases[] = {
        {"--calib plane", "(the fitted ground plane's height)"},
        {"--calib histogram", "(median levelled height; the calibration's lowest ground point "},
    };
    for (const auto& [calib, words] : cases) {
        const RunResult r = run(std::string("run s.csv --out r ") + calib);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(words), std::string::npos) << r.out;
    }
}
