// Reading and writing scans in the forms users have them.
//
// CSV: a header line `line,point,x,y,z`, then one row per point, each ended by a line end. Rows
// come line by line; line numbers start at 0 and go up by one, point numbers start at 0 in every
// line and go up by one. A point without a measurement is written with z = 0 (any z below 1e-4
// reads as one).
//
// Binary (.lps, docs/scan_formats.md): the same scan as little-endian counts and doubles, read at
// the speed of the disk; each line may carry intensity (a flags word in its header).
//
// Point clouds (.ply, .pcd, lp_io/point_cloud.h): organised clouds, NaN z where a point has no
// measurement, intensity where the file has it.
//
// Height maps: single-channel 8-bit, 16-bit or 32-bit float PNG/TIFF images, one row per scan
// line and one column per point; x = row * linePitch, y = column * pointPitch,
// z = value * zScale + zOffset; pixels equal to invalidValue (and NaN) carry no measurement. The
// geometry travels beside the image in a sidecar file IMAGE.json (sidecarPath).
//
// Every reader throws IoError with "file:line: what was expected" on malformed input; "-" reads
// standard input.
#ifndef LP_IO_SCAN_IO_H
#define LP_IO_SCAN_IO_H

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lp_io/file_io.h"
#include "lp_io/point_cloud.h"
#include "lp_io/scan.h"

namespace lp_io {

struct HeightMapFormat {
    double linePitch = 1.0;
    double pointPitch = 1.0;
    double zScale = 1.0;
    double zOffset = 0.0;
    double invalidValue = 0.0;
    std::string unit;  // of x, y and z, as the sidecar names it ("" when unknown)
};

// The geometry given on the command line; what is not given comes from the sidecar.
struct HeightMapOverrides {
    std::optional<double> linePitch, pointPitch, zScale, zOffset, invalidValue;
    // How the caller's user gives the first three, for the message when they are missing.
    struct Names {
        const char* linePitch = "--line-pitch";
        const char* pointPitch = "--point-pitch";
        const char* zScale = "--z-scale";
    } names;
    bool any() const { return linePitch || pointPitch || zScale || zOffset || invalidValue; }
};

// Reading progress: bytes read and parsed so far of the total (-1 when not known).
struct ReadProgress {
    ReadProgressFn reading;  // the bytes coming in
    ReadProgressFn parsing;  // the bytes turned into points
};

Scan parseCsvScan(std::string_view text, const std::string& fileName,
                  const ReadProgressFn& progress = {});
std::string formatCsvScan(const Scan& scan);

// intensity, when given, is set to the lines' intensity (NaN for lines without) or cleared when
// no line has any.
Scan parseBinaryScan(std::string_view bytes, const std::string& fileName,
                     Intensity* intensity = nullptr);
// intensity, when given and not empty, must have the scan's shape (IoError).
std::string formatBinaryScan(const Scan& scan, const Intensity* intensity = nullptr);

// By extension: .csv, .lps, .ply, .pcd, or an image (.png, .tif, .tiff); anything else (and "-")
// as CSV. intensity, when given, is set to the file's (.lps, .ply, .pcd) or cleared.
Scan readScan(const std::string& path, const HeightMapFormat& format,
              const ReadProgress& progress = {}, Intensity* intensity = nullptr);
// By extension: .csv; .lps; .ply and .pcd (binary, formatPointScan); .png (16-bit, (z - zOffset) /
// zScale rounded, 0 where unmeasured); .tif/.tiff (float z as it is, 0 where unmeasured). Images
// get their sidecar too. A non-empty intensity goes to .lps, .ply and .pcd; IoError for the others.
void writeScan(const std::string& path, const Scan& scan, const HeightMapFormat& format,
               const Intensity* intensity = nullptr);
// The bytes writeScan writes to a .lps, .ply or .pcd path: .ply with double x, y, z (every bit
// kept), .pcd with float x, y, z (the point types of point-cloud libraries are float, and a
// double field would not load into them). IoError for another extension.
std::string formatPointScan(const std::string& path, const Scan& scan,
                            const Intensity* intensity = nullptr);

bool isImagePath(const std::string& path);
bool isBinaryScanPath(const std::string& path);

std::string sidecarPath(const std::string& imagePath);
// The geometry of a height map: its sidecar's, with the overrides on top. IoError when there
// is no sidecar and no line pitch, since a map without its pitch cannot be measured.
HeightMapFormat resolveHeightMapFormat(const std::string& imagePath,
                                       const HeightMapOverrides& given);
// Reads any scan file: height maps with their resolved geometry, the other forms as they are.
// IoError when geometry is given for a file that holds x, y and z.
Scan readScanFile(const std::string& path, const HeightMapOverrides& given,
                  const ReadProgress& progress = {}, Intensity* intensity = nullptr);
// The length unit of a scan file: its height map's sidecar's ("mm"); empty for the forms that
// state none (.csv, .lps, .ply, .pcd, standard input) and for a map without a sidecar.
std::string scanUnit(const std::string& path, const HeightMapOverrides& given);

// Where a height map's points go: storage(rows, cols) gives room for rows * cols points, row
// after row.
using GridStorage = std::function<SKrNL3DPosition*(size_t rows, size_t cols)>;
// readScanFile for a height map, straight into the caller's storage (a height map's rows all have
// the same length, so one block holds them); the points are those readScanFile gives. False,
// reading nothing, when the path is not a height map's.
bool readHeightMapFile(const std::string& path, const HeightMapOverrides& given,
                       const GridStorage& storage, const ReadProgress& progress = {});

}  // namespace lp_io

#endif  // LP_IO_SCAN_IO_H
