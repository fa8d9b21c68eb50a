// The measuring and live commands of the program: measure, stream, replay, and the demo's
// measurements of its own scene.
#ifndef LP_TOOL_COMMANDS_H
#define LP_TOOL_COMMANDS_H

#include <string>

#include "options.h"
#include "pipeline.h"
#include "scan_io.h"
#include "scene.h"

namespace lp_tool {

// Where the ground comes from for a command that may calibrate on another scan or take the
// calibration of an earlier report.
struct CalibSource {
    std::string calibScan;  // a scan of the bare ground
    std::string calibFile;  // a report.json whose calibration is taken
};

// Reads the calibration of c.calibFile, if one is named, into options; ToolError when a
// calibration scan is named too, or the file is not a report.json with a calibration.
void loadCalibrationFile(const CalibSource& c, PipelineOptions& options);

struct MeasureArgs {
    std::string scan, tools, outDir;
    CalibSource calib;
    HeightMapOverrides format;
    int profileLine = -1;
    bool pictures = true;
    bool quiet = false;
};
int measureCommand(const MeasureArgs& a, const Params& params, PipelineOptions options);

struct StreamArgs {
    std::string tools;
    CalibSource calib;
    HeightMapOverrides format;
    bool quiet = false;
};
int streamCommand(const StreamArgs& a, const Params& params, PipelineOptions options);

struct ReplayArgs {
    std::string scan, tools, jsonOut;
    CalibSource calib;
    HeightMapOverrides format;
    double rateHz = 0;
    bool quiet = false;
};
int replayCommand(const ReplayArgs& a, const Params& params, PipelineOptions options);

// The demo scene's known features measured on the levelled scan, against their true values.
std::string demoMeasurements(const Scan& levelled, const SceneSpec& scene);

}  // namespace lp_tool

#endif  // LP_TOOL_COMMANDS_H
