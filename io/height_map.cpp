// Height maps: single-channel PNG/TIFF images with their geometry in a sidecar IMAGE.json.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <vector>

#include <unistd.h>

#include "lp_io/file_io.h"
#include "lp_io/scan_io.h"
#include "scan_format_detail.h"

namespace lp_io {
using namespace detail;

namespace {
constexpr const char* kSidecarFormat = "laserprofile height map";
constexpr double kMaxPixel = 65535;  // the largest 16-bit pixel value
}  // namespace

std::string sidecarPath(const std::string& imagePath) { return imagePath + ".json"; }

HeightMapFormat resolveHeightMapFormat(const std::string& imagePath,
                                       const HeightMapOverrides& given) {
    HeightMapFormat f;
    const std::string side = sidecarPath(imagePath);
    std::error_code ec;
    const bool haveSidecar = std::filesystem::is_regular_file(side, ec);
    if (haveSidecar) {
        nlohmann::json j;
        try {
            j = nlohmann::json::parse(readFile(side));
        } catch (const nlohmann::json::parse_error& e) {
            throw IoError(side + ": not valid JSON (" + e.what() + ")");
        }
        if (!j.is_object() || j.value("format", "") != kSidecarFormat)
            throw IoError(side + ": expected a height-map sidecar (\"format\": \"" +
                            kSidecarFormat + "\")");
        auto number = [&](const char* key, double& out) {
            if (!j.contains(key)) return;
            if (!j[key].is_number()) throw IoError(side + ": " + key + ": expected a number");
            out = j[key].get<double>();
        };
        number("linePitch", f.linePitch);
        number("pointPitch", f.pointPitch);
        number("zScale", f.zScale);
        number("zOffset", f.zOffset);
        number("invalidValue", f.invalidValue);
        if (j.contains("unit") && j["unit"].is_string()) f.unit = j["unit"].get<std::string>();
    } else if (!given.linePitch) {
        // A map that is not there is that, not a map without its geometry.
        if (::access(imagePath.c_str(), R_OK) != 0)
            throw IoError(imagePath + ": cannot open (" + std::strerror(errno) + ")");
        const auto& n = given.names;
        throw IoError(imagePath + ": a height map needs its geometry: there is no sidecar " +
                        side + " and no " + n.linePitch + " (give " + n.linePitch + ", " +
                        n.pointPitch + " and " + n.zScale + ")");
    }
    if (given.linePitch) f.linePitch = *given.linePitch;
    if (given.pointPitch) f.pointPitch = *given.pointPitch;
    if (given.zScale) f.zScale = *given.zScale;
    if (given.zOffset) f.zOffset = *given.zOffset;
    if (given.invalidValue) f.invalidValue = *given.invalidValue;
    const std::string from = haveSidecar ? side : imagePath;
    auto positive = [&](const char* name, double v) {
        if (!(v > 0) || !std::isfinite(v))
            throw IoError(from + ": " + name + " must be a positive number");
    };
    positive("linePitch", f.linePitch);
    positive("pointPitch", f.pointPitch);
    positive("zScale", f.zScale);
    if (!std::isfinite(f.zOffset)) throw IoError(from + ": zOffset must be a finite number");
    return f;
}

namespace {

cv::Mat decodeHeightMap(const std::string& path, const HeightMapFormat& f,
                        const ReadProgress& progress) {
    // Mapped, not copied: a copy of a large map would be fresh memory for every file read.
    const InputFile file(path, progress.reading);
    const std::string_view bytes = file.bytes();
    if (bytes.empty()) throw IoError(path + ": the image file is empty");
    const cv::Mat buf(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<char*>(bytes.data()));
    cv::Mat img = cv::imdecode(buf, cv::IMREAD_UNCHANGED | cv::IMREAD_ANYDEPTH);
    if (img.empty())
        throw IoError(path + ": cannot decode the image (truncated or not an image)");
    if (img.channels() != 1 ||
        (img.depth() != CV_8U && img.depth() != CV_16U && img.depth() != CV_32F))
        throw IoError(path +
                        ": expected a single-channel 8-bit, 16-bit or 32-bit float height map");
    if (!(f.zScale > 0) || !std::isfinite(f.zScale) || !(f.linePitch > 0) || !(f.pointPitch > 0))
        throw IoError(path + ": the pitches and the z scale must be positive");
    return img;
}

template <typename Pixel>
void heightMapRow(const cv::Mat& img, int r, const HeightMapFormat& f, const std::string& path,
                  SKrNL3DPosition* out) {
    const Pixel* row = img.ptr<Pixel>(r);
    for (int c = 0; c < img.cols; ++c) {
        const double v = row[c];
        const double z = v * f.zScale + f.zOffset;
        if (std::isinf(v) || !std::isfinite(z))
            throw IoError(path + ": pixel row " + std::to_string(r) + " column " +
                            std::to_string(c) + ": the height is not a finite number");
        const bool invalid = std::isnan(v) || v == f.invalidValue;
        SKrNL3DPosition& p = out[c];
        p.ptIdx = c;
        p.pt3D = {r * f.linePitch, c * f.pointPitch, invalid ? 0.0 : z};
    }
}

// The points of every row, row r into rowStart(r) (img.cols points each).
template <typename RowStart>
void heightMapPoints(const cv::Mat& img, const HeightMapFormat& f, const std::string& path,
                     RowStart rowStart) {
    for (int r = 0; r < img.rows; ++r) {
        SKrNL3DPosition* out = rowStart(r);
        switch (img.depth()) {
            case CV_8U: heightMapRow<uint8_t>(img, r, f, path, out); break;
            case CV_16U: heightMapRow<uint16_t>(img, r, f, path, out); break;
            default: heightMapRow<float>(img, r, f, path, out); break;
        }
    }
}

Scan readHeightMapImage(const std::string& path, const HeightMapFormat& f,
                        const ReadProgress& progress) {
    const cv::Mat img = decodeHeightMap(path, f, progress);
    Scan scan(static_cast<size_t>(img.rows));
    heightMapPoints(img, f, path, [&](int r) {
        Line& line = scan[static_cast<size_t>(r)];
        line.resize(static_cast<size_t>(img.cols));
        return line.data();
    });
    return scan;
}

// A 16-bit map holds the pixel values 1 to 65535 (0 is a missing point): a height outside
// is refused rather than clipped, naming the scale and offset that would hold the scan.
void checkFitsSixteenBits(const std::string& path, const Scan& scan, const HeightMapFormat& f) {
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (const Line& line : scan)
        for (const SKrNL3DPosition& p : line) {
            if (p.pt3D.z < kMinValidZ) continue;
            lo = std::min(lo, p.pt3D.z);
            hi = std::max(hi, p.pt3D.z);
        }
    if (!(hi >= lo)) return;
    const double vHi = std::lround((hi - f.zOffset) / f.zScale);
    const double vLo = std::lround((lo - f.zOffset) / f.zScale);
    if (vHi <= kMaxPixel && vLo >= 1) return;
    char b[400];
    if (vLo < 1)
        std::snprintf(b, sizeof b,
                      "%s: the lowest height %.6g is at or below the z offset %.6g: a 16-bit "
                      "map holds heights from offset + scale; give a z offset below %.6g",
                      path.c_str(), lo, f.zOffset, lo - f.zScale);
    else
        std::snprintf(b, sizeof b,
                      "%s: the largest height %.6g does not fit 16 bits with z scale %.6g and "
                      "z offset %.6g (at most %.6g); a z scale of %.3g or more holds it (or "
                      "write a .tif)",
                      path.c_str(), hi, f.zScale, f.zOffset, f.zOffset + kMaxPixel * f.zScale,
                      (hi - f.zOffset) / (kMaxPixel - 0.5));
    throw IoError(b);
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
                img.ptr<uint16_t>(r)[c] =
                    static_cast<uint16_t>(std::clamp(std::lround(v), 1L, 65535L));
        }
    }
    return img;
}

