// What the commands share: the common switches (output, threads, calibration, extractors, the
// tuned parameters), their translation into the pipeline's options, and where a command's
// ground comes from.
#ifndef LP_TOOL_COMMON_OPTIONS_H
#define LP_TOOL_COMMON_OPTIONS_H

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "lp_io/scan_io.h"
#include "options.h"
#include "scan.h"
#include "stages/measure_stage.h"
#include "stages/parallel.h"
#include "stages/pipeline.h"

namespace CLI {
class App;
}

namespace lp_tool {

struct Common {
    std::string outDir;
    int threads = hardwareThreads();
    bool quiet = false;
    std::string paramsFile;
    std::string extractors;
    std::string calib = "plane";
    double levelOffset = 0;
    std::vector<std::string> calibRois;
    std::string calibScan;
    std::string calibFile;
    bool imageRoad = false;
    bool noImageRoad = false;
    bool noFilter = false;
    bool noPicture = false;
    HeightMapOverrides format;
    int profileLine = -1;
    std::string outCloud;  // run --out-cloud: the levelled scan as a .ply, .pcd or .lps file
    // A few parameters that users tune most, as flags; everything else through --params.
    std::optional<double> cornerScale, minCornerAngle, yDeviation, zDeviation;
    std::optional<double> continuityTh, outlierTh, objectHeight;
    bool calibGiven = false;  // --calib on the command line, not the default
};

// The common switches a command may leave out, where it has nothing they could act on (the
// live commands write no folder, run on one thread and have no top view).
enum CommonSwitches : unsigned {
    kOutputSwitches = 1u << 0,     // --out, --no-picture, --profile-line
    kThreadSwitch = 1u << 1,       // --threads
    kImageRoadSwitches = 1u << 2,  // --image-road, --no-image-road, --object-height
    kAllSwitches = ~0u,
};

void addCommon(CLI::App* cmd, Common& c, const std::string& defaultOut,
               unsigned parts = kAllSwitches);
void addFormat(CLI::App* cmd, HeightMapOverrides& f);
// The two ways to give a command its ground other than its own scan; the help says what the
// command levels with it.
void addCalibSource(CLI::App* cmd, Common& c, const std::string& scanHelp,
                    const std::string& fileHelp);

Params makeParams(const Common& c);

// Whether the top-view analysis runs when neither --image-road nor --no-image-road is given.
enum class ImageRoad { kOffByDefault, kOnByDefault };

PipelineOptions makeOptions(const Common& c, unsigned defaultExtractors, ImageRoad imageRoad);

double msSince(std::chrono::steady_clock::time_point t);

// Checks that the output folder can be made before any work, and makes it only when writing.
void checkOutDir(const std::string& dir);

// Where the ground comes from for a command that may calibrate on another scan or take the
// calibration of an earlier report.
struct CalibSource {
    std::string calibScan;  // a scan of the bare ground
    std::string calibFile;  // a report.json whose calibration is taken
};

// Reads the calibration of c.calibFile, if one is named, into options; ToolError when a
// calibration scan is named too, or the file is not a report.json with a calibration.
void loadCalibrationFile(const CalibSource& c, PipelineOptions& options);
// Reads the stored calibration into options, or the calibration scan.
Scan prepareCalibration(const CalibSource& c, const HeightMapOverrides& format,
                        PipelineOptions& o);
// The extractors a job needs: the chosen ones, and the corners when an anchor asks for them.
void addAnchorExtractors(PipelineOptions& o, const std::vector<ToolSpec>& tools);
// ToolError when --profile-line (-1: not given) names no line of the scan.
void checkProfileLine(int line, const Scan& scan);
// The common switches of a live command (no output folder, threads or top view).
void addLiveCommon(CLI::App* cmd, Common& c);
// The options of a live command: the corner extractor unless --extractors says otherwise, no
// top view, one thread, no progress bar, and --extractors all meaning every extractor that runs
// live.
PipelineOptions liveOptions(const Common& c);
// ToolError when a chosen extractor cannot run on one profile at a time.
void checkLive(const PipelineOptions& o);

}  // namespace lp_tool

#endif  // LP_TOOL_COMMON_OPTIONS_H
