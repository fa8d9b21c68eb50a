"""Type stubs of laserprofile._laserprofile (written by python/make_stub.py)."""
import os
from typing import Any, Optional, Sequence, overload

import numpy

__version__: str

class AreaResult():
    """Areas above and below a base line and their centroid."""
    def __init__(self: AreaResult) -> None: ...
    above: Estimate
    below: Estimate
    centroidY: Estimate
    centroidZ: Estimate
    status: Status

class BeadOptions():
    """Toe level, flank length and top refinement."""
    def __init__(self: BeadOptions, *args, **kwargs) -> None: ...
    _fields: list
    fit: FitOptions
    flankLength: float
    peakHalfWidth: float
    toeLevel: float

class BeadResult():
    """Height, width, area, toe angles and plate mismatch of a bead."""
    def __init__(self: BeadResult, *args, **kwargs) -> None: ...
    _fields: list
    area: Estimate
    height: Estimate
    left: LineFit
    leftToeAngleDeg: Estimate
    leftToeY: float
    leftToeZ: float
    mismatch: Estimate
    peakY: float
    peakZ: float
    right: LineFit
    rightToeAngleDeg: Estimate
    rightToeY: float
    rightToeZ: float
    status: Status
    width: Estimate

class BoundingBoxResult():
    """Extent of a window's measured points."""
    def __init__(self: BoundingBoxResult, *args, **kwargs) -> None: ...
    _fields: list
    centerY: Estimate
    centerZ: Estimate
    height: Estimate
    points: int
    status: Status
    width: Estimate
    yMax: Estimate
    yMin: Estimate
    zMax: Estimate
    zMin: Estimate

class BoxOptions():
    """Refinement half width of the box's zMin and zMax."""
    def __init__(self: BoxOptions, *args, **kwargs) -> None: ...
    _fields: list
    peakHalfWidth: float

class Camera():
    """A GenICam camera's profiles; iterate it for CameraBlocks."""
    lost: Any

class CameraBlock():
    """Consecutive profiles of a camera: points (k x width position array), lines (int64 line numbers; a gap where profiles were lost), timestamps (uint64 ns, 0 where the camera gives none), encoders (int64, 0 where the camera gives none) and intensity (float32 k x width, NaN on rows without; None when no profile has any)."""
    encoders: Any
    intensity: Any
    lines: Any
    points: Any
    timestamps: Any

class CircleFit():
    """A circle in the y-z plane by orthogonal distances; rms of those distances."""
    def __init__(self: CircleFit) -> None: ...
    correlated: bool
    points: int
    radius: Estimate
    rms: float
    status: Status
    yc: Estimate
    zc: Estimate

class DimensionKind():
    """distance |b - a|, width b.y - a.y, height b.z - a.z. Members: distance width height"""
    __doc__: Any
    def __init__(self: DimensionKind, value: int) -> None: ...
    __members__: Any
    distance: DimensionKind
    height: DimensionKind
    name: Any
    value: Any
    width: DimensionKind

class DimensionResult():
    """A distance, width or height."""
    def __init__(self: DimensionResult, *args, **kwargs) -> None: ...
    _fields: list
    status: Status
    value: Estimate

class EdgeOptions():
    """Edge search of the gap and flush tool."""
    @overload
    def __init__(self: EdgeOptions) -> None: ...
    @overload
    def __init__(self: EdgeOptions, edgeDrop: float = 0.1, fit: FitOptions = ...) -> None: ...
    edgeDrop: float
    fit: FitOptions

class Estimate():
    """A measured value and its standard uncertainty (1 sigma)."""
    @overload
    def __init__(self: Estimate) -> None: ...
    @overload
    def __init__(self: Estimate, value: float, sigma: float) -> None: ...
    sigma: float
    value: float

class FeatureKind():
    """What a position tool looks for in its window. Members: highest lowest corner stretchStart stretchEnd grooveCenter"""
    __doc__: Any
    def __init__(self: FeatureKind, value: int) -> None: ...
    __members__: Any
    corner: FeatureKind
    grooveCenter: FeatureKind
    highest: FeatureKind
    lowest: FeatureKind
    name: Any
    stretchEnd: FeatureKind
    stretchStart: FeatureKind
    value: Any

class FitOptions():
    """rejectSigma > 0: points whose |residual| exceeds rejectSigma times a robust scale (1.4826 times the median absolute deviation) are dropped and the fit repeated, at most maxRounds times, never below the tool's minimum of points; more than 64 rounds count as 64. noiseSigma, correlatedSigma and correlationLength: the sensor's noise along z (white part; correlated part falling as exp(-|dy| / correlationLength)), when known; with either above 0 the sigmas follow it, otherwise fits flag correlated residuals."""
    @overload
    def __init__(self: FitOptions) -> None: ...
    @overload
    def __init__(self: FitOptions, rejectSigma: float = 0, maxRounds: int = 5, noiseSigma: float = 0, correlatedSigma: float = 0, correlationLength: float = 0) -> None: ...
    correlatedSigma: float
    correlationLength: float
    maxRounds: int
    noiseSigma: float
    rejectSigma: float

class GapFlushResult():
    """Gap between two panels and the flush of the right one."""
    def __init__(self: GapFlushResult) -> None: ...
    correlated: bool
    flush: Estimate
    gap: Estimate
    left: LineFit
    leftEdgeY: float
    leftEdgeZ: float
    right: LineFit
    rightEdgeY: float
    rightEdgeZ: float
    status: Status

class GrooveOptions():
    """Width level and bottom refinement of the groove tool."""
    @overload
    def __init__(self: GrooveOptions) -> None: ...
    @overload
    def __init__(self: GrooveOptions, widthLevel: float = 0.1, bottomHalfWidth: float = 0, fit: FitOptions = ...) -> None: ...
    bottomHalfWidth: float
    fit: FitOptions
    widthLevel: float

class GrooveResult():
    """Depth, width and centre of a groove."""
    def __init__(self: GrooveResult) -> None: ...
    bottomY: float
    bottomZ: float
    center: Estimate
    correlated: bool
    depth: Estimate
    reference: LineFit
    status: Status
    width: Estimate

def HCamera_lineDataRT_vector(line: numpy.ndarray, R: numpy.ndarray, yCut: float) -> numpy.ndarray:
    """As lineDataRT_vector, with the cut on the rotated y: y' >= yCut gives z' = 0 (yCut > 0 only). Writes into line when writable; returns the line. Copies: the library takes the line as a std::vector; it is given 4096 points at a time."""
    ...

class IntersectResult():
    """Crossing of two lines and the angle between them."""
    def __init__(self: IntersectResult) -> None: ...
    angleDeg: Estimate
    status: Status
    y: Estimate
    z: Estimate

class LineFit():
    """A straight line in the y-z plane by total least squares: the centroid (y0, z0) and the unit direction (dy, dz), dy >= 0 and dz > 0 when dy == 0. Residuals are signed, positive on the +z side (the normal is (-dz, dy)); angleDeg is the direction's angle from +y; offsetSigma the line's uncertainty on its normal at the centroid; correlated: no noise model was given and the residuals are correlated, the sigmas too small."""
    def __init__(self: LineFit) -> None: ...
    angleDeg: Estimate
    correlated: bool
    dy: float
    dz: float
    maxError: float
    minError: float
    offsetSigma: float
    points: int
    rms: float
    status: Status
    y0: float
    z0: float

class PlaneFit():
    """A plane n.p + d = 0 with the normal pointing down (nz < 0)."""
    def __init__(self: PlaneFit) -> None: ...
    d: float
    inliers: int
    levelling: SSG_planeCalibPara
    nx: float
    ny: float
    nz: float
    rms: float
    status: Status
    tiltDeg: Estimate

class PlaneOptions():
    """RANSAC settings of fitPlane."""
    @overload
    def __init__(self: PlaneOptions) -> None: ...
    @overload
    def __init__(self: PlaneOptions, inlierDistance: float = 0.2, iterations: int = 500, seed: int = 1, roi: SKrNL3DRangeD = SKrNL3DRangeD(xRange=SKrNLRangeD(min=0.0, max=0.0), yRange=SKrNLRangeD(min=0.0, max=0.0), zRange=SKrNLRangeD(min=0.0, max=0.0)), useRoi: bool = False) -> None: ...
    inlierDistance: float
    iterations: int
    roi: SKrNL3DRangeD
    seed: int
    useRoi: bool

