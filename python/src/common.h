// Shared pieces of the Python bindings: the numpy form of the library's records, and the
// conversions between numpy arrays and the pointer, vector and image forms the library takes.
#ifndef LP_PYTHON_COMMON_H
#define LP_PYTHON_COMMON_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstring>
#include <opencv2/core.hpp>
#include <string>
#include <utility>
#include <vector>

#include "laserprofile.h"

namespace py = pybind11;

namespace lp_py {

// The flat numpy face of SKrNL3DPosition: the same bytes, the point's fields lifted one level
// so that arrays read scan[..., "z"] instead of a nested record.
struct Position {
    int32_t ptIdx;
    double x, y, z;
};
static_assert(sizeof(Position) == sizeof(SKrNL3DPosition), "same size as the library's point");
static_assert(offsetof(Position, ptIdx) == offsetof(SKrNL3DPosition, ptIdx), "ptIdx first");
static_assert(offsetof(Position, x) == offsetof(SKrNL3DPosition, pt3D) + offsetof(SKrNL3DPoint, x),
              "x where pt3D.x lies");
static_assert(offsetof(Position, z) == offsetof(SKrNL3DPosition, pt3D) + offsetof(SKrNL3DPoint, z),
              "z where pt3D.z lies");

// What a binding may do with the memory of an array it is given.
enum class Access { read, write };

// A line of points: the caller's memory when it may be used, else a private copy.
struct LineArg {
    py::array array;  // the memory the library sees (the caller's array or the copy)
    SKrNL3DPosition* data = nullptr;
    int count = 0;
    bool callerMemory = false;  // true when writes reach the caller's array
};

// A scan: one LineArg per line.
struct ScanArg {
    std::vector<LineArg> lines;
    bool rectangular = false;  // given as one 2-D array
    py::array whole;           // that array (or its copy)
    std::vector<SKrNL3DLaserLine> arrayForm() const;
    std::vector<std::vector<SKrNL3DPosition>> vectorForm() const;
    // Copies a vector scan back into the lines, when it has the same shape.
    void store(const std::vector<std::vector<SKrNL3DPosition>>& scan);
    py::object result() const;  // the scan as the caller gets it back
};

py::dtype positionDtype();

LineArg lineArg(const py::handle& obj, Access access, const char* name = "line");
ScanArg scanArg(const py::handle& obj, Access access, const char* name = "scan");

std::vector<SKrNL3DPosition> toVector(const LineArg& line);
// Copies v back into the line when it has the same length and the memory is the caller's.
void storeLine(const LineArg& line, const std::vector<SKrNL3DPosition>& v);

// A new numpy array that owns a moved-in vector (no copy of the elements).
template <typename T, typename Stored = T>
py::array ownArray(std::vector<T>&& v) {
    auto* holder = new std::vector<T>(std::move(v));
    py::capsule owner(holder, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array_t<Stored>({static_cast<py::ssize_t>(holder->size())},
                               reinterpret_cast<Stored*>(holder->data()), owner);
}
py::array positionArray(std::vector<SKrNL3DPosition>&& v);
py::object scanResult(std::vector<std::vector<SKrNL3DPosition>>&& scan);

// Plain records to and from 1-D structured arrays of their registered dtype.
template <typename T>
std::vector<T> recordVector(const py::handle& obj, const char* name) {
    std::vector<T> out;
    if (obj.is_none()) return out;
    if (!py::isinstance<py::array>(obj)) {
        // A list of record objects is accepted where the records are bound as classes.
        if (py::isinstance<py::sequence>(obj) && !py::isinstance<py::str>(obj)) {
            try {
                for (const auto& item : obj.cast<py::sequence>()) out.push_back(item.cast<T>());
            } catch (const py::cast_error&) {
                throw py::type_error(std::string(name) + ": expected a numpy array of dtype " +
                                     py::str(py::dtype::of<T>()).cast<std::string>() +
                                     " or a list of its records");
            }
            return out;
        }
        throw py::type_error(std::string(name) + ": expected a numpy array of dtype " +
                             py::str(py::dtype::of<T>()).cast<std::string>());
    }
    auto arr = obj.cast<py::array>();
    if (!arr.dtype().equal(py::dtype::of<T>()))
        throw py::type_error(std::string(name) + ": expected dtype " +
                             py::str(py::dtype::of<T>()).cast<std::string>() + ", got " +
                             py::str(arr.dtype()).cast<std::string>());
    if (arr.ndim() != 1) throw py::value_error(std::string(name) + ": expected a 1-D array");
    if (!(arr.flags() & py::array::c_style))
        throw py::value_error(std::string(name) + ": the array must be C-contiguous");
    out.resize(static_cast<size_t>(arr.shape(0)));
    if (!out.empty()) std::memcpy(out.data(), arr.data(), out.size() * sizeof(T));
    return out;
}
template <typename T>
py::array recordArray(std::vector<T>&& v) {
    return ownArray<T>(std::move(v));
}
template <typename T>
py::array recordArray(const std::vector<T>& v) {
    return ownArray<T>(std::vector<T>(v));
}
// Writes records back into the caller's array when it is writable and of the same length.
template <typename T>
void storeRecords(const py::handle& obj, const std::vector<T>& v) {
    if (!py::isinstance<py::array>(obj)) return;
    auto arr = obj.cast<py::array>();
    if (!arr.writeable() || arr.ndim() != 1 || static_cast<size_t>(arr.shape(0)) != v.size())
        return;
    if (!v.empty()) std::memcpy(arr.mutable_data(), v.data(), v.size() * sizeof(T));
}

// Per-line vectors of plain records (one vector per line) to and from lists of arrays.
template <typename T>
std::vector<std::vector<T>> recordLists(const py::handle& obj, const char* name) {
    std::vector<std::vector<T>> out;
    for (const auto& item : obj.cast<py::sequence>()) out.push_back(recordVector<T>(item, name));
    return out;
}
template <typename T>
py::list recordListsResult(std::vector<std::vector<T>>&& v) {
    py::list out;
    for (auto& r : v) out.append(recordArray(std::move(r)));
    return out;
}

// Numeric arrays (points, matrices): any real dtype, converted; the shape is checked.
py::array_t<double, py::array::c_style | py::array::forcecast> doubles(const py::handle& obj,
                                                                       const char* name);
std::vector<SKrNL3DPoint> points3(const py::handle& obj, const char* name);
py::array points3Array(const std::vector<SKrNL3DPoint>& pts);
std::vector<double> matrix3x3(const py::handle& obj, const char* name);

// Images: a cv::Mat header over the numpy buffer (no copy).
cv::Mat matView(const py::array& arr, int depth, int channels, const char* name);
py::array matArray(const cv::Mat& m);  // a copy-free array over a cv::Mat's buffer
// An image the library writes into: the caller's array when writable of the exact dtype.
py::array writableImage(const py::handle& obj, const py::dtype& dt, int channels, const char* name);

// Registration of the parts of the module.
void initRecords(py::module_& m);
void initBase(py::module_& m);
void initLineFeature(py::module_& m);
void initFeatureGrow(py::module_& m);
void initRegion(py::module_& m);
void initMeasure(py::module_& m);
void initMeasureTools(py::module_& m);
void initScan(py::module_& m);

}  // namespace lp_py

#endif  // LP_PYTHON_COMMON_H
