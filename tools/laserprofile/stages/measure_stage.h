// The measuring stage: the tools of a TOOLS.json file, each measuring one value on every line,
// with windows placed along the line directly or relative to a feature of that line.
#ifndef LP_TOOL_MEASURE_STAGE_H
#define LP_TOOL_MEASURE_STAGE_H

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "LP_measure.h"
#include "scan.h"

namespace lp_tool {

enum class ToolKind { Line, Circle, Step, GapFlush, Groove, Intersect, Area };
// Where a tool's windows are measured from: y = 0, or the y of a feature of the same line.
enum class Anchor { None, FirstCorner, LastCorner, Highest, Lowest };

struct ToolSpec {
    std::string name;
    ToolKind kind = ToolKind::Line;
    std::string quantity;             // which value of the tool's result is reported
    std::vector<lp::Window> windows;  // in the order of the tool's call
    lp::FitOptions fit;
    double edgeDrop = 0.1;
    double widthLevel = 0.1;
    double bottomHalfWidth = 0;
    bool hasTolerance = false;
    double tolMin = 0, tolMax = 0;
    Anchor anchor = Anchor::None;
};

// Reads a TOOLS.json document (an object with "tools" or a bare array); ToolError naming the
// source, the tool and the field on anything malformed.
std::vector<ToolSpec> parseTools(const nlohmann::json& j, const std::string& source);
std::vector<ToolSpec> readToolsFile(const std::string& path);
bool toolsNeedCorners(const std::vector<ToolSpec>& tools);

struct Measurement {
    double value = 0, sigma = 0;
    lp::Status status = lp::Status::notFound;
    bool pass = false;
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

// Measures one tool on a line; cornerY holds the y of the line's corner features (anchors).
Measurement measureTool(const ToolSpec& tool, const Line& line, const std::vector<double>& cornerY,
                        ToolDetail* detail = nullptr);

const char* statusName(lp::Status s);
const char* toolKindName(ToolKind k);

}  // namespace lp_tool

#endif  // LP_TOOL_MEASURE_STAGE_H
