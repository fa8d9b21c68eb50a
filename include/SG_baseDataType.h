// laserprofile: the public records of the library.
//
// Every record that crosses the library's boundary lives here: scan points and lines, ranges,
// feature records, trees, and the parameter and result records of every module. The records are
// plain structures without behaviour; the host owns every instance.
#ifndef SG_BASEDATATYPE_H
#define SG_BASEDATATYPE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "SG_featureCodes.h"

// Marks the operations the shared library exports; everything else is hidden.
#if defined(_WIN32)
#define LP_EXPORT
#else
#define LP_EXPORT __attribute__((visibility("default")))
#endif

// ---------------------------------------------------------------------------------------------
// Scan data
// ---------------------------------------------------------------------------------------------

// A point in space. z below 1e-4 means the point carries no measurement.
struct SKrNL3DPoint {
    double x;  // across the lines
    double y;  // along the line
    double z;  // height
};

// One point of a scan line. ptIdx belongs to the host (normally the point's index in its line);
// a few operations use it as working storage or read marks from it, each says so.
struct SKrNL3DPosition {
    int32_t ptIdx;
    SKrNL3DPoint pt3D;
};

// One scan line in the array form of a scan. The layout is part of the interface: a pointer, a
// 32-bit count, then 12 bytes the host owns and that no operation reads or writes.
struct SKrNL3DLaserLine {
    SKrNL3DPosition* positions;  // first point; the points lie contiguously
    int32_t positionCnt;         // 0 or less: an empty line
    unsigned char hostData[12];  // untouched by the library
};

// One coloured point, single precision. The colour word is never interpreted.
struct SKrNLPointXYZRGBD {
    float x;
    float y;
    float z;
    uint32_t color;
};

// One coloured scan line.
struct SKrNLXYZRGBDLaserLine {
    SKrNLPointXYZRGBD* positions;
    int32_t positionCnt;  // 0 or less: an empty line
};

// Integer point: a pixel (column, row) or a (line, point) index pair, as its producer says.
struct SKrNL2DPoint {
    int32_t x;
    int32_t y;
};

// A point in the plane in doubles.
struct SKrNL2DPointD {
    double x;
    double y;
};

// Integer index range, both ends inclusive.
struct SKrNLRange {
    int32_t min;
    int32_t max;
};

// Interval of doubles; max < min means empty. Accumulated ranges start at {0, -1}.
struct SKrNLRangeD {
    double min;
    double max;
};

// Axis-aligned box.
struct SKrNL3DRangeD {
    SKrNLRangeD xRange;
    SKrNLRangeD yRange;
    SKrNLRangeD zRange;
};

// Three integers whose meaning their producer gives.
struct SSG_intPair {
    int32_t first;
    int32_t second;
    int32_t third;
};

// Result of a ground calibration: the levelling rotation (row-major 3x3, p' = M p), the levelled
// ground height (-1 when no calibration was made) and the inverse rotation.
struct SSG_planeCalibPara {
    double planeCalib[9];
    double planeHeight;
    double invRMatrix[9];
};

// Euler angles in degrees; the rotation is Rz(yaw) * Ry(pitch) * Rx(roll).
struct SSG_EulerAngles {
    double roll;
    double pitch;
    double yaw;
};

// Bounding box and mean spacings of a scan (-1 where no pair was found).
struct SWD_pointCloudPara {
    SKrNL3DRangeD roi;
    double lineSpacing;
    double pointSpacing;
};

// ---------------------------------------------------------------------------------------------
// Line features
// ---------------------------------------------------------------------------------------------

// One point feature of one scan line. jumpPos2D = (line index, point index in the line).
struct SSG_basicFeature1D {
    int32_t featureType;
    SKrNL2DPoint jumpPos2D;
    SKrNL3DPoint jumpPos;
    double featureValue;
};

// All features of one scan line: point features, and the ends of every continuous segment as
// pairs (first point kFeatureRangeFirst, last point kFeatureRangeLast).
struct SSG_lineFeature {
    int32_t lineIdx;
    std::vector<SSG_basicFeature1D> features;
    std::vector<SSG_basicFeature1D> endings;
};

// Parameters of the corner-based extractors; lengths in the scan's unit, angles in degrees.
struct SSG_cornerParam {
    double jumpWidth;
    double jumpHeight;
    double scale;
    double minCornerAngle;
    double steepAngle;
    double flatAngle;
};

