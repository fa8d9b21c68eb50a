#include "camera_format.h"

#include <cmath>
#include <cstring>

namespace lp_io {
namespace {

template <class T>
T loadLe(const unsigned char* p) {
    // The transport's byte order is the host's on every machine this builds for (x86, ARM LE).
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

double rawAt(const unsigned char* p, const RangeFormat& f) {
    if (f.isFloat) return static_cast<double>(loadLe<float>(p));
    switch (f.channelBytes) {
        case 1: return static_cast<double>(*p);
        case 2: return static_cast<double>(loadLe<uint16_t>(p));
        default: return static_cast<double>(loadLe<uint32_t>(p));
    }
}

bool isInvalid(double raw, const AxisConversion& axis) {
    return !std::isfinite(raw) || (axis.hasInvalid && raw == axis.invalidValue);
}

double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

const std::vector<RangeFormat>& rangeFormats() {
    constexpr ChannelLayout kMixed = ChannelLayout::interleaved;
    static const std::vector<RangeFormat> kFormats = {
        {"Coord3D_ABC32f", 0x026000C0u, 3, 4, true, false, kMixed},
        {"Coord3D_ABC16", 0x023000B9u, 3, 2, false, false, kMixed},
        {"Coord3D_AC32f", 0x024000C2u, 2, 4, true, false, kMixed},
        {"Coord3D_AC16", 0x022000BBu, 2, 2, false, false, kMixed},
        {"Coord3D_AC16_Planar", 0x022000BCu, 2, 2, false, false, ChannelLayout::planar},
        {"Coord3D_C32f", 0x012000BFu, 1, 4, true, false, kMixed},
        {"Coord3D_C16", 0x011000B8u, 1, 2, false, false, kMixed},
        {"Coord3D_C12p", 0x010C00DAu, 1, 2, false, false, ChannelLayout::packed12},
        {"Coord3D_C8", 0x010800B1u, 1, 1, false, false, kMixed},
        {"Mono16", 0x01100007u, 1, 2, false, true, kMixed},
    };
    return kFormats;
}

const RangeFormat* findRangeFormat(uint32_t code) {
    for (const RangeFormat& f : rangeFormats())
        if (f.code == code) return &f;
    return nullptr;
}

const RangeFormat* findRangeFormat(const std::string& name) {
    for (const RangeFormat& f : rangeFormats())
        if (name == f.name) return &f;
    return nullptr;
}

size_t imageBytes(const RowConversion& conv, int rows) {
    if (!conv.format || conv.width <= 0 || rows <= 0) return 0;
    const size_t pixels = static_cast<size_t>(conv.width) * static_cast<size_t>(rows);
    if (conv.format->layout == ChannelLayout::packed12) return (pixels * 12 + 7) / 8;
    return pixels * static_cast<size_t>(conv.format->channels) *
           static_cast<size_t>(conv.format->channelBytes);
}

void convertRowPointwise(const unsigned char* image, const RowConversion& conv, int row, int rows,
                         double x, std::vector<SKrNL3DPosition>& points) {
    points.resize(conv.width > 0 ? static_cast<size_t>(conv.width) : 0);
    if (!conv.format || conv.width <= 0 || row < 0 || row >= rows) return;
    const RangeFormat& f = *conv.format;
    const size_t width = static_cast<size_t>(conv.width);
    const size_t cb = static_cast<size_t>(f.channelBytes);
    const size_t channels = static_cast<size_t>(f.channels);
    const size_t r = static_cast<size_t>(row);
    // Channel ch (A, B, C for three; A, C for two; C alone for one) of column k.
    auto raw = [&](size_t ch, size_t k) {
        switch (f.layout) {
            case ChannelLayout::planar:
                return rawAt(image + (ch * static_cast<size_t>(rows) + r) * width * cb + k * cb, f);
            case ChannelLayout::packed12: {
                const size_t bit = (r * width + k) * 12;
                const unsigned char* p = image + bit / 8;
                return static_cast<double>(bit % 8 == 0 ? (p[0] | (p[1] & 0x0F) << 8)
                                                        : (p[0] >> 4 | p[1] << 4));
            }
            case ChannelLayout::interleaved:
                break;
        }
        return rawAt(image + ((r * width + k) * channels + ch) * cb, f);
    };
    for (size_t k = 0; k < width; ++k) {
        SKrNL3DPosition& q = points[k];
        q.ptIdx = static_cast<int32_t>(k);
        const double y = channels >= 2 ? conv.a.offset + conv.a.scale * raw(0, k)
                                       : conv.a.offset + conv.a.scale * static_cast<double>(k);
        const double px = channels == 3 ? conv.b.offset + conv.b.scale * raw(1, k) : x;
        const double rawC = raw(channels - 1, k);
        q.pt3D.x = finiteOrZero(px);
        q.pt3D.y = finiteOrZero(y);
        q.pt3D.z = isInvalid(rawC, conv.c) ? 0.0 : finiteOrZero(conv.c.offset + conv.c.scale * rawC);
    }
}

namespace {

// The raw values of one row, resolved once per buffer so that the loop over the points inlines
// the load rather than asking the layout and width for every value.
template <class T, size_t Channels>
struct Interleaved {
    const unsigned char* row;  // the row's first pixel
    double operator()(size_t ch, size_t k) const {
        return static_cast<double>(loadLe<T>(row + (k * Channels + ch) * sizeof(T)));
    }
};

template <class T>
struct Planar {
    const unsigned char* planeA;  // the row in the A plane
    const unsigned char* planeC;  // the row in the C plane
    double operator()(size_t ch, size_t k) const {
        return static_cast<double>(loadLe<T>((ch == 0 ? planeA : planeC) + k * sizeof(T)));
    }
};

struct Packed12 {
    const unsigned char* image;
    size_t first;  // the row's first value
    double operator()(size_t, size_t k) const {
        const size_t bit = (first + k) * 12;
        const unsigned char* p = image + bit / 8;
        return static_cast<double>(bit % 8 == 0 ? (p[0] | (p[1] & 0x0F) << 8)
                                                : (p[0] >> 4 | p[1] << 4));
    }
};

// The same arithmetic as convertRowPointwise, in the same order, so the values are bit for bit
// the same.
template <size_t Channels, class Raw>
void convertWith(const Raw& raw, const RowConversion& conv, double x, SKrNL3DPosition* points,
                 size_t width) {
    const double px = finiteOrZero(x);
    for (size_t k = 0; k < width; ++k) {
        SKrNL3DPosition& q = points[k];
        q.ptIdx = static_cast<int32_t>(k);
        const double y = Channels >= 2 ? conv.a.offset + conv.a.scale * raw(0, k)
                                       : conv.a.offset + conv.a.scale * static_cast<double>(k);
        const double rawC = raw(Channels - 1, k);
        q.pt3D.x = Channels == 3 ? finiteOrZero(conv.b.offset + conv.b.scale * raw(1, k)) : px;
        q.pt3D.y = finiteOrZero(y);
        q.pt3D.z = isInvalid(rawC, conv.c) ? 0.0 : finiteOrZero(conv.c.offset + conv.c.scale * rawC);
    }
}

template <class T>
bool convertInterleaved(const unsigned char* image, const RowConversion& conv, size_t r,
                        double x, SKrNL3DPosition* points, size_t width) {
    const size_t channels = static_cast<size_t>(conv.format->channels);
    const unsigned char* row = image + r * width * channels * sizeof(T);
    switch (channels) {
        case 1: convertWith<1>(Interleaved<T, 1>{row}, conv, x, points, width); return true;
        case 2: convertWith<2>(Interleaved<T, 2>{row}, conv, x, points, width); return true;
        case 3: convertWith<3>(Interleaved<T, 3>{row}, conv, x, points, width); return true;
        default: return false;
    }
}

}  // namespace

void convertRow(const unsigned char* image, const RowConversion& conv, int row, int rows,
                double x, std::vector<SKrNL3DPosition>& points) {
    points.resize(conv.width > 0 ? static_cast<size_t>(conv.width) : 0);
    if (!conv.format || conv.width <= 0 || row < 0 || row >= rows) return;
    const RangeFormat& f = *conv.format;
    const size_t width = static_cast<size_t>(conv.width);
    const size_t r = static_cast<size_t>(row);
    SKrNL3DPosition* out = points.data();
    bool done = false;
    if (f.layout == ChannelLayout::packed12) {
        convertWith<1>(Packed12{image, r * width}, conv, x, out, width);
        done = true;
    } else if (f.layout == ChannelLayout::planar && f.channels == 2 && f.channelBytes == 2 &&
               !f.isFloat) {
        const size_t plane = static_cast<size_t>(rows) * width * 2;
        const unsigned char* a = image + r * width * 2;
        convertWith<2>(Planar<uint16_t>{a, a + plane}, conv, x, out, width);
        done = true;
    } else if (f.layout == ChannelLayout::interleaved) {
        if (f.isFloat && f.channelBytes == 4)
            done = convertInterleaved<float>(image, conv, r, x, out, width);
        else if (!f.isFloat && f.channelBytes == 2)
            done = convertInterleaved<uint16_t>(image, conv, r, x, out, width);
        else if (!f.isFloat && f.channelBytes == 1)
            done = convertInterleaved<uint8_t>(image, conv, r, x, out, width);
    }
    // A format without a loop of its own (none of rangeFormats() today) goes point by point.
    if (!done) convertRowPointwise(image, conv, row, rows, x, points);
}

bool chunkValues(const unsigned char* data, size_t size, int rows, bool bigEndian, bool isSigned,
                 std::vector<int64_t>& out) {
    out.clear();
    if (!data || rows <= 0) return false;
    const size_t n = static_cast<size_t>(rows);
    // One value per line first: 8 bytes over 2 lines are two 4-byte values.
    size_t width = 0, count = n;
    if (size == 8 * n) {
        width = 8;
    } else if (size == 4 * n) {
        width = 4;
    } else if (size == 8 || size == 4) {
        width = size;
        count = 1;
    } else {
        return false;
    }
    out.reserve(n);
    for (size_t k = 0; k < count; ++k) {
        uint64_t v = 0;
        for (size_t b = 0; b < width; ++b) {
            const size_t at = bigEndian ? b : width - 1 - b;
            v = v << 8 | data[k * width + at];
        }
        if (width == 4 && isSigned) v = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
        out.push_back(static_cast<int64_t>(v));
    }
    if (count == 1) out.assign(n, out[0]);
    return true;
}

bool chunkCoordinates(const unsigned char* data, size_t size, bool bigEndian, AxisConversion& a,
                      AxisConversion& b, AxisConversion& c) {
    if (!data || size != kCoordinateChunkBytes) return false;
    double v[6];
    for (size_t k = 0; k < 6; ++k) {
        uint64_t bits = 0;
        for (size_t byte = 0; byte < 8; ++byte)
            bits = bits << 8 | data[8 * k + (bigEndian ? byte : 7 - byte)];
        std::memcpy(&v[k], &bits, sizeof bits);
        if (!std::isfinite(v[k])) return false;
    }
    a.scale = v[0], a.offset = v[1];
    b.scale = v[2], b.offset = v[3];
    c.scale = v[4], c.offset = v[5];
    return true;
}

int intensityBytes(uint32_t pixelFormat) {
    if (pixelFormat == kMono8) return 1;
    if (pixelFormat == kMono16) return 2;
    return 0;
}

void convertIntensityRow(const unsigned char* image, uint32_t pixelFormat, int width, int row,
                         std::vector<float>& out) {
    const int bytes = intensityBytes(pixelFormat);
    if (!image || bytes == 0 || width <= 0 || row < 0) {
        out.clear();
        return;
    }
    const size_t n = static_cast<size_t>(width);
    out.resize(n);
    const unsigned char* p = image + static_cast<size_t>(row) * n * static_cast<size_t>(bytes);
    for (size_t k = 0; k < n; ++k)
        out[k] =
            bytes == 1 ? static_cast<float>(p[k]) : static_cast<float>(loadLe<uint16_t>(p + 2 * k));
}

}  // namespace lp_io
