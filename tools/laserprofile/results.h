// The records the stages produce and the report, the pictures and the live output read.
#ifndef LP_TOOL_RESULTS_H
#define LP_TOOL_RESULTS_H

#include <algorithm>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "SG_baseDataType.h"

namespace lp_tool {

struct Box2 {
    double xMin = 0, xMax = -1, yMin = 0, yMax = -1, zMin = 0, zMax = -1;
};

// Grows b to hold (x, y, z); an empty box becomes that point.
inline void widen(Box2& b, double x, double y, double z) {
    if (b.xMax < b.xMin) {
        b = {x, x, y, y, z, z};
        return;
    }
    b.xMin = std::min(b.xMin, x);
    b.xMax = std::max(b.xMax, x);
    b.yMin = std::min(b.yMin, y);
    b.yMax = std::max(b.yMax, y);
    b.zMin = std::min(b.zMin, z);
    b.zMax = std::max(b.zMax, z);
}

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
    double scale = 0;  // scan units per pixel
    double xOrigin = 0, yOrigin = 0;
    int margin = 0;
    cv::Mat objectMask;  // CV_8UC1, 255 on object pixels
    std::vector<PeakSummary> peaks;
    std::vector<RegionSummary> watershedRegions;
    std::vector<RegionSummary> labelledRegions;
    std::vector<RegionSummary> clusters;
};

struct StageTime {
    std::string stage;
    double ms;
};

}  // namespace lp_tool

#endif  // LP_TOOL_RESULTS_H
