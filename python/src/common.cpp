#include "common.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

namespace lp_py {

py::dtype positionDtype() {
    // Looked up once: arrays made with laserprofile.position_dtype share this very object, so
    // the check of a call is a pointer comparison (an equal but distinct dtype is compared fully).
    static const py::handle cached = py::dtype::of<Position>().release();
    // Borrowing adds a reference for the returned object. The one released into the static handle
    // is never given back, so the dtype outlives every caller and no destructor runs Python code
    // at exit.
    return py::reinterpret_borrow<py::dtype>(cached);
}

namespace {
bool isPositionDtype(const py::array& arr) {
    static const py::handle cached = positionDtype().release();
    // The descriptor is read straight from the array struct as a borrowed pointer, which avoids
    // building a dtype object on the fast path.
    auto* descr = reinterpret_cast<PyObject*>(py::detail::array_proxy(arr.ptr())->descr);
    return descr == cached.ptr() || arr.dtype().equal(py::reinterpret_borrow<py::object>(cached));
}
}  // namespace

namespace {

std::string dtypeName(const py::array& arr) { return py::str(arr.dtype()).cast<std::string>(); }

// Because this never returns, checkedPositions can carry on after the call as if its check had
// passed. A float array is reported by its dtype, other objects by their Python type name, such as
// "list".
[[noreturn]] void notPositions(const char* name, const py::handle& obj) {
    std::string got = py::isinstance<py::array>(obj)
                          ? "an array of dtype " + dtypeName(obj.cast<py::array>())
                          : std::string(py::str(py::type::of(obj).attr("__name__")));
    throw py::type_error(std::string(name) +
                         ": expected a numpy array of laserprofile.position_dtype, got " + got +
                         " (from_xyz converts (lines, points, 3) float arrays)");
}

// The same fields at other offsets (numpy packs structured dtypes when it stacks or concatenates
// them): the values are taken over into a copy of the exact layout, which writes never leave.
bool samePositionFields(const py::array& arr) {
    py::object names = arr.dtype().attr("names");
    // A dtype without fields, such as float64, has None for names, and len() would raise on it, so
    // that test comes first.
    if (names.is_none() || py::len(names) != 4) return false;
    py::dict fields = arr.dtype().attr("fields");
    py::dict want = positionDtype().attr("fields");
    for (const char* f : {"ptIdx", "x", "y", "z"}) {
        if (!fields.contains(f)) return false;
        // Item 0 of a fields entry is the field's dtype and item 1 its offset. Comparing item 0
        // alone lets other offsets pass but refuses, for example, a float32 x.
        if (!fields[f].cast<py::tuple>()[0].equal(want[f].cast<py::tuple>()[0])) return false;
    }
    return true;
}

// Returns the array the library may see and whether it is the caller's own memory.
std::pair<py::array, bool> checkedPositions(const py::handle& obj, const char* name) {
    if (!py::isinstance<py::array>(obj)) notPositions(name, obj);
    auto arr = obj.cast<py::array>();
    if (!isPositionDtype(arr)) {
        if (!samePositionFields(arr)) notPositions(name, obj);
        // The converted array is new and C-ordered, so it needs no contiguity check; false marks
        // it as not the caller's memory.
        return {arr.attr("astype")(positionDtype(), "C"), false};
    }
    // Points are later addressed as pointer plus index, which needs them packed. A view such as
    // scan[:, ::2] fails here.
    if (!(arr.flags() & py::array::c_style))
        throw py::value_error(
            std::string(name) +
            ": the array must be C-contiguous (numpy.ascontiguousarray makes a copy)");
    return {arr, true};
}

// The count comes from the last dimension, so the caller must have checked that there is one and
// that it fits an int. The const_cast also applies to read-only arrays taken for reading; their
// data must not be written through this pointer.
LineArg lineOf(const py::array& arr, bool callerMemory) {
    LineArg l;
    l.array = arr;
    l.count = static_cast<int>(arr.shape(arr.ndim() - 1));
    l.data = static_cast<SKrNL3DPosition*>(const_cast<void*>(arr.data()));
    l.callerMemory = callerMemory;
    return l;
}

}  // namespace

LineArg lineArg(const py::handle& obj, Access access, const char* name) {
    auto [arr, exact] = checkedPositions(obj, name);
    if (arr.ndim() != 1)
        throw py::value_error(std::string(name) + ": expected a 1-D array of points, got " +
                              std::to_string(arr.ndim()) + " dimensions");
    if (arr.shape(0) > INT32_MAX) throw py::value_error(std::string(name) + ": too many points");
    // One case needs a copy: write access to a read-only array of the exact dtype. A converted
    // array is already private, and reading needs no copy.
    const bool own = access == Access::read || (exact && arr.writeable()) || !exact;
    if (!own) arr = arr.attr("copy")();
    // With read access the flag stays false even when the pointer is into the caller's array,
    // since it speaks of writes only.
    return lineOf(arr, access == Access::write && own && exact);
}

// An array always takes the first branch, so a 1-D or 3-D array is refused rather than iterated as
// a sequence of lines.
ScanArg scanArg(const py::handle& obj, Access access, const char* name) {
    ScanArg s;
    if (py::isinstance<py::array>(obj)) {
        auto [arr, exact] = checkedPositions(obj, name);
        if (arr.ndim() != 2)
            throw py::value_error(
                std::string(name) +
                ": expected a 2-D (lines, points) array or a list of 1-D lines, got " +
                std::to_string(arr.ndim()) + " dimensions");
        if (arr.shape(1) > INT32_MAX)
            throw py::value_error(std::string(name) + ": too many points");
        const bool own = access == Access::read || !exact || arr.writeable();
        if (!own) arr = arr.attr("copy")();
        s.rectangular = true;
        s.whole = arr;
        const auto rows = arr.shape(0);
        auto* base = static_cast<char*>(const_cast<void*>(arr.data()));
        for (py::ssize_t r = 0; r < rows; ++r) {
            LineArg l;
            l.array = arr;
            l.count = static_cast<int>(arr.shape(1));
            // Strides count bytes, hence the char base. With 32-byte points and 5 columns,
            // strides(0) is 160 and row 2 starts at byte 320.
            l.data = reinterpret_cast<SKrNL3DPosition*>(base + r * arr.strides(0));
            l.callerMemory = access == Access::write && own && exact;
            s.lines.push_back(l);
        }
        return s;
    }
    // A str is a sequence too and would otherwise be walked character by character.
    if (!py::isinstance<py::sequence>(obj) || py::isinstance<py::str>(obj))
        throw py::type_error(
            std::string(name) +
            ": expected a 2-D array of laserprofile.position_dtype or a list of 1-D lines");
    // Each line is checked and copied on its own, so lengths and callerMemory may differ from line
    // to line.
    for (const auto& item : obj.cast<py::sequence>())
        s.lines.push_back(lineArg(item, access, name));
    return s;
}

// The entries point into the lines' memory without owning it, so the result must not outlive the
// arrays held by this ScanArg.
std::vector<SKrNL3DLaserLine> ScanArg::arrayForm() const {
    std::vector<SKrNL3DLaserLine> out(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        out[i] = SKrNL3DLaserLine{};
        out[i].positions = lines[i].data;
        out[i].positionCnt = lines[i].count;
    }
    return out;
}

namespace {

// Fresh heap memory costs a page fault per 4 KiB on first touch, twice the copy itself for a
// large scan; faulting the lines' span in with one call halves that. Only a compact span is
// touched this way (lines from one stretch of heap), so nothing else of the process is.
void prefault(const std::vector<std::vector<SKrNL3DPosition>>& scan, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr size_t kMinBytes = size_t{1} << 22;
    if (bytes < kMinBytes) return;
    uintptr_t lo = UINTPTR_MAX, hi = 0;
    for (const auto& l : scan) {
        if (l.capacity() == 0) continue;
        lo = std::min(lo, reinterpret_cast<uintptr_t>(l.data()));
        hi = std::max(hi, reinterpret_cast<uintptr_t>(l.data() + l.capacity()));
    }
    if (hi <= lo || hi - lo > bytes + bytes / 8) return;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    lo &= ~(page - 1);
    madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_POPULATE_WRITE);  // a hint: errors ignored
#else
    (void)scan;
    (void)bytes;
#endif
}

}  // namespace

