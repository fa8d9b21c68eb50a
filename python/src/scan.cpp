// Scans from files (the program's readers) and the whole-scan roads, looping in C++ with the
// GIL released so that Python threads run scans side by side.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "common.h"

#ifdef LP_PY_SCAN_IO
#include "lp_io/io_error.h"
#include "lp_io/scan_io.h"
#endif

namespace lp_py {
namespace {

#ifdef LP_PY_SCAN_IO
lp_io::HeightMapFormat heightMap(double linePitch, double pointPitch, double zScale,
                                   double zOffset, double invalidValue) {
    lp_io::HeightMapFormat f;
    f.linePitch = linePitch;
    f.pointPitch = pointPitch;
    f.zScale = zScale;
    f.zOffset = zOffset;
    f.invalidValue = invalidValue;
    return f;
}
#endif

// Levelling with what is not a rotation (an all-zero record, a scaled or mirrored matrix) would
// write wrong heights over the scan, so it is refused before anything is written.
constexpr double kRotationTolerance = 1e-6;

void checkRotation(const double* R) {
    double worst = 0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            double dot = 0;
            for (int k = 0; k < 3; ++k) dot += R[3 * a + k] * R[3 * b + k];
            worst = std::max(worst, std::fabs(dot - (a == b ? 1.0 : 0.0)));
        }
    const double det = R[0] * (R[4] * R[8] - R[5] * R[7]) - R[1] * (R[3] * R[8] - R[5] * R[6]) +
                       R[2] * (R[3] * R[7] - R[4] * R[6]);
    if (!(worst <= kRotationTolerance) || !(det > 0))
        throw py::value_error(
            "calib.planeCalib: not a rotation (rows not orthonormal by " + std::to_string(worst) +
            ", determinant " + std::to_string(det) +
            "); use the record a ground calibration returned");
}

template <typename F>
py::list featuresOverLines(const Lines& scan, F extract) {
    auto s = scanArg(scan, Access::read);
    std::vector<SSG_lineFeature> out(s.lines.size());
    {
        py::gil_scoped_release release;
        for (size_t i = 0; i < s.lines.size(); ++i) {
            out[i].lineIdx = static_cast<int32_t>(i);
            extract(s.lines[i].data, s.lines[i].count, static_cast<int>(i), out[i]);
        }
    }
    py::list list;
    for (auto& f : out) list.append(py::cast(std::move(f)));
    return list;
}

#ifdef LP_PY_SCAN_IO
struct IntensityTag {
    static constexpr auto name =
        py::detail::const_name("numpy.ndarray | list[numpy.ndarray] | None");
};
using IntensityLines = Loose<IntensityTag>;

// One float per point from a 2-D array or a sequence of 1-D ones; None is no intensity.
lp_io::Intensity intensityArg(const py::handle& h) {
    using Floats = py::array_t<float, py::array::c_style | py::array::forcecast>;
    lp_io::Intensity out;
    if (h.is_none()) return out;
    const bool array = py::isinstance<py::array>(h);
    if ((!array && !py::isinstance<py::sequence>(h)) ||
        (array && py::reinterpret_borrow<py::array>(h).ndim() == 0))
        throw py::type_error("intensity: expected a 2-D array or a list of 1-D arrays, got " +
                             std::string(py::str(py::type::handle_of(h).attr("__name__"))));
    auto addLine = [&out](const Floats& a) { out.emplace_back(a.data(), a.data() + a.size()); };
    const Floats whole = Floats::ensure(h);
    if (whole && whole.ndim() == 2) {
        for (py::ssize_t r = 0; r < whole.shape(0); ++r)
            out.emplace_back(whole.data(r, 0), whole.data(r, 0) + whole.shape(1));
        return out;
    }
    PyErr_Clear();
    for (const py::handle line : h) {
        const Floats a = Floats::ensure(line);
        if (!a || a.ndim() != 1) throw py::value_error("intensity: expected one value per point");
        addLine(a);
    }
    return out;
}

py::object intensityResult(const lp_io::Intensity& channel) {
    bool rectangular = true;
    for (const auto& l : channel) rectangular = rectangular && l.size() == channel[0].size();
    if (rectangular) {
        py::array_t<float> a({static_cast<py::ssize_t>(channel.size()),
                              static_cast<py::ssize_t>(channel[0].size())});
        for (size_t r = 0; r < channel.size(); ++r)
            std::copy(channel[r].begin(), channel[r].end(), a.mutable_data(r, 0));
        return std::move(a);
    }
    py::list lines;
    for (const auto& l : channel) lines.append(py::array_t<float>(l.size(), l.data()));
    return std::move(lines);
}
#endif

}  // namespace

