// What the pictures must show: every part of the scene inside the top view's colour range, the
// points a tool measured where it measured them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "lp_io/scan_io.h"
#include "outputs/picture.h"
#include "stages/extract.h"
#include "stages/measure_job.h"
#include "stages/measure_stage.h"
#include "scene.h"

using namespace lp_tool;

TEST(Pictures, TheTopViewColoursSpanEveryPartButNotTheSpecks) {
    // A large plate makes the parts a small share of the points: the cuts under 1 % of them.
    SceneSpec s;
    s.lines = 2000;
    s.points = 2048;
    s.tiltAlongXDeg = s.tiltAlongYDeg = 0;  // level as read: the truth's heights are the scan's
    const SceneTruth truth = sceneTruth(s);
    const auto [lo, hi] = topViewColourRange(makeScene(s));
    double lowest = 0, highest = 0;
    for (const SceneObject& o : truth.objects) {
        lowest = std::min(lowest, o.height);
        highest = std::max(highest, o.height);
    }
    ASSERT_LT(lowest, -5);  // the slot
    EXPECT_LE(lo, s.baseHeight + lowest + 0.5);
    EXPECT_GE(hi, s.baseHeight + highest - 0.5);
    // Specks reach far beyond the parts; they stay out of the range.
    EXPECT_GT(lo, s.baseHeight + lowest - 5);
    EXPECT_LT(hi, s.baseHeight + highest + 5);
}

TEST(Pictures, TheGroovesWidthCrossingsAreMarkedWhereTheWidthWasMeasured) {
    // A V groove 4 deep between y 10 and 20 in a plate at 50.
    Line line(301);
    for (size_t k = 0; k < line.size(); ++k) {
        const double y = 0.1 * static_cast<double>(k);
        line[k].ptIdx = static_cast<int32_t>(k);
        line[k].pt3D = {0, y, 50 - std::max(0.0, 4 - 0.8 * std::fabs(y - 15))};
    }
    const std::vector<ToolSpec> tools = parseTools(
        nlohmann::json::parse(R"([{"name": "g", "tool": "groove", "left": [2, 8],
                                   "right": [22, 28], "widthLevel": 1, "measure": "width"}])"),
        "t.json");
    ToolDetail d;
    const Measurement m = measureTool(tools[0], line, {}, &d);
    ASSERT_EQ(m.status, lp::Status::ok);
    ASSERT_EQ(d.marks.size(), 3u);  // the bottom, then the two crossings
    EXPECT_NEAR(d.marks[2].x - d.marks[1].x, m.value, 1e-9);
    for (size_t k = 1; k < 3; ++k) EXPECT_NEAR(d.marks[k].y, 49, 1e-6) << k;
}

TEST(Pictures, TheFeatureKindsColoursCanBeToldApart) {
    // Two kinds closer than this in BGR looked alike in the legend (two greens, cyan and azure).
    constexpr double kApart = 100;
    for (size_t a = 0; a < kExtractorRows.size(); ++a)
        for (size_t b = a + 1; b < kExtractorRows.size(); ++b) {
            const cv::Scalar d = kExtractorRows[a].colour - kExtractorRows[b].colour;
            EXPECT_GE(std::sqrt(d.dot(d)), kApart)
                << kExtractorRows[a].name << " and " << kExtractorRows[b].name;
        }
}

TEST(Pictures, LabelsCarryTheUnitTheScanFileStates) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("lp_units_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    SceneSpec s;
    s.lines = 4;
    s.points = 8;
    const Scan scan = makeScene(s);
    HeightMapFormat f;
    f.unit = "mm";
    const std::string png = (dir / "s.png").string(), csv = (dir / "s.csv").string();
    writeScan(png, scan, f);
    writeScan(csv, scan, HeightMapFormat{});
    const std::string mm = scanUnit(png, {});
    EXPECT_EQ(mm, "mm");
    EXPECT_EQ(scanUnit(csv, {}), "");
    fs::remove(sidecarPath(png));
    EXPECT_EQ(scanUnit(png, {}), "");  // a map without its sidecar states no unit
    fs::remove_all(dir);

    EXPECT_EQ(axisName("y", mm), "y (mm)");
    EXPECT_EQ(lengthLabel(10, mm), "10 mm");
    EXPECT_EQ(axisName("y", ""), "y");
    EXPECT_EQ(lengthLabel(10, ""), "10 (scan units)");
    const struct {
        const char *kind, *quantity, *withMm;
    } cases[] = {{"line", "angle", "deg"},  {"line", "rms", "mm"},    {"step", "height", "mm"},
                 {"area", "above", "mm^2"}, {"groove", "width", "mm"}, {"intersect", "angle", "deg"}};
    for (const auto& c : cases) {
        ToolSpec t;
        t.kind = findToolKind(c.kind);
        ASSERT_NE(t.kind, nullptr) << c.kind;
        t.quantity = quantityIndex(*t.kind, c.quantity);
        ASSERT_GE(t.quantity, 0) << c.quantity;
        EXPECT_EQ(quantityUnit(t, mm), c.withMm) << c.kind << " " << c.quantity;
        EXPECT_EQ(quantityUnit(t, ""), "") << c.kind << " " << c.quantity;
    }
}