class PositionOptions():
    """Feature kind, which one in line order (0 first, -1 last), corner code and parameters, refinement and line lengths."""
    def __init__(self: PositionOptions, *args, **kwargs) -> None: ...
    _fields: list
    corner: SSG_cornerParam
    cornerGap: float
    cornerType: int
    fit: FitOptions
    fitLength: float
    index: int
    kind: FeatureKind
    peakHalfWidth: float

class PositionResult():
    """A feature point with the sigmas of y and z."""
    def __init__(self: PositionResult, *args, **kwargs) -> None: ...
    _fields: list
    featureType: int
    status: Status
    y: Estimate
    z: Estimate

class ProfileTemplate():
    """A golden profile on a regular pitch: z[k] at y0 + k * pitch, NaN where it has no point."""
    @overload
    def __init__(self: ProfileTemplate) -> None: ...
    @overload
    def __init__(self: ProfileTemplate, y0: float, pitch: float, z: Any) -> None: ...
    pitch: float
    y0: float
    z: numpy.ndarray

class RoundCornerOptions():
    """Distance from both lines beyond which a point is on the arc (0: four times the lines' noise)."""
    def __init__(self: RoundCornerOptions, *args, **kwargs) -> None: ...
    _fields: list
    arcMargin: float
    fit: FitOptions

class RoundCornerResult():
    """Radius and centre of a rounded edge and where it meets the flat and the wall."""
    def __init__(self: RoundCornerResult, *args, **kwargs) -> None: ...
    _fields: list
    arcPoints: int
    centerY: Estimate
    centerZ: Estimate
    flat: LineFit
    flatY: Estimate
    flatZ: Estimate
    radius: Estimate
    status: Status
    wall: LineFit
    wallY: Estimate
    wallZ: Estimate

def SG_TwoPassLabel(bwImg: numpy.ndarray, connectivity: int = 8) -> tuple:
    """Labels the foreground (every non-zero pixel) of a uint8 image -> (labelImg int32, regions region_dtype): 0 background, 1 foreground on the image border (never labelled), 2, 3, ... regions in raster order of first appearance, one region per label. connectivity 8 selects 8-connectivity, anything else 4."""
    ...

class SKrNL2DPoint():
    """Integer point: a pixel (column, row) or a (line, point) index pair."""
    def __init__(self: SKrNL2DPoint, *args, **kwargs) -> None: ...
    _fields: list
    x: int
    y: int

class SKrNL2DPointD():
    """A point in the plane in doubles."""
    def __init__(self: SKrNL2DPointD, *args, **kwargs) -> None: ...
    _fields: list
    x: float
    y: float

class SKrNL3DPoint():
    """A point in space. z below 1e-4 means the point carries no measurement."""
    def __init__(self: SKrNL3DPoint, *args, **kwargs) -> None: ...
    _fields: list
    x: float
    y: float
    z: float

class SKrNL3DRangeD():
    """Axis-aligned box."""
    def __init__(self: SKrNL3DRangeD, *args, **kwargs) -> None: ...
    _fields: list
    xRange: SKrNLRangeD
    yRange: SKrNLRangeD
    zRange: SKrNLRangeD

class SKrNLRange():
    """Integer index range, both ends inclusive."""
    def __init__(self: SKrNLRange, *args, **kwargs) -> None: ...
    _fields: list
    max: int
    min: int

class SKrNLRangeD():
    """Interval of doubles; max < min means empty. Accumulated ranges start at {0, -1}."""
    def __init__(self: SKrNLRangeD, *args, **kwargs) -> None: ...
    _fields: list
    max: float
    min: float

class SKrNLRect():
    """Integer rectangle of grid indices."""
    def __init__(self: SKrNLRect, *args, **kwargs) -> None: ...
    _fields: list
    bottom: int
    left: int
    right: int
    top: int

class SSG_2DValueI():
    """Integer grid position with two values (peaks, seeds, end points, contour points)."""
    def __init__(self: SSG_2DValueI, *args, **kwargs) -> None: ...
    _fields: list
    tag: int
    value: int
    valueD: float
    x: int
    y: int

class SSG_EulerAngles():
    """Euler angles in degrees; the rotation is Rz(yaw) * Ry(pitch) * Rx(roll)."""
    def __init__(self: SSG_EulerAngles, *args, **kwargs) -> None: ...
    _fields: list
    pitch: float
    roll: float
    yaw: float

class SSG_RUN():
    """A stretch of consecutive point indices: start, number of indices covered, and a tag."""
    def __init__(self: SSG_RUN, *args, **kwargs) -> None: ...
    _fields: list
    len: int
    start: int
    value: int

class SSG_VFeatureParam():
    """V-shape parameters."""
    def __init__(self: SSG_VFeatureParam, *args, **kwargs) -> None: ...
    _fields: list
    vDepth: float
    vWidth: float

class SSG_bagParam():
    """Expected object size."""
    def __init__(self: SSG_bagParam, *args, **kwargs) -> None: ...
    _fields: list
    bagHeight: float
    bagLength: float
    bagWidth: float

class SSG_basicFeature1D():
    """One point feature of one scan line. jumpPos2D = (line index, point index in the line)."""
    def __init__(self: SSG_basicFeature1D, *args, **kwargs) -> None: ...
    _fields: list
    featureType: int
    featureValue: float
    jumpPos: SKrNL3DPoint
    jumpPos2D: SKrNL2DPoint

class SSG_cornerParam():
    """Parameters of the corner-based extractors; lengths in the scan's unit, angles in degrees."""
    def __init__(self: SSG_cornerParam, *args, **kwargs) -> None: ...
    _fields: list
    flatAngle: float
    jumpHeight: float
    jumpWidth: float
    minCornerAngle: float
    scale: float
    steepAngle: float

class SSG_featureTree():
    """One chain of features traced across lines (treeState 1 growing, 2 ended)."""
    def __init__(self: SSG_featureTree, *args, **kwargs) -> None: ...
    _fields: list
    eLineIdx: int
    refNodeIdx: int
    roiX: SKrNLRangeD
    roiY: SKrNLRangeD
    sLineIdx: int
    treeNodes: numpy.ndarray
    treeState: int
    treeType: int
    valueSum: float

class SSG_gapFeatureTree():
    """A chain of gaps; the same fields as SSG_featureTree."""
    def __init__(self: SSG_gapFeatureTree, *args, **kwargs) -> None: ...
    _fields: list
    eLineIdx: int
    refNodeIdx: int
    roiX: SKrNLRangeD
    roiY: SKrNLRangeD
    sLineIdx: int
    treeNodes: numpy.ndarray
    treeState: int
    treeType: int
    valueSum: float

class SSG_gloveArcParam():
    """Glove-arc parameters."""
    def __init__(self: SSG_gloveArcParam, *args, **kwargs) -> None: ...
    _fields: list
    angleDropTh: float
    chordLen: float
    pathLen: float

class SSG_intPair():
    """Three integers whose meaning their producer gives."""
    def __init__(self: SSG_intPair, *args, **kwargs) -> None: ...
    _fields: list
    first: int
    second: int
    third: int

class SSG_lineConotours():
    """The contour points of one walk (contour_point_dtype array)."""
    def __init__(self: SSG_lineConotours, *args, **kwargs) -> None: ...
    _fields: list
    contourPts: numpy.ndarray
    scanIdx: int

class SSG_lineFeature():
    """All features of one scan line: point features, and the ends of every continuous segment as pairs (first point code 6, last point code 7). features and endings are structured arrays of basic_feature_dtype."""
    def __init__(self: SSG_lineFeature, *args, **kwargs) -> None: ...
    _fields: list
    endings: numpy.ndarray
    features: numpy.ndarray
    lineIdx: int

class SSG_lineRightAngleParam():
    """Right-angle parameters: neighbourhood sizes (L1 in y-z) and the allowed deviation."""
    def __init__(self: SSG_lineRightAngleParam, *args, **kwargs) -> None: ...
    _fields: list
    hLen: float
    tol: float
    vLen: float

class SSG_lineSegParam():
    """Run segmentation thresholds."""
    def __init__(self: SSG_lineSegParam, *args, **kwargs) -> None: ...
    _fields: list
    splitDistTh: float
    yContinuityTh: float
    zContinuityTh: float

