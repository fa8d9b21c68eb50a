// PLY and PCD scans (lp_io/point_cloud.h). Both headers become one description of a point
// record (its fields, their types and offsets), from which one loop fills the scan; the data are
// checked against the file's size before anything is allocated.
#include "lp_io/point_cloud.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

#include "lp_io/io_error.h"
#include "scan_format_detail.h"

namespace lp_io {
using namespace detail;

namespace {

enum class Kind { i8, u8, i16, u16, i32, u32, i64, u64, f32, f64 };

struct Field {
    std::string name;
    Kind kind = Kind::f32;
    size_t size = 4;    // bytes of one value
    size_t count = 1;   // values (PCD COUNT; 1 in PLY)
    size_t offset = 0;  // bytes from the record's start (binary)
    size_t token = 0;   // first value's position among a record's values (ascii)
};

enum class Encoding { ascii, binaryLe, binaryBe };

// One cloud's layout, whichever header it came from.
struct Layout {
    std::vector<Field> fields;
    size_t recordBytes = 0;
    size_t recordTokens = 0;
    uint64_t width = 0, height = 0;  // points per line, lines
    Encoding encoding = Encoding::ascii;
    size_t dataStart = 0;          // byte where the points begin
    size_t dataLine = 0;           // the header's line count (ascii data line numbers follow it)
    size_t skipRecords = 0;        // ascii PLY: lines of earlier elements before the points
    bool trailingAllowed = false;  // PLY: elements after the points
};

constexpr size_t kNoField = std::numeric_limits<size_t>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr uint64_t kMaxLinePoints = std::numeric_limits<int32_t>::max();
// Lines without points cost no bytes in the file: this bounds what a header can make us allocate.
constexpr uint64_t kMaxLines = uint64_t{1} << 24;

size_t kindSize(Kind k) {
    switch (k) {
        case Kind::i8:
        case Kind::u8:
            return 1;
        case Kind::i16:
        case Kind::u16:
            return 2;
        case Kind::i32:
        case Kind::u32:
        case Kind::f32:
            return 4;
        default:
            return 8;
    }
}

template <typename T>
T loadRaw(const char* p, bool swap) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, p, sizeof b);
    if (swap)
        for (size_t i = 0; i < sizeof b / 2; ++i) std::swap(b[i], b[sizeof b - 1 - i]);
    T v;
    std::memcpy(&v, b, sizeof v);
    return v;
}

