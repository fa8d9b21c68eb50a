// The binary scan form (.lps, docs/scan_formats.md): little-endian counts and doubles.
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "lp_io/scan_io.h"
#include "scan_format_detail.h"

namespace lp_io {
using namespace detail;

namespace {

constexpr size_t kLineHeaderBytes = 8;  // point count and a flags word, both uint32
constexpr size_t kPointBytes = 24;      // x, y, z as float64
constexpr size_t kIntensityBytes = 4;
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the binary scan reader copies little-endian words");

template <typename T>
T loadLe(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

bool isBinaryScanPath(const std::string& path) { return lowerExtension(path) == ".lps"; }

Scan parseBinaryScan(std::string_view bytes, const std::string& fileName, Intensity* intensity) {
    auto bad = [&](size_t offset, const std::string& what) {
        throw IoError(fileName + ": byte " + std::to_string(offset) + ": " + what);
    };
    if (bytes.size() < sizeof kLpsMagic + 8 ||
        std::memcmp(bytes.data(), kLpsMagic, sizeof kLpsMagic) != 0)
        bad(0, "expected a laserprofile binary scan (LPSCAN1 header)");
    size_t at = sizeof kLpsMagic;
    const uint64_t lines = loadLe<uint64_t>(bytes.data() + at);
    at += 8;
    // Every line costs at least its header: a count larger than that is a damaged file, and
    // must not become a huge allocation.
    if (lines > (bytes.size() - at) / kLineHeaderBytes)
        bad(sizeof kLpsMagic,
            "line count " + std::to_string(lines) + " is more than the file holds (truncated?)");
    Scan scan(static_cast<size_t>(lines));
    Intensity channel;
    bool anyIntensity = false;
    for (uint64_t i = 0; i < lines; ++i) {
        if (bytes.size() - at < kLineHeaderBytes)
            bad(at, "truncated: line " + std::to_string(i) + " has no header");
        const uint32_t n = loadLe<uint32_t>(bytes.data() + at);
        const uint32_t flags = loadLe<uint32_t>(bytes.data() + at + 4);
        if (flags & ~kLpsFlagIntensity)
            bad(at + 4, "line " + std::to_string(i) + ": unknown flags " + std::to_string(flags) +
                            " (written by a newer version?)");
        const size_t pointBytes = kPointBytes + (flags & kLpsFlagIntensity ? kIntensityBytes : 0);
        at += kLineHeaderBytes;
        if (static_cast<uint64_t>(n) * pointBytes > bytes.size() - at)
            bad(at, "truncated: line " + std::to_string(i) + " should hold " + std::to_string(n) +
                        " points");
        Line& line = scan[static_cast<size_t>(i)];
        line.resize(n);
        const char* src = bytes.data() + at;
        for (uint32_t k = 0; k < n; ++k, src += kPointBytes) {
            SKrNL3DPosition& p = line[k];
            p.ptIdx = static_cast<int32_t>(k);
            std::memcpy(&p.pt3D, src, kPointBytes);
        }
        for (const SKrNL3DPosition& p : line)
            if (!std::isfinite(p.pt3D.x) || !std::isfinite(p.pt3D.y) || !std::isfinite(p.pt3D.z))
                bad(at + static_cast<size_t>(p.ptIdx) * kPointBytes,
                    "line " + std::to_string(i) + " point " + std::to_string(p.ptIdx) +
                        ": expected finite x, y, z");
        at += static_cast<size_t>(n) * kPointBytes;
        if (flags & kLpsFlagIntensity) {
            // Lines before the first that carries intensity get NaN: "no value".
            if (!anyIntensity)
                for (size_t k = 0; k < i; ++k)
                    channel.emplace_back(scan[k].size(), std::numeric_limits<float>::quiet_NaN());
            anyIntensity = true;
            std::vector<float>& values = channel.emplace_back(n);
            if (n) std::memcpy(values.data(), bytes.data() + at, n * kIntensityBytes);
            at += static_cast<size_t>(n) * kIntensityBytes;
        } else if (anyIntensity) {
            channel.emplace_back(n, std::numeric_limits<float>::quiet_NaN());
        }
    }
    if (at != bytes.size())
        bad(at, std::to_string(bytes.size() - at) + " bytes after the last line");
    if (intensity) *intensity = std::move(channel);
    return scan;
}

std::string formatBinaryScan(const Scan& scan, const Intensity* intensity) {
    if (intensity && intensity->empty()) intensity = nullptr;
    if (intensity && !sameShape(scan, *intensity))
        throw IoError("the intensity's lines do not match the scan's");
    const size_t pointBytes = kPointBytes + (intensity ? kIntensityBytes : 0);
    size_t total = sizeof kLpsMagic + 8;
    for (const Line& l : scan) total += kLineHeaderBytes + l.size() * pointBytes;
    std::string out;
    out.reserve(total);
    out.append(kLpsMagic, sizeof kLpsMagic);
    storeLe<uint64_t>(out, scan.size());
    for (size_t i = 0; i < scan.size(); ++i) {
        const Line& l = scan[i];
        storeLe<uint32_t>(out, static_cast<uint32_t>(l.size()));
        storeLe<uint32_t>(out, intensity ? kLpsFlagIntensity : 0);
        for (const SKrNL3DPosition& p : l) {
            storeLe(out, p.pt3D.x);
            storeLe(out, p.pt3D.y);
            storeLe(out, p.pt3D.z);
        }
        if (intensity)
            for (float v : (*intensity)[i]) storeLe(out, v);
    }
    return out;
}

}  // namespace lp_io