class SSG_localPkParam():
    """Window of the peak searches; both sizes at least 2."""
    def __init__(self: SSG_localPkParam, *args, **kwargs) -> None: ...
    _fields: list
    searchWinX: int
    searchWinY: int

class SSG_outlierFilterParam():
    """Outlier removal: consecutive valid points stay in one run while their jump is below continuityTh; a run with fewer than outlierTh valid points is removed."""
    def __init__(self: SSG_outlierFilterParam, *args, **kwargs) -> None: ...
    _fields: list
    continuityTh: float
    outlierTh: float

class SSG_planeCalibPara():
    """Result of a ground calibration: the levelling rotation (row-major 3x3, p' = M p), planeHeight and the inverse rotation. planeHeight is what the calibration gathered, not the ground level: the lowest levelled z of its ground points for sg_getPlaneCalibPara(2) and the ROI calibration (a single low speck pulls it down), the mean levelled z for the hole calibration, the plane's levelled height for fitPlane; -1 when no calibration was made. The level to measure heights from is the median levelled height of the ground."""
    def __init__(self: SSG_planeCalibPara, *args, **kwargs) -> None: ...
    _fields: list
    invRMatrix: numpy.ndarray
    planeCalib: numpy.ndarray
    planeHeight: float

class SSG_semiCircleFeatureTree():
    """A chain of semicircle features."""
    def __init__(self: SSG_semiCircleFeatureTree, *args, **kwargs) -> None: ...
    _fields: list
    eLineIdx: int
    reserved: numpy.ndarray
    reservedInt: int
    sLineIdx: int
    treeNodes: numpy.ndarray
    treeState: int
    treeType: int

class SSG_slopeParam():
    """Slope parameters (V-shape and semicircle extractors)."""
    def __init__(self: SSG_slopeParam, *args, **kwargs) -> None: ...
    _fields: list
    jumpDeltaZ: float
    maxGapY: float
    minDeltaZ: float
    winLen: float

class SSG_treeGrowParam():
    """Growing parameters (also read by the clustering)."""
    def __init__(self: SSG_treeGrowParam, *args, **kwargs) -> None: ...
    _fields: list
    maxLineSkipNum: int
    maxSkipDistance: float
    minLTypeTreeLen: float
    minVTypeTreeLen: float
    yDeviationMax: float
    zDeviationMax: float

class SWD_pointCloudPara():
    """Bounding box and mean spacings of a scan (-1 where no pair was found)."""
    def __init__(self: SWD_pointCloudPara, *args, **kwargs) -> None: ...
    _fields: list
    lineSpacing: float
    pointSpacing: float
    roi: SKrNL3DRangeD

class SWD_segFeatureTree():
    """A chain of line segments."""
    def __init__(self: SWD_segFeatureTree, *args, **kwargs) -> None: ...
    _fields: list
    eLineIdx: int
    sLineIdx: int
    treeNodes: numpy.ndarray
    treeState: int
    valueSum: float

class SWD_waterShedImage():
    """Relief and labels of a watershed; grids indexed [row][column] (int32 arrays)."""
    def __init__(self: SWD_waterShedImage, *args, **kwargs) -> None: ...
    _fields: list
    grayImg: numpy.ndarray
    height: int
    markerImg: numpy.ndarray
    width: int

class ScanFileError(ValueError):
    ...

class Status():
    """Outcome of a measurement. Members: ok tooFewPoints degenerate notFound badInput"""
    __doc__: Any
    def __init__(self: Status, value: int) -> None: ...
    __members__: Any
    badInput: Status
    degenerate: Status
    name: Any
    notFound: Status
    ok: Status
    tooFewPoints: Status
    value: Any

class StepResult():
    """A step height against a reference line."""
    def __init__(self: StepResult) -> None: ...
    correlated: bool
    height: Estimate
    reference: LineFit
    status: Status
    targetPoints: int

class TemplateOptions():
    """Whether the angle is fitted, the tolerance band, the spike rule, the iteration limit and the extremes' refinement."""
    def __init__(self: TemplateOptions, *args, **kwargs) -> None: ...
    _fields: list
    band: float
    fitAngle: bool
    maxIterations: int
    peakHalfWidth: float
    rejectSigma: float

class TemplateResult():
    """Alignment onto the golden profile and the deviations from it."""
    def __init__(self: TemplateResult, *args, **kwargs) -> None: ...
    _fields: list
    angleDeg: Estimate
    maxAtY: float
    maxDeviation: Estimate
    minAtY: float
    minDeviation: Estimate
    outsideLength: Estimate
    points: int
    rejected: int
    rms: Estimate
    shiftY: Estimate
    shiftZ: Estimate
    status: Status

class Window():
    """A stretch along the line (y), both ends included."""
    @overload
    def __init__(self: Window) -> None: ...
    @overload
    def __init__(self: Window, yMin: float, yMax: float) -> None: ...
    @overload
    def __init__(self: Window, arg0: tuple) -> None: ...
    yMax: float
    yMin: float

def _position_layout() -> dict:
    ...

def adjustPlaneToXYPlane(a: float, b: float, c: float) -> SSG_planeCalibPara:
    """Levelling rotation that turns the normal (a, b, c) onto -z, and its inverse. planeHeight is -1."""
    ...

area_result_dtype: numpy.dtype
def averageTemplate(lines: numpy.ndarray | list[numpy.ndarray], w: Window, pitch: float) -> tuple:
    """(status, ProfileTemplate): the mean of the lines' golden profiles on one grid."""
    ...

basic_feature_dtype: numpy.dtype
bead_result_dtype: numpy.dtype
bounding_box_result_dtype: numpy.dtype
def caculateRT(srcPts: numpy.ndarray, dstPts: numpy.ndarray) -> tuple:
    """Rotation and translation carrying srcPts onto dstPts (Kabsch, proper rotation) -> (R 3x3, T 3x1, srcCenter, dstCenter). dstPts shorter than srcPts: R and T None, centres NaN. No pairs: non-finite centroids and translation, identity rotation."""
    ...

circle_fit_dtype: numpy.dtype
def clean_scan(scan: numpy.ndarray | list[numpy.ndarray], filterParam: SSG_outlierFilterParam) -> Any:
    """Removes the outlier runs of every line (sg_lineDataRemoveOutlier_changeOriginData). Writes into scan when it is writable; returns the scan (a cleaned copy otherwise)."""
    ...

clustering_info_dtype: numpy.dtype
def compareTemplate(pts: numpy.ndarray, golden: ProfileTemplate, opt: TemplateOptions = TemplateOptions(), deviations: bool = False) -> Any:
    """The line against the golden profile after a least-squares alignment in y and z (and the angle with fitAngle) that spikes do not steer. With deviations=True: (result, the deviation of every point, NaN where none was taken)."""
    ...

def compare_template_scan(scan: numpy.ndarray | list[numpy.ndarray], golden: ProfileTemplate, opt: TemplateOptions = TemplateOptions()) -> numpy.ndarray:
    """compareTemplate on every line -> template_result_dtype array."""
    ...

def compute2DLen(p1: SKrNL3DPoint, p2: SKrNL3DPoint) -> float:
    """Distance in the x-y plane."""
    ...

def compute2ptLine(p1: SKrNL3DPoint, p2: SKrNL3DPoint) -> tuple:
    """Implicit line through two points -> (a, b, c): a = y2 - y1, b = x1 - x2, c = x2*y1 - x1*y2."""
    ...

def compute2ptLine_2(x1: float, y1: float, x2: float, y2: float) -> tuple:
    """As compute2ptLine from coordinates -> (a, b, c)."""
    ...

def computeAngleDiff(a: float, b: float) -> float:
    """Difference of two angles in degrees, folded into [0, 180] for angles in [0, 360)."""
    ...

def computeLineCrossPt_abs(a1: float, b1: float, c1: float, a2: float, b2: float, c2: float) -> SKrNL3DPoint:
    """Intersection of two implicit lines (z = 0); parallel lines give non-finite coordinates."""
    ...

def computeMeanZ(pts: numpy.ndarray) -> float:
    """Mean z of the points with z > 1e-4; 0 when there is none."""
    ...

def computePtDistToLine(x: float, y: float, a: float, b: float, c: float) -> float:
    """Distance of (x, y) from a*x + b*y + c = 0."""
    ...

