// The program's report: a short readable text for the terminal and report.json.
//
// report.json holds only results and parameters, never times or thread counts, so that it is
// the same file for every --threads N; the times go to the text report.
#ifndef LP_TOOL_REPORT_H
#define LP_TOOL_REPORT_H

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "options.h"
#include "stages/pipeline.h"
#include "scene.h"
#include "outputs/plot.h"

namespace lp_tool {

struct ReportInput {
    std::string source;  // "built-in scene" or the scan's file name
    const PipelineResult* result = nullptr;
    const Params* params = nullptr;
    const PipelineOptions* options = nullptr;
    std::optional<SceneTruth> truth;  // the demo's scene
    double readMs = -1;               // reading the scan files; -1 when nothing was read
    long long readBytes = 0;
    double writeMs = -1;              // making and writing the output files; -1 when not timed
};

// The version of report.json's layout (docs/report.schema.json); raised when a field changes
// meaning or goes away.
constexpr int kReportVersion = 2;

nlohmann::ordered_json reportJson(const ReportInput& in);
// The report as it is written: indented, but an array of numbers, or an object of scalars (one
// feature), on one line, so that a long feature list stays one line per feature.
std::string reportFileText(const nlohmann::ordered_json& report);
std::string reportText(const ReportInput& in, double totalMs, int threads);

// Name of a feature code as the extractors use it.
std::string featureTypeName(int type);
// Name of a feature's or tree's type within its kind: the kinds without codes are named by kind.
std::string typeNameOf(const std::string& kind, int type);

// Every feature found (kind,line,point,x,y,z,type,typeName), and every tree node
// (kind,tree,type,typeName,node,line,point,x,y,z), for other tools.
std::string featuresCsv(const PipelineResult& result);
std::string treesCsv(const PipelineResult& result);

}  // namespace lp_tool

#endif  // LP_TOOL_REPORT_H
