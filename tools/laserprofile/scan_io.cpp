#include "scan_io.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "atomic_file.h"

namespace lp_tool {
namespace {

std::string lowerExtension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

[[noreturn]] void fail(const std::string& file, size_t lineNo, const std::string& what) {
    throw ToolError(file + ":" + std::to_string(lineNo) + ": " + what);
}

template <typename T>
bool parseNumber(std::string_view s, T& out) {
    s = trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

void appendNumber(std::string& out, double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);  // shortest form that reads back exactly
    out.append(buf, r.ptr);
}

void appendNumber(std::string& out, int v) {
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace

bool isImagePath(const std::string& path) {
    const std::string ext = lowerExtension(path);
    return ext == ".png" || ext == ".tif" || ext == ".tiff";
}

Scan parseCsvScan(const std::string& text, const std::string& fileName) {
    Scan scan;
    size_t pos = 0;
    size_t lineNo = 0;
    bool header = false;
    while (pos < text.size()) {
        const size_t eol = text.find('\n', pos);
        const size_t end = eol == std::string::npos ? text.size() : eol;
        std::string_view row(text.data() + pos, end - pos);
        pos = end + 1;
        ++lineNo;
        row = trim(row);
        if (row.empty()) continue;
        if (!header) {
            std::string h(row);
            h.erase(std::remove(h.begin(), h.end(), ' '), h.end());
            std::transform(h.begin(), h.end(), h.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (h != "line,point,x,y,z") fail(fileName, lineNo, "expected the header line,point,x,y,z");
            header = true;
            continue;
        }
        std::string_view fields[5];
        size_t n = 0;
        size_t start = 0;
        for (size_t i = 0; i <= row.size(); ++i) {
            if (i == row.size() || row[i] == ',') {
                if (n == 5) fail(fileName, lineNo, "expected 5 fields line,point,x,y,z, got more");
                fields[n++] = row.substr(start, i - start);
                start = i + 1;
            }
        }
        if (n != 5)
            fail(fileName, lineNo, "expected 5 fields line,point,x,y,z, got " + std::to_string(n) +
                                       (eol == std::string::npos ? " (the file ends mid-row)" : ""));
        int line = 0, point = 0;
        double x = 0, y = 0, z = 0;
        if (!parseNumber(fields[0], line)) fail(fileName, lineNo, "expected an integer line number");
        if (!parseNumber(fields[1], point)) fail(fileName, lineNo, "expected an integer point number");
        if (!parseNumber(fields[2], x) || !std::isfinite(x)) fail(fileName, lineNo, "expected a number for x");
        if (!parseNumber(fields[3], y) || !std::isfinite(y)) fail(fileName, lineNo, "expected a number for y");
        if (!parseNumber(fields[4], z) || !std::isfinite(z)) fail(fileName, lineNo, "expected a number for z");
        const int current = static_cast<int>(scan.size()) - 1;
        if (line == current + 1) {
            scan.emplace_back();
        } else if (line != current) {
            fail(fileName, lineNo, "expected line number " + std::to_string(current < 0 ? 0 : current) +
                                       (current < 0 ? "" : " or " + std::to_string(current + 1)) +
                                       ", got " + std::to_string(line));
        }
        Line& l = scan.back();
        if (point != static_cast<int>(l.size()))
            fail(fileName, lineNo, "expected point number " + std::to_string(l.size()) + ", got " +
                                       std::to_string(point));
        SKrNL3DPosition p;
        p.ptIdx = point;
        p.pt3D = {x, y, z};
        l.push_back(p);
    }
    if (!header) fail(fileName, lineNo + 1, "expected the header line,point,x,y,z (the file is empty)");
    if (scan.empty()) fail(fileName, lineNo + 1, "expected at least one point row");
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

namespace {

Scan readHeightMap(const std::string& path, const HeightMapFormat& f) {
    const std::string bytes = readFile(path);
    if (bytes.empty()) throw ToolError(path + ": the image file is empty");
    const cv::Mat buf(1, static_cast<int>(bytes.size()), CV_8UC1,
                      const_cast<char*>(bytes.data()));
    const cv::Mat img = cv::imdecode(buf, cv::IMREAD_UNCHANGED | cv::IMREAD_ANYDEPTH);
    if (img.empty()) throw ToolError(path + ": cannot decode the image (truncated or not an image)");
    if (img.channels() != 1 || (img.depth() != CV_16U && img.depth() != CV_32F))
        throw ToolError(path + ": expected a single-channel 16-bit or 32-bit float height map");
    if (!(f.zScale > 0) || !std::isfinite(f.zScale) || !(f.linePitch > 0) || !(f.pointPitch > 0))
        throw ToolError(path + ": the pitches and the z scale must be positive");
    Scan scan(static_cast<size_t>(img.rows));
    for (int r = 0; r < img.rows; ++r) {
        Line& line = scan[static_cast<size_t>(r)];
        line.resize(static_cast<size_t>(img.cols));
        for (int c = 0; c < img.cols; ++c) {
            const double v = img.depth() == CV_16U ? img.ptr<uint16_t>(r)[c] : img.ptr<float>(r)[c];
            const bool invalid = std::isnan(v) || v == f.invalidValue;
            SKrNL3DPosition& p = line[static_cast<size_t>(c)];
            p.ptIdx = c;
            p.pt3D = {r * f.linePitch, c * f.pointPitch, invalid ? 0.0 : v * f.zScale + f.zOffset};
        }
    }
    return scan;
}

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
                img.ptr<uint16_t>(r)[c] = static_cast<uint16_t>(std::clamp(std::lround(v), 1L, 65535L));
        }
    }
    return img;
}

}  // namespace

Scan readScan(const std::string& path, const HeightMapFormat& format) {
    if (isImagePath(path)) return readHeightMap(path, format);
    return parseCsvScan(readFile(path), path);
}

void writeScan(const std::string& path, const Scan& scan, const HeightMapFormat& format) {
    const std::string ext = lowerExtension(path);
    if (ext == ".csv") {
        writeFileAtomic(path, formatCsvScan(scan));
        return;
    }
    if (!isImagePath(path)) throw ToolError(path + ": expected a .csv, .png, .tif or .tiff file name");
    if (!(format.zScale > 0)) throw ToolError(path + ": the z scale must be positive");
    const bool asFloat = ext != ".png";
    std::vector<uchar> encoded;
    if (!cv::imencode(ext, heightMapImage(scan, format, asFloat), encoded))
        throw ToolError(path + ": cannot encode the image");
    writeFileAtomic(path, std::string(encoded.begin(), encoded.end()));
}

}  // namespace lp_tool