void initScan(py::module_& m) {
#ifdef LP_PY_SCAN_IO
    static py::exception<lp_io::IoError> scanFileError(m, "ScanFileError", PyExc_ValueError);
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const lp_io::IoError& e) {
            scanFileError(e.what());
        }
    });
    const char* formatDoc =
        "CSV: a header line `line,point,x,y,z`, then one row per point. Binary .lps: the same "
        "scan as little-endian counts and doubles. PLY and PCD: organised point clouds (width = "
        "points per line, height = lines), NaN z where a point has no measurement, intensity "
        "where the file has it. Height maps: single-channel 8-bit, 16-bit or "
        "32-bit float PNG/TIFF images, one row per scan line and one "
        "column per point; x = row * linePitch, y = column * pointPitch, z = value * zScale + "
        "zOffset; pixels equal to invalidValue (and NaN) carry no measurement.";
    m.def(
        "read_scan",
        [](const Path& file, std::optional<double> linePitch, std::optional<double> pointPitch,
           std::optional<double> zScale, std::optional<double> zOffset,
           std::optional<double> invalidValue) {
            const std::string path = pathArg(file, "path");
            // A height map's geometry comes from its sidecar, as in the program; what is given
            // here overrides it.
            lp_io::HeightMapOverrides given;
            given.linePitch = linePitch;
            given.pointPitch = pointPitch;
            given.zScale = zScale;
            given.zOffset = zOffset;
            given.invalidValue = invalidValue;
            given.names = {"linePitch", "pointPitch", "zScale"};  // arguments here, not options
            // A height map goes straight into the array it is returned in: no scan of lines in
            // between, whose memory would be taken, filled, copied and given back once more.
            std::optional<py::array_t<Position>> grid;
            lp_io::Scan scan;
            {
                py::gil_scoped_release release;
                auto storage = [&grid](size_t rows, size_t cols) {
                    py::gil_scoped_acquire acquire;
                    grid.emplace(std::vector<py::ssize_t>{static_cast<py::ssize_t>(rows),
                                                          static_cast<py::ssize_t>(cols)});
                    return reinterpret_cast<SKrNL3DPosition*>(grid->mutable_data());
                };
                if (!lp_io::readHeightMapFile(path, given, storage))
                    scan = lp_io::readScanFile(path, given);
            }
            if (grid) return py::object(std::move(*grid));
            return scanResult(std::move(scan));
        },
        py::arg("path"), py::arg("linePitch") = py::none(), py::arg("pointPitch") = py::none(),
        py::arg("zScale") = py::none(), py::arg("zOffset") = py::none(),
        py::arg("invalidValue") = py::none(),
        (std::string("Reads a scan file with the program's readers (by extension: .csv, .lps, "
                     ".ply, .pcd, .png, .tif, .tiff) -> a 2-D position array when every line has "
                     "the same length, else a list of lines. A height map takes its geometry from its "
                     "sidecar IMAGE.json, the arguments given override it; without a sidecar "
                     "linePitch is needed. Malformed input raises ScanFileError with "
                     "\"file:line: what was expected\".\n\n") +
         formatDoc)
            .c_str());
    m.def(
        "write_scan",
        [](const Path& file, const Lines& scan, double linePitch, double pointPitch, double zScale,
           double zOffset, double invalidValue, const IntensityLines& intensity) {
            const std::string path = pathArg(file, "path");
            const lp_io::Intensity channel = intensityArg(intensity);
            auto s = scanArg(scan, Access::read);
            onVectorForm(s, Access::read, [&](const std::vector<std::vector<SKrNL3DPosition>>& v) {
                lp_io::writeScan(path, v,
                                 heightMap(linePitch, pointPitch, zScale, zOffset, invalidValue),
                                 &channel);
            });
        },
        py::arg("path"), py::arg("scan"), py::arg("linePitch") = 1.0, py::arg("pointPitch") = 1.0,
        py::arg("zScale") = 1.0, py::arg("zOffset") = 0.0, py::arg("invalidValue") = 0.0,
        py::arg("intensity") = py::none(),
        "Writes a scan with the program's writers (by extension: .csv; .lps; .ply binary with double "
        "and .pcd binary with float x, y, z, NaN z where unmeasured; .png 16-bit, (z - zOffset) / zScale "
        "rounded, 0 where unmeasured; .tif/.tiff float z, 0 where unmeasured). Images get their "
        "sidecar IMAGE.json too. intensity (one value per point, lines as the scan's) goes to "
        ".lps, .ply and .pcd; the other forms refuse it.");
    m.def(
        "read_scan_intensity",
        [](const Path& file) -> py::object {
            const std::string path = pathArg(file, "path");
            lp_io::Intensity channel;
            {
                py::gil_scoped_release release;
                lp_io::readScanFile(path, lp_io::HeightMapOverrides{}, {}, &channel);
            }
            if (channel.empty()) return py::none();
            return intensityResult(channel);
        },
        py::arg("path"),
        "The intensity of a .lps, .ply or .pcd scan file, one float32 per point: a 2-D array when "
        "every line has the same length, else a list of lines; None when the file has none.");
    m.def(
        "parse_csv_scan",
        [](const std::string& text, const std::string& fileName) {
            return scanResult(lp_io::parseCsvScan(text, fileName));
        },
        py::arg("text"), py::arg("fileName") = "<string>",
        "Parses the CSV form of a scan from a string.");
