// End-to-end tests of the measuring commands: measure writes its whole job or nothing, the
// stream and replay give what measure gives, and a bad frame ends the stream with a message.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "lp_io/file_io.h"
#include "scan.h"
#include "tool_error.h"
#include "program_fixture.h"
#include "lp_io/scan_io.h"
#include "scene.h"
#include "stages/live_stream.h"

namespace fs = std::filesystem;
using namespace lp_tool;

namespace {

class Measure : public ProgramFixture {
  protected:
    // Replays s.csv with the tools and compares every row of measure's measurements.csv with
    // the live output: the same status and value. Returns how many values were compared.
    size_t replayedValuesAgree(const std::string& csv, const std::string& toolsFile);
    void SetUp() override {
        ProgramFixture::SetUp();
        SceneSpec s;
        s.lines = 120;
        s.points = 400;
        s.linePitch = 4.0;
        s.pointPitch = 1.0;
        writeScan(path("s.csv"), makeScene(s), HeightMapFormat{});
        writeFileAtomic(path("tools.json"), R"({"tools": [
            {"name": "slot", "tool": "step", "reference": [140, 155], "target": [162, 170],
             "tolerance": {"min": -10.5, "max": -9.5}},
            {"name": "bar", "tool": "circle", "window": [70, 82]}]})");
    }
};

// The measurement lines of the live output, as (line, tool) -> value text.
std::map<std::pair<int, std::string>, std::string> liveValues(const std::string& jsonLines) {
    std::map<std::pair<int, std::string>, std::string> v;
    std::istringstream in(jsonLines);
    std::string row;
    while (std::getline(in, row)) {
        const nlohmann::json j = nlohmann::json::parse(row);
        // The start, end and tree lines of the output carry no measurements and are passed over,
        // so the size of the map is the number of line and tool pairs. The stored text is the
        // tool's whole JSON object, status included, and the caller parses it again.
        if (!j.contains("measurements")) continue;
        for (auto it = j["measurements"].begin(); it != j["measurements"].end(); ++it)
            v[{j["line"].get<int>(), it.key()}] = it.value().dump();
    }
    return v;
}

}  // namespace

size_t Measure::replayedValuesAgree(const std::string& csv, const std::string& toolsFile) {
    const RunResult r =
        run("replay s.csv --tools " + toolsFile + " --extractors none --json live.jsonl");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto replayed = liveValues(readFile(path("live.jsonl")));
    size_t compared = 0;
    for (const auto& row : csvRows(csv)) {
        // line, x, tool, value, sigma, status
        const auto it = replayed.find({std::stoi(row[0]), row[2]});
        if (it == replayed.end()) {
            ADD_FAILURE() << "not in the replay: line " << row[0] << " " << row[2];
            continue;
        }
        const nlohmann::json live = nlohmann::json::parse(it->second);
        EXPECT_EQ(live["status"].get<std::string>(), row[5]) << row[0] << " " << row[2];
        if (row[5] != "ok") continue;
        char b[64];
        std::snprintf(b, sizeof b, "%.9g", live["value"].get<double>());
        EXPECT_EQ(b, row[3]) << row[0] << " " << row[2];
        ++compared;
    }
    return compared;
}

