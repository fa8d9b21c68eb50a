// The measuring stage: the tools of a TOOLS.json file, each measuring one value on every line,
// with windows placed along the line directly or relative to a feature of that line.
#ifndef LP_TOOL_MEASURE_STAGE_H
#define LP_TOOL_MEASURE_STAGE_H

#include <memory>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "LP_measure.h"
#include "scan.h"

namespace lp_tool {

struct ToolSpec;
struct Measurement;
struct ToolDetail;

// What a tool's two windows must be to one another to measure anything.
enum class WindowPair {
    Any,         // one window, or two that may lie anywhere (area: a window over its base)
    Distinct,    // two windows that are not the same (step, intersect)
    LeftOfRight  // the first left of the second, apart (gapflush, groove: between them)
};

// One kind of tool: its TOOLS.json name, its window fields in the order of its call, the values
// it can report (the first is the default) and its measure call. The names in TOOLS.json errors
// come from here: adding a tool is adding a row (and its test).
struct ToolKindRow {
    const char* name;
    std::vector<const char*> windows;
    std::vector<const char*> quantities;
    // Measures tool t on the line's points with its windows placed; t.quantity indexes
    // quantities. Fills detail when it is given.
    Measurement (*measure)(const ToolSpec& t, const SKrNL3DPosition* p, int n,
                           const std::vector<lp::Window>& w, ToolDetail* detail);
    WindowPair pair = WindowPair::Any;
};

extern const std::vector<ToolKindRow> kToolKinds;
// The row of that name, or null.
const ToolKindRow* findToolKind(const std::string& name);
// The fields a tool may have beside its name, kind, windows, value, tolerance and anchor.
std::vector<std::string> toolOptionFields();
// The index of a value among the row's quantities, or -1.
int quantityIndex(const ToolKindRow& kind, const std::string& quantity);

// Where a tool's windows are measured from: y = 0, the y of a feature of the same line, or a
// value another tool measured on the same line (anchorTool).
enum class Anchor { None, FirstCorner, LastCorner, Highest, Lowest, Tool };

struct ToolSpec {
    std::string name;
    const ToolKindRow* kind = &kToolKinds[0];
    int quantity = 0;                 // which value of the tool's result, into kind->quantities
    std::vector<lp::Window> windows;  // in the order of the tool's call
    lp::FitOptions fit;
    double edgeDrop = 0.1;
    double widthLevel = 0.1;
    double bottomHalfWidth = 0;
    bool hasTolerance = false;
    double tolMin = 0, tolMax = 0;
    Anchor anchor = Anchor::None;
    int anchorTool = -1;     // Anchor::Tool: the index of the tool whose value places the windows
    int anchorQuantity = 0;  // and which of its values
    // position: the feature and which one; bead: where a toe starts and its flank's length.
    lp::FeatureKind feature = lp::FeatureKind::highest;
    int index = 0;
    // dimension: its two points, each a feature in its window or (pointTool >= 0) the point that
    // position tool found on the same line, measured before it.
    lp::PositionOptions point[2];
    int pointTool[2] = {-1, -1};
    double toeLevel = 0.05, flankLength = 0.3;
    double peakHalfWidth = 0.5;  // position, box, bead: the extremes' refinement
    double fitLength = 1.0;      // position: a corner's side lines, a groove centre's shoulders
    double cornerGap = 0.1;      // position: points this close to a found corner left out
    // template: the golden profile (read with the tools, or made by goldensFromLines from scan
    // lines goldenFirst to goldenLast on goldenPitch, 0: their spacing), the band and whether
    // the angle is fitted.
    std::shared_ptr<const lp::ProfileTemplate> golden;
    int goldenFirst = -1, goldenLast = -1;
    double goldenPitch = 0;
    double band = 0.1;
    bool fitAngle = false;

    const char* quantityName() const { return kind->quantities[static_cast<size_t>(quantity)]; }
};

// Reads a TOOLS.json document (an object with "tools" and optionally the job's "noise", or a
// bare array); ToolError naming the source, the tool and the field on anything malformed.
// A template tool's "golden" file (y,z rows, relative to the TOOLS.json file's folder) is read
// here. A golden from lines of the scan ({"lines": "A:B"}) needs the scan before the first line is
// measured: refused unless scanAtHand (measure), which makes it with goldensFromLines.
std::vector<ToolSpec> parseTools(const nlohmann::json& j, const std::string& source,
                                 bool scanAtHand = false);
std::vector<ToolSpec> readToolsFile(const std::string& path, bool scanAtHand = false);
// The tools with every golden from lines made: the mean of those lines of the levelled scan
// (whose first line is scan line firstLine) over the tool's window; ToolError naming the tool
// when the lines are not among them or give no golden profile.
std::vector<ToolSpec> goldensFromLines(const std::vector<ToolSpec>& tools, const Scan& levelled,
                                       int firstLine);
bool toolsNeedCorners(const std::vector<ToolSpec>& tools);

struct Measurement {
    double value = 0, sigma = 0;
    lp::Status status = lp::Status::notFound;
    bool pass = false;
    bool correlated = false;  // the fits' residuals are correlated: sigma is too small
    double anchorY = 0;  // where the anchor put the windows' origin on this line
};

// What a tool saw on a line, for the profile picture.
struct ToolDetail {
    std::vector<lp::Window> windows;  // placed
    std::vector<lp::LineFit> lines;
    bool hasCircle = false;
    lp::CircleFit circle{};
    std::vector<cv::Point2d> marks;  // edges, bottom, crossing (y, z)
};

// The order in which a line's tools are measured: every tool after the one its anchor names.
// parseTools has refused cycles, so every tool is in it once.
std::vector<size_t> measurementOrder(const std::vector<ToolSpec>& tools);

// Measures one tool on a line; cornerY holds the y of the line's corner features (anchors).
// A tool anchored to another reads that tool's windows' origin from done (this line's
// measurements so far, indexed as tools) and measures its value again; without done, or where
// that tool failed, it gives notFound.
Measurement measureTool(const ToolSpec& tool, const Line& line, const std::vector<double>& cornerY,
                        ToolDetail* detail = nullptr, const std::vector<ToolSpec>* tools = nullptr,
                        const std::vector<Measurement>* done = nullptr);

const char* statusName(lp::Status s);

}  // namespace lp_tool

#endif  // LP_TOOL_MEASURE_STAGE_H
