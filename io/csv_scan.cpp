// The CSV scan form: a header line, then line,point,x,y,z rows (docs/scan_formats.md).
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "lp_io/csv_row.h"
#include "lp_io/file_io.h"
#include "lp_io/scan_io.h"
#include "scan_format_detail.h"

namespace lp_io {
using namespace detail;

namespace {

constexpr std::string_view kCsvHeader = "line,point,x,y,z";
// Progress is told after about this many bytes, so that its cost does not show.
constexpr size_t kProgressStep = size_t{8} << 20;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Fast field readers: they move p past the field and its separator, or return false and leave
// the saying what is wrong to diagnoseRow.
constexpr int kMaxPlainIntDigits = 9;  // any 9-digit number fits an int

inline bool readInt(const char*& p, const char* end, char sep, int& out) {
    while (p < end && isBlank(*p)) ++p;
    if (p < end && *p == '+') ++p;
    const bool negative = p < end && *p == '-';
    const char* q = p + (negative ? 1 : 0);
    const char* first = q;
    int v = 0;
    while (q < end && q - first < kMaxPlainIntDigits && static_cast<unsigned>(*q - '0') < 10)
        v = v * 10 + (*q++ - '0');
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
    const char* q = p;
    const bool negative = q < end && *q == '-';
    if (negative) ++q;
    uint64_t mantissa = 0;
    int digits = 0, fraction = 0;
    const char* firstDigit = q;
    while (q < end && static_cast<unsigned>(*q - '0') < 10) {
        mantissa = mantissa * 10 + static_cast<unsigned>(*q - '0');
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
        if (!intPart && fraction == 0) return nullptr;
    } else if (!intPart) {
        return nullptr;
    }
    if (q < end && (*q == 'e' || *q == 'E')) return nullptr;
    const double v = static_cast<double>(mantissa) / kExactPow10[fraction];
    out = negative ? -v : v;
    return q;
}

inline bool readDouble(const char*& p, const char* end, char sep, double& out) {
    while (p < end && isBlank(*p)) ++p;
    if (p < end && *p == '+') ++p;
    if (const char* q = readPlainDecimal(p, end, out)) {
        p = q;
    } else {
        const auto r = std::from_chars(p, end, out);
        if (r.ec != std::errc() || !std::isfinite(out)) return false;
        p = r.ptr;
    }
    while (p < end && (isBlank(*p) || (sep == '\n' && *p == '\r'))) ++p;
    if (p == end || *p != sep) return false;
    ++p;
    return true;
}

inline bool readRowFast(const char*& p, const char* end, CsvRow& r) {
    return readInt(p, end, ',', r.line) && readInt(p, end, ',', r.point) &&
           readDouble(p, end, ',', r.x) && readDouble(p, end, ',', r.y) &&
           readDouble(p, end, '\n', r.z);
}

}  // namespace

bool readCsvRow(const char*& p, const char* end, CsvRow& row) { return readRowFast(p, end, row); }

std::string csvRowProblem(std::string_view row, bool hasLineEnd) {
    row = trim(row);
    std::string_view fields[5];
    size_t n = 0;
    size_t start = 0;
    for (size_t i = 0; i <= row.size(); ++i) {
        if (i < row.size() && row[i] != ',') continue;
        if (n == 5) return "expected 5 fields line,point,x,y,z, got more";
        fields[n++] = row.substr(start, i - start);
        start = i + 1;
    }
    if (n != 5)
        return "expected 5 fields line,point,x,y,z, got " + std::to_string(n) +
               (hasLineEnd ? "" : " (the file ends mid-row: truncated)");
    auto got = [&](size_t k) { return ", got '" + std::string(trim(fields[k])) + "'"; };
    int line = 0, point = 0;
    if (!parseNumber(fields[0], line)) return "expected an integer line number" + got(0);
    if (!parseNumber(fields[1], point)) return "expected an integer point number" + got(1);
    static const char* const kAxes[3] = {"x", "y", "z"};
    for (size_t k = 0; k < 3; ++k) {
        double v = 0;
        if (!parseNumber(fields[2 + k], v) || !std::isfinite(v))
            return std::string("expected a number for ") + kAxes[k] + got(2 + k);
    }
    return "";
}

namespace {

// The careful reading of one row, used to say what is wrong once the fast path stopped on it:
// first its fields, then its place in the scan.
[[noreturn]] void diagnoseRow(std::string_view row, bool hasLineEnd, int currentLine,
                              size_t currentPoints, const std::string& fileName, size_t lineNo) {
    const std::string fields = csvRowProblem(row, hasLineEnd);
    if (!fields.empty()) fail(fileName, lineNo, fields);
    row = trim(row);
    int line = 0, point = 0;
    const size_t c1 = row.find(',');
    const size_t c2 = row.find(',', c1 + 1);
    parseNumber(row.substr(0, c1), line);
    parseNumber(row.substr(c1 + 1, c2 - c1 - 1), point);
    if (currentLine < 0 ? line != 0 : line != currentLine && line != currentLine + 1)
        fail(fileName, lineNo,
             "expected line number " + std::to_string(currentLine < 0 ? 0 : currentLine) +
                 (currentLine < 0 ? "" : " or " + std::to_string(currentLine + 1)) + ", got " +
                 std::to_string(line));
    const size_t expected = line == currentLine && currentLine >= 0 ? currentPoints : 0;
    if (point != static_cast<long long>(expected))
        fail(
            fileName, lineNo,
            "expected point number " + std::to_string(expected) + ", got " + std::to_string(point));
    fail(fileName, lineNo,
         hasLineEnd ? "cannot read the row" : "the row has no line end: the file is truncated");
}

}  // namespace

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
        CsvRow row;
        const bool parsed = readRowFast(p, end, row);
        const int line = row.line, point = row.point;
        const bool next = line == current + 1;
        const bool inOrder = parsed && (next || (line == current && current >= 0)) &&
                             point == (next ? 0 : static_cast<int>(scan.back().size()));
        if (!inOrder) {
            const char* eol = static_cast<const char*>(
                std::memchr(rowStart, '\n', static_cast<size_t>(end - rowStart)));
            const std::string_view text(rowStart,
                                        static_cast<size_t>((eol ? eol : end) - rowStart));
            if (trim(text).empty() && eol) {  // a blank row between rows
                p = eol + 1;
                continue;
            }
            if (trim(text).empty()) break;
            diagnoseRow(text, eol != nullptr, current, scan.empty() ? 0 : scan.back().size(),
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
        pos.pt3D = {row.x, row.y, row.z};
        scan.back().push_back(pos);
        if (progress && p >= nextProgress) {
            progress(static_cast<long long>(p - begin), static_cast<long long>(text.size()));
            nextProgress = p + kProgressStep;
        }
    }
    if (scan.empty()) fail(fileName, lineNo + 1, "expected at least one point row");
    if (progress)
        progress(static_cast<long long>(text.size()), static_cast<long long>(text.size()));
    return scan;
}

std::string formatCsvScan(const Scan& scan) {
    std::string out = "line,point,x,y,z\n";
    size_t total = 0;
    for (const Line& l : scan) total += l.size();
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

}  // namespace lp_io
