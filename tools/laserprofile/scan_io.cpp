/*
 * Turns scans on disk into the in-memory Scan and back, in three forms: CSV text, a little-endian
 * binary layout, and height-map images whose geometry lies in a JSON file beside them. The file
 * name's extension picks the form. Reading a map first settles its geometry, then decodes the
 * pixels, then computes one point per pixel, either into a Scan or into a grid the caller
 * provides. CSV rows go through fast field readers, and a row they refuse is read again slowly,
 * just to word the error. Bad input ends in a ToolError that names the file and, where known, the
 * place.
 */
#include "scan_io.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "atomic_file.h"

namespace lp_tool {
namespace {

// Returns the extension with its dot, in lower case, so "Map.PNG" gives ".png". A dot before the
// last slash belongs to a directory: "run.1/scan" has no extension and gives an empty string.
std::string lowerExtension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// Returns a view into the same characters, so the result lives no longer than its source. A
// carriage return is dropped at the end only, which lets rows with CRLF line ends pass.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Being noreturn, this lets callers go on after a failed check without a return of their own.
// lineNo counts from 1.
[[noreturn]] void fail(const std::string& file, size_t lineNo, const std::string& what) {
    throw ToolError(file + ":" + std::to_string(lineNo) + ": " + what);
}

// Succeeds only when the whole trimmed field is one number: "12x" fails because from_chars stops
// before the x. The plus sign is removed first because from_chars does not accept one.
template <typename T>
bool parseNumber(std::string_view s, T& out) {
    s = trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// The shortest form of a double takes at most 24 characters, so the 32-byte buffer cannot run out
// and the error code need not be looked at. to_chars also ignores the locale, so the decimal
// separator stays a point.
void appendNumber(std::string& out, double v) {
    char buf[32];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, v);  // shortest form that reads back exactly
    out.append(buf, r.ptr);
}

// An int needs at most 11 characters, sign included.
void appendNumber(std::string& out, int v) {
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace

// Decides by the name alone; whether the content really is an image shows only when it is decoded.
bool isImagePath(const std::string& path) {
    const std::string ext = lowerExtension(path);
    return ext == ".png" || ext == ".tif" || ext == ".tiff";
}

namespace {

// Compared after spaces are removed and letters lowered, so "Line, Point, X, Y, Z" matches too.
constexpr std::string_view kCsvHeader = "line,point,x,y,z";
// Progress is told after about this many bytes, so that its cost does not show.
constexpr size_t kProgressStep = size_t{8} << 20;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The careful reading of one row, used to say what is wrong once the fast path stopped on it.
[[noreturn]] void diagnoseRow(std::string_view row, bool hasLineEnd, int currentLine,
                              size_t currentPoints, const std::string& fileName, size_t lineNo) {
    row = trim(row);
    std::string_view fields[5];
    size_t n = 0;
    size_t start = 0;
    // The loop runs one step past the last character so that the end of the row closes the last
    // field like a comma would. "0,1,2" therefore gives three fields, and "0,1," also gives three,
    // the last one empty.
    for (size_t i = 0; i <= row.size(); ++i) {
        if (i == row.size() || row[i] == ',') {
            // Checked before the store, which keeps n inside the five-element array when a sixth
            // field turns up.
            if (n == 5) fail(fileName, lineNo, "expected 5 fields line,point,x,y,z, got more");
            fields[n++] = row.substr(start, i - start);
            start = i + 1;
        }
    }
    if (n != 5)
        fail(fileName, lineNo,
             "expected 5 fields line,point,x,y,z, got " + std::to_string(n) +
                 (hasLineEnd ? "" : " (the file ends mid-row: truncated)"));
    int line = 0, point = 0;
    double x = 0, y = 0, z = 0;
    if (!parseNumber(fields[0], line)) fail(fileName, lineNo, "expected an integer line number");
    if (!parseNumber(fields[1], point)) fail(fileName, lineNo, "expected an integer point number");
    if (!parseNumber(fields[2], x) || !std::isfinite(x))
        fail(fileName, lineNo, "expected a number for x");
    if (!parseNumber(fields[3], y) || !std::isfinite(y))
        fail(fileName, lineNo, "expected a number for y");
    if (!parseNumber(fields[4], z) || !std::isfinite(z))
        fail(fileName, lineNo, "expected a number for z");
    if (currentLine < 0 ? line != 0 : line != currentLine && line != currentLine + 1)
        fail(fileName, lineNo,
             "expected line number " + std::to_string(currentLine < 0 ? 0 : currentLine) +
                 (currentLine < 0 ? "" : " or " + std::to_string(currentLine + 1)) + ", got " +
                 std::to_string(line));
    // A row that stays on its line must carry the number of points already read there; a row that
    // opens a line must start at 0.
    const size_t expected = line == currentLine && currentLine >= 0 ? currentPoints : 0;
    if (point != static_cast<long long>(expected))
        fail(
            fileName, lineNo,
            "expected point number " + std::to_string(expected) + ", got " + std::to_string(point));
    // Every field and both numbers were fine, so what stopped the fast path lies elsewhere,
    // typically a last row without its newline. Such a row is refused because its last number may
    // have been cut short.
    fail(fileName, lineNo,
         hasLineEnd ? "cannot read the row" : "the row has no line end: the file is truncated");
}

// Fast field readers: they move p past the field and its separator, or return false and leave
// the saying what is wrong to diagnoseRow.
constexpr int kMaxPlainIntDigits = 9;  // any 9-digit number fits an int

// Reads one integer and its separator, for example "12," with sep ',' gives 12 and leaves p after
// the comma. On failure p may already have moved, so the caller must keep the start of the row
// itself.
inline bool readInt(const char*& p, const char* end, char sep, int& out) {
    while (p < end && isBlank(*p)) ++p;
    if (p < end && *p == '+') ++p;
    const bool negative = p < end && *p == '-';
    const char* q = p + (negative ? 1 : 0);
    const char* first = q;
    int v = 0;
    // The cast to unsigned makes characters below '0' wrap to large values, so one comparison
    // tests both ends of the digit range. Stopping after nine digits keeps v at 999999999 or less,
    // which cannot overflow.
    while (q < end && q - first < kMaxPlainIntDigits && static_cast<unsigned>(*q - '0') < 10)
        v = v * 10 + (*q++ - '0');
    // Taken when there is no digit at all or when a tenth one follows. p still stands on the minus
    // sign, if there is one, so from_chars reads the sign itself: 2147483647 passes, 2147483648 is
    // out of range and fails.
    if (q == first || (q < end && static_cast<unsigned>(*q - '0') < 10)) {
        // Longer than any plain line or point number: from_chars says whether it fits.
        const auto r = std::from_chars(p, end, out);
        if (r.ec != std::errc()) return false;
        q = r.ptr;
    } else {
        out = negative ? -v : v;
    }
    p = q;
    while (p < end && isBlank(*p)) ++p;
    if (p == end || *p != sep) return false;
    ++p;
    return true;
}

// Powers of ten that a double holds exactly.
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactDigits = 15;  // any 15-digit integer is exact in a double

// A plain decimal (digits, an optional point and digits) of at most 15 digits is an exact
// integer divided by an exact power of ten: one correctly rounded division gives the same bits
// as from_chars. Everything else goes to from_chars.
inline const char* readPlainDecimal(const char* p, const char* end, double& out) {
    // For "-12.345" the digits collect into mantissa 12345 with fraction 3, and 12345 / 1000 is
    // then negated. A null return means "not a plain decimal", not an error, and leaves out
    // unwritten for from_chars to fill.
    const char* q = p;
    const bool negative = q < end && *q == '-';
    if (negative) ++q;
    uint64_t mantissa = 0;
    int digits = 0, fraction = 0;
    const char* firstDigit = q;
    while (q < end && static_cast<unsigned>(*q - '0') < 10) {
        mantissa = mantissa * 10 + static_cast<unsigned>(*q - '0');
        // Leading zeros count as digits too. That only sends a few more numbers to from_chars and
        // does not change their value. The limit also keeps fraction at 15 or less, inside the
        // table of powers.
        if (++digits > kMaxExactDigits) return nullptr;
        ++q;
    }
    const bool intPart = q > firstDigit;
    if (q < end && *q == '.') {
        ++q;
        const char* f = q;
        while (q < end && static_cast<unsigned>(*q - '0') < 10) {
            mantissa = mantissa * 10 + static_cast<unsigned>(*q - '0');
            if (++digits > kMaxExactDigits) return nullptr;
            ++q;
        }
        fraction = static_cast<int>(q - f);
        // A lone point has no digits and is refused, while "5." and ".5" are both taken.
        if (!intPart && fraction == 0) return nullptr;
    } else if (!intPart) {
        return nullptr;
    }
    // Without this "1e3" would be taken as 1 and the exponent left behind as a bad separator.
    if (q < end && (*q == 'e' || *q == 'E')) return nullptr;
    const double v = static_cast<double>(mantissa) / kExactPow10[fraction];
    out = negative ? -v : v;
    return q;
}

// Like readInt, but for a double. With sep '\n' it also skips a carriage return before the
// newline, so it serves as the reader of a row's last field.
inline bool readDouble(const char*& p, const char* end, char sep, double& out) {
    while (p < end && isBlank(*p)) ++p;
    if (p < end && *p == '+') ++p;
    if (const char* q = readPlainDecimal(p, end, out)) {
        p = q;
    } else {
        const auto r = std::from_chars(p, end, out);
        // from_chars accepts "inf" and "nan" as numbers, so the finite test is what keeps them out
        // of the scan.
        if (r.ec != std::errc() || !std::isfinite(out)) return false;
        p = r.ptr;
    }
    while (p < end && (isBlank(*p) || (sep == '\n' && *p == '\r'))) ++p;
    // Reaching the end of the text counts as a failure, so a final row without a newline goes to
    // diagnoseRow and is reported as truncated.
    if (p == end || *p != sep) return false;
    ++p;
    return true;
}

}  // namespace

// Makes one pass over the text with p as the only cursor. Line numbers must run 0, 1, 2 and so on,
// and point numbers must restart at 0 on each line, so a row's numbers always agree with its place
// in the Scan.
Scan parseCsvScan(std::string_view text, const std::string& fileName,
                  const ReadProgressFn& progress) {
    Scan scan;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    size_t lineNo = 0;
    // The header: the first row that is not blank.
    bool header = false;
    while (p < end && !header) {
        const char* eol =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* rowEnd = eol ? eol : end;
        std::string_view row = trim(std::string_view(p, static_cast<size_t>(rowEnd - p)));
        p = eol ? eol + 1 : end;
        ++lineNo;
        if (row.empty()) continue;
        std::string h(row);
        h.erase(std::remove(h.begin(), h.end(), ' '), h.end());
        std::transform(h.begin(), h.end(), h.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (h != kCsvHeader) fail(fileName, lineNo, "expected the header line,point,x,y,z");
        header = true;
    }
    if (!header)
        fail(fileName, lineNo + 1, "expected the header line,point,x,y,z (the file is empty)");
    const char* nextProgress = p + kProgressStep;
    int current = -1;
    size_t lineBytes = 0;  // of the first line, to size the others
    const char* lineStart = p;
    while (p < end) {
        const char* rowStart = p;
        ++lineNo;
        int line = 0, point = 0;
        double x = 0, y = 0, z = 0;
        // The readers run in field order and stop at the first failure, leaving p somewhere inside
        // the row. rowStart is kept so that the row can be looked at again from its beginning.
        const bool parsed = readInt(p, end, ',', line) && readInt(p, end, ',', point) &&
                            readDouble(p, end, ',', x) && readDouble(p, end, ',', y) &&
                            readDouble(p, end, '\n', z);
        const bool next = line == current + 1;
        // The order of the tests matters: scan.back() is reached only when the row continues the
        // current line, and then current is at least 0 and scan is not empty.
        const bool inOrder = parsed && (next || (line == current && current >= 0)) &&
                             point == (next ? 0 : static_cast<int>(scan.back().size()));
        if (!inOrder) {
            const char* eol = static_cast<const char*>(
                std::memchr(rowStart, '\n', static_cast<size_t>(end - rowStart)));
            const std::string_view row(rowStart, static_cast<size_t>((eol ? eol : end) - rowStart));
            // Blank rows fail the fast path as well and are sorted out here. lineNo has already
            // counted them, so later messages still name the right row.
            if (trim(row).empty() && eol) {  // a blank row between rows
                p = eol + 1;
                continue;
            }
            // Only blanks remain after the last newline, which is a normal end and not a truncated
            // row.
            if (trim(row).empty()) break;
            diagnoseRow(row, eol != nullptr, current, scan.empty() ? 0 : scan.back().size(),
                        fileName, lineNo);
        }
        if (next) {
            if (current == 0) {
                lineBytes = static_cast<size_t>(rowStart - lineStart);
                if (lineBytes > 0)
                    scan.reserve(scan.size() + static_cast<size_t>(end - rowStart) / lineBytes + 1);
            }
            scan.emplace_back();
            if (!scan.front().empty()) scan.back().reserve(scan.front().size());
            ++current;
        }
        SKrNL3DPosition pos;
        pos.ptIdx = point;
        pos.pt3D = {x, y, z};
        scan.back().push_back(pos);
        if (progress && p >= nextProgress) {
            progress(static_cast<long long>(p - begin), static_cast<long long>(text.size()));
            nextProgress = p + kProgressStep;
        }
    }
    if (scan.empty()) fail(fileName, lineNo + 1, "expected at least one point row");
    // The steps inside the loop seldom land on the last byte, so this call reports the full size
    // at the end.
    if (progress)
        progress(static_cast<long long>(text.size()), static_cast<long long>(text.size()));
    return scan;
}

// Numbers lines and points by their position, not by ptIdx, because parseCsvScan demands exactly
// that numbering. The numbers are written in a form that reads back to the same doubles.
std::string formatCsvScan(const Scan& scan) {
    std::string out = "line,point,x,y,z\n";
    size_t total = 0;
    for (const Line& l : scan) total += l.size();
    // An estimate of 40 bytes a row that saves regrowing the string; longer rows merely make it
    // grow.
    out.reserve(total * 40 + 32);
    for (size_t i = 0; i < scan.size(); ++i) {
        for (size_t k = 0; k < scan[i].size(); ++k) {
            const SKrNL3DPoint& p = scan[i][k].pt3D;
            appendNumber(out, static_cast<int>(i));
            out += ',';
            appendNumber(out, static_cast<int>(k));
            out += ',';
            appendNumber(out, p.x);
            out += ',';
            appendNumber(out, p.y);
            out += ',';
            appendNumber(out, p.z);
            out += '\n';
        }
    }
    return out;
}

namespace {

constexpr char kBinaryMagic[8] = {'L', 'P', 'S', 'C', 'A', 'N', '1', '\n'};
constexpr size_t kLineHeaderBytes = 8;  // point count and a reserved word, both uint32
constexpr size_t kPointBytes = 24;      // x, y, z as float64
constexpr const char* kSidecarFormat = "laserprofile height map";
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the binary scan reader copies little-endian words");

// Copies instead of casting the pointer, since the bytes come at an arbitrary address that need
// not be aligned for T.
template <typename T>
T loadLe(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void storeLe(std::string& out, T v) {
    char b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    out.append(b, sizeof v);
}

}  // namespace

bool isBinaryScanPath(const std::string& path) { return lowerExtension(path) == ".lps"; }

// The layout is the magic, a uint64 line count, then for each line its 8-byte header and 24 bytes
// per point. One line of two points makes 8 + 8 + 8 + 48 = 72 bytes. Each count is checked against
// the bytes left before memory is sized from it.
Scan parseBinaryScan(std::string_view bytes, const std::string& fileName) {
    auto bad = [&](size_t offset, const std::string& what) {
        throw ToolError(fileName + ": byte " + std::to_string(offset) + ": " + what);
    };
    // The size test must come first: it guarantees the bytes that memcmp and the read of the line
    // count touch.
    if (bytes.size() < sizeof kBinaryMagic + 8 ||
        std::memcmp(bytes.data(), kBinaryMagic, sizeof kBinaryMagic) != 0)
        bad(0, "expected a laserprofile binary scan (LPSCAN1 header)");
    size_t at = sizeof kBinaryMagic;
    const uint64_t lines = loadLe<uint64_t>(bytes.data() + at);
    at += 8;
    // Every line costs at least its header: a count larger than that is a damaged file, and
    // must not become a huge allocation.
    if (lines > (bytes.size() - at) / kLineHeaderBytes)
        bad(sizeof kBinaryMagic,
            "line count " + std::to_string(lines) + " is more than the file holds (truncated?)");
    Scan scan(static_cast<size_t>(lines));
    for (uint64_t i = 0; i < lines; ++i) {
        // The checks keep at no larger than bytes.size(), so this unsigned subtraction cannot wrap
        // around.
        if (bytes.size() - at < kLineHeaderBytes)
            bad(at, "truncated: line " + std::to_string(i) + " has no header");
        const uint32_t n = loadLe<uint32_t>(bytes.data() + at);
        at += kLineHeaderBytes;
        // Multiplied in 64 bits, where even the largest uint32 count times 24 fits.
        if (static_cast<uint64_t>(n) * kPointBytes > bytes.size() - at)
            bad(at, "truncated: line " + std::to_string(i) + " should hold " + std::to_string(n) +
                        " points");
        Line& line = scan[static_cast<size_t>(i)];
        line.resize(n);
        const char* src = bytes.data() + at;
        for (uint32_t k = 0; k < n; ++k, src += kPointBytes) {
            SKrNL3DPosition& p = line[k];
            p.ptIdx = static_cast<int32_t>(k);
            // Copies all three coordinates at once, which relies on pt3D being laid out as the
            // doubles x, y, z in that order. Changing that type breaks the file format here.
            std::memcpy(&p.pt3D, src, kPointBytes);
        }
        // at still points to the line's first point, and ptIdx was just set to the index, so the
        // message can name the exact byte: point 2 lies 48 bytes further on.
        for (const SKrNL3DPosition& p : line)
            if (!std::isfinite(p.pt3D.x) || !std::isfinite(p.pt3D.y) || !std::isfinite(p.pt3D.z))
                bad(at + static_cast<size_t>(p.ptIdx) * kPointBytes,
                    "line " + std::to_string(i) + " point " + std::to_string(p.ptIdx) +
                        ": expected finite x, y, z");
        at += static_cast<size_t>(n) * kPointBytes;
    }
    // Bytes left over mean that the counts and the content disagree, so the file is refused rather
    // than read in part.
    if (at != bytes.size())
        bad(at, std::to_string(bytes.size() - at) + " bytes after the last line");
    return scan;
}

// Computes the exact size first, so the string is allocated once. A line without points still gets
// its header with count 0, so parseBinaryScan returns it as an empty line.
std::string formatBinaryScan(const Scan& scan) {
    size_t total = sizeof kBinaryMagic + 8;
    for (const Line& l : scan) total += kLineHeaderBytes + l.size() * kPointBytes;
    std::string out;
    out.reserve(total);
    out.append(kBinaryMagic, sizeof kBinaryMagic);
    storeLe<uint64_t>(out, scan.size());
    for (const Line& l : scan) {
        storeLe<uint32_t>(out, static_cast<uint32_t>(l.size()));
        // The reserved word, which parseBinaryScan skips without looking at it.
        storeLe<uint32_t>(out, 0);
        for (const SKrNL3DPosition& p : l) {
            storeLe(out, p.pt3D.x);
            storeLe(out, p.pt3D.y);
            storeLe(out, p.pt3D.z);
        }
    }
    return out;
}

// Appends to the full name instead of replacing the extension, so map.png and map.tif in one
// directory keep separate sidecars.
std::string sidecarPath(const std::string& imagePath) { return imagePath + ".json"; }

// Builds the geometry in layers: the defaults of HeightMapFormat, then the sidecar's values, then
// the values given by the caller. The checks come last and so judge the final mix, whichever layer
// a value came from.
HeightMapFormat resolveHeightMapFormat(const std::string& imagePath,
                                       const HeightMapOverrides& given) {
    HeightMapFormat f;
    const std::string side = sidecarPath(imagePath);
    std::error_code ec;
    // The overload with an error code returns false when the path cannot be examined, instead of
    // throwing a filesystem error.
    const bool haveSidecar = std::filesystem::is_regular_file(side, ec);
    if (haveSidecar) {
        nlohmann::json j;
        try {
            j = nlohmann::json::parse(readFile(side));
        } catch (const nlohmann::json::parse_error& e) {
            throw ToolError(side + ": not valid JSON (" + e.what() + ")");
        }
        // The object test comes first because value() throws on JSON that is not an object.
        if (!j.is_object() || j.value("format", "") != kSidecarFormat)
            throw ToolError(side + ": expected a height-map sidecar (\"format\": \"" +
                            kSidecarFormat + "\")");
        // A missing key leaves the value as it was, while a key of the wrong type is an error. The
        // unit below is treated more mildly: if it is not a string it is ignored.
        auto number = [&](const char* key, double& out) {
            if (!j.contains(key)) return;
            if (!j[key].is_number()) throw ToolError(side + ": " + key + ": expected a number");
            out = j[key].get<double>();
        };
        number("linePitch", f.linePitch);
        number("pointPitch", f.pointPitch);
        number("zScale", f.zScale);
        number("zOffset", f.zOffset);
        number("invalidValue", f.invalidValue);
        if (j.contains("unit") && j["unit"].is_string()) f.unit = j["unit"].get<std::string>();
    } else if (!given.linePitch) {
        // A map that is not there is that, not a map without its geometry.
        if (::access(imagePath.c_str(), R_OK) != 0)
            throw ToolError(imagePath + ": cannot open (" + std::strerror(errno) + ")");
        const auto& n = given.names;
        throw ToolError(imagePath + ": a height map needs its geometry: there is no sidecar " +
                        side + " and no " + n.linePitch + " (give " + n.linePitch + ", " +
                        n.pointPitch + " and " + n.zScale + ")");
    }
    if (given.linePitch) f.linePitch = *given.linePitch;
    if (given.pointPitch) f.pointPitch = *given.pointPitch;
    if (given.zScale) f.zScale = *given.zScale;
    if (given.zOffset) f.zOffset = *given.zOffset;
    if (given.invalidValue) f.invalidValue = *given.invalidValue;
    const std::string from = haveSidecar ? side : imagePath;
    auto positive = [&](const char* name, double v) {
        // Written as !(v > 0) so that NaN, for which every comparison is false, is refused along
        // with zero and negative values.
        if (!(v > 0) || !std::isfinite(v))
            throw ToolError(from + ": " + name + " must be a positive number");
    };
    positive("linePitch", f.linePitch);
    positive("pointPitch", f.pointPitch);
    positive("zScale", f.zScale);
    if (!std::isfinite(f.zOffset)) throw ToolError(from + ": zOffset must be a finite number");
    return f;
}

namespace {

cv::Mat decodeHeightMap(const std::string& path, const HeightMapFormat& f,
                        const ReadProgress& progress) {
    // Mapped, not copied: a copy of a large map would be fresh memory for every file read.
    const InputFile file(path, progress.reading);
    const std::string_view bytes = file.bytes();
    if (bytes.empty()) throw ToolError(path + ": the image file is empty");
    // This matrix only borrows the mapped bytes, so file must outlive it. The const_cast is there
    // for the constructor's signature; imdecode just reads the buffer and returns an image with
    // its own memory.
    const cv::Mat buf(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<char*>(bytes.data()));
    // The stored depth and channel count are kept. A default decode would give 8-bit colour and
    // lose the fine height steps of a 16-bit map.
    cv::Mat img = cv::imdecode(buf, cv::IMREAD_UNCHANGED | cv::IMREAD_ANYDEPTH);
    if (img.empty())
        throw ToolError(path + ": cannot decode the image (truncated or not an image)");
    if (img.channels() != 1 ||
        (img.depth() != CV_8U && img.depth() != CV_16U && img.depth() != CV_32F))
        throw ToolError(path +
                        ": expected a single-channel 8-bit, 16-bit or 32-bit float height map");
    // Checked again here because readScan takes a format straight from its caller, without
    // resolveHeightMapFormat.
    if (!(f.zScale > 0) || !std::isfinite(f.zScale) || !(f.linePitch > 0) || !(f.pointPitch > 0))
        throw ToolError(path + ": the pitches and the z scale must be positive");
    return img;
}

template <typename Pixel>
void heightMapRow(const cv::Mat& img, int r, const HeightMapFormat& f, const std::string& path,
                  SKrNL3DPosition* out) {
    const Pixel* row = img.ptr<Pixel>(r);
    for (int c = 0; c < img.cols; ++c) {
        const double v = row[c];
        const double z = v * f.zScale + f.zOffset;
        if (std::isinf(v) || !std::isfinite(z))
            throw ToolError(path + ": pixel row " + std::to_string(r) + " column " +
                            std::to_string(c) + ": the height is not a finite number");
        const bool invalid = std::isnan(v) || v == f.invalidValue;
        SKrNL3DPosition& p = out[c];
        p.ptIdx = c;
        // Rows advance along x and columns along y. With pitches 0.5 and 0.2 and zScale 0.01, a
        // pixel of 2500 in row 3, column 4 gives (1.5, 0.8, 25) at offset 0. A pixel equal to
        // invalidValue keeps its place in the grid but gets z 0, which is below kMinValidZ and so
        // counts as no measurement.
        p.pt3D = {r * f.linePitch, c * f.pointPitch, invalid ? 0.0 : z};
    }
}

// The points of every row, row r into rowStart(r) (img.cols points each).
template <typename RowStart>
void heightMapPoints(const cv::Mat& img, const HeightMapFormat& f, const std::string& path,
                     RowStart rowStart) {
    // The depth picks the pixel type for the row reader. The default case can only be 32-bit
    // float, because decodeHeightMap refuses the other depths.
    for (int r = 0; r < img.rows; ++r) {
        SKrNL3DPosition* out = rowStart(r);
        switch (img.depth()) {
            case CV_8U: heightMapRow<uint8_t>(img, r, f, path, out); break;
            case CV_16U: heightMapRow<uint16_t>(img, r, f, path, out); break;
            default: heightMapRow<float>(img, r, f, path, out); break;
        }
    }
}

Scan readHeightMap(const std::string& path, const HeightMapFormat& f,
                   const ReadProgress& progress) {
    const cv::Mat img = decodeHeightMap(path, f, progress);
    Scan scan(static_cast<size_t>(img.rows));
    heightMapPoints(img, f, path, [&](int r) {
        Line& line = scan[static_cast<size_t>(r)];
        line.resize(static_cast<size_t>(img.cols));
        return line.data();
    });
    return scan;
}

// The image is as wide as the longest line, and shorter lines end in zeros. Zero also marks points
// without a measurement, which are skipped and keep the initial fill.
cv::Mat heightMapImage(const Scan& scan, const HeightMapFormat& f, bool asFloat) {
    size_t cols = 0;
    for (const Line& l : scan) cols = std::max(cols, l.size());
    cv::Mat img = cv::Mat::zeros(static_cast<int>(scan.size()), static_cast<int>(cols),
                                 asFloat ? CV_32FC1 : CV_16UC1);
    for (int r = 0; r < img.rows; ++r) {
        const Line& line = scan[static_cast<size_t>(r)];
        for (size_t c = 0; c < line.size(); ++c) {
            const double z = line[c].pt3D.z;
            if (z < kMinValidZ) continue;
            // Float maps hold z itself; 16-bit maps hold it in steps of zScale.
            const double v = (z - f.zOffset) / f.zScale;
            if (asFloat)
                img.ptr<float>(r)[c] = static_cast<float>(z);
            else
                img.ptr<uint16_t>(r)[c] =
                    static_cast<uint16_t>(std::clamp(std::lround(v), 1L, 65535L));
        }
    }
    return img;
}

// The pitches of a scan laid out on a grid: the x step between its first two lines and the y
// step between the first two points of its first line.
HeightMapFormat gridGeometry(const Scan& scan, const HeightMapFormat& f, bool asFloat) {
    // Starting from the given format keeps its unit, and its pitches where the scan is too small
    // to measure them. Only the steps are recorded, not the scan's origin: first points at x 10
    // and 10.5 give a pitch of 0.5, and reading back starts at x 0.
    HeightMapFormat g = f;
    if (scan.size() > 1 && !scan[0].empty() && !scan[1].empty())
        g.linePitch = scan[1][0].pt3D.x - scan[0][0].pt3D.x;
    if (!scan.empty() && scan[0].size() > 1) g.pointPitch = scan[0][1].pt3D.y - scan[0][0].pt3D.y;
    if (asFloat) {
        g.zScale = 1.0;
        g.zOffset = 0.0;
    }
    // Matches the zero that heightMapImage leaves on pixels without a measurement.
    g.invalidValue = 0.0;
    return g;
}

}  // namespace

// Any extension that is neither an image nor .lps is read as CSV. The format matters to images
// only. The file stays open until the parser has returned a Scan that owns its points.
Scan readScan(const std::string& path, const HeightMapFormat& format,
              const ReadProgress& progress) {
    if (isImagePath(path)) return readHeightMap(path, format, progress);
    const InputFile file(path, progress.reading);
    if (isBinaryScanPath(path)) return parseBinaryScan(file.bytes(), path);
    return parseCsvScan(file.bytes(), path, progress.parsing);
}

void writeScan(const std::string& path, const Scan& scan, const HeightMapFormat& format) {
    const std::string ext = lowerExtension(path);
    if (ext == ".csv") {
        writeFileAtomic(path, formatCsvScan(scan));
        return;
    }
    if (ext == ".lps") {
        writeFileAtomic(path, formatBinaryScan(scan));
        return;
    }
    if (!isImagePath(path))
        throw ToolError(path + ": expected a .csv, .lps, .png, .tif or .tiff file name");
    if (!(format.zScale > 0)) throw ToolError(path + ": the z scale must be positive");
    // PNG gets 16-bit steps of zScale, while TIFF gets 32-bit floats holding z itself.
    const bool asFloat = ext != ".png";
    std::vector<uchar> encoded;
    if (!cv::imencode(ext, heightMapImage(scan, format, asFloat), encoded))
        throw ToolError(path + ": cannot encode the image");
    // The sidecar must describe the pixels as they were just encoded, so it takes this adjusted
    // geometry and not the caller's format; for a TIFF that means scale 1 and offset 0.
    const HeightMapFormat g = gridGeometry(scan, format, asFloat);
    nlohmann::ordered_json side;
    side["format"] = kSidecarFormat;
    side["version"] = 1;
    side["linePitch"] = g.linePitch;
    side["pointPitch"] = g.pointPitch;
    side["zScale"] = g.zScale;
    side["zOffset"] = g.zOffset;
    side["invalidValue"] = g.invalidValue;
    side["unit"] = g.unit;
    // Both contents are complete before the first write, so an encoding failure leaves the
    // existing files untouched.
    writeFileAtomic(path, std::string(encoded.begin(), encoded.end()));
    writeFileAtomic(sidecarPath(path), side.dump(2) + "\n");
}

// Returns false for a name that is not an image, before storage is called, so the caller can take
// another route. Otherwise storage is asked once, after decoding has given the size, and must
// return room for rows times cols points. A bad pixel can still throw after that, with the grid
// partly filled.
bool readHeightMapFile(const std::string& path, const HeightMapOverrides& given,
                       const GridStorage& storage, const ReadProgress& progress) {
    if (!isImagePath(path)) return false;
    const HeightMapFormat f = resolveHeightMapFormat(path, given);
    const cv::Mat img = decodeHeightMap(path, f, progress);
    const auto cols = static_cast<size_t>(img.cols);
    SKrNL3DPosition* grid = storage(static_cast<size_t>(img.rows), cols);
    // The grid is row after row without gaps: with 640 columns, row 2 starts at element 1280.
    heightMapPoints(img, f, path, [&](int r) { return grid + static_cast<size_t>(r) * cols; });
    return true;
}

// Geometry values given for a CSV or binary scan are an error instead of being silently ignored,
// since those files carry their own coordinates.
Scan readScanFile(const std::string& path, const HeightMapOverrides& given,
                  const ReadProgress& progress) {
    if (!isImagePath(path)) {
        if (given.any())
            throw ToolError(path +
                            ": --line-pitch, --point-pitch, --z-scale, --z-offset and --invalid "
                            "apply to height maps only (the scan file holds x, y and z)");
        return readScan(path, HeightMapFormat{}, progress);
    }
    return readScan(path, resolveHeightMapFormat(path, given), progress);
}

}  // namespace lp_tool