contour_edge_dtype: numpy.dtype
contour_pair_dtype: numpy.dtype
contour_point_dtype: numpy.dtype
def corner_features_scan(scan: numpy.ndarray | list[numpy.ndarray], cornerPara: SSG_cornerParam) -> list:
    """sg_getLineCornerFeature on every line -> list of SSG_lineFeature (lineIdx = the line's position)."""
    ...

def corner_trees_scan(scan: numpy.ndarray | list[numpy.ndarray], cornerPara: SSG_cornerParam, growParam: SSG_treeGrowParam) -> list[SSG_featureTree]:
    """Corners of every line grown into trees (sg_getLineCornerFeature, then sg_getFeatureGrowingTrees) -> list of SSG_featureTree."""
    ...

dimension_result_dtype: numpy.dtype
dir_angle_dtype: numpy.dtype
def drawLine(x0: int, y0: int, x1: int, y1: int) -> numpy.ndarray:
    """The pixels of the digital segment from (x0, y0) to (x1, y1), both included, in order (point2d_dtype). More than 2**26 pixels: ValueError."""
    ...

def eulerToRotationMatrixZYX(angles: SSG_EulerAngles) -> numpy.ndarray:
    """Rotation matrix (3x3 array) of Euler angles (degrees)."""
    ...

def fitCircle(pts: numpy.ndarray, w: Window, opt: FitOptions = ...) -> CircleFit:
    """Geometric circle through the window's points (at least 4), started from an algebraic fit; degenerate for collinear points."""
    ...

def fitCircleByLeastSquare(pts: numpy.ndarray) -> tuple:
    """Algebraic circle fit -> (excess, center, radius). excess is the largest excess of squared distance over squared radius (0 when no point lies outside); fewer than 3 points: the largest double, center and radius NaN. center.z is not written (NaN)."""
    ...

def fitLine(pts: numpy.ndarray, w: Window, opt: FitOptions = ...) -> LineFit:
    """Total-least-squares line through the window's points (at least 3). A point takes part when its y lies in the window and its z is finite and above 1e-4; points keep their order. No tool writes into the line. An empty line, a window with yMin > yMax or a NaN bound, or a NaN option gives Status.badInput."""
    ...

def fitPlane(scan: numpy.ndarray | list[numpy.ndarray], opt: PlaneOptions = ...) -> PlaneFit:
    """Robust plane of a whole scan (seeded RANSAC, refined by total least squares on its inliers), with the levelling record that brings it onto the xy plane as the ground calibrations do."""
    ...

def fit_circle_scan(scan: numpy.ndarray | list[numpy.ndarray], w: Window, opt: FitOptions = ...) -> numpy.ndarray:
    """fitCircle on every line -> circle_fit_dtype array."""
    ...

def fit_line_scan(scan: numpy.ndarray | list[numpy.ndarray], w: Window, opt: FitOptions = ...) -> numpy.ndarray:
    """fitLine on every line -> line_fit_dtype array."""
    ...

gap_feature_dtype: numpy.dtype
gap_flush_result_dtype: numpy.dtype
def getLineAngle(a: float, b: float, c: float) -> float:
    """Angle of an implicit line's normal in degrees: 0 when a == 0, 90 when b == 0, else in (0, 180)."""
    ...

groove_result_dtype: numpy.dtype
has_scan_io: bool
int_pair_dtype: numpy.dtype
def intersect(a: LineFit, b: LineFit) -> IntersectResult:
    """Crossing of two fitted lines and the angle between them (0 to 180 degrees); degenerate for parallel lines."""
    ...

intersect_result_dtype: numpy.dtype
def intersect_scan(scan: numpy.ndarray | list[numpy.ndarray], a: Window, b: Window, opt: FitOptions = FitOptions()) -> numpy.ndarray:
    """intersect of the lines fitted to windows a and b of every line -> intersect_result_dtype array."""
    ...

jump_dtype: numpy.dtype
def jump_features_scan(scan: numpy.ndarray | list[numpy.ndarray], cornerPara: SSG_cornerParam) -> list:
    """sg_getLineJumpFeature_cornerMethod on every line -> list of SSG_lineFeature (jumps as features)."""
    ...

def krCaculateLaserPlane(pts: numpy.ndarray) -> list[float]:
    """Least-squares plane z = a*x + b*y + c over every point given -> [a, b, -1, c] (points in float). A singular system gives [0, 0, -1, 0]."""
    ...

def leastSquareParabolaFitEigen(pts: numpy.ndarray) -> tuple:
    """Least-squares parabola y = a*x^2 + b*x + c -> (ok, a, b, c, mse, maxErr) with its mean squared and largest absolute residual. Two points or fewer: ok False, the rest NaN."""
    ...

def level_scan(scan: numpy.ndarray | list[numpy.ndarray], calib: SSG_planeCalibPara, zCut: float = 0.0) -> Any:
    """Levels every line with a ground calibration (lineDataRT with calib.planeCalib). Writes into scan when it is writable; returns the scan (a levelled copy otherwise)."""
    ...

def lineDataRT(line: numpy.ndarray, R: numpy.ndarray, zCut: float) -> numpy.ndarray:
    """Rotate the measured points (z >= 1e-4) of one line in place with the row-major R. With a positive zCut, a rotated point with z' > zCut gets z' = 0 (its rotated x and y are still written). Unmeasured points and ptIdx are untouched. Writes into line when it is a writable position_dtype array; returns the line (a rotated copy when line is read-only)."""
    ...

def lineDataRT_RGBD(line: numpy.ndarray, R: numpy.ndarray, zCut: float) -> numpy.ndarray:
    """As lineDataRT for a coloured line (rgbd_dtype): computed in double from the float values, rounded to float; the colour word is kept bit for bit. Writes into line when writable; returns the line."""
    ...

def lineDataRT_vector(line: numpy.ndarray, R: numpy.ndarray, zCut: float) -> numpy.ndarray:
    """As lineDataRT (the same rotation, in the same place). Writes into line when writable; returns the line."""
    ...

def lineFitting(pts: numpy.ndarray) -> tuple:
    """Least-squares line y = k*x + b over the (n, 3) points -> (k, b) (no guard: fewer than two distinct x give non-finite results)."""
    ...

def lineFitting_abc(pts: numpy.ndarray) -> tuple:
    """Least-squares line a*x + b*y + c = 0 -> (a, b, c); the first and last points decide whether x is regressed on y (steep) or y on x. Fewer than 2 points: NaN (the outputs are left untouched)."""
    ...

line_fit_dtype: numpy.dtype
def list_cameras() -> list:
    """The GenICam cameras found (as `laserprofile cameras`): a list of dicts with id, vendor, model, serial, address and protocol."""
    ...

def lv_features_scan(scan: numpy.ndarray | list[numpy.ndarray], slopeParam: SSG_slopeParam, vParam: SSG_VFeatureParam) -> list:
    """sg_getLineLVFeature on every line -> list of SSG_lineFeature."""
    ...

def makeTemplate(pts: numpy.ndarray, w: Window, pitch: float) -> tuple:
    """(status, ProfileTemplate): the golden profile of the window's points on `pitch`, linear between neighbours, none across a hole."""
    ...

def measureArea(pts: numpy.ndarray, w: Window, base: LineFit) -> AreaResult:
    """Area between the profile and the base line over the window, split where they cross; holes contribute nothing. above and below are both positive."""
    ...

def measureBead(pts: numpy.ndarray, leftPlate: Window, rightPlate: Window, opt: BeadOptions = BeadOptions()) -> BeadResult:
    """Height, width, area and toe angles of the bead between two plate windows, and the right plate's height over the left one's line at the bead (mismatch)."""
    ...

def measureBoundingBox(pts: numpy.ndarray, w: Window, opt: BoxOptions = BoxOptions()) -> BoundingBoxResult:
    """Width, height and centre of the window's measured points (at least 4); an end where the profile goes on past the window is the window's bound."""
    ...

def measureDimension(a: PositionResult, b: PositionResult, kind: DimensionKind) -> DimensionResult:
    """Distance, width or height from position a to position b, each point's coordinates taken as independent; badInput unless both are ok and finite."""
    ...

def measureGapFlush(pts: numpy.ndarray, left: Window, right: Window, opt: EdgeOptions = ...) -> GapFlushResult:
    """Gap between two panels and the height of the right one over the left (flush). The edges are found by walking from each window towards the other until the profile lies more than edgeDrop below the panel's line; notFound when an edge is not reached before the other window. An edgeDrop that is not a positive finite number gives badInput."""
    ...

