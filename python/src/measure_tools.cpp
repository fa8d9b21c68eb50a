// The feature tools (position, bounding box, dimension, round corner, bead, template) per line
// and over whole scans, and the whole-scan forms of intersect and measureArea.
#include "common.h"
#include "measure_py.h"
#include "record_class.h"

namespace lp_py {
namespace {

// ProfileTemplate's samples as a numpy array (a copy each way).
void bindTemplate(py::module_& m) {
    py::class_<lp::ProfileTemplate>(
        m, "ProfileTemplate",
        "A golden profile on a regular pitch: z[k] at y0 + k * pitch, NaN where it has no point.")
        .def(py::init<>())
        .def(py::init([](double y0, double pitch, const py::handle& z) {
                 auto a = doubles(z, "z");
                 return lp::ProfileTemplate{y0, pitch,
                                            std::vector<double>(a.data(), a.data() + a.size())};
             }),
             py::arg("y0"), py::arg("pitch"), py::arg("z"))
        .def_readwrite("y0", &lp::ProfileTemplate::y0)
        .def_readwrite("pitch", &lp::ProfileTemplate::pitch)
        .def_property(
            "z", [](const lp::ProfileTemplate& t) { return py::array_t<double>(t.z.size(), t.z.data()); },
            [](lp::ProfileTemplate& t, const py::handle& v) {
                auto a = doubles(v, "z");
                t.z.assign(a.data(), a.data() + a.size());
            })
        .def(py::pickle(
            [](const lp::ProfileTemplate& t) {
                return py::make_tuple(t.y0, t.pitch, py::array_t<double>(t.z.size(), t.z.data()));
            },
            [](const py::tuple& s) {
                auto a = doubles(s[2], "z");
                return lp::ProfileTemplate{s[0].cast<double>(), s[1].cast<double>(),
                                           std::vector<double>(a.data(), a.data() + a.size())};
            }));
}

void bindRecords(py::module_& m) {
    py::enum_<lp::FeatureKind>(m, "FeatureKind", "What a position tool looks for in its window.")
        .value("highest", lp::FeatureKind::highest)
        .value("lowest", lp::FeatureKind::lowest)
        .value("corner", lp::FeatureKind::corner)
        .value("stretchStart", lp::FeatureKind::stretchStart)
        .value("stretchEnd", lp::FeatureKind::stretchEnd)
        .value("grooveCenter", lp::FeatureKind::grooveCenter);
    py::enum_<lp::DimensionKind>(m, "DimensionKind", "distance |b - a|, width b.y - a.y, height b.z - a.z.")
        .value("distance", lp::DimensionKind::distance)
        .value("width", lp::DimensionKind::width)
        .value("height", lp::DimensionKind::height);
    Record<lp::PositionOptions>(m, "PositionOptions",
                                "Feature kind, which one in line order (0 first, -1 last), corner "
                                "code and parameters, refinement and line lengths.")
        .field("kind", &lp::PositionOptions::kind)
        .field("index", &lp::PositionOptions::index)
        .field("cornerType", &lp::PositionOptions::cornerType)
        .field("corner", &lp::PositionOptions::corner)
        .field("peakHalfWidth", &lp::PositionOptions::peakHalfWidth)
        .field("fitLength", &lp::PositionOptions::fitLength)
        .field("cornerGap", &lp::PositionOptions::cornerGap)
        .field("fit", &lp::PositionOptions::fit)
        .done();
    Record<lp::PositionResult>(m, "PositionResult", "A feature point with the sigmas of y and z.")
        .field("status", &lp::PositionResult::status)
        .field("featureType", &lp::PositionResult::featureType)
        .field("y", &lp::PositionResult::y)
        .field("z", &lp::PositionResult::z)
        .field("correlated", &lp::PositionResult::correlated)
        .done();
    Record<lp::BoxOptions>(m, "BoxOptions",
                           "Refinement half width of the box's zMin and zMax, and the noise model.")
        .field("peakHalfWidth", &lp::BoxOptions::peakHalfWidth)
        .field("fit", &lp::BoxOptions::fit)
        .done();
    Record<lp::BoundingBoxResult>(m, "BoundingBoxResult", "Extent of a window's measured points.")
        .field("status", &lp::BoundingBoxResult::status)
        .field("points", &lp::BoundingBoxResult::points)
        .field("yMin", &lp::BoundingBoxResult::yMin)
        .field("yMax", &lp::BoundingBoxResult::yMax)
        .field("zMin", &lp::BoundingBoxResult::zMin)
        .field("zMax", &lp::BoundingBoxResult::zMax)
        .field("width", &lp::BoundingBoxResult::width)
        .field("height", &lp::BoundingBoxResult::height)
        .field("centerY", &lp::BoundingBoxResult::centerY)
        .field("centerZ", &lp::BoundingBoxResult::centerZ)
        .field("correlated", &lp::BoundingBoxResult::correlated)
        .done();
    Record<lp::DimensionResult>(m, "DimensionResult", "A distance, width or height.")
        .field("status", &lp::DimensionResult::status)
        .field("value", &lp::DimensionResult::value)
        .done();
    Record<lp::RoundCornerOptions>(m, "RoundCornerOptions",
                                   "Distance from both lines beyond which a point is on the arc "
                                   "(0: four times the lines' noise).")
        .field("arcMargin", &lp::RoundCornerOptions::arcMargin)
        .field("fit", &lp::RoundCornerOptions::fit)
        .done();
    Record<lp::RoundCornerResult>(m, "RoundCornerResult",
                                  "Radius and centre of a rounded edge and where it meets the flat "
                                  "and the wall.")
        .field("status", &lp::RoundCornerResult::status)
        .field("flat", &lp::RoundCornerResult::flat)
        .field("wall", &lp::RoundCornerResult::wall)
        .field("arcPoints", &lp::RoundCornerResult::arcPoints)
        .field("radius", &lp::RoundCornerResult::radius)
        .field("centerY", &lp::RoundCornerResult::centerY)
        .field("centerZ", &lp::RoundCornerResult::centerZ)
        .field("flatY", &lp::RoundCornerResult::flatY)
        .field("flatZ", &lp::RoundCornerResult::flatZ)
        .field("wallY", &lp::RoundCornerResult::wallY)
        .field("wallZ", &lp::RoundCornerResult::wallZ)
        .field("correlated", &lp::RoundCornerResult::correlated)
        .done();
    Record<lp::BeadOptions>(m, "BeadOptions", "Toe level, flank length and top refinement.")
        .field("toeLevel", &lp::BeadOptions::toeLevel)
        .field("flankLength", &lp::BeadOptions::flankLength)
        .field("peakHalfWidth", &lp::BeadOptions::peakHalfWidth)
        .field("fit", &lp::BeadOptions::fit)
        .done();
    Record<lp::BeadResult>(m, "BeadResult",
                           "Height, width, area, toe angles and plate mismatch of a bead.")
        .field("status", &lp::BeadResult::status)
        .field("left", &lp::BeadResult::left)
        .field("right", &lp::BeadResult::right)
        .field("leftToeY", &lp::BeadResult::leftToeY)
        .field("leftToeZ", &lp::BeadResult::leftToeZ)
        .field("rightToeY", &lp::BeadResult::rightToeY)
        .field("rightToeZ", &lp::BeadResult::rightToeZ)
        .field("peakY", &lp::BeadResult::peakY)
        .field("peakZ", &lp::BeadResult::peakZ)
        .field("height", &lp::BeadResult::height)
        .field("width", &lp::BeadResult::width)
        .field("area", &lp::BeadResult::area)
        .field("leftToeAngleDeg", &lp::BeadResult::leftToeAngleDeg)
        .field("rightToeAngleDeg", &lp::BeadResult::rightToeAngleDeg)
        .field("mismatch", &lp::BeadResult::mismatch)
        .field("correlated", &lp::BeadResult::correlated)
        .done();
    Record<lp::TemplateOptions>(m, "TemplateOptions",
                                "Whether the angle is fitted, the tolerance band, the spike "
                                "rule, the iteration limit, the extremes' refinement and the "
                                "noise model.")
        .field("fitAngle", &lp::TemplateOptions::fitAngle)
        .field("band", &lp::TemplateOptions::band)
        .field("rejectSigma", &lp::TemplateOptions::rejectSigma)
        .field("maxIterations", &lp::TemplateOptions::maxIterations)
        .field("peakHalfWidth", &lp::TemplateOptions::peakHalfWidth)
        .field("fit", &lp::TemplateOptions::fit)
        .done();
    Record<lp::TemplateResult>(m, "TemplateResult",
                               "Alignment onto the golden profile and the deviations from it.")
        .field("status", &lp::TemplateResult::status)
        .field("points", &lp::TemplateResult::points)
        .field("rejected", &lp::TemplateResult::rejected)
        .field("shiftY", &lp::TemplateResult::shiftY)
        .field("shiftZ", &lp::TemplateResult::shiftZ)
        .field("angleDeg", &lp::TemplateResult::angleDeg)
        .field("maxDeviation", &lp::TemplateResult::maxDeviation)
        .field("minDeviation", &lp::TemplateResult::minDeviation)
        .field("rms", &lp::TemplateResult::rms)
        .field("outsideLength", &lp::TemplateResult::outsideLength)
        .field("maxAtY", &lp::TemplateResult::maxAtY)
        .field("minAtY", &lp::TemplateResult::minAtY)
        .field("correlated", &lp::TemplateResult::correlated)
        .done();
}

// The whole-scan forms: one result per line.
void bindScans(py::module_& m) {
    m.attr("position_result_dtype") = py::dtype::of<lp::PositionResult>();
    m.attr("bounding_box_result_dtype") = py::dtype::of<lp::BoundingBoxResult>();
    m.attr("dimension_result_dtype") = py::dtype::of<lp::DimensionResult>();
    m.attr("round_corner_result_dtype") = py::dtype::of<lp::RoundCornerResult>();
    m.attr("bead_result_dtype") = py::dtype::of<lp::BeadResult>();
    m.attr("template_result_dtype") = py::dtype::of<lp::TemplateResult>();
    m.attr("intersect_result_dtype") = py::dtype::of<lp::IntersectResult>();
    using P = const SKrNL3DPosition*;
    m.def(
        "measure_position_scan",
        [](const Lines& scan, lp::Window w, lp::PositionOptions opt) {
            return overLines<lp::PositionResult>(
                scan, [&](P p, int n) { return lp::measurePosition(p, n, w, opt); });
        },
        py::arg("scan"), py::arg("w"), py::arg_v("opt", lp::PositionOptions{}, "PositionOptions()"),
        "measurePosition on every line -> position_result_dtype array.");
    m.def(
        "measure_bounding_box_scan",
        [](const Lines& scan, lp::Window w, lp::BoxOptions opt) {
            return overLines<lp::BoundingBoxResult>(
                scan, [&](P p, int n) { return lp::measureBoundingBox(p, n, w, opt); });
        },
        py::arg("scan"), py::arg("w"), py::arg_v("opt", lp::BoxOptions{}, "BoxOptions()"),
        "measureBoundingBox on every line -> bounding_box_result_dtype array.");
    m.def(
        "measure_dimension_scan",
        [](const Array& a, const Array& b, lp::DimensionKind kind) {
            const auto va = recordVector<lp::PositionResult>(a, "a");
            const auto vb = recordVector<lp::PositionResult>(b, "b");
            if (va.size() != vb.size()) throw py::value_error("a and b differ in length");
            std::vector<lp::DimensionResult> out(va.size());
            for (size_t i = 0; i < va.size(); ++i) out[i] = lp::measureDimension(va[i], vb[i], kind);
            return recordArray(std::move(out));
        },
        py::arg("a"), py::arg("b"), py::arg("kind"),
        "measureDimension between two position_result_dtype arrays, line by line.");
    m.def(
        "measure_round_corner_scan",
        [](const Lines& scan, lp::Window flat, lp::Window wall, lp::RoundCornerOptions opt) {
            return overLines<lp::RoundCornerResult>(
                scan, [&](P p, int n) { return lp::measureRoundCorner(p, n, flat, wall, opt); });
        },
        py::arg("scan"), py::arg("flat"), py::arg("wall"), py::arg_v("opt", lp::RoundCornerOptions{}, "RoundCornerOptions()"),
        "measureRoundCorner on every line -> round_corner_result_dtype array.");
    m.def(
        "measure_bead_scan",
        [](const Lines& scan, lp::Window l, lp::Window r, lp::BeadOptions opt) {
            return overLines<lp::BeadResult>(
                scan, [&](P p, int n) { return lp::measureBead(p, n, l, r, opt); });
        },
        py::arg("scan"), py::arg("leftPlate"), py::arg("rightPlate"),
        py::arg_v("opt", lp::BeadOptions{}, "BeadOptions()"),
        "measureBead on every line -> bead_result_dtype array.");
    m.def(
        "compare_template_scan",
        [](const Lines& scan, const lp::ProfileTemplate& golden, lp::TemplateOptions opt) {
            return overLines<lp::TemplateResult>(
                scan, [&](P p, int n) { return lp::compareTemplate(p, n, golden, opt); });
        },
        py::arg("scan"), py::arg("golden"), py::arg_v("opt", lp::TemplateOptions{}, "TemplateOptions()"),
        "compareTemplate on every line -> template_result_dtype array.");
    m.def(
        "intersect_scan",
        [](const Lines& scan, lp::Window a, lp::Window b, lp::FitOptions opt) {
            return overLines<lp::IntersectResult>(scan, [&](P p, int n) {
                return lp::intersect(lp::fitLine(p, n, a, opt), lp::fitLine(p, n, b, opt));
            });
        },
        py::arg("scan"), py::arg("a"), py::arg("b"), py::arg_v("opt", lp::FitOptions{}, "FitOptions()"),
        "intersect of the lines fitted to windows a and b of every line -> intersect_result_dtype "
        "array.");
    m.def(
        "measure_area_scan",
        [](const Lines& scan, lp::Window w, lp::Window base, lp::FitOptions opt) {
            return overLines<lp::AreaResult>(scan, [&](P p, int n) {
                return lp::measureArea(p, n, w, lp::fitLine(p, n, base, opt));
            });
        },
        py::arg("scan"), py::arg("w"), py::arg("base"), py::arg_v("opt", lp::FitOptions{}, "FitOptions()"),
        "measureArea of window w over the line fitted to window `base` of every line -> "
        "area_result_dtype array.");
}

}  // namespace

void initMeasureTools(py::module_& m) {
    PYBIND11_NUMPY_DTYPE(lp::IntersectResult, status, y, z, angleDeg);
    PYBIND11_NUMPY_DTYPE(lp::PositionResult, status, featureType, y, z, correlated);
    PYBIND11_NUMPY_DTYPE(lp::BoundingBoxResult, status, points, yMin, yMax, zMin, zMax, width,
                         height, centerY, centerZ, correlated);
    PYBIND11_NUMPY_DTYPE(lp::DimensionResult, status, value);
    PYBIND11_NUMPY_DTYPE(lp::RoundCornerResult, status, flat, wall, arcPoints, radius, centerY,
                         centerZ, flatY, flatZ, wallY, wallZ, correlated);
    PYBIND11_NUMPY_DTYPE(lp::BeadResult, status, left, right, leftToeY, leftToeZ, rightToeY,
                         rightToeZ, peakY, peakZ, height, width, area, leftToeAngleDeg,
                         rightToeAngleDeg, mismatch, correlated);
    PYBIND11_NUMPY_DTYPE(lp::TemplateResult, status, points, rejected, shiftY, shiftZ, angleDeg,
                         maxDeviation, minDeviation, rms, outsideLength, maxAtY, minAtY,
                         correlated);
    bindTemplate(m);
    bindRecords(m);
    m.def(
        "measurePosition",
        [](const Array& pts, lp::Window w, lp::PositionOptions opt) {
            auto l = lineArg(pts, Access::read, "pts");
            return lp::measurePosition(l.data, l.count, w, opt);
        },
        py::arg("pts"), py::arg("w"), py::arg_v("opt", lp::PositionOptions{}, "PositionOptions()"),
        "The position of one feature of the window's points: the highest or lowest point "
        "(refined by a parabola), a corner of sg_getLineCornerFeature (where the lines on its "
        "two sides cross), an end of a continuous stretch, or a groove's centre.");
    m.def(
        "measureBoundingBox",
        [](const Array& pts, lp::Window w, lp::BoxOptions opt) {
            auto l = lineArg(pts, Access::read, "pts");
            return lp::measureBoundingBox(l.data, l.count, w, opt);
        },
        py::arg("pts"), py::arg("w"), py::arg_v("opt", lp::BoxOptions{}, "BoxOptions()"),
        "Width, height and centre of the window's measured points (at least 4); an end where "
        "the profile goes on past the window is the window's bound.");
    m.def("measureDimension", &lp::measureDimension, py::arg("a"), py::arg("b"), py::arg("kind"),
          "Distance, width or height from position a to position b, each point's coordinates "
          "taken as independent; badInput unless both are ok and finite.");
    m.def(
        "measureRoundCorner",
        [](const Array& pts, lp::Window flat, lp::Window wall, lp::RoundCornerOptions opt) {
            auto l = lineArg(pts, Access::read, "pts");
            return lp::measureRoundCorner(l.data, l.count, flat, wall, opt);
        },
        py::arg("pts"), py::arg("flat"), py::arg("wall"), py::arg_v("opt", lp::RoundCornerOptions{}, "RoundCornerOptions()"),
        "Radius of the rounded edge between a flat and a wall window (which must not overlap) "
        "and the feet of its centre on their lines.");
    m.def(
        "measureBead",
        [](const Array& pts, lp::Window l, lp::Window r, lp::BeadOptions opt) {
            auto line = lineArg(pts, Access::read, "pts");
            return lp::measureBead(line.data, line.count, l, r, opt);
        },
        py::arg("pts"), py::arg("leftPlate"), py::arg("rightPlate"),
        py::arg_v("opt", lp::BeadOptions{}, "BeadOptions()"),
        "Height, width, area and toe angles of the bead between two plate windows, and the "
        "right plate's height over the left one's line at the bead (mismatch).");
    m.def(
        "makeTemplate",
        [](const Array& pts, lp::Window w, double pitch) {
            auto l = lineArg(pts, Access::read, "pts");
            lp::ProfileTemplate t;
            const lp::Status s = lp::makeTemplate(l.data, l.count, w, pitch, t);
            return py::make_tuple(s, t);
        },
        py::arg("pts"), py::arg("w"), py::arg("pitch"),
        "(status, ProfileTemplate): the golden profile of the window's points on `pitch`, "
        "linear between neighbours, none across a hole.");
    m.def(
        "averageTemplate",
        [](const Lines& scan, lp::Window w, double pitch) {
            auto v = scanArg(scan, Access::read, "lines").vectorForm();
            lp::ProfileTemplate t;
            const lp::Status s = lp::averageTemplate(v, w, pitch, t);
            return py::make_tuple(s, t);
        },
        py::arg("lines"), py::arg("w"), py::arg("pitch"),
        "(status, ProfileTemplate): the mean of the lines' golden profiles on one grid.");
    m.def(
        "compareTemplate",
        [](const Array& pts, const lp::ProfileTemplate& golden, lp::TemplateOptions opt,
           bool deviations) -> py::object {
            auto l = lineArg(pts, Access::read, "pts");
            if (!deviations) return py::cast(lp::compareTemplate(l.data, l.count, golden, opt));
            std::vector<double> d(static_cast<size_t>(std::max(l.count, 0)));
            const lp::TemplateResult r = lp::compareTemplate(l.data, l.count, golden, opt, d.data());
            return py::make_tuple(r, ownArray(std::move(d)));
        },
        py::arg("pts"), py::arg("golden"), py::arg_v("opt", lp::TemplateOptions{}, "TemplateOptions()"),
        py::arg("deviations") = false,
        "The line against the golden profile after a least-squares alignment in y and z (and "
        "the angle with fitAngle) that spikes do not steer. With deviations=True: (result, the "
        "deviation of every point, NaN where none was taken).");
    bindScans(m);
}

}  // namespace lp_py
