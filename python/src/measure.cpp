// Profile measurements with standard uncertainties, per line and over whole scans.
#include "common.h"
#include "measure_py.h"

namespace lp_py {
namespace {

// Binds the lp measurement tools to Python: result registers a record type with a default
// constructor and byte-wise pickling, overLines runs one tool over a whole scan, and initMeasure
// registers the types and then the functions. A single-line call takes its points through lineArg
// and returns one result record; the scan variants take the same settings and return a structured
// array with one record per line. The outcome of a measurement travels in the record's status
// field. Order matters in initMeasure, because dtypes and classes must be registered before
// default arguments and dtype lookups use them.
template <typename T>
py::class_<T> result(py::module_& m, const char* name, const char* doc) {
    py::class_<T> c(m, name, doc);
    c.def(py::init<>());
    // The state is the raw memory of T, so T must be trivially copyable and hold no pointers, and
    // a pickle suits only builds in which T has the same layout. Python's copy module goes through
    // the same pair of functions.
    c.def(py::pickle(
        [](const T& t) { return py::bytes(reinterpret_cast<const char*>(&t), sizeof(T)); },
        [](const py::bytes& b) {
            // Starts from T's default state, which is also what a byte string of any other length
            // yields.
            T t{};
            const std::string s = b;
            // memcpy instead of a cast of s.data(), because the characters need not be aligned for
            // T. The size test keeps the copy inside both buffers.
            if (s.size() == sizeof(T)) std::memcpy(&t, s.data(), sizeof(T));
            return t;
        }));
    // Returned so that the caller can chain further constructors and fields onto the same class.
    return c;
}

}  // namespace

void initMeasure(py::module_& m) {
    // Registered at import, inner records before the ones that hold them.
    PYBIND11_NUMPY_DTYPE(lp::Estimate, value, sigma);
    PYBIND11_NUMPY_DTYPE(lp::LineFit, status, correlated, points, y0, z0, dy, dz, angleDeg, rms,
                         minError, maxError, offsetSigma);
    PYBIND11_NUMPY_DTYPE(lp::CircleFit, status, correlated, points, yc, zc, radius, rms);
    PYBIND11_NUMPY_DTYPE(lp::StepResult, status, correlated, reference, height, targetPoints);
    PYBIND11_NUMPY_DTYPE(lp::GapFlushResult, status, correlated, left, right, leftEdgeY,
                         leftEdgeZ, rightEdgeY, rightEdgeZ, gap, flush);
    PYBIND11_NUMPY_DTYPE(lp::GrooveResult, status, correlated, reference, bottomY, bottomZ, depth,
                         width, center);
    PYBIND11_NUMPY_DTYPE(lp::AreaResult, status, above, below, centroidY, centroidZ);
    auto mm = m;
    py::enum_<lp::Status>(mm, "Status", "Outcome of a measurement.")
        .value("ok", lp::Status::ok)
        .value("tooFewPoints", lp::Status::tooFewPoints)
        .value("degenerate", lp::Status::degenerate)
        .value("notFound", lp::Status::notFound)
        .value("badInput", lp::Status::badInput);
    py::class_<lp::Window>(mm, "Window", "A stretch along the line (y), both ends included.")
        .def(py::init<>())
        .def(py::init([](double a, double b) {
                 return lp::Window{a, b};
             }),
             py::arg("yMin"), py::arg("yMax"))
        .def(py::init([](const py::tuple& t) {
            if (t.size() != 2) throw py::value_error("Window: expected (yMin, yMax)");
            return lp::Window{castArg<double>(t[0], "yMin", "a number"),
                              castArg<double>(t[1], "yMax", "a number")};
        }))
        .def_readwrite("yMin", &lp::Window::yMin)
        .def_readwrite("yMax", &lp::Window::yMax)
        .def("__repr__",
             [](const lp::Window& w) {
                 return "Window(yMin=" + std::to_string(w.yMin) +
                        ", yMax=" + std::to_string(w.yMax) + ")";
             })
        .def(py::pickle([](const lp::Window& w) { return py::make_tuple(w.yMin, w.yMax); },
                        [](const py::tuple& t) {
                            return lp::Window{t[0].cast<double>(), t[1].cast<double>()};
                        }));
    py::implicitly_convertible<py::tuple, lp::Window>();
    result<lp::Estimate>(mm, "Estimate", "A measured value and its standard uncertainty (1 sigma).")
        .def(py::init([](double v, double s) {
                 return lp::Estimate{v, s};
             }),
             py::arg("value"), py::arg("sigma"))
        .def_readwrite("value", &lp::Estimate::value)
        .def_readwrite("sigma", &lp::Estimate::sigma)
        .def("__repr__", [](const lp::Estimate& e) {
            return "Estimate(value=" + std::to_string(e.value) +
                   ", sigma=" + std::to_string(e.sigma) + ")";
        });
    result<lp::FitOptions>(
        mm, "FitOptions",
        "rejectSigma > 0: points whose |residual| exceeds rejectSigma times a robust scale (1.4826 "
        "times the median absolute deviation) are dropped and the fit repeated, at most "
        "maxRounds times, never below the tool's minimum of points; more than 64 rounds count "
        "as 64. noiseSigma, correlatedSigma and correlationLength: the sensor's noise along z "
        "(white part; correlated part falling as exp(-|dy| / correlationLength)), when known; "
        "with either above 0 the sigmas follow it, otherwise fits flag correlated residuals.")
        .def(py::init([](double r, int n, double w, double c, double l) {
                 return lp::FitOptions{r, n, w, c, l};
             }),
             py::arg("rejectSigma") = 0, py::arg("maxRounds") = 5, py::arg("noiseSigma") = 0,
             py::arg("correlatedSigma") = 0, py::arg("correlationLength") = 0)
        .def_readwrite("rejectSigma", &lp::FitOptions::rejectSigma)
        .def_readwrite("maxRounds", &lp::FitOptions::maxRounds)
        .def_readwrite("noiseSigma", &lp::FitOptions::noiseSigma)
        .def_readwrite("correlatedSigma", &lp::FitOptions::correlatedSigma)
        .def_readwrite("correlationLength", &lp::FitOptions::correlationLength);
    result<lp::LineFit>(
        mm, "LineFit",
        "A straight line in the y-z plane by total least squares: the centroid (y0, z0) and the "
        "unit direction (dy, dz), dy >= 0 and dz > 0 when dy == 0. Residuals are signed, "
        "positive on the +z side (the normal is (-dz, dy)); angleDeg is the direction's angle "
        "from +y; offsetSigma the line's uncertainty on its normal at the centroid; correlated: "
        "no noise model was given and the residuals are correlated, the sigmas too small.")
        .def_readwrite("status", &lp::LineFit::status)
        .def_readwrite("correlated", &lp::LineFit::correlated)
        .def_readwrite("points", &lp::LineFit::points)
        .def_readwrite("y0", &lp::LineFit::y0)
        .def_readwrite("z0", &lp::LineFit::z0)
        .def_readwrite("dy", &lp::LineFit::dy)
        .def_readwrite("dz", &lp::LineFit::dz)
        .def_readwrite("angleDeg", &lp::LineFit::angleDeg)
        .def_readwrite("rms", &lp::LineFit::rms)
        .def_readwrite("minError", &lp::LineFit::minError)
        .def_readwrite("maxError", &lp::LineFit::maxError)
        .def_readwrite("offsetSigma", &lp::LineFit::offsetSigma);
    result<lp::CircleFit>(
        mm, "CircleFit",
        "A circle in the y-z plane by orthogonal distances; rms of those distances.")
        .def_readwrite("status", &lp::CircleFit::status)
        .def_readwrite("correlated", &lp::CircleFit::correlated)
        .def_readwrite("points", &lp::CircleFit::points)
        .def_readwrite("yc", &lp::CircleFit::yc)
        .def_readwrite("zc", &lp::CircleFit::zc)
        .def_readwrite("radius", &lp::CircleFit::radius)
        .def_readwrite("rms", &lp::CircleFit::rms);
    result<lp::StepResult>(mm, "StepResult", "A step height against a reference line.")
        .def_readwrite("status", &lp::StepResult::status)
        .def_readwrite("correlated", &lp::StepResult::correlated)
        .def_readwrite("reference", &lp::StepResult::reference)
        .def_readwrite("height", &lp::StepResult::height)
        .def_readwrite("targetPoints", &lp::StepResult::targetPoints);
    result<lp::EdgeOptions>(mm, "EdgeOptions", "Edge search of the gap and flush tool.")
        .def(py::init([](double d, lp::FitOptions f) {
                 return lp::EdgeOptions{d, f};
             }),
             py::arg("edgeDrop") = 0.1, py::arg("fit") = lp::FitOptions{})
        .def_readwrite("edgeDrop", &lp::EdgeOptions::edgeDrop)
        .def_readwrite("fit", &lp::EdgeOptions::fit);
    result<lp::GapFlushResult>(mm, "GapFlushResult",
                               "Gap between two panels and the flush of the right one.")
        .def_readwrite("status", &lp::GapFlushResult::status)
        .def_readwrite("correlated", &lp::GapFlushResult::correlated)
        .def_readwrite("left", &lp::GapFlushResult::left)
        .def_readwrite("right", &lp::GapFlushResult::right)
        .def_readwrite("leftEdgeY", &lp::GapFlushResult::leftEdgeY)
        .def_readwrite("leftEdgeZ", &lp::GapFlushResult::leftEdgeZ)
        .def_readwrite("rightEdgeY", &lp::GapFlushResult::rightEdgeY)
        .def_readwrite("rightEdgeZ", &lp::GapFlushResult::rightEdgeZ)
        .def_readwrite("gap", &lp::GapFlushResult::gap)
        .def_readwrite("flush", &lp::GapFlushResult::flush);
    result<lp::GrooveOptions>(mm, "GrooveOptions",
                              "Width level and bottom refinement of the groove tool.")
        .def(py::init([](double w, double h, lp::FitOptions f) {
                 return lp::GrooveOptions{w, h, f};
             }),
             py::arg("widthLevel") = 0.1, py::arg("bottomHalfWidth") = 0,
             py::arg("fit") = lp::FitOptions{})
        .def_readwrite("widthLevel", &lp::GrooveOptions::widthLevel)
        .def_readwrite("bottomHalfWidth", &lp::GrooveOptions::bottomHalfWidth)
        .def_readwrite("fit", &lp::GrooveOptions::fit);
    result<lp::GrooveResult>(mm, "GrooveResult", "Depth, width and centre of a groove.")
        .def_readwrite("status", &lp::GrooveResult::status)
        .def_readwrite("correlated", &lp::GrooveResult::correlated)
        .def_readwrite("reference", &lp::GrooveResult::reference)
        .def_readwrite("bottomY", &lp::GrooveResult::bottomY)
        .def_readwrite("bottomZ", &lp::GrooveResult::bottomZ)
        .def_readwrite("depth", &lp::GrooveResult::depth)
        .def_readwrite("width", &lp::GrooveResult::width)
        .def_readwrite("center", &lp::GrooveResult::center);
    result<lp::IntersectResult>(mm, "IntersectResult",
                                "Crossing of two lines and the angle between them.")
        .def_readwrite("status", &lp::IntersectResult::status)
        .def_readwrite("y", &lp::IntersectResult::y)
        .def_readwrite("z", &lp::IntersectResult::z)
        .def_readwrite("angleDeg", &lp::IntersectResult::angleDeg);
    result<lp::AreaResult>(mm, "AreaResult",
                           "Areas above and below a base line and their centroid.")
        .def_readwrite("status", &lp::AreaResult::status)
        .def_readwrite("above", &lp::AreaResult::above)
        .def_readwrite("below", &lp::AreaResult::below)
        .def_readwrite("centroidY", &lp::AreaResult::centroidY)
        .def_readwrite("centroidZ", &lp::AreaResult::centroidZ);
    result<lp::PlaneOptions>(mm, "PlaneOptions", "RANSAC settings of fitPlane.")
        .def(py::init([](double d, int it, unsigned seed, SKrNL3DRangeD roi, bool useRoi) {
                 return lp::PlaneOptions{d, it, seed, roi, useRoi};
             }),
             py::arg("inlierDistance") = 0.2, py::arg("iterations") = 500, py::arg("seed") = 1u,
             py::arg("roi") = SKrNL3DRangeD{}, py::arg("useRoi") = false)
        .def_readwrite("inlierDistance", &lp::PlaneOptions::inlierDistance)
        .def_readwrite("iterations", &lp::PlaneOptions::iterations)
        .def_readwrite("seed", &lp::PlaneOptions::seed)
        .def_readwrite("roi", &lp::PlaneOptions::roi)
        .def_readwrite("useRoi", &lp::PlaneOptions::useRoi);
    result<lp::PlaneFit>(mm, "PlaneFit",
                         "A plane n.p + d = 0 with the normal pointing down (nz < 0).")
        .def_readwrite("status", &lp::PlaneFit::status)
        .def_readwrite("inliers", &lp::PlaneFit::inliers)
        .def_readwrite("nx", &lp::PlaneFit::nx)
        .def_readwrite("ny", &lp::PlaneFit::ny)
        .def_readwrite("nz", &lp::PlaneFit::nz)
        .def_readwrite("d", &lp::PlaneFit::d)
        .def_readwrite("tiltDeg", &lp::PlaneFit::tiltDeg)
        .def_readwrite("rms", &lp::PlaneFit::rms)
        .def_readwrite("levelling", &lp::PlaneFit::levelling);

    const auto fo = lp::FitOptions{};
    (void)fo;
    m.def(
        "fitLine",
        [](const Array& pts, lp::Window w, lp::FitOptions opt) {
            auto l = lineArg(pts, Access::read, "pts");
            return lp::fitLine(l.data, l.count, w, opt);
        },
        py::arg("pts"), py::arg("w"), py::arg("opt") = fo,
        "Total-least-squares line through the window's points (at least 3). A point takes part "
        "when its y lies in the window and its z is finite and above 1e-4; points keep their "
        "order. No tool writes into the line. An empty line, a window with yMin > yMax or a NaN "
        "bound, or a NaN option gives Status.badInput.");
    m.def(
        "fitCircle",
        [](const Array& pts, lp::Window w, lp::FitOptions opt) {
            auto l = lineArg(pts, Access::read, "pts");
            return lp::fitCircle(l.data, l.count, w, opt);
        },
        py::arg("pts"), py::arg("w"), py::arg("opt") = fo,
        "Geometric circle through the window's points (at least 4), started from an algebraic "
        "fit; degenerate for collinear points.");
    m.def(
        "measureStep",
        [](const Array& pts, lp::Window ref, lp::Window target, lp::FitOptions opt) {
            auto l = lineArg(pts, Access::read, "pts");
            return lp::measureStep(l.data, l.count, ref, target, opt);
        },
        py::arg("pts"), py::arg("reference"), py::arg("target"), py::arg("opt") = fo,
        "Signed distance along the reference line's normal from the line fitted to `reference` "
        "to the centroid of the points of `target` (positive above).");
    m.def(
        "measureGapFlush",
        [](const Array& pts, lp::Window left, lp::Window right, lp::EdgeOptions opt) {
            auto l = lineArg(pts, Access::read, "pts");
            return lp::measureGapFlush(l.data, l.count, left, right, opt);
        },
        py::arg("pts"), py::arg("left"), py::arg("right"), py::arg("opt") = lp::EdgeOptions{},
        "Gap between two panels and the height of the right one over the left (flush). The edges "
        "are found by walking from each window towards the other until the profile lies more "
        "than edgeDrop below the panel's line; notFound when an edge is not reached before the "
        "other window. An edgeDrop that is not a positive finite number gives badInput.");
    m.def(
        "measureGroove",
        [](const Array& pts, lp::Window ls, lp::Window rs, lp::GrooveOptions opt) {
            auto l = lineArg(pts, Access::read, "pts");
            return lp::measureGroove(l.data, l.count, ls, rs, opt);
        },
        py::arg("pts"), py::arg("leftShoulder"), py::arg("rightShoulder"),
        py::arg("opt") = lp::GrooveOptions{},
        "Depth, width and centre of the groove between two shoulder windows, against the line "
        "fitted to both shoulders together. The walks from the bottom step over unmeasured "
        "points; a widthLevel that is not a positive finite number gives badInput.");
    m.def("intersect", &lp::intersect, py::arg("a"), py::arg("b"),
          "Crossing of two fitted lines and the angle between them (0 to 180 degrees); "
          "degenerate for parallel lines.");
    m.def(
        "measureArea",
        [](const Array& pts, lp::Window w, const lp::LineFit& base) {
            auto l = lineArg(pts, Access::read, "pts");
            return lp::measureArea(l.data, l.count, w, base);
        },
        py::arg("pts"), py::arg("w"), py::arg("base"),
        "Area between the profile and the base line over the window, split where they cross; "
        "holes contribute nothing. above and below are both positive.");
    m.def(
        "fitPlane",
        [](const Lines& scan, lp::PlaneOptions opt) {
            auto s = scanArg(scan, Access::read);
            return onVectorForm(s, Access::read,
                                [&](const std::vector<std::vector<SKrNL3DPosition>>& v) {
                                    return lp::fitPlane(v, opt);
                                });
        },
        py::arg("scan"), py::arg("opt") = lp::PlaneOptions{},
        "Robust plane of a whole scan (seeded RANSAC, refined by total least squares on its "
        "inliers), with the levelling record that brings it onto the xy plane as the ground "
        "calibrations do.");

    // ---- Whole scans: one result per line (structured arrays), the loop in C++ without the GIL.
    m.attr("line_fit_dtype") = py::dtype::of<lp::LineFit>();
    m.attr("circle_fit_dtype") = py::dtype::of<lp::CircleFit>();
    m.attr("step_result_dtype") = py::dtype::of<lp::StepResult>();
    m.attr("gap_flush_result_dtype") = py::dtype::of<lp::GapFlushResult>();
    m.attr("groove_result_dtype") = py::dtype::of<lp::GrooveResult>();
    m.attr("area_result_dtype") = py::dtype::of<lp::AreaResult>();
    m.def(
        "fit_line_scan",
        [](const Lines& scan, lp::Window w, lp::FitOptions opt) {
            return overLines<lp::LineFit>(
                scan, [&](const SKrNL3DPosition* p, int n) { return lp::fitLine(p, n, w, opt); });
        },
        py::arg("scan"), py::arg("w"), py::arg("opt") = fo,
        "fitLine on every line -> line_fit_dtype array.");
    m.def(
        "fit_circle_scan",
        [](const Lines& scan, lp::Window w, lp::FitOptions opt) {
            return overLines<lp::CircleFit>(
                scan, [&](const SKrNL3DPosition* p, int n) { return lp::fitCircle(p, n, w, opt); });
        },
        py::arg("scan"), py::arg("w"), py::arg("opt") = fo,
        "fitCircle on every line -> circle_fit_dtype array.");
    m.def(
        "measure_step_scan",
        [](const Lines& scan, lp::Window ref, lp::Window target, lp::FitOptions opt) {
            return overLines<lp::StepResult>(scan, [&](const SKrNL3DPosition* p, int n) {
                return lp::measureStep(p, n, ref, target, opt);
            });
        },
        py::arg("scan"), py::arg("reference"), py::arg("target"), py::arg("opt") = fo,
        "measureStep on every line -> step_result_dtype array.");
    m.def(
        "measure_gap_flush_scan",
        [](const Lines& scan, lp::Window left, lp::Window right, lp::EdgeOptions opt) {
            return overLines<lp::GapFlushResult>(scan, [&](const SKrNL3DPosition* p, int n) {
                return lp::measureGapFlush(p, n, left, right, opt);
            });
        },
        py::arg("scan"), py::arg("left"), py::arg("right"), py::arg("opt") = lp::EdgeOptions{},
        "measureGapFlush on every line -> gap_flush_result_dtype array.");
    m.def(
        "measure_groove_scan",
        [](const Lines& scan, lp::Window ls, lp::Window rs, lp::GrooveOptions opt) {
            return overLines<lp::GrooveResult>(scan, [&](const SKrNL3DPosition* p, int n) {
                return lp::measureGroove(p, n, ls, rs, opt);
            });
        },
        py::arg("scan"), py::arg("leftShoulder"), py::arg("rightShoulder"),
        py::arg("opt") = lp::GrooveOptions{},
        "measureGroove on every line -> groove_result_dtype array.");
}

}  // namespace lp_py
