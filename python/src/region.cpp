// Distance transform and peaks, contour scans, watershed, clustering and the scan noise filter.
#include "common.h"

namespace lp_py {
namespace {

// Refuses other dtypes and does not convert them, so a float64 image, numpy's default, has to be
// cast by the caller first.
cv::Mat floatImage(const py::handle& obj, const char* name) {
    // The isinstance test comes first, so the dtype is read only from something known to be an
    // array.
    if (!py::isinstance<py::array>(obj) ||
        !obj.cast<py::array>().dtype().equal(py::dtype::of<float>()))
        throw py::type_error(std::string(name) + ": expected a float32 numpy image");
    // CV_32F states the element type that the test above has just established; the two must be
    // changed together.
    return matView(obj.cast<py::array>(), CV_32F, 1, name);
}

// Grids of records as the clustering takes them: a 2-D structured array or a list of rows.
template <typename T>
std::vector<std::vector<T>> recordGrid(const py::handle& obj, const char* name) {
    if (py::isinstance<py::array>(obj)) {
        auto arr = obj.cast<py::array>();
        if (arr.ndim() != 2)
            throw py::value_error(std::string(name) + ": expected a 2-D array or a list of rows");
        py::list rows;
        for (py::ssize_t r = 0; r < arr.shape(0); ++r) rows.append(arr[py::int_(r)]);
        return recordLists<T>(rows, name);
    }
    return recordLists<T>(obj, name);
}
template <typename T>
void storeGrid(const py::handle& obj, const std::vector<std::vector<T>>& grid) {
    if (py::isinstance<py::array>(obj)) {
        auto arr = obj.cast<py::array>();
        for (size_t r = 0; r < grid.size(); ++r) storeRecords(arr[py::int_(r)], grid[r]);
        return;
    }
    auto rows = obj.cast<py::sequence>();
    for (size_t r = 0; r < grid.size(); ++r) storeRecords(rows[r], grid[r]);
}
std::vector<std::vector<SKrNL3DPoint>> pointGrid(const py::handle& obj, const char* name) {
    std::vector<std::vector<SKrNL3DPoint>> out;
    if (py::isinstance<py::array>(obj)) {
        auto a = doubles(obj, name);
        if (a.ndim() != 3 || a.shape(2) != 3)
            throw py::value_error(std::string(name) + ": expected (rows, cols, 3)");
        for (py::ssize_t r = 0; r < a.shape(0); ++r) {
            const double* p = a.data() + r * a.shape(1) * 3;
            std::vector<SKrNL3DPoint> row(static_cast<size_t>(a.shape(1)));
            if (!row.empty()) std::memcpy(row.data(), p, row.size() * sizeof(SKrNL3DPoint));
            out.push_back(std::move(row));
        }
        return out;
    }
    if (!py::isinstance<py::sequence>(obj) || py::isinstance<py::str>(obj) ||
        py::isinstance<py::bytes>(obj))
        wrongType(name, "a (rows, cols, 3) array of numbers or a list of (n, 3) rows", obj);
    for (const auto& row : obj.cast<py::sequence>()) out.push_back(points3(row, name));
    return out;
}

}  // namespace

void initRegion(py::module_& m) {
    m.def(
        "sg_distanceTrans",
        [](const Array& src, int distType) {
            cv::Mat s = floatImage(src, "src");
            cv::Mat dst;
            {
                py::gil_scoped_release release;
                sg_distanceTrans(s, dst, distType);
            }
            return matArray(dst);
        },
        py::arg("src"), py::arg("distType"),
        "Two-pass chamfer distance transform of a float32 image (0 at the sources, a large value "
        "elsewhere) -> dst. distType 0 Euclidean (1 / 1.4142135), 1 city block (1 / 2), other "
        "chessboard (1 / 1). The outer frame of dst is 0 (an image of fewer than three rows is "
        "all 0); src is not changed.");
    m.def(
        "sg_getLocalPeaks_distTransform",
        [](const Array& distImg, const SSG_localPkParam& p) {
            cv::Mat d = floatImage(distImg, "distImg");
            std::vector<SSG_2DValueI> peaks;
            {
                py::gil_scoped_release release;
                sg_getLocalPeaks_distTransform(d, peaks, p);
            }
            return recordArray(std::move(peaks));
        },
        py::arg("distImg"), py::arg("pkParam"),
        "The local maxima of a float32 image (value2d_dtype): windows of searchWinX x searchWinY "
        "laid out in steps of half a window; a window's first-found maximum is reported when it "
        "lies off the window's border, each position once. x = column, y = row, valueD = the "
        "value. Window sizes below 2: nothing.");
    m.def(
        "sg_getLocalPeaks",
        [](const Lines& scan, const SSG_localPkParam& p) {
            auto s = scanArg(scan, Access::read, "scanLines");
            std::vector<SSG_2DValueI> peaks;
            onArrayForm(
                s, [&](SKrNL3DLaserLine* lines, int n) { sg_getLocalPeaks(lines, n, peaks, p); });
            return recordArray(std::move(peaks));
        },
        py::arg("scanLines"), py::arg("pkParam"),
        "The local height peaks of a grid scan (value2d_dtype; the smallest valid z of each "
        "window). x = line, y = point, valueD = z. Window sizes below 2 or no lines: nothing.");
    m.def(
        "sg_peakXYScan",
        [](const Lines& scan, const Array& ptLabelImg, const SSG_2DValueI& peak,
           const SSG_treeGrowParam& gp, const SSG_bagParam& bag, bool useBoundaryMark,
           const OptionalList& up, const OptionalList& down, const OptionalList& left,
           const OptionalList& right) {
            auto s = scanArg(scan, Access::write, "scanLines");
            auto lines = s.arrayForm();
            if (!py::isinstance<py::array>(ptLabelImg) ||
                !ptLabelImg.cast<py::array>().dtype().equal(py::dtype::of<int32_t>()))
                throw py::type_error(
                    "ptLabelImg: expected an int32 (points, lines, 4) numpy array");
            cv::Mat label = matView(ptLabelImg.cast<py::array>(), CV_32S, 4, "ptLabelImg");
            auto get = [](const py::handle& h, const char* name) {
                return h.is_none() ? std::vector<SSG_lineConotours>{}
                                   : castArg<std::vector<SSG_lineConotours>>(
                                         h, name, "a list of SSG_lineConotours or None");
            };
            auto u = get(up, "upContours"), d = get(down, "downContours"),
                 l = get(left, "leftContours"), r = get(right, "rightContours");
            int mu = 0, md = 0, ml = 0, mr = 0;
            {
                py::gil_scoped_release release;
                sg_peakXYScan(lines.data(), static_cast<int>(lines.size()), label, peak, gp, bag,
                              useBoundaryMark, u, d, l, r, &mu, &md, &ml, &mr);
            }
            return py::make_tuple(u, d, l, r, mu, md, ml, mr);
        },
        py::arg("scanLines"), py::arg("ptLabelImg"), py::arg("peak"), py::arg("growParam"),
        py::arg("bagParam"), py::arg("useBoundaryMark"), py::arg("upContours") = py::none(),
        py::arg("downContours") = py::none(), py::arg("leftContours") = py::none(),
        py::arg("rightContours") = py::none(),
        "Walks up and down each line near the peak, and left and right at each point index near "
        "it, recording the edge points met -> (up, down, left, right, maxUpLabel, maxDownLabel, "
        "maxLeftLabel, maxRightLabel). Labels in channel 0 of the int32 (points, lines, 4) label "
        "image. Walks on the lower side are inserted in front of the contours given, the others "
        "appended. A peak whose channel 3 is 0 or outside the grid: nothing changes.\n\nWrites "
        "into scanLines when writable: edge codes packed into ptIdx (bits 0-3 vertical, 4-7 "
        "horizontal, 8-15 a boundary mark).");
    m.def(
        "sg_getContourPts",
        [](const List& contours, int label, const OptionalArray& outPts) {
            auto c = castArg<std::vector<SSG_lineConotours>>(contours, "contours",
                                                             "a list of SSG_lineConotours");
            auto out = recordVector<SSG_2DValueI>(outPts, "outPts");
            int flag = 0;
            sg_getContourPts(c, label, out, &flag);
            return py::make_tuple(recordArray(std::move(out)), flag);
        },
        py::arg("contours"), py::arg("label"), py::arg("outPts") = py::none(),
        "The contour points of label from the walks, appended to outPts -> (outPts, facingFlag) "
        "(x = line, y = point, value = edge type, valueD = z). facingFlag = 1 when the appended "
        "points whose dirFlag is positive are more than half of the whole of outPts, earlier "
        "entries included.");
    m.def(
        "sg_contourPostProc",
        [](const Array& pts, int maxLabel, double distRange, const OptionalArray& outPts,
           int ptTag) {
            auto p = recordVector<SSG_contourPtInfo>(pts, "pts");
            auto out = recordVector<SSG_2DValueI>(outPts, "outPts");
            int flag = 0;
            sg_contourPostProc(p, maxLabel, distRange, out, ptTag, &flag);
            return py::make_tuple(recordArray(std::move(out)), flag);
        },
        py::arg("pts"), py::arg("maxLabel"), py::arg("distRange"), py::arg("outPts"),
        py::arg("ptTag"),
        "Appends to outPts, grouped by label in order of first appearance, the points of the "
        "labels that hold more than (3 * len(pts)) // 10 points and whose mean dist is less than "
        "distRange above the smallest such mean (tag = ptTag) -> (outPts, facingFlag). Labels "
        "outside 0 .. maxLabel are ignored.");
    m.def(
        "sg_getPairingContourPts",
        [](const Array& pairs, const Array& idPairs, const OptionalArray& validPairs,
           SKrNLRangeD range, bool checkX) {
            auto p = recordVector<SSG_conotourPair>(pairs, "pairs");
            auto ids = recordVector<SSG_intPair>(idPairs, "idPairs");
            auto valid = recordVector<SSG_conotourPair>(validPairs, "validPairs");
            int fa = 0, fb = 0;
            sg_getPairingContourPts(p, ids, valid, range, checkX, &fa, &fb);
            return py::make_tuple(recordArray(std::move(valid)), fa, fb);
        },
        py::arg("pairs"), py::arg("idPairs"), py::arg("validPairs"), py::arg("range"),
        py::arg("checkX"),
        "Appends to validPairs the pairs whose (idA, idB) is the (first, second) of an entry of "
        "idPairs and whose two points lie strictly inside range (pt.x when checkX, else pt.y) -> "
        "(validPairs, flagA, flagB).");

    m.def(
        "watershed",
        [](SWD_waterShedImage& img) {
            py::gil_scoped_release release;
            watershed(img);
        },
        py::arg("img"),
        "Marks the minima of img.grayImg (no smaller value in a 14 x 14 window; markers from 2) "
        "and floods once in increasing relief, then row, then column. Labels land in "
        "img.markerImg (-1 on boundaries). Grids whose shape does not match width and height: "
        "unchanged.\n\nWrites into img.");
    m.def(
        "wd_seedWatershed",
        [](SWD_waterShedImage& img, const Array& seeds, int maxGrayLevel, int startLabel) {
            auto s = recordVector<SSG_2DValueI>(seeds, "seeds");
            {
                py::gil_scoped_release release;
                wd_seedWatershed(img, s, maxGrayLevel, startLabel);
            }
            storeRecords(seeds, s);
            return recordArray(std::move(s));
        },
        py::arg("img"), py::arg("seeds"), py::arg("maxGrayLevel"), py::arg("startLabel"),
        "Floods from the seeds (value2d_dtype, x = column, y = row): seed k gets startLabel + k "
        "and labels its four-connected plateau; then levels 0 .. maxGrayLevel are flooded until "
        "a sweep labels nothing more. A seed outside the image is skipped and its value set to "
        "0. Returns the seeds.\n\nWrites into img, and into seeds when it is a writable array.");

    m.def(
        "sg_pointClustering",
        [](const Array& points, double clusterDist) {
            auto v = toVector(lineArg(points, Access::read, "points"));
            std::vector<std::vector<SKrNL3DPosition>> clusters;
            {
                py::gil_scoped_release release;
                sg_pointClustering(v, clusterDist, clusters);
            }
            py::list out;
            for (auto& c : clusters) out.append(positionArray(std::move(c)));
            return out;
        },
        py::arg("points"), py::arg("clusterDist"),
        "Single-linkage clusters of points closer than clusterDist in x-y (z ignored, strict) -> "
        "a list of position arrays, clusters in order of their first input point, members "
        "breadth-first from it. An entry whose ptIdx is negative never joins and is dropped, "
        "unless it is the first. clusterDist 0 or below: one cluster each. The caller's array is "
        "not consumed." LP_PY_LINE_COPIED);
    m.def(
        "wd_gridPointClustering",
        [](const Array& featureInfo, const Array& featurePts, int searchRadius,
           const SSG_treeGrowParam& gp, int clusterID, const OptionalArray& clusterMembers,
           SKrNL3DRangeD clusterRoi) {
            auto info = recordGrid<SSG_featureClusteringInfo>(featureInfo, "featureInfo");
            auto pts = pointGrid(featurePts, "featurePts");
            auto members = recordVector<SKrNL2DPoint>(clusterMembers, "clusterMembers");
            {
                py::gil_scoped_release release;
                wd_gridPointClustering(info, pts, searchRadius, gp, clusterID, members, clusterRoi);
            }
            storeGrid(featureInfo, info);
            return py::make_tuple(recordArray(std::move(members)), clusterRoi);
        },
        py::arg("featureInfo"), py::arg("featurePts"), py::arg("searchRadius"),
        py::arg("growParam"), py::arg("clusterID"), py::arg("clusterMembers"),
        py::arg("clusterRoi"),
        "Grows a cluster of feature cells from the seeds in clusterMembers (point2d_dtype) -> "
        "(clusterMembers, clusterRoi): each member takes in the free feature cells within "
        "searchRadius whose point differs from its own by less than yDeviationMax in y, "
        "zDeviationMax in z and maxSkipDistance in x.\n\nWrites into featureInfo "
        "(clustering_info_dtype grid) when writable: flag and clusterID of the members.");
    m.def(
        "wd_gridPointClustering_labelling",
        [](const Array& featureInfo, const Array& featurePts, int clusterID,
           const OptionalArray& clusterMembers, SKrNLRect clusterRect) {
            auto info = recordGrid<SSG_featureClusteringInfo>(featureInfo, "featureInfo");
            auto pts = featurePts.is_none() ? std::vector<std::vector<SKrNL3DPoint>>{}
                                            : pointGrid(featurePts, "featurePts");
            auto members = recordVector<SKrNL2DPoint>(clusterMembers, "clusterMembers");
            {
                py::gil_scoped_release release;
                wd_gridPointClustering_labelling(info, pts, clusterID, members, clusterRect);
            }
            storeGrid(featureInfo, info);
            return py::make_tuple(recordArray(std::move(members)), clusterRect);
        },
        py::arg("featureInfo"), py::arg("featurePts"), py::arg("clusterID"),
        py::arg("clusterMembers"), py::arg("clusterRect"),
        "As wd_gridPointClustering on the 3 x 3 neighbourhood with no distance tests -> "
        "(clusterMembers, clusterRect); clusterRect is widened to every member's grid position. "
        "featurePts is not read.\n\nWrites into featureInfo when writable.");

    m.def(
        "wd_noiseFilter",
        [](const Lines& scan, const SSG_outlierFilterParam& p) {
            auto s = scanArg(scan, Access::write);
            int status = 0;
            onVectorForm(s, Access::write, [&](std::vector<std::vector<SKrNL3DPosition>>& v) {
                wd_noiseFilter(v, p, &status);
            });
            return py::make_tuple(s.result(), status);
        },
        py::arg("scan"), py::arg("filterParam"),
        "Removes outliers along every line and across the lines (z = 0) -> (scan, status). "
        "status is 0, or -1000 when the lines are not all as long as the first (they are then "
        "filtered along themselves only).\n\nWrites into scan when writable; otherwise the "
        "filtered copy is returned." LP_PY_SCAN_COPIED_BACK);
}

}  // namespace lp_py
