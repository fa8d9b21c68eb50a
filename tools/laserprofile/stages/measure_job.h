// The measurement job: the measurements of every line of a scan as measurements.csv, a summary
// per tool in report.json (with Cp and Cpk against the tolerance), the profile of one line per
// tool (profile-<tool>.png) and each tool's values along the scan (trend.png).
#ifndef LP_TOOL_MEASURE_JOB_H
#define LP_TOOL_MEASURE_JOB_H

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "stages/pipeline.h"

namespace lp_tool {

struct ToolSummary {
    long long count = 0, failed = 0, outOfTolerance = 0;
    long long correlated = 0;  // measured lines whose fits' residuals are correlated
    double mean = 0, stddev = 0;
    double min = 0, max = 0;
    int minLine = -1, maxLine = -1;
    bool hasCp = false;
    double cp = 0, cpk = 0;
};

// The unit of a tool's value when the scan's length unit is known: angles in degrees, areas in
// the unit squared, the rest in the unit; empty when the scan's unit is not known.
std::string quantityUnit(const ToolSpec& t, const std::string& unit);

ToolSummary summariseTool(const PipelineResult& r, size_t tool);

std::string measurementsCsv(const PipelineResult& r);
nlohmann::ordered_json measureReportJson(const PipelineResult& r, const std::string& source);

// The line a profile picture shows: `requested` when in range, else the middle line on which
// the tool measured (the middle line when it measured nowhere).
int profileLine(const PipelineResult& r, size_t tool, int requested);
cv::Mat profilePicture(const Scan& levelled, const PipelineResult& r, size_t tool, int line);
cv::Mat trendPicture(const PipelineResult& r);

// All files of the job, made in memory: name -> contents.
std::map<std::string, std::string> measureOutputs(const Scan& levelled, const PipelineResult& r,
                                                  const std::string& source, int profileLineArg,
                                                  bool pictures);

// ToolError, before any work, when a tool's picture name (profile-<tool>.png, and the temporary
// it is first written to) is longer than the file system of dir takes.
void checkJobFileNames(const std::string& dir, const std::vector<ToolSpec>& tools,
                       const std::string& source);

// Writes the files into dir, all or none; any file of an earlier job that this one does not write is
// removed, so that the folder never mixes two jobs.
void writeJobFolder(const std::string& dir, const std::map<std::string, std::string>& files);

}  // namespace lp_tool

#endif  // LP_TOOL_MEASURE_JOB_H
