// The program's work as stages, shared by the stored-scan run and the live run.
//
// Calibrate once; then per line: level, clean (along the line), extract (one row of the
// extractor table per kind), measure (the tools); across the lines: the noise filter's
// across-lines pass and growing features into trees. The image road runs on the whole levelled
// scan. runPipeline runs the stages over a stored scan (the per-line ones on independent lines in
// parallel); LiveRun (live.h) runs the same stages on lines as they arrive.
//
// The result never depends on the number of threads.
#ifndef LP_TOOL_PIPELINE_H
#define LP_TOOL_PIPELINE_H

#include <functional>
#include <string>
#include <vector>

#include "stages/calibrate.h"
#include "stages/clean.h"
#include "stages/extract.h"
#include "stages/measure_stage.h"
#include "options.h"
#include "results.h"
#include "scan.h"

namespace lp_tool {

struct PipelineResult {
    int lines = 0;
    int firstLine = 0;  // the scan line the first of these lines is (measure --lines, --x)
    long long points = 0, validPoints = 0;
    CalibrationResult calib;
    bool levelled = false;
    long long pushedBelow = 0;  // measured points levelling left below the measured range
    bool noiseFiltered = false;
    long long pointsRemoved = 0;  // by the noise filter
    int noiseStatus = 0;
    std::vector<KindResult> kinds;
    int incrementalAgrees = -1;  // -1 not checked, 0 differs, 1 same trees
    ImageResult image;
    std::vector<ToolSpec> tools;
    std::vector<std::vector<Measurement>> measurements;  // [line][tool]
    std::vector<double> lineX;                           // x of each line's first measured point
    std::vector<std::string> notes;                      // steps left out, and why
    std::vector<StageTime> times;
    std::string unit;  // the scan's length unit, empty when not known
};

// Progress of the current stage: (stage name, done, total).
using ProgressFn = std::function<void(const std::string&, long long, long long)>;

// What the per-line stages give for one line.
struct LineOutput {
    std::vector<KindFeatures> kinds;  // one per chosen extractor row
    std::vector<Measurement> measures;
    long long valid = 0;  // measured points after cleaning
    double x = 0;
};

// The x a line's results are reported at: its first measured point's (the first point's when none
// is measured).
double firstMeasuredX(const Line& line);

// The per-line stages after cleaning: extract with every chosen row, then measure the tools.
void extractAndMeasure(const std::vector<const ExtractorRow*>& rows, const ExtractContext& ctx,
                       const std::vector<ToolSpec>& tools, int i, Line& line, Line& scratch,
                       LineOutput& out);

// The note a levelling that pushed measured points out leaves, with its cure.
std::string pushedBelowNote(long long points);
// The note of a scan too short for the across-lines pass.
std::string acrossSkippedNote(int lines, const SSG_outlierFilterParam& param);

// Runs the stages on scan (levelled and filtered in place). calibScan, when not null, is the
// scan the ground calibration is made on (it is only read); otherwise the scan itself.
PipelineResult runPipeline(Scan& scan, const Scan* calibScan, const Params& params,
                           const PipelineOptions& options, const ProgressFn& progress = {},
                           const std::vector<ToolSpec>& tools = {});

}  // namespace lp_tool

#endif  // LP_TOOL_PIPELINE_H
