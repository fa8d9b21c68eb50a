// Turns the fuzzer's bytes into the inputs of the library: scalars with a bias towards the values
// that break numeric code (the 1e-4 validity threshold, NaN, infinities, huge and negative
// values), scan lines that look like real profiles (ramps, steps, flats, gaps) interrupted by
// such values, ragged scans, and OpenCV images of any size and element type.
//
// Reading past the end of the data yields zeros, so every target can decode any byte string;
// lines keep growing from their last step once the bytes run out, which lets short inputs make
// long lines.
#ifndef LP_FUZZ_INPUT_H
#define LP_FUZZ_INPUT_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include <opencv2/core.hpp>

#include "SG_baseDataType.h"

namespace lp_fuzz {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }
    size_t remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    bool flag() { return (byte() & 1) != 0; }

    uint16_t u16() {
        uint16_t lo = byte();
        return static_cast<uint16_t>(lo | (byte() << 8));
    }
    uint32_t u32() {
        uint32_t lo = u16();
        return lo | (static_cast<uint32_t>(u16()) << 16);
    }

    // An integer in [lo, hi] (hi - lo below 2^32).
    int64_t range(int64_t lo, int64_t hi) {
        if (hi <= lo) return lo;
        const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
        const uint64_t raw = span <= 256 ? byte() : (span <= 65536 ? u16() : u32());
        return lo + static_cast<int64_t>(raw % span);
    }

    // An int that is usually small and sometimes anything, the sizes and counts callers pass.
    int anyInt(int smallMax = 16) {
        switch (byte() % 8) {
            case 0: return 0;
            case 1: return -static_cast<int>(range(1, 3));
            case 2: return static_cast<int>(u32());
            case 3: return std::numeric_limits<int>::max();
            case 4: return std::numeric_limits<int>::min();
            default: return static_cast<int>(range(0, smallMax));
        }
    }

    // A raw double, all bit patterns included.
    double rawDouble() {
        uint64_t bits = u32();
        bits |= static_cast<uint64_t>(u32()) << 32;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    // One of the values that decide branches in numeric code.
    double special() {
        static constexpr double kInf = std::numeric_limits<double>::infinity();
        const double table[] = {0.0,
                                1e-4,
                                std::nextafter(1e-4, 0.0),
                                std::nextafter(1e-4, 1.0),
                                -1e-4,
                                std::numeric_limits<double>::quiet_NaN(),
                                kInf,
                                -kInf,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::lowest(),
                                1e300,
                                -1e300,
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::min(),
                                -1.0,
                                1.0,
                                2147483648.0,
                                -2147483649.0,
                                1e10,
                                -0.0};
        return table[byte() % (sizeof table / sizeof table[0])];
    }

    // A parameter: a sensible magnitude most of the time, an edge value otherwise.
    double param(double typical = 10.0) {
        const uint8_t sel = byte();
        if (sel < 160) return typical * static_cast<double>(range(0, 1000)) / 250.0;
        if (sel < 200) return special();
        if (sel < 220) return -typical * static_cast<double>(range(0, 1000)) / 250.0;
        if (sel < 240) return static_cast<double>(range(-1000, 1000));
        return rawDouble();
    }

    // A coordinate: plain decimal values, with an occasional edge value.
    double coord(double scale = 100.0) {
        const uint8_t sel = byte();
        if (sel < 232) return scale * static_cast<double>(static_cast<int16_t>(u16())) / 4096.0;
        if (sel < 250) return special();
        return rawDouble();
    }

    SKrNL3DPoint point() { return {coord(), coord(), coord()}; }

    // A profile line. Each point costs one byte: most bytes step z up or down, hold it, or step y;
    // a few put an edge value into z or y. Once the bytes run out the line keeps its last step.
    std::vector<SKrNL3DPosition> line(int maxPts = 4096, double lineX = 0.0) {
        const uint8_t sizeSel = byte();
        int n;
        if (sizeSel < 128) n = static_cast<int>(range(0, 48));
        else if (sizeSel < 224) n = static_cast<int>(range(0, 400));
        else n = static_cast<int>(range(0, maxPts));
        if (n > maxPts) n = maxPts;

        const uint8_t mode = byte();
        const double dy = (mode & 3) == 3 ? param(1.0) : 0.05 * static_cast<double>(1 + (mode >> 2 & 15));
        const double zStep = 0.01 * static_cast<double>(1 + byte());
        const int ptIdxMode = byte() % 4;
        double y = coord(10.0);
        double z = 10.0 + static_cast<double>(byte());
        double dz = 0.0;
        std::vector<SKrNL3DPosition> out(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            double pz;
            double py;
            const bool have = !empty();
            const uint8_t op = have ? byte() : 200;
            if (op < 180) {
                dz = (static_cast<double>(op) - 90.0) * zStep / 8.0;
            } else if (op < 200) {
                dz = 0.0;
            }
            if (op < 220) {
                z += dz;
                y += dy;
                pz = z;
                py = y;
            } else {
                y += dy;
                py = y;
                switch (op) {
                    case 220: case 221: case 222: case 223: case 224: case 225: pz = 0.0; break;
                    case 226: pz = 1e-4; break;
                    case 227: pz = std::nextafter(1e-4, 0.0); break;
                    case 228: pz = std::nextafter(1e-4, 1.0); break;
                    case 229: pz = -z; break;
                    case 230: pz = std::numeric_limits<double>::quiet_NaN(); break;
                    case 231: pz = std::numeric_limits<double>::infinity(); break;
                    case 232: pz = -std::numeric_limits<double>::infinity(); break;
                    case 233: pz = 1e300; break;
                    case 234: z += 50.0 * zStep; pz = z; break;   // step up
                    case 235: z -= 50.0 * zStep; pz = z; break;   // step down
                    case 236: y += 40.0 * dy; py = y; pz = z; break;  // gap along y
                    case 237: py = y - 3.0 * dy; pz = z; break;        // y goes back
                    case 238: py = std::numeric_limits<double>::quiet_NaN(); pz = z; break;
                    case 239: py = 1e300; pz = z; break;
                    case 240: pz = special(); break;
                    case 241: pz = coord(); py = coord(); break;
                    default: pz = z; break;
                }
            }
            out[static_cast<size_t>(i)].pt3D = {lineX, py, pz};
            int32_t idx = i;
            if (ptIdxMode == 1) idx = static_cast<int32_t>(op % 4);
            else if (ptIdxMode == 2) idx = static_cast<int32_t>(op) << 14;  // mark bits 14 to 21
            else if (ptIdxMode == 3 && op >= 250) idx = static_cast<int32_t>(u32());
            out[static_cast<size_t>(i)].ptIdx = idx;
        }
        return out;
    }

    // A scan of ragged lines (empty lines included), line k at x = k * dx unless the bytes say
    // otherwise. Total points are bounded so that one input stays fast.
    std::vector<std::vector<SKrNL3DPosition>> scan(int maxLines = 64, int maxPts = 512,
                                                   int maxTotal = 1 << 15) {
        const int lines = static_cast<int>(range(0, maxLines));
        const double dx = flag() ? param(1.0) : 0.5;
        const bool equalLength = flag();
        std::vector<std::vector<SKrNL3DPosition>> out;
        out.reserve(static_cast<size_t>(lines));
        int total = 0;
        for (int k = 0; k < lines; ++k) {
            int cap = maxPts < maxTotal - total ? maxPts : maxTotal - total;
            if (cap < 0) cap = 0;
            out.push_back(line(cap, dx * k));
            if (equalLength && k > 0) {
                const SKrNL3DPosition pad = out.front().empty() ? SKrNL3DPosition{0, {0.0, 0.0, 0.0}}
                                                                : out.front().back();
                out.back().resize(out.front().size(), pad);
            }
            total += static_cast<int>(out.back().size());
        }
        if (equalLength && !out.empty() && !out.front().empty()) {
            for (size_t k = 1; k < out.size(); ++k)
                for (size_t i = 0; i < out[k].size(); ++i) {
                    out[k][i].pt3D.x = dx * static_cast<double>(k);
                    out[k][i].ptIdx = static_cast<int32_t>(i);
                }
        }
        return out;
    }

    // An image of any size up to maxSide on each side and any of the common element types; now
    // and then a view into a larger image, so that the row step differs from the row width.
    cv::Mat image(int maxSide = 64, int wantedType = -1) {
        static const int types[] = {CV_8UC1, CV_32FC1, CV_32SC1, CV_64FC1, CV_32SC2,
                                    CV_8UC3, CV_16UC1, CV_32FC2, CV_16SC1, CV_8SC1};
        int type = wantedType;
        if (type < 0 || byte() < 24) type = types[byte() % (sizeof types / sizeof types[0])];
        const int rows = pickSide(maxSide);
        const int cols = pickSide(maxSide);
        const bool view = byte() < 40 && rows > 0 && cols > 0;
        cv::Mat img;
        if (view) {
            cv::Mat big(rows + 2, cols + 3, type, cv::Scalar::all(0));
            img = big(cv::Rect(1, 1, cols, rows));
        } else {
            img.create(rows, cols, type);
        }
        fillImage(img);
        return img;
    }

    // Pixel values: runs of one value (regions), random noise, or edge values for float images.
    void fillImage(cv::Mat& img) {
        const uint8_t fill = byte();
        if (img.empty()) return;
        const size_t rowBytes = img.cols * img.elemSize();
        for (int r = 0; r < img.rows; ++r) std::memset(img.ptr<uint8_t>(r), 0, rowBytes);
        const int channels = img.channels();
        const int depth = img.depth();
        uint8_t cur = byte();
        for (int r = 0; r < img.rows; ++r) {
            for (int c = 0; c < img.cols; ++c) {
                uint8_t op = empty() ? cur : byte();
                if (fill < 64) op = static_cast<uint8_t>(op & 0x81);  // mostly binary masks
                cur = op;
                for (int ch = 0; ch < channels; ++ch) {
                    double v = static_cast<double>(op & 0x7F);
                    if ((op & 0x80) && depth >= CV_32F) v = special();
                    else if (op & 0x80) v = static_cast<double>(op);
                    setPixel(img, r, c, ch, v);
                }
            }
        }
    }

private:
    int pickSide(int maxSide) {
        const uint8_t s = byte();
        if (s < 20) return 0;
        if (s < 50) return 1;
        if (s < 70) return 2;
        if (s < 90) return 3;
        return static_cast<int>(range(0, maxSide));
    }

    static void setPixel(cv::Mat& img, int r, int c, int ch, double v) {
        const int cn = img.channels();
        switch (img.depth()) {
            case CV_8U: img.ptr<uint8_t>(r)[c * cn + ch] = cv::saturate_cast<uint8_t>(v); break;
            case CV_8S: img.ptr<int8_t>(r)[c * cn + ch] = cv::saturate_cast<int8_t>(v); break;
            case CV_16U: img.ptr<uint16_t>(r)[c * cn + ch] = cv::saturate_cast<uint16_t>(v); break;
            case CV_16S: img.ptr<int16_t>(r)[c * cn + ch] = cv::saturate_cast<int16_t>(v); break;
            case CV_32S: img.ptr<int32_t>(r)[c * cn + ch] = cv::saturate_cast<int32_t>(v); break;
            case CV_32F: img.ptr<float>(r)[c * cn + ch] = static_cast<float>(v); break;
            case CV_64F: img.ptr<double>(r)[c * cn + ch] = v; break;
            default: break;
        }
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// The array form of a vector-form scan; the vectors must outlive the view. The host bytes carry
// a pattern that hostIntact() checks afterwards.
inline std::vector<SKrNL3DLaserLine> arrayView(std::vector<std::vector<SKrNL3DPosition>>& scan) {
    std::vector<SKrNL3DLaserLine> lines(scan.size());
    for (size_t k = 0; k < scan.size(); ++k) {
        lines[k].positions = scan[k].empty() ? nullptr : scan[k].data();
        lines[k].positionCnt = static_cast<int32_t>(scan[k].size());
        for (int b = 0; b < 12; ++b) lines[k].hostData[b] = static_cast<unsigned char>(0x5A ^ b);
    }
    return lines;
}

// The library must never write the 12 host bytes of a line; a write there is a finding.
inline void checkHostData(const std::vector<SKrNL3DLaserLine>& lines) {
    for (const SKrNL3DLaserLine& l : lines)
        for (int b = 0; b < 12; ++b)
            if (l.hostData[b] != static_cast<unsigned char>(0x5A ^ b)) __builtin_trap();
}

// Output vectors are appended to: whatever the caller had in them must still be in front.
template <typename T, typename Eq>
inline void checkPrefix(const std::vector<T>& before, const std::vector<T>& after, Eq eq) {
    if (after.size() < before.size()) __builtin_trap();
    for (size_t i = 0; i < before.size(); ++i)
        if (!eq(before[i], after[i])) __builtin_trap();
}

// Runs one call of the library. The containers' own errors (an allocation that fails, the length
// error of a table sized by a negative count) belong to the documented interface and propagate
// to the host; anything else escaping is a finding.
template <typename F>
inline void call(F&& f) {
    try {
        f();
    } catch (const std::length_error&) {
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace lp_fuzz

// The libFuzzer entry point of a target whose whole work is run(lp_fuzz::Input&).
#define LP_FUZZ_TARGET(run)                                                   \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
        lp_fuzz::Input in(data, size);                                        \
        lp_fuzz::call([&] { run(in); });                                      \
        return 0;                                                             \
    }

#endif  // LP_FUZZ_INPUT_H