std::vector<std::vector<SKrNL3DPosition>> ScanArg::vectorForm() const {
    std::vector<std::vector<SKrNL3DPosition>> out(lines.size());
    size_t bytes = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        out[i].reserve(static_cast<size_t>(lines[i].count));
        bytes += static_cast<size_t>(lines[i].count) * sizeof(SKrNL3DPosition);
    }
    prefault(out, bytes);
    for (size_t i = 0; i < lines.size(); ++i)
        out[i].assign(lines[i].data, lines[i].data + lines[i].count);
    return out;
}

void ScanArg::store(const std::vector<std::vector<SKrNL3DPosition>>& scan) {
    if (scan.size() != lines.size()) return;
    for (size_t i = 0; i < lines.size(); ++i) {
        // A line of another length is skipped while the rest are still stored. For lines of 4 and
        // 6 points, a scan of 4 and 5 updates the first and leaves the second.
        if (scan[i].size() != static_cast<size_t>(lines[i].count)) continue;
        if (!scan[i].empty())
            std::memcpy(lines[i].data, scan[i].data(), scan[i].size() * sizeof(SKrNL3DPosition));
    }
}

// A 2-D input comes back as that array or its copy; a list input gives a new list, though its
// items may be the caller's own arrays.
py::object ScanArg::result() const {
    if (rectangular) return whole;
    py::list out;
    for (const auto& l : lines) out.append(l.array);
    return out;
}

