// laserprofile: profile measurements with standard uncertainties.
//
// Every tool measures one scan line (a profile in the y-z plane) inside windows along y and
// returns a value with its standard uncertainty (1 sigma) estimated from the residuals of its
// own fits. A point takes part when its y lies in the window (both ends included) and its z is
// finite and above 1e-4; points keep their order. No tool writes into the line. A null pointer,
// a count of 0 or less, or a window with yMin > yMax or a NaN bound gives Status::badInput and
// nothing else is read; so does a NaN option, or an edgeDrop or widthLevel that is not a
// positive finite number. Profiles are walked in index order, the order in which y increases.
// The derivations of the uncertainties are in docs/measurements.md.
#ifndef LP_MEASURE_H
#define LP_MEASURE_H

#include <vector>

#include "SG_baseDataType.h"

namespace lp {

// A stretch along the line (y), both ends included.
struct Window {
    double yMin, yMax;
};

// A measured value and its standard uncertainty (1 sigma).
struct Estimate {
    double value, sigma;
};

enum class Status : int { ok = 0, tooFewPoints, degenerate, notFound, badInput };

// rejectSigma > 0: points whose |residual| exceeds rejectSigma times a robust scale (1.4826 times
// the median absolute deviation of the residuals) are dropped and the fit repeated, at most
// maxRounds times, never below the tool's minimum of points. Each round judges all of the
// window's points against the previous fit; more than 64 rounds count as 64. Every window a
// result uses is cleaned so.
//
// The sensor's noise along z, when the user knows it: noiseSigma is its white part (one point),
// correlatedSigma the amplitude of a correlated part whose correlation falls as
// exp(-|dy| / correlationLength) along the line. With either above 0 the sigmas follow that
// covariance; with both 0 they are estimated from the residuals, and a fit whose residuals are
// clearly correlated says so (`correlated`). Negative or NaN values, or a correlated part
// without a positive finite length, are bad options.
struct FitOptions {
    double rejectSigma = 0;
    int maxRounds = 5;
    double noiseSigma = 0;
    double correlatedSigma = 0;
    double correlationLength = 0;
};

// A straight line in the y-z plane by total least squares: the centroid (y0, z0) and the unit
// direction (dy, dz), dy >= 0 and dz > 0 when dy == 0. Residuals are signed, positive on the +z
// side (the normal is (-dz, dy)); rms, minError and maxError are taken over the points used.
// angleDeg is the direction's angle from +y; offsetSigma the line's uncertainty along its normal
// at the centroid. correlated: no noise model was given and the residuals, in line order, are
// correlated beyond chance (lag-one autocorrelation over 3 of its standard errors): the sigmas
// assume independent points and are then too small.
struct LineFit {
    Status status;
    bool correlated;
    int points;
    double y0, z0, dy, dz;
    Estimate angleDeg;
    double rms, minError, maxError;
    double offsetSigma;
};

// A circle in the y-z plane by orthogonal distances; rms of those distances.
struct CircleFit {
    Status status;
    bool correlated;
    int points;
    Estimate yc, zc, radius;
    double rms;
};

// correlated: either fit's residuals are (see LineFit).
struct StepResult {
    Status status;
    bool correlated;
    LineFit reference;
    Estimate height;
    int targetPoints;
};

struct EdgeOptions {
    double edgeDrop = 0.1;
    FitOptions fit;
};

struct GapFlushResult {
    Status status;
    bool correlated;
    LineFit left, right;
    double leftEdgeY, leftEdgeZ, rightEdgeY, rightEdgeZ;
    Estimate gap, flush;
};

struct GrooveOptions {
    double widthLevel = 0.1;
    double bottomHalfWidth = 0;
    FitOptions fit;
};

struct GrooveResult {
    Status status;
    bool correlated;
    LineFit reference;
    double bottomY, bottomZ;
    Estimate depth, width, center;
};

// The crossing's y and z carry the uncertainty of the two lines' offsets and angles.
struct IntersectResult {
    Status status;
    Estimate y, z, angleDeg;
};

// The sigmas carry the noise of the window's points (the base line's point noise, on its normal)
// and the uncertainty of the base line's offset and angle.
struct AreaResult {
    Status status;
    Estimate above, below, centroidY, centroidZ;
};

struct PlaneOptions {
    double inlierDistance = 0.2;
    int iterations = 500;
    unsigned seed = 1;
    SKrNL3DRangeD roi{};
    bool useRoi = false;
};

// A plane n·p + d = 0 with the normal pointing down (nz < 0).
struct PlaneFit {
    Status status;
    long long inliers;
    double nx, ny, nz, d;
    Estimate tiltDeg;
    double rms;
    SSG_planeCalibPara levelling;
};

// Total-least-squares line through the window's points (at least 3).
LP_EXPORT LineFit fitLine(const SKrNL3DPosition* pts, int count, Window w, FitOptions opt = {});

// Geometric circle through the window's points (at least 4), started from an algebraic fit;
// degenerate for collinear points.
LP_EXPORT CircleFit fitCircle(const SKrNL3DPosition* pts, int count, Window w,
                              FitOptions opt = {});

// Signed distance along the reference line's normal from the line fitted to `reference` to the
// centroid of the points of `target` (positive above).
LP_EXPORT StepResult measureStep(const SKrNL3DPosition* pts, int count, Window reference,
                                 Window target, FitOptions opt = {});

// Gap between two panels and the height of the right one over the left (flush). The edges are
// found by walking from each window towards the other until the profile lies more than edgeDrop
// below the panel's line; notFound when an edge is not reached before the other window.
LP_EXPORT GapFlushResult measureGapFlush(const SKrNL3DPosition* pts, int count, Window left,
                                         Window right, EdgeOptions opt = {});

// Depth, width and centre of the groove between two shoulder windows, against the line fitted
// to both shoulders together. The walks from the bottom step over unmeasured points.
LP_EXPORT GrooveResult measureGroove(const SKrNL3DPosition* pts, int count, Window leftShoulder,
                                     Window rightShoulder, GrooveOptions opt = {});

// Crossing of two fitted lines and the angle between them (0 to 180 degrees); degenerate for
// parallel lines.
LP_EXPORT IntersectResult intersect(const LineFit& a, const LineFit& b);

// Area between the profile and the base line over the window, split where they cross; holes
// contribute nothing. above and below are both positive.
LP_EXPORT AreaResult measureArea(const SKrNL3DPosition* pts, int count, Window w,
                                 const LineFit& base);

// Robust plane of a whole scan (seeded RANSAC, refined by total least squares on its inliers),
// with the levelling record that brings it onto the xy plane as the ground calibrations do.
// Bounded time and memory on any scan: the points are sampled, the scan is never copied.
LP_EXPORT PlaneFit fitPlane(const std::vector<std::vector<SKrNL3DPosition>>& scan,
                            PlaneOptions opt = {});

// ---- Feature positions, boxes, dimensions, round corners, beads, templates -----------------
//
// The sigmas below take the noise of a point along z, estimated from the residuals of the
// tool's own fits, or the user's noise model (FitOptions' noiseSigma, correlatedSigma and
// correlationLength) when given. Where a value rests on where the samples happen to fall (an end
// of the measured stretch), the sampling term (pitch squared over 12) is part of its variance.
// correlated (last in each result): no noise model was given and the residuals of a fit the
// result rests on are correlated (see LineFit): its sigmas are then too small.

// What a position tool looks for in its window.
enum class FeatureKind : int {
    highest,       // the highest point, refined by a parabola over peakHalfWidth on either side
                   // (a top too flat for that stretch: the mean height of its points)
    lowest,        // the lowest point, likewise
    corner,        // a corner of sg_getLineCornerFeature (cornerType 0: any of its codes 1, 2, 15),
                   // placed where the lines fitted on its two sides cross
    stretchStart,  // the first point of a continuous stretch, as the same extractor's endings
    stretchEnd,    // the last point of one
    grooveCenter,  // the centre of the groove between the window's first and last fitLength
};

struct PositionOptions {
    FeatureKind kind = FeatureKind::highest;
    int index = 0;       // which one in line order: 0 the first, 1 the second, -1 the last
    int cornerType = 0;  // corner: 0 any, else kFeatureRise, kFeatureFall or kFeatureCorner
    SSG_cornerParam corner{0.5, 0.5, 0.2, 20.0, 60.0, 15.0};
    double peakHalfWidth = 0.5;
    double fitLength = 1.0;  // corner: the stretch of each side's line; groove: its shoulders
    double cornerGap = 0.1;  // corner: points this close to the found corner (in y) are left out
    FitOptions fit;
};

// A point of the profile: featureType is the extractor's code for corners and stretch ends
// (kFeatureRangeFirst, kFeatureRangeLast), else 0.
struct PositionResult {
    Status status;
    int featureType;
    Estimate y, z;
    bool correlated;
};

// Extent of the measured points of a window. An end where the profile goes on beyond the window
// is the window's bound (sigma 0); an end where it stops lies half a pitch beyond its last point,
// with the sampling term. zMin and zMax are refined as FeatureKind::lowest and highest.
struct BoxOptions {
    double peakHalfWidth = 0.5;
    FitOptions fit;  // its noise model (the box rejects no points)
};

struct BoundingBoxResult {
    Status status;
    int points;
    Estimate yMin, yMax, zMin, zMax, width, height, centerY, centerZ;
    bool correlated;
};

enum class DimensionKind : int {
    distance,  // |b - a|
    width,     // b.y - a.y
    height,    // b.z - a.z
};

struct DimensionResult {
    Status status;
    Estimate value;
};

// The flat and the wall are windows of straight stretches; the circle is tangent to both of
// their lines and fitted by orthogonal distances to the points between the two windows that lie
// farther than arcMargin from both lines (0: four times the lines' noise), then again to those
// whose direction from that circle's centre lies between its feet on the two lines.
struct RoundCornerOptions {
    double arcMargin = 0;
    FitOptions fit;
};

// Where the circle meets each line is the foot of its centre on that line.
struct RoundCornerResult {
    Status status;
    LineFit flat, wall;
    int arcPoints;
    Estimate radius, centerY, centerZ, flatY, flatZ, wallY, wallZ;
    bool correlated;
};

// A bead between two plates. Each toe is where the line fitted to the bead's flank (flankLength
// from where the profile first rises toeLevel above its plate) crosses the plate's line; the
// bead's base is the chord between the toes. A toe hidden in a hole longer than half of
// flankLength is notFound. The height is refined about the stretch of highest mean.
struct BeadOptions {
    double toeLevel = 0.05;
    double flankLength = 0.3;
    double peakHalfWidth = 0.5;
    FitOptions fit;
};

// height above the base, width along it, area between the profile and the base (above it),
// toe angles between plate and flank (degrees), mismatch: the right plate's height over the left
// one's line at the middle of the bead.
struct BeadResult {
    Status status;
    LineFit left, right;
    double leftToeY, leftToeZ, rightToeY, rightToeZ, peakY, peakZ;
    Estimate height, width, area, leftToeAngleDeg, rightToeAngleDeg, mismatch;
    bool correlated;
};

// A golden profile on a regular pitch: z[k] at y0 + k * pitch, NaN where it has no point.
struct ProfileTemplate {
    double y0 = 0, pitch = 0;
    std::vector<double> z;
};

struct TemplateOptions {
    bool fitAngle = false;
    double band = 0.1;         // a deviation beyond +-band counts as outside
    // Spikes beyond this many robust sigmas do not steer the alignment: a first round places that
    // limit (it stops at a step below the alignment's sigma), the second aligns within it (it
    // stops at a step below a hundredth of that sigma).
    double rejectSigma = 4.0;
    int maxIterations = 20;  // per round; more than 100 count as 100
    double peakHalfWidth = 0.5;
    FitOptions fit;  // its noise model (the alignment rejects spikes by rejectSigma above)
};

// shift and angle bring the golden profile onto the measured one; deviations are measured minus
// golden, along z of the golden's frame, at the points the golden covers. maxDeviation and
// minDeviation are refined as FeatureKind::highest and lowest over the deviations (the sample
// itself where too few samples lie about it for the parabola, at an end); atY is where,
// in the line's y. A step between two of the golden's samples weighs on the alignment along y
// wherever it happens to fall: golden profiles of steps want a fine pitch.
struct TemplateResult {
    Status status;
    int points, rejected;
    Estimate shiftY, shiftZ, angleDeg, maxDeviation, minDeviation, rms, outsideLength;
    double maxAtY, minAtY;
    bool correlated;
};

// The position of one feature of the window's points.
LP_EXPORT PositionResult measurePosition(const SKrNL3DPosition* pts, int count, Window w,
                                         PositionOptions opt = {});

// Width, height and centre of the window's measured points (at least 4).
LP_EXPORT BoundingBoxResult measureBoundingBox(const SKrNL3DPosition* pts, int count, Window w,
                                               BoxOptions opt = {});

// Distance, width or height from a to b, each point's coordinates taken as independent; badInput
// unless both are ok and finite.
LP_EXPORT DimensionResult measureDimension(const PositionResult& a, const PositionResult& b,
                                           DimensionKind kind);

// Radius of the rounded edge between a flat and a wall and where it meets each of them.
LP_EXPORT RoundCornerResult measureRoundCorner(const SKrNL3DPosition* pts, int count, Window flat,
                                               Window wall, RoundCornerOptions opt = {});

// Height, width, area and toe angles of the bead between two plates, and their mismatch.
LP_EXPORT BeadResult measureBead(const SKrNL3DPosition* pts, int count, Window leftPlate,
                                 Window rightPlate, BeadOptions opt = {});

// The golden profile of the window's points, on `pitch` (linear between neighbours, none across
// a hole). badInput as the tools, or for a pitch that is not positive and finite or that would
// give more than 1,000,000 samples; tooFewPoints below 2 points.
LP_EXPORT Status makeTemplate(const SKrNL3DPosition* pts, int count, Window w, double pitch,
                              ProfileTemplate& out);

// The mean of several lines' golden profiles on one grid, each sample over the lines that have it.
LP_EXPORT Status averageTemplate(const std::vector<std::vector<SKrNL3DPosition>>& lines, Window w,
                                 double pitch, ProfileTemplate& out);

// The line against the golden profile after a least-squares alignment. deviations, when given,
// receives count values: the deviation of each point, NaN where none was taken.
LP_EXPORT TemplateResult compareTemplate(const SKrNL3DPosition* pts, int count,
                                         const ProfileTemplate& golden, TemplateOptions opt = {},
                                         double* deviations = nullptr);

}  // namespace lp

#endif  // LP_MEASURE_H