def measureGroove(pts: numpy.ndarray, leftShoulder: Window, rightShoulder: Window, opt: GrooveOptions = ...) -> GrooveResult:
    """Depth, width and centre of the groove between two shoulder windows, against the line fitted to both shoulders together. The walks from the bottom step over unmeasured points; a widthLevel that is not a positive finite number gives badInput."""
    ...

def measurePosition(pts: numpy.ndarray, w: Window, opt: PositionOptions = PositionOptions()) -> PositionResult:
    """The position of one feature of the window's points: the highest or lowest point (refined by a parabola), a corner of sg_getLineCornerFeature (where the lines on its two sides cross), an end of a continuous stretch, or a groove's centre."""
    ...

def measureRoundCorner(pts: numpy.ndarray, flat: Window, wall: Window, opt: RoundCornerOptions = RoundCornerOptions()) -> RoundCornerResult:
    """Radius of the rounded edge between a flat and a wall window (which must not overlap) and the feet of its centre on their lines."""
    ...

def measureStep(pts: numpy.ndarray, reference: Window, target: Window, opt: FitOptions = ...) -> StepResult:
    """Signed distance along the reference line's normal from the line fitted to `reference` to the centroid of the points of `target` (positive above)."""
    ...

def measure_area_scan(scan: numpy.ndarray | list[numpy.ndarray], w: Window, base: Window, opt: FitOptions = FitOptions()) -> numpy.ndarray:
    """measureArea of window w over the line fitted to window `base` of every line -> area_result_dtype array."""
    ...

def measure_bead_scan(scan: numpy.ndarray | list[numpy.ndarray], leftPlate: Window, rightPlate: Window, opt: BeadOptions = BeadOptions()) -> numpy.ndarray:
    """measureBead on every line -> bead_result_dtype array."""
    ...

def measure_bounding_box_scan(scan: numpy.ndarray | list[numpy.ndarray], w: Window, opt: BoxOptions = BoxOptions()) -> numpy.ndarray:
    """measureBoundingBox on every line -> bounding_box_result_dtype array."""
    ...

def measure_dimension_scan(a: numpy.ndarray, b: numpy.ndarray, kind: DimensionKind) -> numpy.ndarray:
    """measureDimension between two position_result_dtype arrays, line by line."""
    ...

def measure_gap_flush_scan(scan: numpy.ndarray | list[numpy.ndarray], left: Window, right: Window, opt: EdgeOptions = ...) -> numpy.ndarray:
    """measureGapFlush on every line -> gap_flush_result_dtype array."""
    ...

def measure_groove_scan(scan: numpy.ndarray | list[numpy.ndarray], leftShoulder: Window, rightShoulder: Window, opt: GrooveOptions = ...) -> numpy.ndarray:
    """measureGroove on every line -> groove_result_dtype array."""
    ...

def measure_position_scan(scan: numpy.ndarray | list[numpy.ndarray], w: Window, opt: PositionOptions = PositionOptions()) -> numpy.ndarray:
    """measurePosition on every line -> position_result_dtype array."""
    ...

def measure_round_corner_scan(scan: numpy.ndarray | list[numpy.ndarray], flat: Window, wall: Window, opt: RoundCornerOptions = RoundCornerOptions()) -> numpy.ndarray:
    """measureRoundCorner on every line -> round_corner_result_dtype array."""
    ...

def measure_step_scan(scan: numpy.ndarray | list[numpy.ndarray], reference: Window, target: Window, opt: FitOptions = ...) -> numpy.ndarray:
    """measureStep on every line -> step_result_dtype array."""
    ...

def open_camera(id: str = '', pixelFormat: str = '', settings: Any = None, linePitch: float = 1.0, monoScale: Optional[float] = None, monoOffset: float = 0.0, monoPointPitch: float = 1.0, packetSize: int = 0, socketBuffer: int = 0, reconnect: float = 0.0, profiles: int = 0, block: int = 64, timestampChunk: int = 0, encoderChunk: int = 0, encoderPitch: float = 1.0, coordinateChunk: int = 0, chunkBigEndian: bool = False, intensity: bool = False) -> Camera:
    """Opens a GenICam camera (serial, user id, IP address or Aravis id; an address opens it without a broadcast; empty: the first found) as `laserprofile stream --camera` does: pixelFormat as the camera's first supported 3D format unless given, settings {feature: value} or [(feature, value), ...] set in order before acquisition, x = line * linePitch where the format has no B coordinate or encoder chunk (timestampChunk, encoderChunk: ids of per-line chunks; coordinateChunk: the id of the scale and offset repeated per buffer), Mono16 read as range when monoScale is given, intensity=True for the camera's Intensity component beside the range. Iterating the Camera gives CameraBlocks of up to `block` profiles; it ends after `profiles` line numbers (0: never). A camera that stops answering raises RuntimeError once its profiles are out (unless reconnect seconds are given). A camera that cannot be used raises ValueError naming the missing feature or format."""
    ...

def parse_csv_scan(text: str, fileName: str = '<string>') -> Any:
    """Parses the CSV form of a scan from a string."""
    ...

point2d_dtype: numpy.dtype
def pointClout2DProjection(scan: numpy.ndarray | list[numpy.ndarray], xRange: SKrNLRangeD, yRange: SKrNLRangeD, scale: float, zCut: float, edgeMargin: int, maxLinkDist: float, projImg: numpy.ndarray, idxImg: numpy.ndarray) -> tuple:
    """Top-view projection into host images of one size -> (projImg, idxImg): projImg (float32 (rows, cols)) gets 1000000.0 on every projected pixel, on the links between close neighbours of a line and on short row gaps; idxImg (int32 (rows, cols, 2)) gets (line, point) at each projected point. Images of different sizes or a scan without lines: nothing is written. Writes into projImg and idxImg when they are writable. Copies: the library takes the scan as std::vectors (a copy, without the GIL)."""
    ...

def pointRT(R: numpy.ndarray, T: numpy.ndarray, srcCenter: numpy.ndarray, dstCenter: numpy.ndarray, pt: numpy.ndarray) -> tuple:
    """outPt = R * (pt - srcCenter) + dstCenter, returned as (x, y, z). T is not read."""
    ...

point_dtype: numpy.dtype
position_dtype: numpy.dtype
position_record_dtype: numpy.dtype
position_result_dtype: numpy.dtype
def read_scan(path: str | os.PathLike, linePitch: Optional[float] = None, pointPitch: Optional[float] = None, zScale: Optional[float] = None, zOffset: Optional[float] = None, invalidValue: Optional[float] = None) -> Any:
    """Reads a scan file with the program's readers (by extension: .csv, .lps, .ply, .pcd, .png, .tif, .tiff) -> a 2-D position array when every line has the same length, else a list of lines. A height map takes its geometry from its sidecar IMAGE.json, the arguments given override it; without a sidecar linePitch is needed. Malformed input raises ScanFileError with "file:line: what was expected". CSV: a header line `line,point,x,y,z`, then one row per point. Binary .lps: the same scan as little-endian counts and doubles. PLY and PCD: organised point clouds (width = points per line, height = lines), NaN z where a point has no measurement, intensity where the file has it. Height maps: single-channel 8-bit, 16-bit or 32-bit float PNG/TIFF images, one row per scan line and one column per point; x = row * linePitch, y = column * pointPitch, z = value * zScale + zOffset; pixels equal to invalidValue (and NaN) carry no measurement."""
    ...

def read_scan_intensity(path: str | os.PathLike) -> Any:
    """The intensity of a .lps, .ply or .pcd scan file, one float32 per point: a 2-D array when every line has the same length, else a list of lines; None when the file has none."""
    ...

region_dtype: numpy.dtype
rgbd_dtype: numpy.dtype
def rotateLine45Deg(a: float, b: float, c: float, x0: float, y0: float) -> tuple:
    """Line through (x0, y0) whose normal is (a, b) turned by -45 degrees (c is not used) -> (ra, rb, rc)."""
    ...

def rotationMatrixToEulerZYX(R: numpy.ndarray) -> SSG_EulerAngles:
    """Euler angles (degrees) of a rotation matrix, R = Rz(yaw) Ry(pitch) Rx(roll); at gimbal lock roll is 0 and the rotation is folded into yaw."""
    ...

