// The profile sources' parsers: the input stream (CSV rows or binary frames) drained to its end,
// and a camera buffer's rows converted in any pixel format this reader knows, with its chunks and
// intensity rows. Every profile handed out must hold finite coordinates; nothing may read past
// the bytes, hang, or take memory the bytes do not hold.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "camera_format.h"
#include "stream_source.h"

namespace {

constexpr int kMaxEvents = 100000;

void drainStream(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    auto source = lp_io::openStreamSource(in, "fuzz");
    lp_io::Profile p;
    lp_io::SourceNote n;
    for (int k = 0; k < kMaxEvents; ++k) {
        const lp_io::SourceEvent e = source->next(p, n);
        if (e == lp_io::SourceEvent::end || e == lp_io::SourceEvent::failed) return;
        if (e != lp_io::SourceEvent::profile) continue;
        for (const SKrNL3DPosition& q : p.points)
            if (!std::isfinite(q.pt3D.x) || !std::isfinite(q.pt3D.y) || !std::isfinite(q.pt3D.z))
                std::abort();
    }
    std::abort();  // a stream of bounded bytes must end
}

void convertRows(const uint8_t* data, size_t size) {
    if (size < 4) return;
    const std::vector<lp_io::RangeFormat>& formats = lp_io::rangeFormats();
    lp_io::RowConversion conv;
    conv.format = &formats[data[0] % formats.size()];
    conv.width = data[1];
    conv.c.hasInvalid = data[2] & 1;
    conv.c.invalidValue = data[3];
    conv.a.scale = (data[2] & 2) ? 1e300 : 0.05;  // overflow to infinity must not leak out
    const bool bigEndian = data[2] & 4, isSigned = data[2] & 8;
    data += 4;
    size -= 4;
    std::vector<SKrNL3DPosition> points, reference;
    int rows = 0;
    while (conv.width > 0 && lp_io::imageBytes(conv, rows + 1) <= size) ++rows;
    for (int r = 0; r < rows; ++r) {
        lp_io::convertRow(data, conv, r, rows, 1.0, points);
        for (const SKrNL3DPosition& q : points)
            if (!std::isfinite(q.pt3D.x) || !std::isfinite(q.pt3D.y) || !std::isfinite(q.pt3D.z))
                std::abort();
        // The loop per format must give the point-by-point conversion's values, bit for bit.
        lp_io::convertRowPointwise(data, conv, r, rows, 1.0, reference);
        if (points.size() != reference.size()) std::abort();
        for (size_t k = 0; k < points.size(); ++k)
            if (points[k].ptIdx != reference[k].ptIdx ||
                std::memcmp(&points[k].pt3D, &reference[k].pt3D, sizeof points[k].pt3D) != 0)
                std::abort();
    }
    std::vector<int64_t> values;
    lp_io::chunkValues(data, size, conv.width, bigEndian, isSigned, values);
    // The coordinates chunk must give finite values or none; the intensity rows fit the bytes.
    lp_io::AxisConversion a, b, c;
    if (lp_io::chunkCoordinates(data, size, bigEndian, a, b, c) &&
        !(std::isfinite(a.scale) && std::isfinite(a.offset) && std::isfinite(b.scale) &&
          std::isfinite(b.offset) && std::isfinite(c.scale) && std::isfinite(c.offset)))
        std::abort();
    const uint32_t intensityFormat = isSigned ? lp_io::kMono16 : lp_io::kMono8;
    const size_t rowBytes = static_cast<size_t>(conv.width) *
                            static_cast<size_t>(lp_io::intensityBytes(intensityFormat));
    std::vector<float> intensity;
    for (size_t r = 0; rowBytes > 0 && (r + 1) * rowBytes <= size; ++r)
        lp_io::convertIntensityRow(data, intensityFormat, conv.width, static_cast<int>(r),
                                   intensity);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1)
        drainStream(data + 1, size - 1);
    else
        convertRows(data + 1, size - 1);
    return 0;
}
