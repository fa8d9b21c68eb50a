// The library's records: numpy dtypes for the ones that come in arrays, classes with named
// fields for the ones passed one at a time (parameters, results, trees).
#include <climits>
#include <memory>
#include <sstream>
#include <type_traits>

#include "common.h"
#include "record_class.h"

#ifndef LP_PY_VERSION
#define LP_PY_VERSION "unknown"
#endif

namespace lp_py {
namespace {


// A watershed grid: a 2-D integer array, or a list of rows (which may differ in length, as the
// getter gives a ragged grid back).
std::vector<std::vector<int32_t>> intGrid(const py::handle& v, const char* name) {
    const char* expected = "a 2-D integer array (rows, columns) or a list of rows";
    if (!py::isinstance<py::array>(v)) {
        if (py::isinstance<py::str>(v) || py::isinstance<py::bytes>(v))
            wrongType(name, expected, v);
        return castArg<std::vector<std::vector<int32_t>>>(v, name, expected);
    }
    auto arr = v.cast<py::array>();
    const char kind = arr.dtype().kind();
    if (kind != 'i' && kind != 'u' && kind != 'b') wrongType(name, expected, v);
    if (arr.ndim() != 2)
        throw py::value_error(std::string(name) + ": expected a 2-D array, got " +
                              std::to_string(arr.ndim()) + " dimensions");
    auto a = py::array_t<int64_t, py::array::c_style | py::array::forcecast>::ensure(arr);
    const auto rows = a.shape(0), cols = a.shape(1);
    std::vector<std::vector<int32_t>> out(static_cast<size_t>(rows));
    const int64_t* p = a.data();
    for (py::ssize_t r = 0; r < rows; ++r) {
        out[static_cast<size_t>(r)].resize(static_cast<size_t>(cols));
        for (py::ssize_t c = 0; c < cols; ++c, ++p) {
            if (*p < INT32_MIN || *p > INT32_MAX)
                throw py::value_error(std::string(name) + ": value " + std::to_string(*p) +
                                      " does not fit in 32 bits");
            out[static_cast<size_t>(r)][static_cast<size_t>(c)] = static_cast<int32_t>(*p);
        }
    }
    return out;
}

}  // namespace

void initRecords(py::module_& m) {
    // Registered at import, inner records before the ones that hold them.
    PYBIND11_NUMPY_DTYPE(lp_py::Position, ptIdx, x, y, z);
    PYBIND11_NUMPY_DTYPE(SKrNL3DPoint, x, y, z);
    PYBIND11_NUMPY_DTYPE(SKrNL3DPosition, ptIdx, pt3D);
    PYBIND11_NUMPY_DTYPE(SKrNL2DPoint, x, y);
    PYBIND11_NUMPY_DTYPE(SKrNLRangeD, min, max);
    PYBIND11_NUMPY_DTYPE(SKrNL3DRangeD, xRange, yRange, zRange);
    PYBIND11_NUMPY_DTYPE(SKrNLPointXYZRGBD, x, y, z, color);
    PYBIND11_NUMPY_DTYPE(SSG_intPair, first, second, third);
    PYBIND11_NUMPY_DTYPE(SSG_basicFeature1D, featureType, jumpPos2D, jumpPos, featureValue);
    PYBIND11_NUMPY_DTYPE(SSG_basicFeatureGap, lineIdx, reserved0, gapStart, gapEnd, reserved1);
    PYBIND11_NUMPY_DTYPE(SWD_segFeature, lineIdx, startPtIdx, endPtIdx, startPt, endPt);
    PYBIND11_NUMPY_DTYPE(SSG_pntDirAngle, pntIdx, cornerKind, forwardAngle, backwardAngle,
                         cornerAngle, forwardZ, backwardZ);
    PYBIND11_NUMPY_DTYPE(SSG_RUN, start, len, value);
    PYBIND11_NUMPY_DTYPE(SSG_featureSemiCircle, flag, lineIdx, startPtIdx, endPtIdx, midPtIdx,
                         midPt, width, minZ);
    PYBIND11_NUMPY_DTYPE(SSG_jump, flag, startIdx, endIdx, startPt, endPt);
    PYBIND11_NUMPY_DTYPE(SSG_Region, left, right, top, bottom, pixelCnt, labelID);
    PYBIND11_NUMPY_DTYPE(SSG_2DValueI, x, y, value, valueD, tag);
    PYBIND11_NUMPY_DTYPE(SSG_contourPtInfo, lineIdx, ptIdx, edgeType, label, dirFlag, dist, pt);
    PYBIND11_NUMPY_DTYPE(SSG_conotourPair, pairId, idA, idB, pairTag, pairValue, ptA, ptB);
    PYBIND11_NUMPY_DTYPE(SSG_contourEdgeInfo, startPt, endPt, meanDist, ptNum);
    PYBIND11_NUMPY_DTYPE(SSG_featureClusteringInfo, featureFlag, hostData0, hostData1, clusterID,
                         flag, hostData2, hostData3);
    // A conversion that a binding left to pybind11 and that fails says what it is, as a
    // TypeError, rather than RuntimeError "Unable to cast Python instance to C++ type".
    py::register_local_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const py::cast_error&) {
            PyErr_SetString(PyExc_TypeError,
                            "an argument is not of a type the call takes (its signature and "
                            "help() name them)");
        }
    });
    m.attr("__version__") = LP_PY_VERSION;
    m.attr("position_dtype") = positionDtype();
    m.attr("point_dtype") = py::dtype::of<SKrNL3DPoint>();
    m.attr("position_record_dtype") = py::dtype::of<SKrNL3DPosition>();
    m.attr("rgbd_dtype") = py::dtype::of<SKrNLPointXYZRGBD>();
    m.attr("basic_feature_dtype") = py::dtype::of<SSG_basicFeature1D>();
    m.attr("gap_feature_dtype") = py::dtype::of<SSG_basicFeatureGap>();
    m.attr("seg_feature_dtype") = py::dtype::of<SWD_segFeature>();
    m.attr("dir_angle_dtype") = py::dtype::of<SSG_pntDirAngle>();
    m.attr("run_dtype") = py::dtype::of<SSG_RUN>();
    m.attr("semicircle_dtype") = py::dtype::of<SSG_featureSemiCircle>();
    m.attr("jump_dtype") = py::dtype::of<SSG_jump>();
    m.attr("region_dtype") = py::dtype::of<SSG_Region>();
    m.attr("value2d_dtype") = py::dtype::of<SSG_2DValueI>();
    m.attr("contour_point_dtype") = py::dtype::of<SSG_contourPtInfo>();
    m.attr("contour_pair_dtype") = py::dtype::of<SSG_conotourPair>();
    m.attr("contour_edge_dtype") = py::dtype::of<SSG_contourEdgeInfo>();
    m.attr("int_pair_dtype") = py::dtype::of<SSG_intPair>();
    m.attr("point2d_dtype") = py::dtype::of<SKrNL2DPoint>();
    m.attr("clustering_info_dtype") = py::dtype::of<SSG_featureClusteringInfo>();

    // The C++ layout of the point, for the test that pins position_dtype to it.
    m.def("_position_layout", [] {
        py::dict d;
        d["size"] = sizeof(SKrNL3DPosition);
        d["ptIdx"] = offsetof(SKrNL3DPosition, ptIdx);
        d["x"] = offsetof(SKrNL3DPosition, pt3D) + offsetof(SKrNL3DPoint, x);
        d["y"] = offsetof(SKrNL3DPosition, pt3D) + offsetof(SKrNL3DPoint, y);
        d["z"] = offsetof(SKrNL3DPosition, pt3D) + offsetof(SKrNL3DPoint, z);
        return d;
    });

    Record<SKrNL3DPoint>(m, "SKrNL3DPoint",
                         "A point in space. z below 1e-4 means the point carries no measurement.")
        .field("x", &SKrNL3DPoint::x)
        .field("y", &SKrNL3DPoint::y)
        .field("z", &SKrNL3DPoint::z)
        .done();
    Record<SKrNL2DPoint>(m, "SKrNL2DPoint",
                         "Integer point: a pixel (column, row) or a (line, point) index pair.")
        .field("x", &SKrNL2DPoint::x)
        .field("y", &SKrNL2DPoint::y)
        .done();
    Record<SKrNL2DPointD>(m, "SKrNL2DPointD", "A point in the plane in doubles.")
        .field("x", &SKrNL2DPointD::x)
        .field("y", &SKrNL2DPointD::y)
        .done();
    Record<SKrNLRange>(m, "SKrNLRange", "Integer index range, both ends inclusive.")
        .field("min", &SKrNLRange::min)
        .field("max", &SKrNLRange::max)
        .done();
    Record<SKrNLRangeD>(
        m, "SKrNLRangeD",
        "Interval of doubles; max < min means empty. Accumulated ranges start at {0, -1}.")
        .field("min", &SKrNLRangeD::min)
        .field("max", &SKrNLRangeD::max)
        .done();
    Record<SKrNL3DRangeD>(m, "SKrNL3DRangeD", "Axis-aligned box.")
        .field("xRange", &SKrNL3DRangeD::xRange)
        .field("yRange", &SKrNL3DRangeD::yRange)
        .field("zRange", &SKrNL3DRangeD::zRange)
        .done();
    Record<SSG_intPair>(m, "SSG_intPair", "Three integers whose meaning their producer gives.")
        .field("first", &SSG_intPair::first)
        .field("second", &SSG_intPair::second)
        .field("third", &SSG_intPair::third)
        .done();
    Record<SSG_planeCalibPara>(
        m, "SSG_planeCalibPara",
        "Result of a ground calibration: the levelling rotation (row-major 3x3, p' = M p), "
        "planeHeight and the inverse rotation. planeHeight is what the calibration gathered, "
        "not the ground level: the lowest levelled z of its ground points for "
        "sg_getPlaneCalibPara(2) and the ROI calibration (a single low speck pulls it down), the "
        "mean levelled z for the hole calibration, the plane's levelled height for fitPlane; "
        "-1 when no calibration was made. The level to measure heights from is the median "
        "levelled height of the ground.")
        .arrayField("planeCalib", &SSG_planeCalibPara::planeCalib)
        .field("planeHeight", &SSG_planeCalibPara::planeHeight)
        .arrayField("invRMatrix", &SSG_planeCalibPara::invRMatrix)
        .done();
    Record<SSG_EulerAngles>(
        m, "SSG_EulerAngles",
        "Euler angles in degrees; the rotation is Rz(yaw) * Ry(pitch) * Rx(roll).")
        .field("roll", &SSG_EulerAngles::roll)
        .field("pitch", &SSG_EulerAngles::pitch)
        .field("yaw", &SSG_EulerAngles::yaw)
        .done();
    Record<SWD_pointCloudPara>(
        m, "SWD_pointCloudPara",
        "Bounding box and mean spacings of a scan (-1 where no pair was found).")
        .field("roi", &SWD_pointCloudPara::roi)
        .field("lineSpacing", &SWD_pointCloudPara::lineSpacing)
        .field("pointSpacing", &SWD_pointCloudPara::pointSpacing)
        .done();
    Record<SSG_basicFeature1D>(
        m, "SSG_basicFeature1D",
        "One point feature of one scan line. jumpPos2D = (line index, point index in the line).")
        .field("featureType", &SSG_basicFeature1D::featureType)
        .field("jumpPos2D", &SSG_basicFeature1D::jumpPos2D)
        .field("jumpPos", &SSG_basicFeature1D::jumpPos)
        .field("featureValue", &SSG_basicFeature1D::featureValue)
        .done();
    Record<SSG_lineFeature>(
        m, "SSG_lineFeature",
        "All features of one scan line: point features, and the ends of every continuous segment "
        "as pairs (first point code 6, last point code 7). features and endings are structured "
        "arrays of basic_feature_dtype.")
        .field("lineIdx", &SSG_lineFeature::lineIdx)
        .recordsField("features", &SSG_lineFeature::features)
        .recordsField("endings", &SSG_lineFeature::endings)
        .done();
    Record<SSG_cornerParam>(
        m, "SSG_cornerParam",
        "Parameters of the corner-based extractors; lengths in the scan's unit, angles in degrees.")
        .field("jumpWidth", &SSG_cornerParam::jumpWidth)
        .field("jumpHeight", &SSG_cornerParam::jumpHeight)
        .field("scale", &SSG_cornerParam::scale)
        .field("minCornerAngle", &SSG_cornerParam::minCornerAngle)
        .field("steepAngle", &SSG_cornerParam::steepAngle)
        .field("flatAngle", &SSG_cornerParam::flatAngle)
        .done();
    Record<SSG_outlierFilterParam>(
        m, "SSG_outlierFilterParam",
        "Outlier removal: consecutive valid points stay in one run while their jump is below "
        "continuityTh; a run with fewer than outlierTh valid points is removed.")
        .field("continuityTh", &SSG_outlierFilterParam::continuityTh)
        .field("outlierTh", &SSG_outlierFilterParam::outlierTh)
        .done();
    Record<SSG_RUN>(
        m, "SSG_RUN",
        "A stretch of consecutive point indices: start, number of indices covered, and a tag.")
        .field("start", &SSG_RUN::start)
        .field("len", &SSG_RUN::len)
        .field("value", &SSG_RUN::value)
        .done();
    Record<SSG_lineSegParam>(m, "SSG_lineSegParam", "Run segmentation thresholds.")
        .field("yContinuityTh", &SSG_lineSegParam::yContinuityTh)
        .field("zContinuityTh", &SSG_lineSegParam::zContinuityTh)
        .field("splitDistTh", &SSG_lineSegParam::splitDistTh)
        .done();
    Record<SSG_slopeParam>(m, "SSG_slopeParam",
                           "Slope parameters (V-shape and semicircle extractors).")
        .field("winLen", &SSG_slopeParam::winLen)
        .field("minDeltaZ", &SSG_slopeParam::minDeltaZ)
        .field("jumpDeltaZ", &SSG_slopeParam::jumpDeltaZ)
        .field("maxGapY", &SSG_slopeParam::maxGapY)
        .done();
    Record<SSG_VFeatureParam>(m, "SSG_VFeatureParam", "V-shape parameters.")
        .field("vDepth", &SSG_VFeatureParam::vDepth)
        .field("vWidth", &SSG_VFeatureParam::vWidth)
        .done();
    Record<SSG_gloveArcParam>(m, "SSG_gloveArcParam", "Glove-arc parameters.")
        .field("chordLen", &SSG_gloveArcParam::chordLen)
        .field("pathLen", &SSG_gloveArcParam::pathLen)
        .field("angleDropTh", &SSG_gloveArcParam::angleDropTh)
        .done();
    Record<SSG_lineRightAngleParam>(
        m, "SSG_lineRightAngleParam",
        "Right-angle parameters: neighbourhood sizes (L1 in y-z) and the allowed deviation.")
        .field("hLen", &SSG_lineRightAngleParam::hLen)
        .field("vLen", &SSG_lineRightAngleParam::vLen)
        .field("tol", &SSG_lineRightAngleParam::tol)
        .done();
    Record<SSG_treeGrowParam>(m, "SSG_treeGrowParam",
                              "Growing parameters (also read by the clustering).")
        .field("yDeviationMax", &SSG_treeGrowParam::yDeviationMax)
        .field("zDeviationMax", &SSG_treeGrowParam::zDeviationMax)
        .field("maxLineSkipNum", &SSG_treeGrowParam::maxLineSkipNum)
        .field("maxSkipDistance", &SSG_treeGrowParam::maxSkipDistance)
        .field("minLTypeTreeLen", &SSG_treeGrowParam::minLTypeTreeLen)
        .field("minVTypeTreeLen", &SSG_treeGrowParam::minVTypeTreeLen)
        .done();
    Record<SSG_featureTree>(
        m, "SSG_featureTree",
        "One chain of features traced across lines (treeState 1 growing, 2 ended).")
        .field("treeState", &SSG_featureTree::treeState)
        .field("treeType", &SSG_featureTree::treeType)
        .field("sLineIdx", &SSG_featureTree::sLineIdx)
        .field("eLineIdx", &SSG_featureTree::eLineIdx)
        .field("valueSum", &SSG_featureTree::valueSum)
        .field("roiX", &SSG_featureTree::roiX)
        .field("roiY", &SSG_featureTree::roiY)
        .recordsField("treeNodes", &SSG_featureTree::treeNodes)
        .field("refNodeIdx", &SSG_featureTree::refNodeIdx)
        .done();
    Record<SSG_gapFeatureTree>(m, "SSG_gapFeatureTree",
                               "A chain of gaps; the same fields as SSG_featureTree.")
        .field("treeState", &SSG_gapFeatureTree::treeState)
        .field("treeType", &SSG_gapFeatureTree::treeType)
        .field("sLineIdx", &SSG_gapFeatureTree::sLineIdx)
        .field("eLineIdx", &SSG_gapFeatureTree::eLineIdx)
        .field("valueSum", &SSG_gapFeatureTree::valueSum)
        .field("roiX", &SSG_gapFeatureTree::roiX)
        .field("roiY", &SSG_gapFeatureTree::roiY)
        .recordsField("treeNodes", &SSG_gapFeatureTree::treeNodes)
        .field("refNodeIdx", &SSG_gapFeatureTree::refNodeIdx)
        .done();
    Record<SSG_semiCircleFeatureTree>(m, "SSG_semiCircleFeatureTree",
                                      "A chain of semicircle features.")
        .field("treeState", &SSG_semiCircleFeatureTree::treeState)
        .field("treeType", &SSG_semiCircleFeatureTree::treeType)
        .field("sLineIdx", &SSG_semiCircleFeatureTree::sLineIdx)
        .field("eLineIdx", &SSG_semiCircleFeatureTree::eLineIdx)
        .arrayField("reserved", &SSG_semiCircleFeatureTree::reserved)
        .field("reservedInt", &SSG_semiCircleFeatureTree::reservedInt)
        .recordsField("treeNodes", &SSG_semiCircleFeatureTree::treeNodes)
        .done();
    Record<SWD_segFeatureTree>(m, "SWD_segFeatureTree", "A chain of line segments.")
        .field("treeState", &SWD_segFeatureTree::treeState)
        .field("sLineIdx", &SWD_segFeatureTree::sLineIdx)
        .field("eLineIdx", &SWD_segFeatureTree::eLineIdx)
        .field("valueSum", &SWD_segFeatureTree::valueSum)
        .recordsField("treeNodes", &SWD_segFeatureTree::treeNodes)
        .done();
    Record<SSG_bagParam>(m, "SSG_bagParam", "Expected object size.")
        .field("bagWidth", &SSG_bagParam::bagWidth)
        .field("bagLength", &SSG_bagParam::bagLength)
        .field("bagHeight", &SSG_bagParam::bagHeight)
        .done();
    Record<SSG_2DValueI>(
        m, "SSG_2DValueI",
        "Integer grid position with two values (peaks, seeds, end points, contour points).")
        .field("x", &SSG_2DValueI::x)
        .field("y", &SSG_2DValueI::y)
        .field("value", &SSG_2DValueI::value)
        .field("valueD", &SSG_2DValueI::valueD)
        .field("tag", &SSG_2DValueI::tag)
        .done();
    Record<SSG_localPkParam>(m, "SSG_localPkParam",
                             "Window of the peak searches; both sizes at least 2.")
        .field("searchWinX", &SSG_localPkParam::searchWinX)
        .field("searchWinY", &SSG_localPkParam::searchWinY)
        .done();
    Record<SSG_lineConotours>(m, "SSG_lineConotours",
                              "The contour points of one walk (contour_point_dtype array).")
        .field("scanIdx", &SSG_lineConotours::scanIdx)
        .recordsField("contourPts", &SSG_lineConotours::contourPts)
        .done();
    Record<SKrNLRect>(m, "SKrNLRect", "Integer rectangle of grid indices.")
        .field("left", &SKrNLRect::left)
        .field("right", &SKrNLRect::right)
        .field("top", &SKrNLRect::top)
        .field("bottom", &SKrNLRect::bottom)
        .done();

    auto ws = Record<SWD_waterShedImage>(
        m, "SWD_waterShedImage",
        "Relief and labels of a watershed; grids indexed [row][column] (int32 arrays).");
    ws.field("width", &SWD_waterShedImage::width).field("height", &SWD_waterShedImage::height);
    auto gridGet = [](std::vector<std::vector<int32_t>> SWD_waterShedImage::*member) {
        return [member](const SWD_waterShedImage& img) {
            const auto& g = img.*member;
            const size_t cols = g.empty() ? 0 : g[0].size();
            for (const auto& row : g)
                if (row.size() != cols) return py::object(py::cast(g));  // ragged: a list of lists
            py::array_t<int32_t> out(
                {static_cast<py::ssize_t>(g.size()), static_cast<py::ssize_t>(cols)});
            auto* dst = out.mutable_data();
            for (const auto& row : g) dst = std::copy(row.begin(), row.end(), dst);
            return py::object(std::move(out));
        };
    };
    ws.property(
        "grayImg", gridGet(&SWD_waterShedImage::grayImg),
        [](SWD_waterShedImage& img, const py::handle& v) { img.grayImg = intGrid(v, "grayImg"); });
    ws.property("markerImg", gridGet(&SWD_waterShedImage::markerImg),
                [](SWD_waterShedImage& img, const py::handle& v) {
                    img.markerImg = intGrid(v, "markerImg");
                });
    ws.done();
}

}  // namespace lp_py