std::vector<SKrNL3DPosition> toVector(const LineArg& line) {
    return std::vector<SKrNL3DPosition>(line.data, line.data + line.count);
}

// The write goes to whatever line.data points at, be it the caller's array or the private copy.
void storeLine(const LineArg& line, const std::vector<SKrNL3DPosition>& v) {
    if (v.size() != static_cast<size_t>(line.count)) return;
    if (!v.empty()) std::memcpy(line.data, v.data(), v.size() * sizeof(SKrNL3DPosition));
}

py::array positionArray(std::vector<SKrNL3DPosition>&& v) {
    return ownArray<SKrNL3DPosition, Position>(std::move(v));
}

// The return type depends on the data: line lengths 5, 5, 5 give one (3, 5) array, while 5, 4, 5
// give a list of three arrays. An empty scan gives an empty list, and lines that are all empty
// give shape (n, 0).
py::object scanResult(std::vector<std::vector<SKrNL3DPosition>>&& scan) {
    const bool rectangular =
        !scan.empty() && std::all_of(scan.begin(), scan.end(),
                                     [&](const auto& l) { return l.size() == scan[0].size(); });
    if (!rectangular) {
        py::list out;
        for (auto& l : scan) out.append(positionArray(std::move(l)));
        return out;
    }
    const auto rows = static_cast<py::ssize_t>(scan.size());
    const auto cols = static_cast<py::ssize_t>(scan[0].size());
    py::array_t<Position> out({rows, cols});
    auto* dst = reinterpret_cast<SKrNL3DPosition*>(out.mutable_data());
    for (const auto& l : scan) {
        if (!l.empty()) std::memcpy(dst, l.data(), l.size() * sizeof(SKrNL3DPosition));
        dst += l.size();
    }
    return std::move(out);
}

std::string kindOf(const py::handle& obj) {
    if (obj.is_none()) return "None";
    if (py::isinstance<py::array>(obj))
        return "an array of dtype " + py::str(obj.cast<py::array>().dtype()).cast<std::string>();
    return py::str(py::type::of(obj).attr("__name__")).cast<std::string>();
}

[[noreturn]] void wrongType(const char* name, const std::string& expected, const py::handle& got) {
    throw py::type_error(std::string(name) + ": expected " + expected + ", got " + kindOf(got));
}

std::string pathArg(const py::handle& obj, const char* name) {
    py::object p = py::reinterpret_steal<py::object>(PyOS_FSPath(obj.ptr()));
    if (!p) {
        PyErr_Clear();
        wrongType(name, "a str, bytes or os.PathLike", obj);
    }
    if (py::isinstance<py::bytes>(p)) return p.cast<std::string>();
    py::object b = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(p.ptr()));
    if (!b) throw py::error_already_set();
    return b.cast<std::string>();
}

