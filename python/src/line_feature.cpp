// Per-line operations: outlier removal and smoothing, run segmentation, feature extractors.
#include "common.h"

namespace lp_py {
namespace {

// Registers the per-line C++ algorithms as Python functions: outlier filters, smoothing, run
// segmentation and feature extractors. Each binding turns the Python object into a line with
// lineArg, runs one algorithm on its raw pointer or on a vector copy, and returns the line, new
// arrays or a filled SSG_lineFeature. The access mode given to lineArg states whether the
// algorithm may change the points; bindings that change a vector copy call storeLine afterwards.
// The bindings share no C++ state, but ptIdx of a writable line carries marks from one call into
// the next, so the order of calls matters.
constexpr const char* kWritesPtIdx =
    "\n\nWrites into line when it is a writable position_dtype array (ptIdx marks).";

}  // namespace

void initLineFeature(py::module_& m) {
    // ---- Outlier removal and smoothing
    m.def(
        "sg_lineDataRemoveOutlier_changeOriginData",
        [](const Array& line, const SSG_outlierFilterParam& p) {
            auto l = lineArg(line, Access::write);
            {
                py::gil_scoped_release release;
                sg_lineDataRemoveOutlier_changeOriginData(l.data, l.count, p);
            }
            return l.array;
        },
        py::arg("line"), py::arg("filterParam"),
        "Outlier removal in place: runs of valid points (z > 1e-4) are cut where the jump to the "
        "previous valid point is not below continuityTh; runs with fewer valid points than "
        "outlierTh get z = 0 over their whole index span.\n\nWrites into line when writable; "
        "returns the line (a cleaned copy when line is read-only).");
    m.def(
        "wd_vectorDataRemoveOutlier_overwrite",
        [](const Array& line, const SSG_outlierFilterParam& p) {
            // The vector form filters as the pointer form does: done in the caller's buffer, a
            // copy of the line in and out would double the memory of the call.
            auto l = lineArg(line, Access::write, "lineData");
            {
                py::gil_scoped_release release;
                sg_lineDataRemoveOutlier_changeOriginData(l.data, l.count, p);
            }
            return l.array;
        },
        py::arg("lineData"), py::arg("filterParam"),
        "As sg_lineDataRemoveOutlier_changeOriginData (the same filter, in the same place). "
        "Writes into lineData when writable; returns it (a cleaned copy when it is read-only).");
    m.def(
        "sg_lineDataRemoveOutlier",
        [](const Array& line, const SSG_outlierFilterParam& p) {
            auto l = lineArg(line, Access::read);
            std::vector<SKrNL3DPosition> out;
            std::vector<int> noise;
            sg_lineDataRemoveOutlier(l.data, l.count, p, out, noise);
            return py::make_tuple(positionArray(std::move(out)), recordArray(std::move(noise)));
        },
        py::arg("line"), py::arg("filterParam"),
        "Outlier removal into a copy -> (filtered line, removed indices). The line is only read.");
    m.def(
        "sg_lineDataRemoveOutlier_ptDistMethod",
        [](const Array& line, const SSG_outlierFilterParam& p) {
            auto l = lineArg(line, Access::read);
            std::vector<SKrNL3DPosition> out;
            std::vector<int> noise;
            sg_lineDataRemoveOutlier_ptDistMethod(l.data, l.count, p, out, noise);
            return py::make_tuple(positionArray(std::move(out)), recordArray(std::move(noise)));
        },
        py::arg("line"), py::arg("filterParam"),
        "As sg_lineDataRemoveOutlier with the 3D distance as the jump -> (filtered line, removed "
        "indices).");
    m.def(
        "sg_lineDataSmoothing",
        [](const Array& line, int smoothWin_2) {
            auto v = toVector(lineArg(line, Access::read, "input"));
            std::vector<SKrNL3DPosition> out;
            sg_lineDataSmoothing(v, smoothWin_2, out);
            return positionArray(std::move(out));
        },
        py::arg("input"), py::arg("smoothWin_2"),
        "Mean z of the valid points in a window of smoothWin_2/2 each side -> the smoothed line. "
        "A negative window smooths nothing." LP_PY_LINE_COPIED);
    m.def(
        "sg_lineSegSmoothing",
        [](const Array& line, double yTh, double zTh, int smoothWin_2) {
            auto v = toVector(lineArg(line, Access::read, "input"));
            std::vector<SKrNL3DPosition> out;
            sg_lineSegSmoothing(v, yTh, zTh, smoothWin_2, out);
            return positionArray(std::move(out));
        },
        py::arg("input"), py::arg("seg_y_deltaTh"), py::arg("seg_z_deltaTh"),
        py::arg("smoothWin_2"),
        "Window smoothing within segments cut at y or z steps -> the smoothed "
        "line." LP_PY_LINE_COPIED);

    // ---- Run segmentation
    m.def(
        "wd_getLineDataIntervals",
        [](const Array& line, const SSG_lineSegParam& p) {
            auto l = lineArg(line, Access::write, "lineData");
            auto v = toVector(l);
            std::vector<SSG_RUN> segs;
            wd_getLineDataIntervals(v, p, segs);
            storeLine(l, v);
            return recordArray(std::move(segs));
        },
        py::arg("lineData"), py::arg("lineSegPara"),
        "The runs of continuous valid points (run_dtype, value = 1-based ordinal).\n\nWrites "
        "into line when writable: sets ptIdx of every point to 0." LP_PY_LINE_COPIED_BACK);
    m.def(
        "split",
        [](const SSG_RUN& run, const Array& line, double distTh) {
            auto v = toVector(lineArg(line, Access::read, "lineData"));
            std::vector<SSG_RUN> pieces;
            split(run, v, distTh, pieces);
            return recordArray(std::move(pieces));
        },
        py::arg("run"), py::arg("lineData"), py::arg("distTh"),
        "The nearly straight pieces of run (split at the point farthest from the chord while "
        "that distance is at least distTh), in line order; pieces of two points or fewer are "
        "dropped, and a run with an unmeasured end point or not inside the line gives "
        "nothing." LP_PY_LINE_COPIED);
    m.def(
        "wd_surfaceLineSegment",
        [](const Array& line, int lineIdx, SKrNLRangeD lenRange, const SSG_lineSegParam& p) {
            auto v = toVector(lineArg(line, Access::read, "lineData"));
            std::vector<SSG_featureSemiCircle> flattest, others;
            wd_surfaceLineSegment(v, lineIdx, lenRange, p, flattest, others);
            return py::make_tuple(recordArray(std::move(flattest)), recordArray(std::move(others)));
        },
        py::arg("lineData"), py::arg("lineIdx"), py::arg("lenRange"), py::arg("lineSegPara"),
        "Straight segments whose end-to-end length lies in lenRange -> (flattest, others) "
        "(semicircle_dtype): the flattest of each run, and the others." LP_PY_LINE_COPIED);

    // ---- Down jumps and local peaks
    m.def(
        "sg_getLineDownJumps",
        [](const Array& line, int lineIdx, double jumpTh) {
            auto l = lineArg(line, Access::write);
            std::vector<SSG_basicFeature1D> out;
            sg_getLineDownJumps(l.data, l.count, lineIdx, jumpTh, out);
            return recordArray(std::move(out));
        },
        py::arg("line"), py::arg("lineIdx"), py::arg("jumpTh"),
        (std::string(
             "A type 1 feature at every valid point after which z rises by more than jumpTh "
             "(basic_feature_dtype). Sets ptIdx of every visited point to its index. count <= 1: "
             "nothing.") +
         kWritesPtIdx)
            .c_str());
    m.def(
        "sg_getLineLocalPeaks",
        [](const Array& line, int lineIdx, double winY) {
            auto l = lineArg(line, Access::write);
            std::vector<SSG_basicFeature1D> valleys, peaks;
            sg_getLineLocalPeaks(l.data, l.count, lineIdx, winY, valleys, peaks);
            return py::make_tuple(recordArray(std::move(valleys)), recordArray(std::move(peaks)));
        },
        py::arg("line"), py::arg("lineIdx"), py::arg("winY"),
        (std::string("-> (valleys, peaks): local maxima of z (type 14) and local minima (type 13), "
                     "each extreme within +-winY along y. On a plateau the extreme is its last "
                     "point; the final trend of a line counts only when the line ends on an "
                     "unmeasured point. Sets ptIdx of every visited point to its index.") +
         kWritesPtIdx)
            .c_str());

    // ---- Extractors that fill a line record
    m.def(
        "sg_getLineLVFeature",
        [](const Array& line, int lineIdx, const SSG_slopeParam& sp, const SSG_VFeatureParam& vp) {
            auto l = lineArg(line, Access::read);
            SSG_lineFeature f{};
            f.lineIdx = lineIdx;
            sg_getLineLVFeature(l.data, l.count, lineIdx, sp, vp, &f);
            return f;
        },
        py::arg("line"), py::arg("lineIdx"), py::arg("slopeParam"), py::arg("vParam"),
        "Jumps, steep slopes and V bottoms (codes 1 to 5) as features and the ends of the "
        "continuous ranges (6, 7, in pairs) as endings of an SSG_lineFeature (lineIdx set by the "
        "binding). Of two steps of one kind less than 20 apart along y only the later is kept.");
    m.def(
        "sg_getLineUpperSemiCircleFeature",
        [](const Array& line, int lineIdx, double sieveWidth, const SSG_slopeParam& sp,
           const Array& labelImg) {
            auto l = lineArg(line, Access::write);
            if (!py::isinstance<py::array>(labelImg) ||
                !labelImg.cast<py::array>().dtype().equal(py::dtype::of<int32_t>()))
                throw py::type_error(
                    "labelImg: expected an int32 numpy image (rows = points, columns = lines)");
            auto la = labelImg.cast<py::array>();
            cv::Mat lm = matView(la, CV_32S, 1, "labelImg");
            std::vector<SSG_featureSemiCircle> out;
            sg_getLineUpperSemiCircleFeature(l.data, l.count, lineIdx, sieveWidth, sp, out, lm);
            return recordArray(std::move(out));
        },
        py::arg("line"), py::arg("lineIdx"), py::arg("sieveWidth"), py::arg("slopeParam"),
        py::arg("labelImg"),
        (std::string("The cross-sections of rounded objects (semicircle_dtype; the top is the "
                     "smallest z): at most one record per continuous stretch, two neighbours "
                     "joined when labelImg (int32, rows = points, columns = lines, only read) "
                     "shows one positive label just outside both. Overwrites ptIdx of the points "
                     "of every stretch with the point's offset in the stretch.") +
         kWritesPtIdx)
            .c_str());
    m.def(
        "wd_getLineGloveArcs",
        [](const Array& line, int lineIdx, const SSG_gloveArcParam& p) {
            auto v = toVector(lineArg(line, Access::read, "lineData"));
            std::vector<SSG_basicFeature1D> out;
            wd_getLineGloveArcs(v, lineIdx, p, out);
            return recordArray(std::move(out));
        },
        py::arg("lineData"), py::arg("lineIdx"), py::arg("arcPara"),
        "The crests of rounded ridges (type 13, featureValue = the angle turn in degrees). Lines "
        "of 9 points or fewer give nothing." LP_PY_LINE_COPIED);
    m.def(
        "sg_getLineCornerFeature",
        [](const Array& line, int lineIdx, const SSG_cornerParam& p) {
            auto l = lineArg(line, Access::read);
            SSG_lineFeature f{};
            {
                py::gil_scoped_release release;
                sg_getLineCornerFeature(l.data, l.count, lineIdx, p, &f);
            }
            return f;
        },
        py::arg("line"), py::arg("lineIdx"), py::arg("cornerPara"),
        "Corners (1, 2, 15) as features and segment ends (6, 7) as endings of an SSG_lineFeature "
        "(point index = array position, featureValue 0). The line is only read.");
    m.def(
        "wd_getLineCornerFeature_PSM",
        [](const Array& line, int lineIdx, double maxZ, const SSG_cornerParam& p) {
            auto l = lineArg(line, Access::write);
            SSG_lineFeature f{};
            wd_getLineCornerFeature_PSM(l.data, l.count, lineIdx, maxZ, p, &f);
            return f;
        },
        py::arg("line"), py::arg("lineIdx"), py::arg("maxZ"), py::arg("cornerPara"),
        "As sg_getLineCornerFeature on the points up to maxZ; corners report the input ptIdx as "
        "it was at the call, endings the array position.\n\nWrites into line when writable: "
        "higher points get z = 0, segment ends are marked in ptIdx (bit 20 first, bit 21 last "
        "point).");
    m.def(
        "sg_maskData_getLineCornerFeature",
        [](const Array& line, int lineIdx, int maskValue, const SSG_cornerParam& p) {
            auto v = toVector(lineArg(line, Access::read, "lineData"));
            std::vector<SSG_basicFeature1D> out;
            sg_maskData_getLineCornerFeature(v, lineIdx, maskValue, p, out);
            return recordArray(std::move(out));
        },
        py::arg("lineData"), py::arg("lineIdx"), py::arg("maskValue"), py::arg("cornerPara"),
        "Corners among the points whose ptIdx equals maskValue (point index = array position, "
        "featureValue = corner angle). No direction is paired across a hole of 4 "
        "scale." LP_PY_LINE_COPIED);
    m.def(
        "sg_getLineJumpFeature_cornerMethod",
        [](const Array& line, int lineIdx, const SSG_cornerParam& p) {
            auto l = lineArg(line, Access::read);
            std::vector<SSG_basicFeature1D> out;
            sg_getLineJumpFeature_cornerMethod(l.data, l.count, lineIdx, p, out);
            return recordArray(std::move(out));
        },
        py::arg("line"), py::arg("lineIdx"), py::arg("cornerPara"),
        "Jumps found as pairs of corners (1: z increases, 2: z decreases), in line order, each "
        "at the corner on the higher level; featureValue = the z scale beyond that corner.");
    m.def(
        "sg_getLineGapFeature",
        [](const Array& line, int lineIdx, const SSG_cornerParam& p, SKrNLRangeD gapRange) {
            auto l = lineArg(line, Access::write, "lineData");
            auto v = toVector(l);
            std::vector<SSG_basicFeatureGap> out;
            sg_getLineGapFeature(v, lineIdx, p, gapRange, out);
            storeLine(l, v);
            return recordArray(std::move(out));
        },
        py::arg("lineData"), py::arg("lineIdx"), py::arg("cornerPara"), py::arg("gapRange"),
        (std::string("Gaps between two concave corners whose width lies in the open gapRange "
                     "(gap_feature_dtype). Sets ptIdx of every point to its position.") +
         kWritesPtIdx + LP_PY_LINE_COPIED_BACK)
            .c_str());
    m.def(
        "wd_getRingArcFeature",
        [](const Array& line, int lineIdx, const SSG_cornerParam& p, double ringWidth) {
            auto l = lineArg(line, Access::write, "lineData");
            auto v = toVector(l);
            std::vector<SWD_segFeature> out;
            wd_getRingArcFeature(v, lineIdx, p, ringWidth, out);
            storeLine(l, v);
            return recordArray(std::move(out));
        },
        py::arg("lineData"), py::arg("lineIdx"), py::arg("cornerPara"), py::arg("ringWidth"),
        (std::string("Ring cross-sections of about ringWidth, as segments (seg_feature_dtype). "
                     "Sets ptIdx of every point to its position.") +
         kWritesPtIdx + LP_PY_LINE_COPIED_BACK)
            .c_str());
    m.def(
        "sg_getFlatLineLocalPeaks_vector",
        [](const Array& line, int lineIdx, double slopeLen, double jumpTh, double peakWidth) {
            auto l = lineArg(line, Access::write, "lineData");
            auto v = toVector(l);
            std::vector<SSG_basicFeature1D> out;
            sg_getFlatLineLocalPeaks_vector(v, lineIdx, slopeLen, jumpTh, peakWidth, out);
            storeLine(l, v);
            return recordArray(std::move(out));
        },
        py::arg("lineData"), py::arg("lineIdx"), py::arg("slopeLen"), py::arg("jumpTh"),
        py::arg("peakWidth"),
        "Raised features of an otherwise flat line (type 13; the top is the largest z). A point "
        "already holding ptIdx 16 acts as a jump mark: clear ptIdx first when it holds the "
        "host's point numbers.\n\nWrites into line when writable: ptIdx 16 on jump ends, 13 on "
        "feature points; a feature point without a measurement also receives the feature's "
        "averaged coordinates." LP_PY_LINE_COPIED_BACK);
    m.def(
        "sg_getLineRigthAngleFeature",
        [](const Array& line, int lineIdx, const SSG_lineRightAngleParam& p1,
           const SSG_lineRightAngleParam& p2, const SSG_lineRightAngleParam& p3,
           const SSG_lineRightAngleParam& p4) {
            auto l = lineArg(line, Access::read);
            SSG_lineFeature f{};
            f.lineIdx = lineIdx;
            sg_getLineRigthAngleFeature(l.data, l.count, lineIdx, p1, p2, p3, p4, &f);
            return f;
        },
        py::arg("line"), py::arg("lineIdx"), py::arg("lineRightAnglePara_1"),
        py::arg("lineRightAnglePara_2"), py::arg("lineRightAnglePara_3"),
        py::arg("lineRightAnglePara_4"),
        "Right-angle corners (9 to 12) as the features of an SSG_lineFeature, one per run of "
        "points of one kind. The blocks serve kinds 10, 12, 9 and 11 in that order.");
    m.def(
        "sg_getLineCornerFeature_BQ",
        [](const Array& line, int lineIdx, double refZ, const SSG_cornerParam& p) {
            auto l = lineArg(line, Access::write);
            std::vector<SSG_basicFeature1D> out;
            sg_getLineCornerFeature_BQ(l.data, l.count, lineIdx, refZ, p, out);
            return recordArray(std::move(out));
        },
        py::arg("line"), py::arg("lineIdx"), py::arg("refZ"), py::arg("cornerPara"),
        "Corners of a line measured against the reference height refZ (1, 2); marks already "
        "present in ptIdx are honoured.\n\nWrites into line when writable: corner codes into "
        "bits 16-19 and segment first/last points into bits 20/21 of ptIdx.");
    m.def(
        "sg_getLineContourCornerFeature_groundMask_BQ",
        [](const Array& line, const List& mask, int lineIdx, double groundDist,
           const SSG_cornerParam& p) {
            auto v = toVector(lineArg(line, Access::read, "lineData"));
            auto groundMask = castArg<std::vector<int>>(mask, "groundMask", "a list of integers");
            std::vector<SSG_basicFeature1D> out;
            sg_getLineContourCornerFeature_groundMask_BQ(v, std::move(groundMask), lineIdx,
                                                         groundDist, p, out);
            return recordArray(std::move(out));
        },
        py::arg("lineData"), py::arg("groundMask"), py::arg("lineIdx"), py::arg("groundDist"),
        py::arg("cornerPara"),
        "Concave corners with a ground point within groundDist (x-y plane), given by groundMask "
        "(indexed by ptIdx; an index outside the mask counts as non-ground). Point index = the "
        "corner's ptIdx, featureValue = its (negative) corner angle." LP_PY_LINE_COPIED);
}

}  // namespace lp_py
