// laserprofile's Python extension: the library's operations under their C++ names.
#include "common.h"

PYBIND11_MODULE(_laserprofile, m) {
    m.doc() =
        "Measurement algorithms for 3D laser-line profile scanners (the C++ library's operations).";
    lp_py::initRecords(m);
    lp_py::initBase(m);
    lp_py::initLineFeature(m);
    lp_py::initFeatureGrow(m);
    lp_py::initRegion(m);
    lp_py::initMeasure(m);
    lp_py::initMeasureTools(m);
    lp_py::initScan(m);
    lp_py::initCamera(m);
#ifdef LP_PY_SCAN_IO
    m.attr("has_scan_io") = true;
#else
    m.attr("has_scan_io") = false;
#endif
}