#endif

    m.def(
        "level_scan",
        [](const Lines& scan, const SSG_planeCalibPara& calib, double zCut) {
            checkRotation(calib.planeCalib);
            auto s = scanArg(scan, Access::write);
            auto lines = s.arrayForm();
            {
                py::gil_scoped_release release;
                for (auto& l : lines) lineDataRT(&l, calib.planeCalib, zCut);
            }
            return s.result();
        },
        py::arg("scan"), py::arg("calib"), py::arg("zCut") = 0.0,
        "Levels every line with a ground calibration (lineDataRT with calib.planeCalib). Writes "
        "into scan when it is writable; returns the scan (a levelled copy otherwise).");
    m.def(
        "clean_scan",
        [](const Lines& scan, const SSG_outlierFilterParam& p) {
            auto s = scanArg(scan, Access::write);
            {
                py::gil_scoped_release release;
                for (auto& l : s.lines)
                    sg_lineDataRemoveOutlier_changeOriginData(l.data, l.count, p);
            }
            return s.result();
        },
        py::arg("scan"), py::arg("filterParam"),
        "Removes the outlier runs of every line (sg_lineDataRemoveOutlier_changeOriginData). "
        "Writes into scan when it is writable; returns the scan (a cleaned copy otherwise).");
    m.def(
        "corner_features_scan",
        [](const Lines& scan, const SSG_cornerParam& p) {
            return featuresOverLines(scan,
                                     [&](SKrNL3DPosition* d, int n, int i, SSG_lineFeature& f) {
                                         sg_getLineCornerFeature(d, n, i, p, &f);
                                     });
        },
        py::arg("scan"), py::arg("cornerPara"),
        "sg_getLineCornerFeature on every line -> list of SSG_lineFeature (lineIdx = the line's "
        "position).");
    m.def(
        "lv_features_scan",
        [](const Lines& scan, const SSG_slopeParam& sp, const SSG_VFeatureParam& vp) {
            return featuresOverLines(scan,
                                     [&](SKrNL3DPosition* d, int n, int i, SSG_lineFeature& f) {
                                         sg_getLineLVFeature(d, n, i, sp, vp, &f);
                                     });
        },
        py::arg("scan"), py::arg("slopeParam"), py::arg("vParam"),
        "sg_getLineLVFeature on every line -> list of SSG_lineFeature.");
    m.def(
        "jump_features_scan",
        [](const Lines& scan, const SSG_cornerParam& p) {
            return featuresOverLines(scan,
                                     [&](SKrNL3DPosition* d, int n, int i, SSG_lineFeature& f) {
                                         sg_getLineJumpFeature_cornerMethod(d, n, i, p, f.features);
                                     });
        },
        py::arg("scan"), py::arg("cornerPara"),
        "sg_getLineJumpFeature_cornerMethod on every line -> list of SSG_lineFeature (jumps as "
        "features).");
    m.def(
        "corner_trees_scan",
        [](const Lines& scan, const SSG_cornerParam& p, const SSG_treeGrowParam& gp) {
            auto s = scanArg(scan, Access::read);
            std::vector<SSG_featureTree> trees;
            {
                py::gil_scoped_release release;
                std::vector<SSG_lineFeature> features(s.lines.size());
                for (size_t i = 0; i < s.lines.size(); ++i) {
                    features[i].lineIdx = static_cast<int32_t>(i);
                    sg_getLineCornerFeature(s.lines[i].data, s.lines[i].count, static_cast<int>(i),
                                            p, &features[i]);
                }
                sg_getFeatureGrowingTrees(features, trees, gp);
            }
            return trees;
        },
        py::arg("scan"), py::arg("cornerPara"), py::arg("growParam"),
        "Corners of every line grown into trees (sg_getLineCornerFeature, then "
        "sg_getFeatureGrowingTrees) -> list of SSG_featureTree.");
}

}  // namespace lp_py