TEST_F(Measure, WritesTheJobAndTheLiveRunsGiveTheSameValues) {
    const RunResult m = run("measure s.csv --tools tools.json --out job --threads 3 -q");
    ASSERT_EQ(m.exitCode, 0) << m.err;
    for (const char* f :
         {"measurements.csv", "report.json", "profile-slot.png", "profile-bar.png", "trend.png"})
        EXPECT_TRUE(fs::exists(path(std::string("job/") + f))) << f;
    const nlohmann::json report = nlohmann::json::parse(readFile(path("job/report.json")));
    ASSERT_EQ(report["tools"].size(), 2u);
    const nlohmann::json& slot = report["tools"][0];
    EXPECT_EQ(slot["name"], "slot");
    EXPECT_GT(slot["count"].get<int>(), 50);
    EXPECT_TRUE(slot.contains("cpk") && slot.contains("outOfTolerance"));
    EXPECT_FALSE(report["tools"][1].contains("cpk"));  // no tolerance
    const std::string csv = readFile(path("job/measurements.csv"));
    EXPECT_EQ(csv.rfind("line,x,tool,value,sigma,status,pass,correlated\n", 0), 0u);
    // pass is against a tolerance: 1 or 0 for the slot, empty for the bar, which has none.
    for (const std::string tool : {"slot", "bar"}) {
        const size_t at = csv.find("," + tool + ","), end = csv.find('\n', at);
        ASSERT_NE(at, std::string::npos);
        std::stringstream row(csv.substr(at + 1, end - at - 1));
        std::string cell[5];  // tool, value, sigma, status, pass
        for (std::string& c : cell) std::getline(row, c, ',');
        EXPECT_TRUE(tool == "bar" ? cell[4].empty() : cell[4] == "0" || cell[4] == "1") << tool;
    }

    // The replay through the live stages: the same values on every line.
    EXPECT_GT(replayedValuesAgree(csv, "tools.json"), 100u);
}

// A dimension between the points of two position tools, through measure and the replay.
TEST_F(Measure, ADimensionBetweenTwoPositionToolsLiveAndRecorded) {
    writeFileAtomic(path("dims.json"), R"({"tools": [
        {"name": "panel", "tool": "position", "window": [140, 155], "measure": "z",
         "peakHalfWidth": 6},
        {"name": "floor", "tool": "position", "window": [162, 170], "feature": "lowest",
         "peakHalfWidth": 6},
        {"name": "depth", "tool": "dimension", "first": {"tool": "panel"},
         "second": {"tool": "floor"}, "measure": "height"}]})");
    ASSERT_EQ(run("measure s.csv --tools dims.json --out job -q --no-picture").exitCode, 0);
    const std::string csv = readFile(path("job/measurements.csv"));
    EXPECT_GT(replayedValuesAgree(csv, "dims.json"), 200u);
    int depths = 0;
    for (const auto& row : csvRows(csv)) {
        // The slot runs from x 200 to 470.
        const double x = std::stod(row[1]);
        if (row[2] != "depth" || row[5] != "ok" || x < 210 || x > 460) continue;
        EXPECT_NEAR(std::stod(row[3]), -10, 5 * std::stod(row[4]) + 0.05) << row[0];
        ++depths;
    }
    EXPECT_GT(depths, 55);
}

// At a pitch of 1 a corner's side lines of the default length 1 hold too few points: the job
// says so, and a longer fitLength measures the slot's corners, the live road alike.
TEST_F(Measure, ACornersLineLengthSuitsThePitch) {
    const char* tool = R"({"tools": [{"name": "wall", "tool": "position", "window": [145, 175],
        "feature": "corner"%s}]})";
    char text[256];
    std::snprintf(text, sizeof text, tool, "");
    writeFileAtomic(path("short.json"), text);
    const RunResult refused = run("measure s.csv --tools short.json --out job -q --no-picture");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("\"wall\" (window [145, 175]; tooFewPoints on"), std::string::npos)
        << refused.err;
    std::snprintf(text, sizeof text, tool, R"(, "fitLength": 4, "cornerGap": 0.5)");
    writeFileAtomic(path("long.json"), text);
    ASSERT_EQ(run("measure s.csv --tools long.json --out job -q --no-picture").exitCode, 0);
    EXPECT_GT(replayedValuesAgree(readFile(path("job/measurements.csv")), "long.json"), 50u);
}

