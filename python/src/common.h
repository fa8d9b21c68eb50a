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
#include <type_traits>
#include <utility>
#include <vector>

#include "laserprofile.h"

namespace py = pybind11;

namespace lp_py {

// Arguments the bindings check themselves, so that a wrong one is refused with its parameter's
// name: any object is taken, and the signature (help, pydoc, the stub) shows what is expected
// instead of pybind11's "handle".
template <typename Tag>
struct Loose {
    py::handle h;
    operator py::handle() const { return h; }  // NOLINT: used wherever a handle is
    bool is_none() const { return h.is_none(); }
    template <typename T>
    T cast() const {
        return h.cast<T>();
    }
};
// A tag naming what a Loose argument shows in the signature.
#define LP_PY_SHOWN_AS(Tag, text)                                  \
    struct Tag {                                                   \
        static constexpr auto name = py::detail::const_name(text); \
    }
LP_PY_SHOWN_AS(ArrayTag, "numpy.ndarray");
LP_PY_SHOWN_AS(OptionalArrayTag, "numpy.ndarray | None");
LP_PY_SHOWN_AS(LinesTag, "numpy.ndarray | list[numpy.ndarray]");
LP_PY_SHOWN_AS(PathTag, "str | os.PathLike");
LP_PY_SHOWN_AS(RecordListTag, "list");
LP_PY_SHOWN_AS(ListTag, "list | None");
#undef LP_PY_SHOWN_AS
using Array = Loose<ArrayTag>;  // an array (or, where numbers are taken, a list)
using OptionalArray = Loose<OptionalArrayTag>;
using Lines = Loose<LinesTag>;        // a 2-D array of lines or a list of 1-D ones
using OptionalList = Loose<ListTag>;  // records (trees, contours) or None for none
using List = Loose<RecordListTag>;    // a list of records or numbers
using Path = Loose<PathTag>;          // a file name: str, bytes or pathlib.Path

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

// What a wrong argument was, for the message: "None", "str", "an array of dtype <U3".
std::string kindOf(const py::handle& obj);
[[noreturn]] void wrongType(const char* name, const std::string& expected, const py::handle& got);

// A file name in the file system's encoding, from a str, bytes or os.PathLike.
std::string pathArg(const py::handle& obj, const char* name);

// Where the library takes a line or scan as std::vector, the binding cannot hand it the caller's
// memory: the docstrings say so. Scans are copied with the GIL released.
#define LP_PY_LINE_COPIED "\n\nCopies: the library takes the line as a std::vector (a copy)."
#define LP_PY_LINE_COPIED_BACK \
    "\n\nCopies: the library takes the line as a std::vector (a copy, copied back)."
#define LP_PY_SCAN_COPIED \
    "\n\nCopies: the library takes the scan as std::vectors (a copy, without the GIL)."
#define LP_PY_SCAN_COPIED_BACK                                                                  \
    "\n\nCopies: the library takes the scan as std::vectors (a copy, copied back, without the " \
    "GIL)."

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

// Runs work on the library's vector form of a scan with the GIL released for the whole of it:
// the copy into the vectors, the work, the copy back into the caller's lines (Access::write,
// when they are the same length) and the freeing.
template <typename F>
auto onVectorForm(ScanArg& s, Access access, F&& work) {
    py::gil_scoped_release release;
    auto v = s.vectorForm();
    if constexpr (std::is_void_v<decltype(work(v))>) {
        work(v);
        if (access == Access::write) s.store(v);
    } else {
        auto r = work(v);
        if (access == Access::write) s.store(v);
        return r;
    }
}
// The same for the pointer form (SKrNL3DLaserLine per line, over the caller's memory).
template <typename F>
auto onArrayForm(const ScanArg& s, F&& work) {
    auto lines = s.arrayForm();
    py::gil_scoped_release release;
    return work(lines.data(), static_cast<int>(lines.size()));
}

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
    if (!py::isinstance<py::sequence>(obj) || py::isinstance<py::str>(obj) ||
        py::isinstance<py::bytes>(obj) ||
        (py::isinstance<py::array>(obj) && obj.cast<py::array>().ndim() == 0))
        wrongType(name,
                  "a list with one array of dtype " +
                      py::str(py::dtype::of<T>()).cast<std::string>() + " per line",
                  obj);
    for (const auto& item : obj.cast<py::sequence>()) out.push_back(recordVector<T>(item, name));
    return out;
}
template <typename T>
py::list recordListsResult(std::vector<std::vector<T>>&& v) {
    py::list out;
    for (auto& r : v) out.append(recordArray(std::move(r)));
    return out;
}

// A C++ value from a Python object, refused with the parameter's name and what was expected.
template <typename T>
T castArg(const py::handle& obj, const char* name, const char* expected) {
    try {
        return obj.cast<T>();
    } catch (const py::cast_error&) {
        wrongType(name, expected, obj);
    } catch (py::error_already_set& e) {
        // pybind11's list conversion asks len() of what claims to be a sequence (a 0-D array).
        if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError)) throw;
        wrongType(name, expected, obj);
    }
}

// Numeric arrays (points, matrices): any real dtype, converted; the shape is checked.
using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;
Doubles doubles(const py::handle& obj, const char* name,
                const char* expected = "an array of numbers");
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
void initCamera(py::module_& m);

}  // namespace lp_py

namespace pybind11::detail {
template <typename Tag>
struct type_caster<lp_py::Loose<Tag>> {
    PYBIND11_TYPE_CASTER(lp_py::Loose<Tag>, Tag::name);
    bool load(handle src, bool) {
        value.h = src;
        return static_cast<bool>(src);
    }
    static handle cast(const lp_py::Loose<Tag>& v, return_value_policy, handle) {
        return v.h.inc_ref();
    }
};
}  // namespace pybind11::detail

#endif  // LP_PYTHON_COMMON_H
