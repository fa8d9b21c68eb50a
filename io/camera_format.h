// Turning the rows of a 3D line-scan buffer into profiles.
//
// A line-profile sensor in line-scan 3D mode sends range images: every row is one profile, every
// column one point. Each coordinate it sends (A across the line, B along the motion, C the range)
// converts as value = offset + scale * raw, with the scale and offset the sensor describes for
// that coordinate, and a raw value equal to the coordinate's invalid value (or a NaN) marks a
// point without a measurement. Pixel data are little-endian, as the transport sends them.
#ifndef LP_IO_CAMERA_FORMAT_H
#define LP_IO_CAMERA_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "SG_baseDataType.h"

namespace lp_io {

// A pixel format this reader converts, as the standard numbers and names it.
enum class ChannelLayout {
    interleaved,  // A, B, C of a pixel side by side
    planar,       // the whole A plane, then the C plane
    packed12,     // 12-bit values packed two in three bytes, least significant bits first
};

struct RangeFormat {
    const char* name;    // "Coord3D_C16", ...
    uint32_t code;       // its standard pixel format number
    int channels;        // 1 (C), 2 (A and C) or 3 (A, B and C)
    int channelBytes;    // 1, 2 or 4 (2 for packed12: the unpacked value)
    bool isFloat;        // 32-bit float channels
    bool userScaled;     // a plain image format read as range with the user's scale (Mono16)
    ChannelLayout layout;
};

// The formats, in the order a camera's are preferred: full points first, then x and z, then
// range only; the plain Mono formats last, used only when the user gives their scale.
const std::vector<RangeFormat>& rangeFormats();
// Null when the code or name is not one of rangeFormats().
const RangeFormat* findRangeFormat(uint32_t code);
const RangeFormat* findRangeFormat(const std::string& name);

// One coordinate's conversion, as the Scan3d features of the sensor give it.
struct AxisConversion {
    double scale = 1.0;
    double offset = 0.0;
    bool hasInvalid = false;   // the sensor marks missing points with invalidValue
    double invalidValue = 0.0; // compared with the raw value
};

struct RowConversion {
    const RangeFormat* format = nullptr;
    int width = 0;         // points per profile (pixels per row)
    AxisConversion a, b, c;
};

// Bytes of an image of `rows` rows in `conv` (0 for a conversion without a format).
size_t imageBytes(const RowConversion& conv, int rows);

// Converts row `row` of an image of `rows` rows (at least imageBytes(conv, rows) bytes) into
// `points` (resized to conv.width; ptIdx = column): y from A, or column * a.scale + a.offset
// where the format has no A; z from C; x from B where the format has B, else `x`. A point whose
// C is invalid (or not finite) gets z = 0, the library's unmeasured point, and x, y as they
// convert (0 where they do not).
void convertRow(const unsigned char* image, const RowConversion& conv, int row, int rows,
                double x, std::vector<SKrNL3DPosition>& points);
// The same conversion asking the layout and width for every value: the reference convertRow's
// loops per format are held to, and the way for a format without a loop of its own.
void convertRowPointwise(const unsigned char* image, const RowConversion& conv, int row, int rows,
                         double x, std::vector<SKrNL3DPosition>& points);

// The values of a chunk that carries one value per line of a buffer (time stamps, encoder
// counts): `size` bytes of `rows` values 4 or 8 bytes wide, or a single value for the whole
// buffer (repeated for every row). `out` gets `rows` values; false, out empty, when the size
// fits neither. Four-byte values are read as signed when `isSigned` (an encoder count).
bool chunkValues(const unsigned char* data, size_t size, int rows, bool bigEndian, bool isSigned,
                 std::vector<int64_t>& out);

// The scale and offset of A, B and C repeated in a chunk, because a sensor can change them between
// acquisitions: 48 bytes, the six values as doubles (A scale, A offset, B scale, B offset, C
// scale, C offset). Sets them in `a`, `b` and `c` (their invalid values untouched); false, nothing
// changed, when the size is not 48 or a value is not finite.
constexpr size_t kCoordinateChunkBytes = 48;
bool chunkCoordinates(const unsigned char* data, size_t size, bool bigEndian, AxisConversion& a,
                      AxisConversion& b, AxisConversion& c);

// The intensity formats read beside the range (one value per point, as the sensor sends it).
constexpr uint32_t kMono8 = 0x01080001u, kMono16 = 0x01100007u;
// Bytes per value of an intensity format; 0 when it is not one of them.
int intensityBytes(uint32_t pixelFormat);

// Row `row` of an intensity image `width` values wide (at least (row + 1) * width values) into
// `out` (resized to width), the raw values as floats. Empty when the format is not an intensity
// format.
void convertIntensityRow(const unsigned char* image, uint32_t pixelFormat, int width, int row,
                         std::vector<float>& out);

}  // namespace lp_io

#endif  // LP_IO_CAMERA_FORMAT_H
