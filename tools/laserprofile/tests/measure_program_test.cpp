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
        if (!j.contains("measurements")) continue;
        for (auto it = j["measurements"].begin(); it != j["measurements"].end(); ++it)
            v[{j["line"].get<int>(), it.key()}] = it.value().dump();
    }
    return v;
}

}  // namespace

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
    EXPECT_EQ(csv.rfind("line,x,tool,value,sigma,status,pass\n", 0), 0u);

    // The replay through the live stages: the same values on every line.
    ASSERT_EQ(run("replay s.csv --tools tools.json --extractors none --json live.jsonl").exitCode,
              0);
    const auto replayed = liveValues(readFile(path("live.jsonl")));
    std::istringstream rows(csv);
    std::string row;
    std::getline(rows, row);
    size_t compared = 0;
    while (std::getline(rows, row)) {
        std::stringstream f(row);
        std::string line, x, tool, value, sigma, status;
        std::getline(f, line, ',');
        std::getline(f, x, ',');
        std::getline(f, tool, ',');
        std::getline(f, value, ',');
        std::getline(f, sigma, ',');
        std::getline(f, status, ',');
        const auto it = replayed.find({std::stoi(line), tool});
        ASSERT_NE(it, replayed.end()) << row;
        const nlohmann::json live = nlohmann::json::parse(it->second);
        EXPECT_EQ(live["status"].get<std::string>(), status) << row;
        if (status == "ok") {
            char b[64];
            std::snprintf(b, sizeof b, "%.9g", live["value"].get<double>());
            EXPECT_EQ(b, value) << row;
            ++compared;
        }
    }
    EXPECT_GT(compared, 100u);
}

TEST_F(Measure, AMalformedToolsFileNamesTheToolAndLeavesNothing) {
    writeFileAtomic(path("bad.json"),
                    R"({"tools": [{"name": "slot", "tool": "step", "reference": [0, 1]}]})");
    const RunResult r = run("measure s.csv --tools bad.json --out job");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("bad.json: tool \"slot\": field \"target\": missing"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(path("job")));
    // A second job into the same folder leaves no picture of the first.
    ASSERT_EQ(run("measure s.csv --tools tools.json --out job -q").exitCode, 0);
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
