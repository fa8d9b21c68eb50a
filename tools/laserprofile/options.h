// What the pipeline does and with which parameter records.
//
// Every parameter record of the library operations the program calls has defaults that suit
// scans in millimetres with a point pitch around 0.5; a JSON file (`--params`) or flags override
// them. The JSON form is the one written into report.json under "parameters".
#ifndef LP_TOOL_OPTIONS_H
#define LP_TOOL_OPTIONS_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "SG_baseDataType.h"

namespace lp_tool {

enum class CalibMethod { Plane, Histogram, Rois, Hole, None };

// The extractors a run uses, as a bit set over the rows of the extractor table
// (stages/extract.h): bit k chooses row k. The corners, row 0, are the default of most commands.
constexpr unsigned kCorner = 1u << 0;

struct FlatPeakParam {
    double slopeLen;
    double jumpTh;
    double peakWidth;
};

struct Params {
    SSG_outlierFilterParam outlier{2.0, 5.0};
    SSG_cornerParam corner{2.0, 2.0, 2.0, 30.0, 60.0, 20.0};
    SSG_cornerParam jump{4.0, 5.0, 2.0, 30.0, 60.0, 20.0};
    // Directions are measured within segments: a large jumpHeight keeps a slot's walls and floor
    // in one segment, so that its two floor corners see each other.
    SSG_cornerParam gap{2.0, 20.0, 1.5, 30.0, 60.0, 20.0};
    SKrNLRangeD gapRange{5.0, 20.0};
    SSG_cornerParam ring{2.0, 2.0, 1.5, 40.0, 60.0, 20.0};
    double ringWidth = 14.0;
    SSG_slopeParam slope{2.0, 3.0, 15.0, 3.0};
    SSG_VFeatureParam vshape{2.0, 25.0};
    double semiCircleWidthScale = 7.0;
    SSG_slopeParam semiCircleSlope{3.0, 1.0, 10.0, 1.0};
    SSG_gloveArcParam glove{2.0, 6.0, 60.0};
    SSG_lineRightAngleParam rightAngle[4] = {{3.0, 3.0, 0.5}, {3.0, 3.0, 0.5}, {3.0, 3.0, 0.5}, {3.0, 3.0, 0.5}};
    FlatPeakParam flatPeak{2.0, 3.0, 20.0};
    SSG_treeGrowParam grow{2.0, 3.0, 4, 3.0, 10.0, 10.0};
    // Image road: points this high above the levelled ground are objects.
    double objectHeight = 3.0;
    int peakWindow = 64;         // pixels, window of the distance-peak search
    double minPeakDistance = 4;  // pixels: weaker distance peaks are noise
    int clusterStride = 4;       // pixels between the object samples that are clustered
};

// What a parameter field may hold; values outside make no sense to any operation that reads it.
enum class Rule { Positive, NonNegative, Angle, Finite };

// One named field of a parameter section (a double or an int), and a section: the unit of
// --params files and of report.json's "parameters".
struct Field {
    const char* name;
    double* d;
    int* i;
    Rule rule = Rule::Positive;
};
struct Section {
    std::string name;
    std::vector<Field> fields;
};

// The fields of the library's parameter records, for the sections built from them.
std::vector<Field> cornerFields(SSG_cornerParam& c);
std::vector<Field> slopeFields(SSG_slopeParam& s);
std::vector<Field> rightAngleFields(SSG_lineRightAngleParam& r);

// Every parameter section of p, in report order: the noise filter's, each extractor's (as its
// table row gives them), the growing's and the image road's.
std::vector<Section> paramSections(Params& p);

struct PipelineOptions {
    CalibMethod calib = CalibMethod::Plane;
    std::vector<SKrNL3DRangeD> calibRois;  // for CalibMethod::Rois
    // A calibration made earlier (the "calibration" section of a report.json): used instead of
    // calibrating, as a host keeps the record of its installation.
    bool haveStoredCalib = false;
    SSG_planeCalibPara storedCalib{};
    double storedGroundLevel = 0;
    bool level = true;
    double levelOffset = 0;  // added to the levelled heights
    bool noiseFilter = true;
    unsigned extractors = kCorner;
    bool imageRoad = false;
    bool checkIncremental = false;  // grow the corners line by line too and compare
    int threads = 1;
    bool progress = false;
    std::string unit;  // the scan's length unit (a height map's sidecar); empty when not known
    int firstLine = 0;  // the scan line the first line given is (measure --lines, --x)
};

nlohmann::ordered_json paramsToJson(const Params& p);
// Overrides the fields named in j; ToolError (naming `source`) on an unknown key or a bad value.
// Every value is checked as setParam checks it.
void applyParamsJson(Params& p, const nlohmann::json& j, const std::string& source);
// Sets one field named "section.field" (as in the JSON form); ToolError naming `source` (the
// flag or file it came from) when the value cannot be meant, e.g. a scale of 0 or a NaN.
void setParam(Params& p, const std::string& dotted, double value, const std::string& source);

// Reads the calibration section of a report.json into options; ToolError when it holds none.
void loadStoredCalibration(PipelineOptions& options, const nlohmann::json& report, const std::string& source);

CalibMethod parseCalibMethod(const std::string& name);
std::string calibMethodName(CalibMethod m);

}  // namespace lp_tool

#endif  // LP_TOOL_OPTIONS_H
