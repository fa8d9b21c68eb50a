// The scan files by extension: CSV, binary (.lps) or height map.
#include <string>

#include "lp_io/file_io.h"
#include "lp_io/scan_io.h"
#include "scan_format_detail.h"

namespace lp_io {
using namespace detail;

bool isImagePath(const std::string& path) {
    const std::string ext = lowerExtension(path);
    return ext == ".png" || ext == ".tif" || ext == ".tiff";
}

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
        throw IoError(path + ": expected a .csv, .lps, .png, .tif or .tiff file name");
    writeHeightMap(path, scan, format);
}

Scan readScanFile(const std::string& path, const HeightMapOverrides& given,
                  const ReadProgress& progress) {
    if (!isImagePath(path)) {
        if (given.any())
            throw IoError(path +
                            ": --line-pitch, --point-pitch, --z-scale, --z-offset and --invalid "
                            "apply to height maps only (the scan file holds x, y and z)");
        return readScan(path, HeightMapFormat{}, progress);
    }
    return readScan(path, resolveHeightMapFormat(path, given), progress);
}

}  // namespace lp_io
