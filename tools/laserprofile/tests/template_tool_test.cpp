// The template tool of TOOLS.json: a golden profile from a file beside the tools, a dent found on
// a line that is shifted against it, and the golden file's errors named when the tools are read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>

#include "lp_io/file_io.h"
#include "stages/measure_stage.h"
#include "tool_error.h"

using namespace lp_tool;

namespace {

double part(double y) { return y < 10 || y > 30 ? 0.0 : 2.0 - 0.01 * (y - 20) * (y - 20); }

class TemplateTool : public ::testing::Test {
  protected:
    // One folder per process: ctest runs each test in a process of its own, side by side.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("lp_template_tool_" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::vector<ToolSpec> tools(const std::string& golden, const char* measure) {
        const nlohmann::json j = {{{"name", "t"}, {"tool", "template"}, {"window", {0, 40}},
                                   {"golden", golden}, {"measure", measure}, {"band", 0.1}}};
        return parseTools(j, (dir / "tools.json").string());
    }
};

}  // namespace

TEST_F(TemplateTool, FindsADentOnAShiftedLine) {
    std::string rows = "y,z\n";
    for (int k = 0; k <= 4000; ++k) rows += std::to_string(0.01 * k) + "," + std::to_string(10 + part(0.01 * k)) + "\n";
    writeFileAtomic((dir / "golden.csv").string(), rows);
    Line line;
    for (int k = 0; k < 2000; ++k) {
        const double y = 0.02 * k + 0.007;
        // 0.25 deep with a parabolic bottom, deeper than 0.1 over 2 sqrt(0.3).
        const double dent = std::min(0.0, -0.25 + 0.5 * (y - 15.3) * (y - 15.3));
        SKrNL3DPosition p{};
        p.ptIdx = k;
        p.pt3D = {0, y, 10.05 + part(y - 0.3) + dent};
        line.push_back(p);
    }
    const Measurement shift = measureTool(tools("golden.csv", "shiftY")[0], line, {});
    ASSERT_EQ(shift.status, lp::Status::ok);
    EXPECT_NEAR(shift.value, 0.3, 1e-3);
    const Measurement depth = measureTool(tools("golden.csv", "minDeviation")[0], line, {});
    ASSERT_EQ(depth.status, lp::Status::ok);
    EXPECT_NEAR(depth.value, -0.25, 1e-3);
    const Measurement outside = measureTool(tools("golden.csv", "outsideLength")[0], line, {});
    EXPECT_NEAR(outside.value, 2 * std::sqrt(0.3), 1e-3);
}

TEST_F(TemplateTool, GoldenFileErrorsNameTheFile) {
    writeFileAtomic((dir / "one.csv").string(), "y,z\n1,2\n");
    writeFileAtomic((dir / "bad.csv").string(), "y,z\n1,2\nthree,4\n");
    writeFileAtomic((dir / "dark.csv").string(), "y,z\n1,0\n2,0\n3,0\n");
    const struct {
        const char* golden;
        const char* message;
    } cases[] = {{"missing.csv", "missing.csv"}, {"one.csv", "two points or more"},
                 {"bad.csv", "line 3: expected y,z"}, {"dark.csv", "two measured points"}};
    for (const auto& c : cases) {
        try {
            tools(c.golden, "rms");
            ADD_FAILURE() << c.golden;
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // The lines form: refused where no scan is at hand, and malformed.
    const struct {
        const char* golden;
        bool scanAtHand;
        const char* message;
    } lines[] = {{R"({"lines": "0:9"})", false, "which only `measure` has"},
                 {R"({"lines": "9:0"})", true, "expected A:B"},
                 {R"({"lines": "3"})", true, "expected A:B"},
                 {R"({"lines": "1:2x"})", true, "expected A:B"},
                 {R"({"lines": "-1:2"})", true, "expected A:B"},
                 {R"({"line": "1:2"})", true, "expected a file of y,z rows or"},
                 {R"({"lines": "1:2"}, "anchor": "highest")", true, "no anchor"}};
    for (const auto& c : lines) {
        const std::string j =
            std::string(R"([{"name": "t", "tool": "template", "window": [0, 1], "golden": )") +
            c.golden + "}]";
        try {
            parseTools(nlohmann::json::parse(j), "t.json", c.scanAtHand);
            ADD_FAILURE() << j;
        } catch (const ToolError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    try {
        parseTools(nlohmann::json::parse(R"([{"name": "t", "tool": "template", "window": [0, 1]}])"),
                   "t.json");
        ADD_FAILURE() << "a template without golden";
    } catch (const ToolError& e) {
        EXPECT_NE(std::string(e.what()).find("\"golden\": missing"), std::string::npos) << e.what();
    }
}