TEST_F(Measure, AMalformedToolsFileNamesTheToolAndLeavesNothing) {
    writeFileAtomic(path("bad.json"),
                    R"({"tools": [{"name": "slot", "tool": "step", "reference": [0, 1]}]})");
    const RunResult r = run("measure s.csv --tools bad.json --out job");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("bad.json: tool \"slot\": field \"target\": missing"), std::string::npos)
        << r.err;
    // The folder must not even be created, so a faulty tools file cannot leave something that
    // looks like a finished job.
    EXPECT_FALSE(fs::exists(path("job")));
    // A second job into the same folder leaves no picture of the first.
    ASSERT_EQ(run("measure s.csv --tools tools.json --out job -q").exitCode, 0);
    // This file is a bare list without the "tools" object around it, a form the reader also takes.
    // It leaves out bar, so the picture of bar from the first job no longer belongs to the folder.
    writeFileAtomic(
        path("one.json"),
        R"([{"name": "slot", "tool": "step", "reference": [140, 155], "target": [162, 170]}])");
    ASSERT_EQ(run("measure s.csv --tools one.json --out job -q --no-picture").exitCode, 0);
    EXPECT_FALSE(fs::exists(path("job/profile-bar.png")));
    EXPECT_FALSE(fs::exists(path("job/trend.png")));
    EXPECT_TRUE(fs::exists(path("job/measurements.csv")));
}

TEST_F(Measure, StreamEndsOnAFrameOfTheWrongSizeAfterItsResults) {
    const Scan scan = readScan(path("s.csv"), HeightMapFormat{});
    std::string frames;
    for (size_t i = 0; i < 20; ++i) appendFrame(frames, static_cast<long long>(i), scan[i]);
    appendFrame(frames, 20, Line(scan[0].begin(), scan[0].begin() + 10));
    writeFileAtomic(path("frames.bin"), frames);
    const RunResult r = run("stream --tools tools.json", path("frames.bin"));
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("frame 21: holds 10 points where the stream's frames hold 400"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("results leave 4 lines after their profile"), std::string::npos) << r.err;
    EXPECT_EQ(liveValues(r.out).size(), 40u);  // 20 lines, two tools
}

TEST_F(Measure, ChosenLinesKeepTheirNumbersAndTheVerdictNamesTheFailingTool) {
    ASSERT_EQ(run("measure s.csv --tools tools.json --out all -q --no-picture").exitCode, 0);
    const RunResult some = run("measure s.csv --tools tools.json --out some -q --no-picture "
                               "--lines 30:39");
    ASSERT_EQ(some.exitCode, 0) << some.err;
    // The chosen lines keep their numbers and are levelled as in the whole scan (the same x);
    // the values may differ where a stage looks across lines (the noise filter).
    const std::string all = readFile(path("all/measurements.csv"));
    std::istringstream rows(readFile(path("some/measurements.csv")));
    std::string row;
    std::getline(rows, row);
    int count = 0;
    while (std::getline(rows, row)) {
        const int line = std::stoi(row.substr(0, row.find(',')));
        EXPECT_GE(line, 30);
        EXPECT_LE(line, 39);
        const std::string lineAndX = row.substr(0, row.find(',', row.find(',') + 1) + 1);
        EXPECT_NE(all.find("\n" + lineAndX), std::string::npos) << row;
        ++count;
    }
    EXPECT_EQ(count, 20);  // ten lines, two tools
    // --x picks lines by where they lie along the scan (4 per line here).
    ASSERT_EQ(run("measure s.csv --tools tools.json --out x -q --no-picture --x 120:159").exitCode,
              0);
    EXPECT_EQ(readFile(path("x/measurements.csv")), readFile(path("some/measurements.csv")));

    // A tolerance the slot cannot meet: exit status 3 only with --verdict, the tool named.
    writeFileAtomic(path("tight.json"), R"({"tools": [
        {"name": "slot", "tool": "step", "reference": [140, 155], "target": [162, 170],
         "tolerance": {"min": -10.001, "max": -10.0}},
        {"name": "bar", "tool": "circle", "window": [70, 82]}]})");
    EXPECT_EQ(run("measure s.csv --tools tight.json --out t -q --no-picture").exitCode, 0);
    const RunResult v = run("measure s.csv --tools tight.json --out t -q --no-picture --verdict");
    EXPECT_EQ(v.exitCode, 3);
    EXPECT_NE(v.err.find("verdict: FAIL"), std::string::npos) << v.err;
    EXPECT_NE(v.err.find("slot: "), std::string::npos) << v.err;
    EXPECT_EQ(v.err.find("bar:"), std::string::npos) << v.err;
    writeFileAtomic(path("wide.json"), R"({"tools": [
        {"name": "bar", "tool": "circle", "window": [70, 82], "tolerance": {"min": 0, "max": 1e12}}]})");
    const RunResult pass =
        run("measure s.csv --tools wide.json --out t --no-picture --verdict --lines 40:60");
    EXPECT_EQ(pass.exitCode, 0) << pass.err;
    EXPECT_NE(pass.out.find("verdict: PASS"), std::string::npos);

    for (const char* bad : {"--lines 5", "--lines 9:3", "--lines 0:120", "--lines a:b",
                            "--x 9000:9999", "--lines 1:2 --x 0:9"}) {
        const RunResult r = run(std::string("measure s.csv --tools tools.json --out b -q ") + bad);
        EXPECT_EQ(r.exitCode, 1) << bad;
        EXPECT_FALSE(r.err.empty()) << bad;
    }
}

