// The scan files by extension: CSV, binary (.lps), point cloud (.ply, .pcd) or height map.
#include <filesystem>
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
              const ReadProgress& progress, Intensity* intensity) {
    if (intensity) intensity->clear();
    if (isImagePath(path)) return readHeightMap(path, format, progress);
    const InputFile file(path, progress.reading);
    if (isBinaryScanPath(path)) return parseBinaryScan(file.bytes(), path, intensity);
    if (isPlyPath(path)) return parsePlyScan(file.bytes(), path, intensity);
    if (isPcdPath(path)) return parsePcdScan(file.bytes(), path, intensity);
    return parseCsvScan(file.bytes(), path, progress.parsing);
}

void writeScan(const std::string& path, const Scan& scan, const HeightMapFormat& format,
               const Intensity* intensity) {
    if (intensity && intensity->empty()) intensity = nullptr;
    const std::string ext = lowerExtension(path);
    if (isBinaryScanPath(path) || isPlyPath(path) || isPcdPath(path)) {
        writeFileAtomic(path, formatPointScan(path, scan, intensity));
        return;
    }
    if (intensity)
        throw IoError(path + ": only .lps, .ply and .pcd files carry intensity");
    if (ext == ".csv") {
        writeFileAtomic(path, formatCsvScan(scan));
        return;
    }
    if (!isImagePath(path))
        throw IoError(path + ": expected a .csv, .lps, .ply, .pcd, .png, .tif or .tiff file name");
    writeHeightMap(path, scan, format);
}

std::string formatPointScan(const std::string& path, const Scan& scan,
                            const Intensity* intensity) {
    if (isPlyPath(path)) return formatPlyScan(scan, {}, intensity, path);
    if (isPcdPath(path)) return formatPcdScan(scan, {true, true}, intensity, path);
    if (!isBinaryScanPath(path))
        throw IoError(path + ": expected a .lps, .ply or .pcd file name");
    if (intensity && !intensity->empty() && !sameShape(scan, *intensity))
        throw IoError(path + ": the intensity's lines do not match the scan's");
    return formatBinaryScan(scan, intensity);
}

Scan readScanFile(const std::string& path, const HeightMapOverrides& given,
                  const ReadProgress& progress, Intensity* intensity) {
    if (!isImagePath(path)) {
        if (given.any())
            throw IoError(path +
                            ": --line-pitch, --point-pitch, --z-scale, --z-offset and --invalid "
                            "apply to height maps only (the scan file holds x, y and z)");
        return readScan(path, HeightMapFormat{}, progress, intensity);
    }
    return readScan(path, resolveHeightMapFormat(path, given), progress, intensity);
}

std::string scanUnit(const std::string& path, const HeightMapOverrides& given) {
    std::error_code ec;
    if (!isImagePath(path) || !std::filesystem::is_regular_file(sidecarPath(path), ec)) return "";
    return resolveHeightMapFormat(path, given).unit;
}

}  // namespace lp_io