double loadValue(const char* p, Kind k, bool swap) {
    switch (k) {
        case Kind::i8:
            return loadRaw<int8_t>(p, false);
        case Kind::u8:
            return loadRaw<uint8_t>(p, false);
        case Kind::i16:
            return loadRaw<int16_t>(p, swap);
        case Kind::u16:
            return loadRaw<uint16_t>(p, swap);
        case Kind::i32:
            return loadRaw<int32_t>(p, swap);
        case Kind::u32:
            return loadRaw<uint32_t>(p, swap);
        case Kind::i64:
            return static_cast<double>(loadRaw<int64_t>(p, swap));
        case Kind::u64:
            return static_cast<double>(loadRaw<uint64_t>(p, swap));
        case Kind::f32:
            return loadRaw<float>(p, swap);
        case Kind::f64:
            return loadRaw<double>(p, swap);
    }
    return kNaN;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Whitespace-separated words of one header or ascii data line.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        const size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Reads header lines one at a time, counting them for messages.
struct HeaderReader {
    HeaderReader(std::string_view b, const std::string& f) : bytes(b), file(f) {}
    std::string_view bytes;
    const std::string& file;
    size_t at = 0;
    size_t lineNo = 0;
    std::string_view last;  // the line read last, for messages
    // False at the end of the bytes: a header must end with its own closing line.
    bool next(std::string_view& line) {
        if (at >= bytes.size()) return false;
        const size_t eol = bytes.find('\n', at);
        if (eol == std::string_view::npos) return false;
        line = bytes.substr(at, eol - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        at = eol + 1;
        ++lineNo;
        last = line;
        return true;
    }
    [[noreturn]] void fail(const std::string& what) const { detail::fail(file, lineNo, what); }
    // The next line's words; the bytes ending first is a truncated header.
    std::vector<std::string_view> nextWords(const char* closing) {
        std::string_view line;
        if (!next(line)) {
            ++lineNo;
            fail(std::string("truncated header: no '") + closing + "' line");
        }
        return words(line);
    }
};

template <typename T>
T headerNumber(const HeaderReader& h, std::string_view word, const char* what) {
    T v{};
    if (!parseNumber(word, v))
        h.fail(std::string("expected ") + what + ", found '" + std::string(word) + "'");
    return v;
}

size_t findField(const Layout& l, std::initializer_list<const char*> names) {
    for (size_t i = 0; i < l.fields.size(); ++i)
        for (const char* n : names)
            if (lower(l.fields[i].name) == n) return i;
    return kNoField;
}

// ---- PLY -------------------------------------------------------------------------------------

bool plyKind(std::string_view t, Kind& k) {
    static const struct {
        const char* name;
        Kind kind;
    } kTypes[] = {{"char", Kind::i8},    {"int8", Kind::i8},     {"uchar", Kind::u8},
                  {"uint8", Kind::u8},   {"short", Kind::i16},   {"int16", Kind::i16},
                  {"ushort", Kind::u16}, {"uint16", Kind::u16},  {"int", Kind::i32},
                  {"int32", Kind::i32},  {"uint", Kind::u32},    {"uint32", Kind::u32},
                  {"float", Kind::f32},  {"float32", Kind::f32}, {"double", Kind::f64},
                  {"float64", Kind::f64}};
    for (const auto& e : kTypes)
        if (t == e.name) {
            k = e.kind;
            return true;
        }
    return false;
}

Layout readPlyHeader(std::string_view bytes, const std::string& file) {
    HeaderReader h{bytes, file};
    std::string_view line;
    if (!h.next(line) || line != "ply") {
        h.lineNo = 1;
        h.fail("expected a PLY file (first line 'ply')");
    }
    Layout l;
    bool haveFormat = false, inVertex = false, vertexDone = false, beforeFixed = true;
    size_t beforeBytes = 0;
    uint64_t cols = 0, rows = 0, vertices = 0;
    bool haveCols = false, haveRows = false, haveVertex = false;
    uint64_t elementCount = 0;
    bool anyElement = false;
    while (true) {
        const auto w = h.nextWords("end_header");
        if (w.empty()) continue;
        if (w[0] == "end_header") break;
        if (w[0] == "comment") continue;
        if (w[0] == "obj_info") {
            if (w.size() == 3 && w[1] == "num_cols") {
                cols = headerNumber<uint64_t>(h, w[2], "a column count");
                haveCols = true;
            } else if (w.size() == 3 && w[1] == "num_rows") {
                rows = headerNumber<uint64_t>(h, w[2], "a row count");
                haveRows = true;
            }
            continue;
        }
        if (w[0] == "format") {
            if (w.size() != 3 || w[2] != "1.0") h.fail("expected 'format ENCODING 1.0'");
            if (w[1] == "ascii")
                l.encoding = Encoding::ascii;
            else if (w[1] == "binary_little_endian")
                l.encoding = Encoding::binaryLe;
            else if (w[1] == "binary_big_endian")
                l.encoding = Encoding::binaryBe;
            else
                h.fail("unknown PLY format '" + std::string(w[1]) + "'");
            haveFormat = true;
            continue;
        }
        if (w[0] == "element") {
            if (w.size() != 3) h.fail("expected 'element NAME COUNT'");
            elementCount = headerNumber<uint64_t>(h, w[2], "an element count");
            anyElement = true;
            if (inVertex) vertexDone = true;
            if (vertexDone) l.trailingAllowed = true;
            inVertex = w[1] == "vertex" && !vertexDone;
            if (inVertex) {
                if (haveVertex) h.fail("a second 'element vertex'");
                haveVertex = true;
                vertices = elementCount;
            } else if (!vertexDone) {
                // Earlier elements are skipped: line by line in ascii, by their size in binary.
                if (elementCount > bytes.size()) h.fail("element count larger than the file");
                l.skipRecords += static_cast<size_t>(elementCount);
            }
            continue;
        }
        if (w[0] == "property") {
            if (!anyElement) h.fail("property before any element");
            const bool list = w.size() >= 2 && w[1] == "list";
            if ((list && w.size() != 5) || (!list && w.size() != 3))
                h.fail("expected 'property TYPE NAME' or 'property list COUNTTYPE TYPE NAME'");
            Kind k;
            if (!plyKind(w[list ? 3 : 1], k) || (list && !plyKind(w[2], k)))
                h.fail("unknown property type in '" + std::string(h.last) + "'");
            if (inVertex) {
                if (list) h.fail("list property '" + std::string(w[4]) + "' in the vertex element");
                Field f;
                f.name = std::string(w[2]);
                f.kind = k;
                f.size = kindSize(k);
                f.offset = l.recordBytes;
                f.token = l.recordTokens;
                l.recordBytes += f.size;
                l.recordTokens += 1;
                l.fields.push_back(f);
            } else if (!haveVertex) {
                if (list)
                    beforeFixed = false;
                else
                    beforeBytes += kindSize(k) * static_cast<size_t>(elementCount);
            }
            continue;
        }
        h.fail("unknown header line '" + std::string(h.last) + "'");
    }
    if (!haveFormat) h.fail("no 'format' line in the header");
    if (!haveVertex) h.fail("no 'element vertex' in the header");
    if (l.encoding != Encoding::ascii) {
        if (!beforeFixed) h.fail("binary element with a list before the vertices is not supported");
        l.dataStart = h.at + beforeBytes;
        l.skipRecords = 0;
    } else {
        l.dataStart = h.at;
    }
    l.dataLine = h.lineNo;
    if (haveCols != haveRows) h.fail("obj_info num_cols and num_rows come together");
    if (haveCols) {
        if ((cols != 0 && rows > vertices / cols) || cols * rows != vertices)
            h.fail("num_cols x num_rows (" + std::to_string(cols) + " x " + std::to_string(rows) +
                   ") is not the vertex count " + std::to_string(vertices));
        l.width = cols;
        l.height = rows;
    } else {
        l.width = vertices;
        l.height = vertices > 0 ? 1 : 0;
    }
    return l;
}

// ---- PCD -------------------------------------------------------------------------------------

Layout readPcdHeader(std::string_view bytes, const std::string& file) {
    HeaderReader h{bytes, file};
    Layout l;
    std::vector<std::string_view> names, sizes, types, counts;
    size_t namesLine = 0;
    bool haveWidth = false, haveHeight = false;
    uint64_t points = 0;
    bool havePoints = false;
    while (true) {
        const auto w = h.nextWords("DATA");
        if (w.empty() || w[0].front() == '#') continue;
        const std::string key = lower(w[0]);
        const std::vector<std::string_view> rest(w.begin() + 1, w.end());
        if (key == "version" || key == "viewpoint") continue;
        if (key == "fields") {
            names = rest;
            namesLine = h.lineNo;
        } else if (key == "size") {
            sizes = rest;
        } else if (key == "type") {
            types = rest;
        } else if (key == "count") {
            counts = rest;
        } else if (key == "width" || key == "height" || key == "points") {
            if (rest.size() != 1) h.fail("expected '" + std::string(w[0]) + " N'");
            const uint64_t n = headerNumber<uint64_t>(h, rest[0], "a count");
            if (key == "width")
                l.width = n, haveWidth = true;
            else if (key == "height")
                l.height = n, haveHeight = true;
            else
                points = n, havePoints = true;
        } else if (key == "data") {
            if (rest.size() != 1) h.fail("expected 'DATA ascii' or 'DATA binary'");
            const std::string enc = lower(rest[0]);
            if (enc == "ascii")
                l.encoding = Encoding::ascii;
            else if (enc == "binary")
                l.encoding = Encoding::binaryLe;
            else if (enc == "binary_compressed")
                h.fail("DATA binary_compressed is not read: save the cloud as binary or ascii");
            else
                h.fail("unknown DATA '" + std::string(rest[0]) + "'");
            break;
        } else {
            h.fail("unknown header line '" + std::string(h.last) + "'");
        }
    }
    if (names.empty()) h.fail("no FIELDS line in the header");
    if (sizes.size() != names.size() || types.size() != names.size() ||
        (!counts.empty() && counts.size() != names.size()))
        h.fail("FIELDS, SIZE, TYPE and COUNT name different numbers of fields");
    if (!haveWidth || !haveHeight) h.fail("no WIDTH or HEIGHT in the header");
    if (l.height != 0 && l.width > std::numeric_limits<uint64_t>::max() / l.height)
        h.fail("WIDTH x HEIGHT is too large");
    if (havePoints && points != l.width * l.height)
        h.fail("POINTS " + std::to_string(points) + " is not WIDTH x HEIGHT");
    for (size_t i = 0; i < names.size(); ++i) {
        Field f;
        f.name = std::string(names[i]);
        const size_t size = headerNumber<size_t>(h, sizes[i], "a field size");
        f.count = counts.empty() ? 1 : headerNumber<size_t>(h, counts[i], "a field count");
        if (f.count == 0 || f.count > 1 << 20) h.fail("field count out of range");
        const std::string t = lower(types[i]);
        bool ok = true;
        if (t == "f") {
            ok = size == 4 || size == 8;
            f.kind = size == 4 ? Kind::f32 : Kind::f64;
        } else if (t == "i" || t == "u") {
            const bool s = t == "i";
            switch (size) {
                case 1:
                    f.kind = s ? Kind::i8 : Kind::u8;
                    break;
                case 2:
                    f.kind = s ? Kind::i16 : Kind::u16;
                    break;
                case 4:
                    f.kind = s ? Kind::i32 : Kind::u32;
                    break;
                case 8:
                    f.kind = s ? Kind::i64 : Kind::u64;
                    break;
                default:
                    ok = false;
            }
        } else {
            ok = false;
        }
        if (!ok) {
            h.lineNo = namesLine;
            h.fail("field '" + f.name + "': type " + std::string(types[i]) + " of size " +
                   std::string(sizes[i]) + " is not a PCD type");
        }
        f.size = size;
        f.offset = l.recordBytes;
        f.token = l.recordTokens;
        l.recordBytes += f.size * f.count;
        l.recordTokens += f.count;
        l.fields.push_back(f);
    }
    l.dataStart = h.at;
    l.dataLine = h.lineNo;
    // Height 1 is PCL's unorganised cloud: one line, as a PLY without rows.
    return l;
}

// ---- points ----------------------------------------------------------------------------------

struct Picked {
    size_t x, y, z, intensity;
};

Picked pickFields(const Layout& l, const std::string& file) {
    const Picked p{findField(l, {"x"}), findField(l, {"y"}), findField(l, {"z"}),
                   findField(l, {"intensity", "scalar_intensity"})};
    std::string missing;
    if (p.x == kNoField) missing += " x";
    if (p.y == kNoField) missing += " y";
    if (p.z == kNoField) missing += " z";
    if (!missing.empty())
        throw IoError(file + ": the cloud has no" + missing + " (a scan needs x, y and z)");
    return p;
}

void setPoint(SKrNL3DPosition& p, int32_t idx, double x, double y, double z) {
    p.ptIdx = idx;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        x = std::isfinite(x) ? x : 0.0;
        y = std::isfinite(y) ? y : 0.0;
        z = 0.0;
    }
    p.pt3D.x = x;
    p.pt3D.y = y;
    p.pt3D.z = z;
}

Scan makeScan(const Layout& l, Intensity* intensity, bool haveIntensity) {
    const size_t rows = static_cast<size_t>(l.height);
    Scan scan(rows);
    for (Line& line : scan) line.resize(static_cast<size_t>(l.width));
    if (intensity) {
        intensity->clear();
        if (haveIntensity)
            intensity->assign(rows, std::vector<float>(static_cast<size_t>(l.width)));
    }
    return scan;
}

Scan readBinaryPoints(std::string_view bytes, const std::string& file, const Layout& l,
                      Intensity* intensity) {
    const Picked f = pickFields(l, file);
    const uint64_t n = l.width * l.height;
    const size_t avail = bytes.size() >= l.dataStart ? bytes.size() - l.dataStart : 0;
    if (l.recordBytes == 0 || n > avail / l.recordBytes)
        throw IoError(file + ": byte " + std::to_string(bytes.size()) +
                      ": truncated: " + std::to_string(n) + " points of " +
                      std::to_string(l.recordBytes) + " bytes need " +
                      std::to_string(n * l.recordBytes) + " bytes after the header");
    if (!l.trailingAllowed && avail != n * l.recordBytes)
        throw IoError(file + ": byte " + std::to_string(l.dataStart + n * l.recordBytes) + ": " +
                      std::to_string(avail - n * l.recordBytes) + " bytes after the last point");
    if (l.width > kMaxLinePoints) throw IoError(file + ": more points per line than a scan holds");
    const bool withI = intensity && f.intensity != kNoField;
    Scan scan = makeScan(l, intensity, withI);
    const bool swap = l.encoding == Encoding::binaryBe;
    const Field &fx = l.fields[f.x], &fy = l.fields[f.y], &fz = l.fields[f.z];
    const char* rec = bytes.data() + l.dataStart;
    for (size_t r = 0; r < scan.size(); ++r) {
        Line& line = scan[r];
        for (size_t c = 0; c < line.size(); ++c, rec += l.recordBytes)
            setPoint(line[c], static_cast<int32_t>(c), loadValue(rec + fx.offset, fx.kind, swap),
                     loadValue(rec + fy.offset, fy.kind, swap),
                     loadValue(rec + fz.offset, fz.kind, swap));
    }
    if (withI) {
        const Field& fi = l.fields[f.intensity];
        rec = bytes.data() + l.dataStart;
        for (auto& line : *intensity)
            for (float& v : line) {
                v = static_cast<float>(loadValue(rec + fi.offset, fi.kind, swap));
                rec += l.recordBytes;
            }
    }
    return scan;
}

Scan readAsciiPoints(std::string_view bytes, const std::string& file, const Layout& l,
                     Intensity* intensity) {
    const Picked f = pickFields(l, file);
    const uint64_t n = l.width * l.height;
    // Every record is at least one character per value and a line end: a count larger than that
    // is a damaged header, and must not become a huge allocation.
    const size_t avail = bytes.size() - std::min(bytes.size(), l.dataStart);
    if (n > avail / (2 * std::max<size_t>(l.recordTokens, 1)))
        throw IoError(file + ":" + std::to_string(l.dataLine) + ": truncated: " +
                      std::to_string(n) + " points announced, the file is too short for them");
    if (l.width > kMaxLinePoints) throw IoError(file + ": more points per line than a scan holds");
    const bool withI = intensity && f.intensity != kNoField;
    Scan scan = makeScan(l, intensity, withI);
    size_t at = l.dataStart, lineNo = l.dataLine;
    auto nextRecord = [&]() -> std::string_view {
        while (at < bytes.size()) {
            const size_t eol = std::min(bytes.find('\n', at), bytes.size());
            std::string_view row = trim(bytes.substr(at, eol - at));
            at = eol + 1;
            ++lineNo;
            if (!row.empty()) return row;
        }
        fail(file, lineNo + 1, "truncated: fewer points than the header announces");
    };
    for (size_t s = 0; s < l.skipRecords; ++s) nextRecord();
    std::vector<std::string_view> tok;
    auto value = [&](size_t field) {
        // A float property's text names the float nearest it, as a binary file would hold it.
        double v = 0;
        float vf = 0;
        const std::string_view t = tok[l.fields[field].token];
        const bool single = l.fields[field].kind == Kind::f32;
        if (single ? parseNumber(t, vf) : parseNumber(t, v)) {
            if (single) v = vf;
        } else
            fail(file, lineNo,
                 "expected a number for " + l.fields[field].name + ", found '" + std::string(t) +
                     "'");
        return v;
    };
    for (size_t r = 0; r < scan.size(); ++r)
        for (size_t c = 0; c < scan[r].size(); ++c) {
            tok = words(nextRecord());
            if (tok.size() != l.recordTokens)
                fail(file, lineNo,
                     "expected " + std::to_string(l.recordTokens) + " values, found " +
                         std::to_string(tok.size()));
            setPoint(scan[r][c], static_cast<int32_t>(c), value(f.x), value(f.y), value(f.z));
            if (withI) (*intensity)[r][c] = static_cast<float>(value(f.intensity));
        }
    return scan;
}

Scan readCloud(std::string_view bytes, const std::string& file, const Layout& l,
               Intensity* intensity) {
    if (l.height > kMaxLines)
        throw IoError(file + ": " + std::to_string(l.height) + " lines are more than a scan holds");
    return l.encoding == Encoding::ascii ? readAsciiPoints(bytes, file, l, intensity)
                                         : readBinaryPoints(bytes, file, l, intensity);
}

// ---- writing ---------------------------------------------------------------------------------

size_t cloudWidth(const Scan& scan) {
    size_t w = 0;
    for (const Line& l : scan) w = std::max(w, l.size());
    return w;
}

const Intensity* checkedIntensity(const Scan& scan, const Intensity* intensity,
                                  const std::string& file) {
    if (!intensity || intensity->empty()) return nullptr;
    if (!sameShape(scan, *intensity))
        throw IoError(file + ": the intensity's lines do not match the scan's");
    return intensity;
}

void appendFloat(std::string& out, float v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// The points, row after row, padded to the width with all-NaN points.
void appendPoints(std::string& out, const Scan& scan, size_t width, const CloudFormat& f,
                  const Intensity* intensity) {
    const size_t recordBytes = (f.singlePrecision ? 12 : 24) + (intensity ? 4 : 0);
    out.reserve(out.size() + scan.size() * width * (f.binary ? recordBytes : 3 * 24 + 16));
    for (size_t r = 0; r < scan.size(); ++r)
        for (size_t c = 0; c < width; ++c) {
            double v[3] = {kNaN, kNaN, kNaN};
            float in = std::numeric_limits<float>::quiet_NaN();
            if (c < scan[r].size()) {
                const SKrNL3DPoint& p = scan[r][c].pt3D;
                v[0] = p.x;
                v[1] = p.y;
                v[2] = p.z >= kMinValidZ ? p.z : kNaN;
                if (intensity) in = (*intensity)[r][c];
            }
            for (int k = 0; k < 3; ++k) {
                if (f.binary && f.singlePrecision)
                    storeLe(out, static_cast<float>(v[k]));
                else if (f.binary)
                    storeLe(out, v[k]);
                else {
                    if (k) out += ' ';
                    if (f.singlePrecision)
                        appendFloat(out, static_cast<float>(v[k]));
                    else
                        appendNumber(out, v[k]);
                }
            }
            if (intensity) {
                if (f.binary)
                    storeLe(out, in);
                else
                    out += ' ', appendFloat(out, in);
            }
            if (!f.binary) out += '\n';
        }
}

}  // namespace

bool isPlyPath(const std::string& path) { return lowerExtension(path) == ".ply"; }
bool isPcdPath(const std::string& path) { return lowerExtension(path) == ".pcd"; }

Scan parsePlyScan(std::string_view bytes, const std::string& fileName, Intensity* intensity) {
    return readCloud(bytes, fileName, readPlyHeader(bytes, fileName), intensity);
}

Scan parsePcdScan(std::string_view bytes, const std::string& fileName, Intensity* intensity) {
    return readCloud(bytes, fileName, readPcdHeader(bytes, fileName), intensity);
}

std::string formatPlyScan(const Scan& scan, const CloudFormat& format, const Intensity* intensity,
                          const std::string& fileName) {
    intensity = checkedIntensity(scan, intensity, fileName);
    const size_t width = cloudWidth(scan);
    const char* type = format.singlePrecision ? "float" : "double";
    std::string out = "ply\nformat ";
    out += format.binary ? "binary_little_endian" : "ascii";
    out +=
        " 1.0\ncomment laserprofile scan: num_cols points per line, num_rows lines; "
        "NaN z: no measurement\n";
    out += "obj_info num_cols " + std::to_string(width) + "\n";
    out += "obj_info num_rows " + std::to_string(scan.size()) + "\n";
    out += "element vertex " + std::to_string(width * scan.size()) + "\n";
    for (const char* axis : {"x", "y", "z"})
        out += std::string("property ") + type + " " + axis + "\n";
    if (intensity) out += "property float intensity\n";
    out += "end_header\n";
    appendPoints(out, scan, width, format, intensity);
    return out;
}

std::string formatPcdScan(const Scan& scan, const CloudFormat& format, const Intensity* intensity,
                          const std::string& fileName) {
    intensity = checkedIntensity(scan, intensity, fileName);
    const size_t width = cloudWidth(scan);
    const char* size = format.singlePrecision ? "4" : "8";
    std::string out = "# .PCD v0.7 - Point Cloud Data file format\nVERSION 0.7\n";
    out += intensity ? "FIELDS x y z intensity\n" : "FIELDS x y z\n";
    out += std::string("SIZE ") + size + " " + size + " " + size + (intensity ? " 4\n" : "\n");
    out += intensity ? "TYPE F F F F\nCOUNT 1 1 1 1\n" : "TYPE F F F\nCOUNT 1 1 1\n";
    out += "WIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(scan.size()) + "\n";
    out += "VIEWPOINT 0 0 0 1 0 0 0\nPOINTS " + std::to_string(width * scan.size()) + "\n";
    out += format.binary ? "DATA binary\n" : "DATA ascii\n";
    appendPoints(out, scan, width, format, intensity);
    return out;
}

}  // namespace lp_io
