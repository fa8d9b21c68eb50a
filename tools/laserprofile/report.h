// The program's report: a short readable text for the terminal and report.json.
//
// report.json holds only results and parameters, never times or thread counts, so that it is
// the same file for every --threads N; the times go to the text report.
#ifndef LP_TOOL_REPORT_H
#define LP_TOOL_REPORT_H

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "options.h"
#include "pipeline.h"
#include "scene.h"

namespace lp_tool {

struct ReportInput {
    std::string source;  // "built-in scene" or the scan's file name
    const PipelineResult* result = nullptr;
    const Params* params = nullptr;
    const PipelineOptions* options = nullptr;
    std::optional<SceneTruth> truth;  // the demo's scene
};

nlohmann::ordered_json reportJson(const ReportInput& in);
std::string reportText(const ReportInput& in, double totalMs, int threads);

// Name of a feature code as the extractors use it.
std::string featureTypeName(int type);

}  // namespace lp_tool

#endif  // LP_TOOL_REPORT_H