round_corner_result_dtype: numpy.dtype
run_dtype: numpy.dtype
seg_feature_dtype: numpy.dtype
semicircle_dtype: numpy.dtype
def sg_HCameraVScan_getGroundCalibPara(scan: numpy.ndarray | list[numpy.ndarray]) -> SSG_planeCalibPara:
    """Ground calibration for a horizontally mounted scanner: the ground is levelled onto +y or -y, whichever leaves the mean levelled y (planeHeight) non-negative. No ground found: the quarter turn of -z onto +y, height 0. Writes into scan when writable: ptIdx 0 on every point, then 1 on every ground point. Copies: the library takes the scan as std::vectors (a copy, copied back, without the GIL)."""
    ...

def sg_LVFeatureGrowing(lineFeatures: list, trees: list | None, bagParam: SSG_bagParam, growParam: SSG_treeGrowParam) -> tuple:
    """L/V growing with head and tail extension -> (trees, startPts, endPts) (value2d_dtype). lineFeatures must hold line k at position k. Small slope and V trees are erased; roiX and roiY of the others are filled. Writes into the SSG_lineFeature objects of lineFeatures: segment ends absorbed by a tree are retyped to the tree's type."""
    ...

def sg_contourPostProc(pts: numpy.ndarray, maxLabel: int, distRange: float, outPts: numpy.ndarray | None, ptTag: int) -> tuple:
    """Appends to outPts, grouped by label in order of first appearance, the points of the labels that hold more than (3 * len(pts)) // 10 points and whose mean dist is less than distRange above the smallest such mean (tag = ptTag) -> (outPts, facingFlag). Labels outside 0 .. maxLabel are ignored."""
    ...

def sg_distanceTrans(src: numpy.ndarray, distType: int) -> numpy.ndarray:
    """Two-pass chamfer distance transform of a float32 image (0 at the sources, a large value elsewhere) -> dst. distType 0 Euclidean (1 / 1.4142135), 1 city block (1 / 2), other chessboard (1 / 1). The outer frame of dst is 0 (an image of fewer than three rows is all 0); src is not changed."""
    ...

def sg_getContourPts(contours: list, label: int, outPts: numpy.ndarray | None = None) -> tuple:
    """The contour points of label from the walks, appended to outPts -> (outPts, facingFlag) (x = line, y = point, value = edge type, valueD = z). facingFlag = 1 when the appended points whose dirFlag is positive are more than half of the whole of outPts, earlier entries included."""
    ...

def sg_getEndingGrowingTrees(endPts: numpy.ndarray, scanLines: numpy.ndarray | list[numpy.ndarray], lineMajor: bool, endingType: int, trees: list | None, growParam: SSG_treeGrowParam) -> list[SSG_featureTree]:
    """Grows end points given by grid position (value2d_dtype; lineMajor: x = line, y = point; else transposed) -> trees. Each entry becomes a feature of type endingType with value 0 on line index x; entries must come with x not decreasing. Entries with a negative index, on a line without points or past the line's point count are skipped; a line index past the scan is refused with ValueError."""
    ...

def sg_getEndingGrowingTrees_angleCheck(endPts: numpy.ndarray, scanLines: numpy.ndarray | list[numpy.ndarray], lineMajor: bool, endingType: int, trees: list | None, growParam: SSG_treeGrowParam, refDist: float) -> list[SSG_featureTree]:
    """As sg_getEndingGrowingTrees with the direction check: once a position lies refDist or more from a tree's first node, the step from the tree's reference node must stay within 45 degrees of the across-lines direction."""
    ...

def sg_getFeatureGrowingTrees(lineFeatures: list, trees: list | None, growParam: SSG_treeGrowParam) -> list[SSG_featureTree]:
    """Grows the features of all lines into trees (the open trees given take part) -> trees; every tree that was open is ended and either retained (treeState 2) or erased. A feature joins the first fitting open tree in order (not the nearest); new trees are appended. Only lineIdx and features of each entry are read."""
    ...

def sg_getFeatureGrowingTrees_semiCircle(lineFeatures: list, lineIdx: int, lineNum: int, trees: list | None, validTrees: list | None, invalidTrees: list | None, growParam: SSG_treeGrowParam) -> tuple:
    """Feeds one line's semicircles (semicircle_dtype) -> (trees, validTrees, invalidTrees); ended trees move to validTrees (longer than minVTypeTreeLen) or invalidTrees. Candidates that fit the same tree compete: the one closest in y joins. The last line is lineIdx == lineNum - 1. Writes into lineFeatures when it is a writable array: flag 5 on the competing candidates."""
    ...

def sg_getFlatLineLocalPeaks_vector(lineData: numpy.ndarray, lineIdx: int, slopeLen: float, jumpTh: float, peakWidth: float) -> numpy.ndarray:
    """Raised features of an otherwise flat line (type 13; the top is the largest z). A point already holding ptIdx 16 acts as a jump mark: clear ptIdx first when it holds the host's point numbers. Writes into line when writable: ptIdx 16 on jump ends, 13 on feature points; a feature point without a measurement also receives the feature's averaged coordinates. Copies: the library takes the line as a std::vector (a copy, copied back)."""
    ...

def sg_getHolePlaneCalibPara(scan: numpy.ndarray | list[numpy.ndarray]) -> SSG_planeCalibPara:
    """Ground calibration from the lines that form one continuous run; planeHeight is the mean levelled z (identity and 0 when no line qualifies). Writes into scan when writable: sets ptIdx of every point to 0. Copies: the library takes the scan as std::vectors (a copy, copied back, without the GIL)."""
    ...

def sg_getLineContourCornerFeature_groundMask_BQ(lineData: numpy.ndarray, groundMask: list, lineIdx: int, groundDist: float, cornerPara: SSG_cornerParam) -> numpy.ndarray:
    """Concave corners with a ground point within groundDist (x-y plane), given by groundMask (indexed by ptIdx; an index outside the mask counts as non-ground). Point index = the corner's ptIdx, featureValue = its (negative) corner angle. Copies: the library takes the line as a std::vector (a copy)."""
    ...

def sg_getLineCornerFeature(line: numpy.ndarray, lineIdx: int, cornerPara: SSG_cornerParam) -> SSG_lineFeature:
    """Corners (1, 2, 15) as features and segment ends (6, 7) as endings of an SSG_lineFeature (point index = array position, featureValue 0). The line is only read."""
    ...

def sg_getLineCornerFeature_BQ(line: numpy.ndarray, lineIdx: int, refZ: float, cornerPara: SSG_cornerParam) -> numpy.ndarray:
    """Corners of a line measured against the reference height refZ (1, 2); marks already present in ptIdx are honoured. Writes into line when writable: corner codes into bits 16-19 and segment first/last points into bits 20/21 of ptIdx."""
    ...

def sg_getLineDownJumps(line: numpy.ndarray, lineIdx: int, jumpTh: float) -> numpy.ndarray:
    """A type 1 feature at every valid point after which z rises by more than jumpTh (basic_feature_dtype). Sets ptIdx of every visited point to its index. count <= 1: nothing. Writes into line when it is a writable position_dtype array (ptIdx marks)."""
    ...

def sg_getLineGapFeature(lineData: numpy.ndarray, lineIdx: int, cornerPara: SSG_cornerParam, gapRange: SKrNLRangeD) -> numpy.ndarray:
    """Gaps between two concave corners whose width lies in the open gapRange (gap_feature_dtype). Sets ptIdx of every point to its position. Writes into line when it is a writable position_dtype array (ptIdx marks). Copies: the library takes the line as a std::vector (a copy, copied back)."""
    ...

def sg_getLineJumpFeature_cornerMethod(line: numpy.ndarray, lineIdx: int, cornerPara: SSG_cornerParam) -> numpy.ndarray:
    """Jumps found as pairs of corners (1: z increases, 2: z decreases), in line order, each at the corner on the higher level; featureValue = the z scale beyond that corner."""
    ...

def sg_getLineLVFeature(line: numpy.ndarray, lineIdx: int, slopeParam: SSG_slopeParam, vParam: SSG_VFeatureParam) -> SSG_lineFeature:
    """Jumps, steep slopes and V bottoms (codes 1 to 5) as features and the ends of the continuous ranges (6, 7, in pairs) as endings of an SSG_lineFeature (lineIdx set by the binding). Of two steps of one kind less than 20 apart along y only the later is kept."""
    ...