Doubles doubles(const py::handle& obj, const char* name, const char* expected) {
    // Only numbers are converted (a list holding None gives NaN there, as numpy converts it):
    // numpy would parse text ("1.5") and fail on records and objects without saying which
    // argument it was.
    if (obj.is_none() || py::isinstance<py::str>(obj) || py::isinstance<py::bytes>(obj))
        wrongType(name, expected, obj);
    auto arr = py::array::ensure(obj);
    if (!arr) wrongType(name, expected, obj);
    const char kind = arr.dtype().kind();
    if (kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f' && kind != 'O')
        wrongType(name, expected, obj);
    auto a = Doubles::ensure(arr);
    if (!a) wrongType(name, expected, obj);
    return a;
}

std::vector<SKrNL3DPoint> points3(const py::handle& obj, const char* name) {
    auto a = doubles(obj, name, "an (n, 3) array of numbers");
    if (a.ndim() != 2 || a.shape(1) != 3)
        throw py::value_error(std::string(name) + ": expected an (n, 3) array of x, y, z");
    std::vector<SKrNL3DPoint> out(static_cast<size_t>(a.shape(0)));
    if (!out.empty()) std::memcpy(out.data(), a.data(), out.size() * sizeof(SKrNL3DPoint));
    return out;
}

py::array points3Array(const std::vector<SKrNL3DPoint>& pts) {
    py::array_t<double> out({static_cast<py::ssize_t>(pts.size()), py::ssize_t{3}});
    if (!pts.empty())
        std::memcpy(out.mutable_data(), pts.data(), pts.size() * sizeof(SKrNL3DPoint));
    return std::move(out);
}

std::vector<double> matrix3x3(const py::handle& obj, const char* name) {
    auto a = doubles(obj, name, "a 3x3 array of numbers");
    if (a.size() != 9 || !(a.ndim() == 1 || (a.ndim() == 2 && a.shape(0) == 3)))
        throw py::value_error(std::string(name) +
                              ": expected a 3x3 (or 9-element, row-major) matrix");
    return std::vector<double>(a.data(), a.data() + 9);
}

// The Mat holds no reference to arr, so arr must outlive it. The dtype is not compared with depth;
// the caller must have matched them.
cv::Mat matView(const py::array& arr, int depth, int channels, const char* name) {
    const int wantNdim = channels == 1 ? 2 : 3;
    if (arr.ndim() != wantNdim || (channels > 1 && arr.shape(2) != channels))
        throw py::value_error(std::string(name) + ": expected a " +
                              (channels == 1
                                   ? std::string("2-D (rows, columns)")
                                   : "(rows, columns, " + std::to_string(channels) + ")") +
                              " array");
    if (!(arr.flags() & py::array::c_style))
        throw py::value_error(std::string(name) + ": the array must be C-contiguous");
    return cv::Mat(static_cast<int>(arr.shape(0)), static_cast<int>(arr.shape(1)),
                   CV_MAKETYPE(depth, channels), const_cast<void*>(arr.data()),
                   static_cast<size_t>(arr.strides(0)));
}

py::array matArray(const cv::Mat& m) {
    py::dtype dt;
    switch (m.depth()) {
        case CV_8U:
            dt = py::dtype::of<uint8_t>();
            break;
        case CV_32S:
            dt = py::dtype::of<int32_t>();
            break;
        case CV_32F:
            dt = py::dtype::of<float>();
            break;
        case CV_64F:
            dt = py::dtype::of<double>();
            break;
        default:
            throw py::type_error("image of an unsupported depth");
    }
    // The array below is made without strides, which means packed rows. A Mat cut out of a larger
    // one has gaps between rows and is packed by clone() first.
    cv::Mat c = m.isContinuous() ? m : m.clone();
    // The heap copy of the header shares the pixel buffer and keeps it alive until the capsule
    // dies with the array. A Mat over memory it does not own has no such count, so that memory
    // must outlive the array.
    auto* holder = new cv::Mat(c);
    py::capsule owner(holder, [](void* p) { delete static_cast<cv::Mat*>(p); });
    std::vector<py::ssize_t> shape{c.rows, c.cols};
    if (c.channels() > 1) shape.push_back(c.channels());
    return py::array(dt, shape, {}, c.data, owner);
}

py::array writableImage(const py::handle& obj, const py::dtype& dt, int channels,
                        const char* name) {
    if (!py::isinstance<py::array>(obj))
        throw py::type_error(std::string(name) + ": expected a numpy array");
    auto arr = obj.cast<py::array>();
    if (!arr.dtype().equal(dt))
        throw py::type_error(std::string(name) + ": expected dtype " +
                             py::str(py::object(dt)).cast<std::string>() + ", got " +
                             dtypeName(arr));
    matView(arr, CV_8U, channels, name);  // shape and contiguity checks only
    // After a copy the written pixels are visible only in the returned array, so callers must hand
    // that one back.
    if (!arr.writeable()) arr = arr.attr("copy")();
    return arr;
}

}  // namespace lp_py
