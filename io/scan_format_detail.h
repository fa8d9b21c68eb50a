// What the scan formats share: extension and number handling, the error with a file position,
// and the height-map codec that readScan and writeScan reach by extension.
#ifndef LP_IO_SCAN_FORMAT_DETAIL_H
#define LP_IO_SCAN_FORMAT_DETAIL_H

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "lp_io/io_error.h"
#include "lp_io/scan_io.h"

namespace lp_io::detail {

inline std::string lowerExtension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

inline std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

[[noreturn]] inline void fail(const std::string& file, size_t lineNo, const std::string& what) {
    throw IoError(file + ":" + std::to_string(lineNo) + ": " + what);
}

template <typename T>
inline bool parseNumber(std::string_view s, T& out) {
    s = trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

inline void appendNumber(std::string& out, double v) {
    char buf[32];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, v);  // shortest form that reads back exactly
    out.append(buf, r.ptr);
}

inline void appendNumber(std::string& out, int v) {
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Appends v's bytes as they lie in memory (little-endian on every machine we build for).
template <typename T>
void storeLe(std::string& out, T v) {
    char b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    out.append(b, sizeof v);
}

// The .lps file (docs/scan_formats.md), read and written whole or recorded line by line: its
// magic, and the flag in a line's flags word saying one float32 intensity per point follows.
// The flags word was written as 0 before it had a meaning, so old files read unchanged.
constexpr char kLpsMagic[8] = {'L', 'P', 'S', 'C', 'A', 'N', '1', '\n'};
constexpr uint32_t kLpsFlagIntensity = 1;

// True when the channel has one value per point of the scan.
inline bool sameShape(const Scan& scan, const Intensity& channel) {
    if (channel.size() != scan.size()) return false;
    for (size_t i = 0; i < scan.size(); ++i)
        if (channel[i].size() != scan[i].size()) return false;
    return true;
}

Scan readHeightMap(const std::string& path, const HeightMapFormat& f, const ReadProgress& progress);
// Encodes the scan as a 16-bit PNG or float TIFF (by the extension) with its sidecar.
void writeHeightMap(const std::string& path, const Scan& scan, const HeightMapFormat& format);

}  // namespace lp_io::detail

#endif  // LP_IO_SCAN_FORMAT_DETAIL_H