// One gap of a scan line between two boundary points.
struct SSG_basicFeatureGap {
    int32_t lineIdx;
    double reserved0[3];  // written as 0, never read
    SKrNL3DPosition gapStart;
    SKrNL3DPosition gapEnd;
    double reserved1[4];  // written as 0, never read
};

// One segment of a scan line between two feature points.
struct SWD_segFeature {
    int32_t lineIdx;
    int32_t startPtIdx;
    int32_t endPtIdx;
    SKrNL3DPoint startPt;
    SKrNL3DPoint endPt;
};

// Direction record of one point of a corner detector's working list.
struct SSG_pntDirAngle {
    int32_t pntIdx;      // -1 when the point has no direction pair
    int32_t cornerKind;  // label used by the jump and gap extractors; 0 otherwise
    double forwardAngle;
    double backwardAngle;
    double cornerAngle;  // backwardAngle - forwardAngle; positive on convex corners
    double forwardZ;
    double backwardZ;
};

// ---------------------------------------------------------------------------------------------
// Preprocessing
// ---------------------------------------------------------------------------------------------

// Outlier removal: consecutive valid points stay in one run while their jump is below
// continuityTh; a run with fewer than outlierTh valid points is removed.
struct SSG_outlierFilterParam {
    double continuityTh;
    double outlierTh;
};

// A stretch of consecutive point indices: start, number of indices covered, and a tag.
struct SSG_RUN {
    int32_t start;
    int32_t len;
    int32_t value;
};

// Run segmentation thresholds.
struct SSG_lineSegParam {
    double yContinuityTh;
    double zContinuityTh;
    double splitDistTh;
};

// A feature spanning a stretch of one line (semicircles, straight segments).
struct SSG_featureSemiCircle {
    int32_t flag;
    int32_t lineIdx;
    int32_t startPtIdx;
    int32_t endPtIdx;
    int32_t midPtIdx;
    SKrNL3DPoint midPt;
    double width;
    double minZ;
};

// ---------------------------------------------------------------------------------------------
// Per-line extractor parameters and records
// ---------------------------------------------------------------------------------------------

// Slope parameters (V-shape and semicircle extractors).
struct SSG_slopeParam {
    double winLen;
    double minDeltaZ;
    double jumpDeltaZ;
    double maxGapY;
};

// V-shape parameters.
struct SSG_VFeatureParam {
    double vDepth;
    double vWidth;
};

// One stretch of a line.
struct SSG_jump {
    int32_t flag;  // 0 free, 1 used
    int32_t startIdx;
    int32_t endIdx;
    SKrNL3DPosition startPt;
    SKrNL3DPosition endPt;
};

// A monotonic slope and its steepest single step.
struct SSG_slope {
    SSG_jump slope;
    SSG_jump maxStep;
};

// Glove-arc parameters.
struct SSG_gloveArcParam {
    double chordLen;
    double pathLen;
    double angleDropTh;
};

// Right-angle parameters: neighbourhood sizes (L1 in y-z) and the allowed deviation.
struct SSG_lineRightAngleParam {
    double hLen;
    double vLen;
    double tol;
};

// ---------------------------------------------------------------------------------------------
// Feature growing
// ---------------------------------------------------------------------------------------------

// Growing parameters (also read by the clustering).
struct SSG_treeGrowParam {
    double yDeviationMax;
    double zDeviationMax;
    int32_t maxLineSkipNum;
    double maxSkipDistance;
    double minLTypeTreeLen;
    double minVTypeTreeLen;
};

// One chain of features traced across lines.
struct SSG_featureTree {
    int32_t treeState;  // kTreeGrowing or kTreeEnded
    int32_t treeType;
    int32_t sLineIdx;
    int32_t eLineIdx;
    double valueSum;
    SKrNLRangeD roiX;
    SKrNLRangeD roiY;
    std::vector<SSG_basicFeature1D> treeNodes;
    int32_t refNodeIdx;
};

// A chain of gaps; the same fields as SSG_featureTree.
struct SSG_gapFeatureTree {
    int32_t treeState;
    int32_t treeType;
    int32_t sLineIdx;
    int32_t eLineIdx;
    double valueSum;
    SKrNLRangeD roiX;
    SKrNLRangeD roiY;
    std::vector<SSG_basicFeatureGap> treeNodes;
    int32_t refNodeIdx;
};