def sg_getLineLocalPeaks(line: numpy.ndarray, lineIdx: int, winY: float) -> tuple:
    """-> (valleys, peaks): local maxima of z (type 14) and local minima (type 13), each extreme within +-winY along y. On a plateau the extreme is its last point; the final trend of a line counts only when the line ends on an unmeasured point. Sets ptIdx of every visited point to its index. Writes into line when it is a writable position_dtype array (ptIdx marks)."""
    ...

def sg_getLineRigthAngleFeature(line: numpy.ndarray, lineIdx: int, lineRightAnglePara_1: SSG_lineRightAngleParam, lineRightAnglePara_2: SSG_lineRightAngleParam, lineRightAnglePara_3: SSG_lineRightAngleParam, lineRightAnglePara_4: SSG_lineRightAngleParam) -> SSG_lineFeature:
    """Right-angle corners (9 to 12) as the features of an SSG_lineFeature, one per run of points of one kind. The blocks serve kinds 10, 12, 9 and 11 in that order."""
    ...

def sg_getLineUpperSemiCircleFeature(line: numpy.ndarray, lineIdx: int, sieveWidth: float, slopeParam: SSG_slopeParam, labelImg: numpy.ndarray) -> numpy.ndarray:
    """The cross-sections of rounded objects (semicircle_dtype; the top is the smallest z): at most one record per continuous stretch, two neighbours joined when labelImg (int32, rows = points, columns = lines, only read) shows one positive label just outside both. Overwrites ptIdx of the points of every stretch with the point's offset in the stretch. Writes into line when it is a writable position_dtype array (ptIdx marks)."""
    ...

def sg_getLocalPeaks(scanLines: numpy.ndarray | list[numpy.ndarray], pkParam: SSG_localPkParam) -> numpy.ndarray:
    """The local height peaks of a grid scan (value2d_dtype; the smallest valid z of each window). x = line, y = point, valueD = z. Window sizes below 2 or no lines: nothing."""
    ...

def sg_getLocalPeaks_distTransform(distImg: numpy.ndarray, pkParam: SSG_localPkParam) -> numpy.ndarray:
    """The local maxima of a float32 image (value2d_dtype): windows of searchWinX x searchWinY laid out in steps of half a window; a window's first-found maximum is reported when it lies off the window's border, each position once. x = column, y = row, valueD = the value. Window sizes below 2: nothing."""
    ...

def sg_getPairingContourPts(pairs: numpy.ndarray, idPairs: numpy.ndarray, validPairs: numpy.ndarray | None, range: SKrNLRangeD, checkX: bool) -> tuple:
    """Appends to validPairs the pairs whose (idA, idB) is the (first, second) of an entry of idPairs and whose two points lie strictly inside range (pt.x when checkX, else pt.y) -> (validPairs, flagA, flagB)."""
    ...

def sg_getPeakGrowingTrees(linePeaks: numpy.ndarray | list[numpy.ndarray], trees: list | None, growParam: SSG_treeGrowParam) -> list[SSG_featureTree]:
    """Grows per-line peaks (a list with one basic_feature_dtype array per line) -> trees; the last line ends every open tree."""
    ...

def sg_getPlaneCalibPara(scan: numpy.ndarray | list[numpy.ndarray]) -> SSG_planeCalibPara:
    """Ground calibration from the points around the lowest z-histogram peak holding more than a tenth of the points (bins of 1 in z; NaN and infinite z count as unmeasured). No lines, no measured point or no such peak: the no-calibration record. planeHeight is the smallest levelled z."""
    ...

def sg_getPlaneCalibPara2(scan: numpy.ndarray | list[numpy.ndarray]) -> SSG_planeCalibPara:
    """As sg_getPlaneCalibPara through the vector form. Copies: the library takes the scan as std::vectors (a copy, without the GIL)."""
    ...

def sg_getPlaneCalibPara_ROIs(scan: numpy.ndarray | list[numpy.ndarray], rois: list) -> SSG_planeCalibPara:
    """Ground calibration from the measured points inside any of the boxes (bounds inclusive, each point counted once); planeHeight is the smallest levelled z. Nothing inside: identity, height 0."""
    ...

def sg_getScanDataROI(scan: numpy.ndarray | list[numpy.ndarray]) -> SKrNL3DRangeD:
    """Bounding box of the measured points (z >= 1e-4); empty ranges {0, -1} when there is none."""
    ...

def sg_getScanDataROI_vector(scan: numpy.ndarray | list[numpy.ndarray]) -> SKrNL3DRangeD:
    """As sg_getScanDataROI through the vector form. Copies: the library takes the scan as std::vectors (a copy, without the GIL)."""
    ...

def sg_lineDataRemoveOutlier(line: numpy.ndarray, filterParam: SSG_outlierFilterParam) -> tuple:
    """Outlier removal into a copy -> (filtered line, removed indices). The line is only read."""
    ...

def sg_lineDataRemoveOutlier_changeOriginData(line: numpy.ndarray, filterParam: SSG_outlierFilterParam) -> numpy.ndarray:
    """Outlier removal in place: runs of valid points (z > 1e-4) are cut where the jump to the previous valid point is not below continuityTh; runs with fewer valid points than outlierTh get z = 0 over their whole index span. Writes into line when writable; returns the line (a cleaned copy when line is read-only)."""
    ...

def sg_lineDataRemoveOutlier_ptDistMethod(line: numpy.ndarray, filterParam: SSG_outlierFilterParam) -> tuple:
    """As sg_lineDataRemoveOutlier with the 3D distance as the jump -> (filtered line, removed indices)."""
    ...

def sg_lineDataSmoothing(input: numpy.ndarray, smoothWin_2: int) -> numpy.ndarray:
    """Mean z of the valid points in a window of smoothWin_2/2 each side -> the smoothed line. A negative window smooths nothing. Copies: the library takes the line as a std::vector (a copy)."""
    ...

def sg_lineFeaturesGrowing(lineIdx: int, isLastLine: bool, lineFeatures: numpy.ndarray, trees: list | None, growParam: SSG_treeGrowParam) -> list[SSG_featureTree]:
    """Feeds one line's features (basic_feature_dtype) -> trees; isLastLine ends every open tree after placing them. Feeding a scan line by line gives exactly the trees of one sg_getFeatureGrowingTrees call."""
    ...

def sg_lineGapsGrowing(lineIdx: int, isLastLine: bool, lineGaps: numpy.ndarray, trees: list | None, growParam: SSG_treeGrowParam) -> list[SSG_gapFeatureTree]:
    """Feeds one line's gaps (gap_feature_dtype) -> trees; they join by their midpoints. Ended trees longer than minLTypeTreeLen stay with state 2, the rest are erased."""
    ...

def sg_lineSegSmoothing(input: numpy.ndarray, seg_y_deltaTh: float, seg_z_deltaTh: float, smoothWin_2: int) -> numpy.ndarray:
    """Window smoothing within segments cut at y or z steps -> the smoothed line. Copies: the library takes the line as a std::vector (a copy)."""
    ...

def sg_maskData_getLineCornerFeature(lineData: numpy.ndarray, lineIdx: int, maskValue: int, cornerPara: SSG_cornerParam) -> numpy.ndarray:
    """Corners among the points whose ptIdx equals maskValue (point index = array position, featureValue = corner angle). No direction is paired across a hole of 4 scale. Copies: the library takes the line as a std::vector (a copy)."""
    ...

def sg_peakFeatureGrowing(linePeaks: numpy.ndarray | list[numpy.ndarray], trees: list | None, growParam: SSG_treeGrowParam) -> list[SSG_featureTree]:
    """As sg_getPeakGrowingTrees, then fills roiX and roiY of every tree (0 for a tree without nodes)."""
    ...

def sg_peakXYScan(scanLines: numpy.ndarray | list[numpy.ndarray], ptLabelImg: numpy.ndarray, peak: SSG_2DValueI, growParam: SSG_treeGrowParam, bagParam: SSG_bagParam, useBoundaryMark: bool, upContours: list | None = None, downContours: list | None = None, leftContours: list | None = None, rightContours: list | None = None) -> tuple:
    """Walks up and down each line near the peak, and left and right at each point index near it, recording the edge points met -> (up, down, left, right, maxUpLabel, maxDownLabel, maxLeftLabel, maxRightLabel). Labels in channel 0 of the int32 (points, lines, 4) label image. Walks on the lower side are inserted in front of the contours given, the others appended. A peak whose channel 3 is 0 or outside the grid: nothing changes. Writes into scanLines when writable: edge codes packed into ptIdx (bits 0-3 vertical, 4-7 horizontal, 8-15 a boundary mark)."""
    ...

