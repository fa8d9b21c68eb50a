// Reading and writing scans in the forms users have them.
//
// CSV: a header line `line,point,x,y,z`, then one row per point. Rows come line by line; line
// numbers start at 0 and go up by one, point numbers start at 0 in every line and go up by one.
// A point without a measurement is written with z = 0 (any z below 1e-4 reads as one).
//
// Height maps: single-channel 16-bit or 32-bit float PNG/TIFF images, one row per scan line and
// one column per point; x = row * linePitch, y = column * pointPitch, z = value * zScale + zOffset;
// pixels equal to invalidValue (and NaN) carry no measurement.
//
// Every reader throws ToolError with "file:line: what was expected" on malformed input.
#ifndef LP_TOOL_SCAN_IO_H
#define LP_TOOL_SCAN_IO_H

#include <string>

#include "scan.h"

namespace lp_tool {

struct HeightMapFormat {
    double linePitch = 1.0;
    double pointPitch = 1.0;
    double zScale = 1.0;
    double zOffset = 0.0;
    double invalidValue = 0.0;
};

Scan parseCsvScan(const std::string& text, const std::string& fileName);
std::string formatCsvScan(const Scan& scan);

// By extension: .csv, or an image (.png, .tif, .tiff).
Scan readScan(const std::string& path, const HeightMapFormat& format);
// By extension: .csv; .png (16-bit, (z - zOffset) / zScale rounded, 0 where unmeasured);
// .tif/.tiff (float z as it is, 0 where unmeasured).
void writeScan(const std::string& path, const Scan& scan, const HeightMapFormat& format);

bool isImagePath(const std::string& path);

}  // namespace lp_tool

#endif  // LP_TOOL_SCAN_IO_H