// A golden profile from the mean of scan lines: measure makes it from the levelled lines and
// writes it as the file a live run takes, which gives the same values; a live run refuses the
// lines form, and lines outside those measured are refused.
TEST_F(Measure, AGoldenFromLinesIsWrittenForTheLiveRunsWhichRefuseTheLines) {
    writeFileAtomic(path("lines.json"), R"({"tools": [
        {"name": "match", "tool": "template", "window": [60, 200], "golden": {"lines": "10:19"},
         "measure": "rms", "peakHalfWidth": 6}]})");
    const RunResult m = run("measure s.csv --tools lines.json --out g -q --no-picture");
    ASSERT_EQ(m.exitCode, 0) << m.err;
    const auto golden = csvRows(readFile(path("g/golden-match.csv")));
    ASSERT_GT(golden.size(), 100u);
    EXPECT_NEAR(std::stod(golden.front()[0]), 60, 1.0);
    writeFileAtomic(path("file.json"), R"({"tools": [
        {"name": "match", "tool": "template", "window": [60, 200], "golden": "g/golden-match.csv",
         "measure": "rms", "peakHalfWidth": 6}]})");
    ASSERT_EQ(run("measure s.csv --tools file.json --out f -q --no-picture").exitCode, 0);
    const auto a = csvRows(readFile(path("g/measurements.csv")));
    const auto b = csvRows(readFile(path("f/measurements.csv")));
    ASSERT_EQ(a.size(), 120u);
    ASSERT_EQ(b.size(), a.size());
    int measured = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i][5], b[i][5]) << i;
        if (a[i][5] != "ok") continue;
        EXPECT_NEAR(std::stod(a[i][3]), std::stod(b[i][3]), 1e-9) << i;
        ++measured;
    }
    EXPECT_GE(measured, 100);
    const RunResult live = run("stream --tools lines.json", "/dev/null");
    EXPECT_EQ(live.exitCode, 1);
    EXPECT_NE(live.err.find("which only `measure` has"), std::string::npos) << live.err;
    const RunResult outside = run("measure s.csv --tools lines.json --out o -q --lines 30:39");
    EXPECT_EQ(outside.exitCode, 1);
    EXPECT_NE(outside.err.find("not among the lines measured (30 to 39)"), std::string::npos)
        << outside.err;
    EXPECT_FALSE(fs::exists(path("o")));
}