def sg_pointClustering(points: numpy.ndarray, clusterDist: float) -> list:
    """Single-linkage clusters of points closer than clusterDist in x-y (z ignored, strict) -> a list of position arrays, clusters in order of their first input point, members breadth-first from it. An entry whose ptIdx is negative never joins and is dropped, unless it is the first. clusterDist 0 or below: one cluster each. The caller's array is not consumed. Copies: the library takes the line as a std::vector (a copy)."""
    ...

def split(run: SSG_RUN, lineData: numpy.ndarray, distTh: float) -> numpy.ndarray:
    """The nearly straight pieces of run (split at the point farthest from the chord while that distance is at least distTh), in line order; pieces of two points or fewer are dropped, and a run with an unmeasured end point or not inside the line gives nothing. Copies: the library takes the line as a std::vector (a copy)."""
    ...

step_result_dtype: numpy.dtype
def sx_getFootPoint(x0: float, y0: float, k: float, b: float) -> SKrNL2DPointD:
    """Foot of the perpendicular from (x0, y0) on y = k*x + b."""
    ...

def sx_getFootPoint_abc(x0: float, y0: float, a: float, b: float, c: float) -> SKrNL2DPointD:
    """Foot of the perpendicular from (x0, y0) on a*x + b*y + c = 0."""
    ...

template_result_dtype: numpy.dtype
value2d_dtype: numpy.dtype
def watershed(img: SWD_waterShedImage) -> None:
    """Marks the minima of img.grayImg (no smaller value in a 14 x 14 window; markers from 2) and floods once in increasing relief, then row, then column. Labels land in img.markerImg (-1 on boundaries). Grids whose shape does not match width and height: unchanged. Writes into img."""
    ...

def wd_getFeatureGrowingTrees_noTypeMatch(lineFeatures: list, featureTrees: list | None, endingTrees: list | None, growParam: SSG_treeGrowParam) -> tuple:
    """Growing without type match -> (featureTrees, endingTrees): features into featureTrees, endings into endingTrees; the last entry ends the open trees of both."""
    ...

def wd_getLineCornerFeature_PSM(line: numpy.ndarray, lineIdx: int, maxZ: float, cornerPara: SSG_cornerParam) -> SSG_lineFeature:
    """As sg_getLineCornerFeature on the points up to maxZ; corners report the input ptIdx as it was at the call, endings the array position. Writes into line when writable: higher points get z = 0, segment ends are marked in ptIdx (bit 20 first, bit 21 last point)."""
    ...

def wd_getLineDataIntervals(lineData: numpy.ndarray, lineSegPara: SSG_lineSegParam) -> numpy.ndarray:
    """The runs of continuous valid points (run_dtype, value = 1-based ordinal). Writes into line when writable: sets ptIdx of every point to 0. Copies: the library takes the line as a std::vector (a copy, copied back)."""
    ...

def wd_getLineGloveArcs(lineData: numpy.ndarray, lineIdx: int, arcPara: SSG_gloveArcParam) -> numpy.ndarray:
    """The crests of rounded ridges (type 13, featureValue = the angle turn in degrees). Lines of 9 points or fewer give nothing. Copies: the library takes the line as a std::vector (a copy)."""
    ...

def wd_getPointCloudPara(scan: numpy.ndarray | list[numpy.ndarray]) -> SWD_pointCloudPara:
    """Bounding box plus mean line spacing (|dx| of same-index points on consecutive lines) and mean point spacing (|dy| of consecutive points); -1 where no pair was found. Copies: the library takes the scan as std::vectors (a copy, without the GIL)."""
    ...

def wd_getRingArcFeature(lineData: numpy.ndarray, lineIdx: int, cornerPara: SSG_cornerParam, ringWidth: float) -> numpy.ndarray:
    """Ring cross-sections of about ringWidth, as segments (seg_feature_dtype). Sets ptIdx of every point to its position. Writes into line when it is a writable position_dtype array (ptIdx marks). Copies: the library takes the line as a std::vector (a copy, copied back)."""
    ...

def wd_getSegFeatureGrowingTrees(lineSegs: numpy.ndarray | list[numpy.ndarray], trees: list | None, growParam: SSG_treeGrowParam) -> list[SWD_segFeatureTree]:
    """Grows per-line segments (one seg_feature_dtype array per line) -> trees; ended trees whose length across the lines does not exceed minLTypeTreeLen are erased."""
    ...

def wd_gridPointClustering(featureInfo: numpy.ndarray, featurePts: numpy.ndarray, searchRadius: int, growParam: SSG_treeGrowParam, clusterID: int, clusterMembers: numpy.ndarray | None, clusterRoi: SKrNL3DRangeD) -> tuple:
    """Grows a cluster of feature cells from the seeds in clusterMembers (point2d_dtype) -> (clusterMembers, clusterRoi): each member takes in the free feature cells within searchRadius whose point differs from its own by less than yDeviationMax in y, zDeviationMax in z and maxSkipDistance in x. Writes into featureInfo (clustering_info_dtype grid) when writable: flag and clusterID of the members."""
    ...

def wd_gridPointClustering_labelling(featureInfo: numpy.ndarray, featurePts: numpy.ndarray, clusterID: int, clusterMembers: numpy.ndarray | None, clusterRect: SKrNLRect) -> tuple:
    """As wd_gridPointClustering on the 3 x 3 neighbourhood with no distance tests -> (clusterMembers, clusterRect); clusterRect is widened to every member's grid position. featurePts is not read. Writes into featureInfo when writable."""
    ...

def wd_noiseFilter(scan: numpy.ndarray | list[numpy.ndarray], filterParam: SSG_outlierFilterParam) -> tuple:
    """Removes outliers along every line and across the lines (z = 0) -> (scan, status). status is 0, or -1000 when the lines are not all as long as the first (they are then filtered along themselves only). Writes into scan when writable; otherwise the filtered copy is returned. Copies: the library takes the scan as std::vectors (a copy, copied back, without the GIL)."""
    ...

def wd_seedWatershed(img: SWD_waterShedImage, seeds: numpy.ndarray, maxGrayLevel: int, startLabel: int) -> numpy.ndarray:
    """Floods from the seeds (value2d_dtype, x = column, y = row): seed k gets startLabel + k and labels its four-connected plateau; then levels 0 .. maxGrayLevel are flooded until a sweep labels nothing more. A seed outside the image is skipped and its value set to 0. Returns the seeds. Writes into img, and into seeds when it is a writable array."""
    ...

def wd_surfaceLineSegment(lineData: numpy.ndarray, lineIdx: int, lenRange: SKrNLRangeD, lineSegPara: SSG_lineSegParam) -> tuple:
    """Straight segments whose end-to-end length lies in lenRange -> (flattest, others) (semicircle_dtype): the flattest of each run, and the others. Copies: the library takes the line as a std::vector (a copy)."""
    ...

def wd_vectorDataRemoveOutlier_overwrite(lineData: numpy.ndarray, filterParam: SSG_outlierFilterParam) -> numpy.ndarray:
    """As sg_lineDataRemoveOutlier_changeOriginData (the same filter, in the same place). Writes into lineData when writable; returns it (a cleaned copy when it is read-only)."""
    ...

def write_scan(path: str | os.PathLike, scan: numpy.ndarray | list[numpy.ndarray], linePitch: float = 1.0, pointPitch: float = 1.0, zScale: float = 1.0, zOffset: float = 0.0, invalidValue: float = 0.0, intensity: numpy.ndarray | list[numpy.ndarray] | None = None) -> None:
    """Writes a scan with the program's writers (by extension: .csv; .lps; .ply binary with double and .pcd binary with float x, y, z, NaN z where unmeasured; .png 16-bit, (z - zOffset) / zScale rounded, 0 where unmeasured; .tif/.tiff float z, 0 where unmeasured). Images get their sidecar IMAGE.json too. intensity (one value per point, lines as the scan's) goes to .lps, .ply and .pcd; the other forms refuse it."""
    ...
