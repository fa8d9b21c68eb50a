// Point-cloud files (PLY and PCD) as organised clouds: width = points per line, height = lines,
// so that point-cloud viewers and libraries open the program's scans and the program reads theirs.
//
// Writing: every line is padded to the longest with points whose x, y and z are NaN; a point
// without a measurement (z below kMinValidZ) is written with its x and y and a NaN z.
// Reading: x, y, z may be of any integer or floating type; a point with a non-finite coordinate
// is unmeasured (z = 0, a non-finite x or y read as 0). A cloud of height 1 (PCD) or without
// `obj_info num_cols`/`num_rows` (PLY) is read as one line. `intensity` (PLY also
// `scalar_intensity`) is carried where the file has it. docs/scan_formats.md has the details.
#ifndef LP_IO_POINT_CLOUD_H
#define LP_IO_POINT_CLOUD_H

#include <string>
#include <string_view>

#include "lp_io/scan.h"

namespace lp_io {

struct CloudFormat {
    bool binary = true;            // binary little-endian, else ascii
    bool singlePrecision = false;  // x, y, z as float; double keeps every bit
};

// IoError naming the file and the header line or data byte (ascii: line) on malformed input.
// intensity, when given, is set to the file's intensity (lines as the scan's) or cleared.
Scan parsePlyScan(std::string_view bytes, const std::string& fileName,
                  Intensity* intensity = nullptr);
Scan parsePcdScan(std::string_view bytes, const std::string& fileName,
                  Intensity* intensity = nullptr);

// intensity, when given and not empty, must have the scan's shape (IoError naming fileName).
std::string formatPlyScan(const Scan& scan, const CloudFormat& format = {},
                          const Intensity* intensity = nullptr, const std::string& fileName = "");
std::string formatPcdScan(const Scan& scan, const CloudFormat& format = {},
                          const Intensity* intensity = nullptr, const std::string& fileName = "");

bool isPlyPath(const std::string& path);
bool isPcdPath(const std::string& path);

}  // namespace lp_io

#endif  // LP_IO_POINT_CLOUD_H
