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

}  // namespace lp

#endif  // LP_MEASURE_H
