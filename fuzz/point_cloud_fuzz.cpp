// The point-cloud readers (PLY, PCD) and the binary scan reader: any bytes either read into a
// scan whose points are finite and numbered, or are refused with an IoError. What was read is
// written again in every encoding and must read back with the same measured points.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "lp_io/io_error.h"
#include "lp_io/point_cloud.h"
#include "lp_io/scan_io.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void checkScan(const lp_io::Scan& scan, const lp_io::Intensity& in) {
    check(in.empty() || in.size() == scan.size());
    for (size_t r = 0; r < scan.size(); ++r) {
        check(in.empty() || in[r].size() == scan[r].size());
        for (size_t c = 0; c < scan[r].size(); ++c) {
            const SKrNL3DPoint& p = scan[r][c].pt3D;
            check(scan[r][c].ptIdx == static_cast<int32_t>(c));
            check(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        }
    }
}

// Measured points come back bit for bit from double files.
void checkRoundTrip(const lp_io::Scan& scan, const lp_io::Intensity& in, bool ply, bool binary) {
    const lp_io::CloudFormat f{binary, false};
    const std::string bytes =
        ply ? lp_io::formatPlyScan(scan, f, &in) : lp_io::formatPcdScan(scan, f, &in);
    lp_io::Intensity back;
    const lp_io::Scan again = ply ? lp_io::parsePlyScan(bytes, "again", &back)
                                  : lp_io::parsePcdScan(bytes, "again", &back);
    check(again.size() == scan.size());
    check(back.size() == in.size());
    for (size_t r = 0; r < scan.size(); ++r)
        for (size_t c = 0; c < scan[r].size(); ++c) {
            const SKrNL3DPoint& p = scan[r][c].pt3D;
            if (p.z < lp_io::kMinValidZ) continue;
            check(c < again[r].size());
            check(std::memcmp(&p, &again[r][c].pt3D, sizeof p) == 0);
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    lp_io::Intensity in;
    lp_io::Scan scan;
    try {
        switch (data[0] % 3) {
            case 0:
                scan = lp_io::parsePlyScan(bytes, "fuzz.ply", &in);
                break;
            case 1:
                scan = lp_io::parsePcdScan(bytes, "fuzz.pcd", &in);
                break;
            default:
                scan = lp_io::parseBinaryScan(bytes, "fuzz.lps", &in);
                break;
        }
    } catch (const lp_io::IoError&) {
        return 0;
    }
    checkScan(scan, in);
    for (bool ply : {true, false})
        for (bool binary : {true, false}) checkRoundTrip(scan, in, ply, binary);
    return 0;
}
