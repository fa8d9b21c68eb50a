// The three roads of the library, run over one scan.
//
// Calibration road: a ground calibration (on a calibration scan or on the scan itself), then
// every line levelled in place. Feature road: the noise filter, the chosen per-line extractors
// (on independent lines in parallel), and growing their features into trees in line order.
// Image road: the top-view projection of the object points, its distance transform and local
// peaks, a seeded watershed, two-pass labelling and clustering of the object samples.
//
// The result never depends on the number of threads.
#ifndef LP_TOOL_PIPELINE_H
#define LP_TOOL_PIPELINE_H

#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "options.h"
#include "scan.h"

namespace lp_tool {

struct Box2 {
    double xMin = 0, xMax = -1, yMin = 0, yMax = -1, zMin = 0, zMax = -1;
};

struct CalibrationResult {
    bool made = false;  // false: the no-calibration record came back
    std::string method;
    SSG_planeCalibPara para{};
    double tiltAlongXDeg = 0, tiltAlongYDeg = 0, tiltDeg = 0;  // of the fitted ground
    // Median levelled height of the calibration scan. planeHeight is the lowest ground point
    // the calibration gathered, which a single low speck can pull down; the median is the level
    // that object heights are measured from.
    double groundLevel = 0;
};

// One feature on one line, whatever record its extractor produced; point is the index along the
// line (a gap, ring segment or semicircle gives its middle).
struct FeaturePoint {
    int line = 0, point = 0;
    double x = 0, y = 0, z = 0;
    int type = 0;  // the extractor's feature code (0 for the kinds without codes)
};

// One traced tree, whatever record the growing produced.
struct TreeSummary {
    int type = 0;
    int sLine = 0, eLine = 0;
    int nodes = 0;
    Box2 box;
    std::vector<cv::Point2d> path;  // node positions (x, y) in the levelled scan, in node order
    std::vector<FeaturePoint> nodeList;  // the nodes themselves, in node order
};

struct KindResult {
    std::string kind;
    long long features = 0;
    std::vector<FeaturePoint> points;  // every feature found, in line order
    std::vector<TreeSummary> trees;
};

struct RegionSummary {
    int label = 0;
    int pixels = 0;
    Box2 box;  // x-y footprint in the levelled scan
};

struct PeakSummary {
    int col = 0, row = 0;
    double x = 0, y = 0, distance = 0;  // distance to the background, in the scan's unit
};

struct ImageResult {
    bool ran = false;
    double scale = 0;     // scan units per pixel
    double xOrigin = 0, yOrigin = 0;
    int margin = 0;
    cv::Mat objectMask;   // CV_8UC1, 255 on object pixels
    std::vector<PeakSummary> peaks;
    std::vector<RegionSummary> watershedRegions;
    std::vector<RegionSummary> labelledRegions;
    std::vector<RegionSummary> clusters;
};

struct StageTime {
    std::string stage;
    double ms;
};

struct PipelineResult {
    int lines = 0;
    long long points = 0, validPoints = 0;
    CalibrationResult calib;
    bool levelled = false;
    bool noiseFiltered = false;
    long long pointsRemoved = 0;  // by the noise filter
    int noiseStatus = 0;
    std::vector<KindResult> kinds;
    int incrementalAgrees = -1;  // -1 not checked, 0 differs, 1 same trees
    ImageResult image;
    std::vector<std::string> notes;  // steps left out, and why
    std::vector<StageTime> times;
};

// Progress of the current stage: (stage name, done, total).
using ProgressFn = std::function<void(const std::string&, long long, long long)>;

// Runs the pipeline on scan (levelled and filtered in place). calibScan, when not null, is the
// scan the ground calibration is made on (it is only read); otherwise the scan itself.
PipelineResult runPipeline(Scan& scan, const Scan* calibScan, const Params& params,
                           const PipelineOptions& options, const ProgressFn& progress = {});

// The library's two-directional noise filter, with its along-line and across-line passes spread
// over threads: the run-based outlier removal along every line, then along every column of equal
// point index. Gives exactly what wd_noiseFilter gives; returns its status word. beforeLine(i),
// when given, runs on line i just before its along-line pass (from the thread that filters it):
// the line may be changed there as if before the whole filter.
int noiseFilterParallel(Scan& scan, SSG_outlierFilterParam param, int threads,
                        const std::function<void(int)>& beforeLine = {});

// Slope angles of the ground found by a calibration (from the levelling rotation).
void calibTilt(const SSG_planeCalibPara& para, double& alongXDeg, double& alongYDeg, double& tiltDeg);

}  // namespace lp_tool

#endif  // LP_TOOL_PIPELINE_H