// The pitches of a scan laid out on a grid: the x step between its first two lines and the y
// step between the first two points of its first line.
HeightMapFormat gridGeometry(const Scan& scan, const HeightMapFormat& f, bool asFloat) {
    HeightMapFormat g = f;
    if (scan.size() > 1 && !scan[0].empty() && !scan[1].empty())
        g.linePitch = scan[1][0].pt3D.x - scan[0][0].pt3D.x;
    if (!scan.empty() && scan[0].size() > 1) g.pointPitch = scan[0][1].pt3D.y - scan[0][0].pt3D.y;
    if (asFloat) {
        g.zScale = 1.0;
        g.zOffset = 0.0;
    }
    g.invalidValue = 0.0;
    return g;
}

}  // namespace

Scan detail::readHeightMap(const std::string& path, const HeightMapFormat& f,
                          const ReadProgress& progress) {
    return readHeightMapImage(path, f, progress);
}

void detail::writeHeightMap(const std::string& path, const Scan& scan,
                            const HeightMapFormat& format) {
    const std::string ext = lowerExtension(path);
    if (!(format.zScale > 0)) throw IoError(path + ": the z scale must be positive");
    const bool asFloat = ext != ".png";
    if (!asFloat) checkFitsSixteenBits(path, scan, format);
    std::vector<uchar> encoded;
    if (!cv::imencode(ext, heightMapImage(scan, format, asFloat), encoded))
        throw IoError(path + ": cannot encode the image");
    const HeightMapFormat g = gridGeometry(scan, format, asFloat);
    nlohmann::ordered_json side;
    side["format"] = kSidecarFormat;
    side["version"] = 1;
    side["linePitch"] = g.linePitch;
    side["pointPitch"] = g.pointPitch;
    side["zScale"] = g.zScale;
    side["zOffset"] = g.zOffset;
    side["invalidValue"] = g.invalidValue;
    side["unit"] = g.unit;
    writeFileAtomic(path, std::string(encoded.begin(), encoded.end()));
    writeFileAtomic(sidecarPath(path), side.dump(2) + "\n");
}

bool readHeightMapFile(const std::string& path, const HeightMapOverrides& given,
                       const GridStorage& storage, const ReadProgress& progress) {
    if (!isImagePath(path)) return false;
    const HeightMapFormat f = resolveHeightMapFormat(path, given);
    const cv::Mat img = decodeHeightMap(path, f, progress);
    const auto cols = static_cast<size_t>(img.cols);
    SKrNL3DPosition* grid = storage(static_cast<size_t>(img.rows), cols);
    heightMapPoints(img, f, path, [&](int r) { return grid + static_cast<size_t>(r) * cols; });
    return true;
}

}  // namespace lp_io
