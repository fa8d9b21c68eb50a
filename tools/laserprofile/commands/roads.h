// The stored-scan roads of `run` and `demo`: the pipeline over a whole scan, its report and
// pictures written into the output folder all at once.
#ifndef LP_TOOL_ROADS_H
#define LP_TOOL_ROADS_H

#include <string>

#include "commands/common_options.h"
#include "outputs/report.h"

namespace lp_tool {

// Runs the pipeline on scan (levelled in place), writes the outputs and prints the report.
int runRoads(const Common& c, Scan& scan, const Scan* calibScan, const Params& params,
             const PipelineOptions& options, ReportInput in, double readMs);

// ToolError unless path is empty or names a .ply, .pcd or .lps file (before a run, not after).
void checkCloudPath(const std::string& path);

// Reads a scan file with a progress bar; bytes is the number of bytes read.
Scan readScanWithProgress(const std::string& path, const HeightMapOverrides& given, bool quiet,
                          long long& bytes);

}  // namespace lp_tool

#endif  // LP_TOOL_ROADS_H