// A chain of semicircle features.
struct SSG_semiCircleFeatureTree {
    int32_t treeState;
    int32_t treeType;
    int32_t sLineIdx;
    int32_t eLineIdx;
    double reserved[8];   // zero when the tree is made, not used
    int32_t reservedInt;  // zero when the tree is made, not used
    std::vector<SSG_featureSemiCircle> treeNodes;
};

// A chain of line segments.
struct SWD_segFeatureTree {
    int32_t treeState;
    int32_t sLineIdx;
    int32_t eLineIdx;
    double valueSum;
    std::vector<SWD_segFeature> treeNodes;
};

// Expected object size.
struct SSG_bagParam {
    double bagWidth;
    double bagLength;
    double bagHeight;
};

// ---------------------------------------------------------------------------------------------
// Image-plane region analysis
// ---------------------------------------------------------------------------------------------

// One labelled region: bounding box, pixel count and label.
struct SSG_Region {
    int32_t left;
    int32_t right;
    int32_t top;
    int32_t bottom;
    int32_t pixelCnt;
    int32_t labelID;
};

// Integer grid position with two values (peaks, seeds, end points, contour points).
struct SSG_2DValueI {
    int32_t x;
    int32_t y;
    int32_t value;
    double valueD;
    int32_t tag;
};

// Window of the peak searches; both sizes at least 2.
struct SSG_localPkParam {
    int32_t searchWinX;
    int32_t searchWinY;
};

// One contour point found by a walk from a peak.
struct SSG_contourPtInfo {
    int32_t lineIdx;
    int32_t ptIdx;
    int32_t edgeType;
    int32_t label;
    int32_t dirFlag;
    double dist;
    SKrNL3DPoint pt;
};

// The contour points of one walk.
struct SSG_lineConotours {
    int32_t scanIdx;
    std::vector<SSG_contourPtInfo> contourPts;
};

// Summary of one label of a contour.
struct SSG_contourEdgeInfo {
    SKrNL3DPoint startPt;
    SKrNL3DPoint endPt;
    double meanDist;
    int32_t ptNum;
};

// Two contour points on two labelled edges, prepared by the host.
struct SSG_conotourPair {
    int32_t pairId;
    int32_t idA;
    int32_t idB;
    int32_t pairTag;
    double pairValue;
    SSG_contourPtInfo ptA;
    SSG_contourPtInfo ptB;
};

// Relief and labels of a watershed; grids indexed [row][column].
struct SWD_waterShedImage {
    int32_t width;
    int32_t height;
    std::vector<std::vector<int32_t>> grayImg;
    std::vector<std::vector<int32_t>> markerImg;
};

// ---------------------------------------------------------------------------------------------
// Clustering
// ---------------------------------------------------------------------------------------------

// State of one grid cell of the grid clustering.
struct SSG_featureClusteringInfo {
    int32_t featureFlag;  // non-zero: the cell holds a feature
    int32_t hostData0;    // the host's own; never read or written
    int32_t hostData1;
    int32_t clusterID;  // 0 or negative: none yet
    int32_t flag;       // 1 once queued as a member of a cluster
    int32_t hostData2;
    int32_t hostData3;
};

// Integer rectangle of grid indices.
struct SKrNLRect {
    int32_t left;
    int32_t right;
    int32_t top;
    int32_t bottom;
};

// The array form of a scan is handed across the boundary as raw memory: pin its layout.
static_assert(sizeof(int32_t) == 4, "int32_t must be 4 bytes");
static_assert(offsetof(SKrNL3DLaserLine, positions) == 0, "positions comes first");
static_assert(offsetof(SKrNL3DLaserLine, positionCnt) == sizeof(void*), "count follows the pointer");
static_assert(offsetof(SKrNL3DLaserLine, hostData) == sizeof(void*) + 4, "host data follows the count");
static_assert(sizeof(SKrNL3DLaserLine) == sizeof(void*) + 16, "pointer, int32 and 12 bytes");
static_assert(sizeof(SKrNLPointXYZRGBD) == 16, "three floats and a colour word");

#endif  // SG_BASEDATATYPE_H
