// The README's TOOLS.json measures the demo scene's truth: what users copy must measure what it
// says it measures.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "lp_io/file_io.h"
#include "program_fixture.h"

using namespace lp_tool;

namespace {

// The first ```json block after `heading` in the README.
std::string jsonBlockAfter(const std::string& readme, const std::string& heading) {
    const size_t at = readme.find(heading);
    const size_t open = readme.find("```json\n", at);
    const size_t close = readme.find("```", open + 8);
    if (at == std::string::npos || open == std::string::npos || close == std::string::npos)
        return "";
    return readme.substr(open + 8, close - open - 8);
}

class ReadmeExamples : public ProgramFixture {};

}  // namespace

TEST_F(ReadmeExamples, TheToolsMeasureTheScenesTruth) {
    const std::string tools =
        jsonBlockAfter(readFile(LP_SOURCE_DIR "/README.md"), "### Measuring parts");
    ASSERT_FALSE(tools.empty());
    writeFileAtomic(path("tools.json"), tools);
    ASSERT_EQ(run("scene --out scene.csv").exitCode, 0);
    const RunResult m = run("measure scene.csv --tools tools.json --out job -q --no-picture");
    ASSERT_EQ(m.exitCode, 0) << m.err;

    // Per tool, the values on the lines over the long parts (400 to 940, away from their ends).
    std::map<std::string, std::vector<double>> values;
    for (const auto& cell : csvRows(readFile(path("job/measurements.csv")))) {
        const int line = std::stoi(cell[0]);
        if (line >= 410 && line <= 930 && cell[5] == "ok")
            values[cell[2]].push_back(std::stod(cell[3]));
    }
    struct Truth {
        double value, within;
    };
    const std::map<std::string, Truth> truth = {
        {"slot-depth", {-10, 0.05}}, {"slot-width", {12, 0.1}}, {"groove-depth", {8, 0.05}},
        {"bar-radius", {12, 0.1}},   {"ridge", {6, 0.1}},
    };
    EXPECT_EQ(values.size(), truth.size()) << "every README tool needs its truth here";
    for (auto& [name, v] : values) {
        ASSERT_TRUE(truth.count(name)) << name;
        ASSERT_GT(v.size(), 500u) << name;
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        EXPECT_NEAR(v[v.size() / 2], truth.at(name).value, truth.at(name).within) << name;
    }
}

TEST(ReadmeExamplesDoc, TheFormatDocShowsTheSameTools) {
    EXPECT_EQ(jsonBlockAfter(readFile(LP_SOURCE_DIR "/docs/measure_tools.md"), "Example"),
              jsonBlockAfter(readFile(LP_SOURCE_DIR "/README.md"), "### Measuring parts"));
}
