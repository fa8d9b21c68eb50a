// The measurement tools: any profile (NaN, infinities, holes, y going back), any windows and
// option values. A tool must return a status, read only the line it was given (ASan) and leave
// the line as it was.
#include <cstdint>
#include <cstring>
#include <vector>

#include "LP_measure.h"
#include "fuzz_input.h"

namespace {

lp::Window window(lp_fuzz::Input& in, double lineStart) {
    if (in.byte() < 40) return {in.param(), in.param()};
    const double a = lineStart + in.coord(20.0), b = a + in.param(5.0);
    return {a, b};
}

lp::FitOptions fit(lp_fuzz::Input& in) {
    if (in.flag()) return {};
    return {in.param(3.0), in.anyInt(8)};
}

// A fitted line most of the time, otherwise a record of any values.
lp::LineFit someLine(lp_fuzz::Input& in, const std::vector<SKrNL3DPosition>& line, double y0) {
    if (in.byte() < 200)
        return lp::fitLine(line.data(), static_cast<int>(line.size()), window(in, y0), fit(in));
    lp::LineFit f{};
    f.status = in.flag() ? lp::Status::ok : lp::Status::degenerate;
    f.points = in.anyInt();
    f.y0 = in.param();
    f.z0 = in.param();
    f.dy = in.param(1.0);
    f.dz = in.param(1.0);
    f.angleDeg = {in.param(), in.param()};
    f.rms = in.param();
    return f;
}

void measure(lp_fuzz::Input& in) {
    std::vector<SKrNL3DPosition> line = in.line();
    const std::vector<SKrNL3DPosition> before = line;
    const double y0 = line.empty() ? 0.0 : line.front().pt3D.y;
    // A count that lies about the size reads nothing when the other arguments are bad; only
    // the true count is used otherwise.
    const int count = static_cast<int>(line.size());
    const SKrNL3DPosition* pts = line.empty() ? nullptr : line.data();
    const lp::Window a = window(in, y0), b = window(in, y0);
    switch (in.byte() % 7) {
        case 0:
            lp::fitLine(pts, count, a, fit(in));
            break;
        case 1:
            lp::fitCircle(pts, count, a, fit(in));
            break;
        case 2:
            lp::measureStep(pts, count, a, b, fit(in));
            break;
        case 3:
            lp::measureGapFlush(pts, count, a, b, {in.param(0.5), fit(in)});
            break;
        case 4: {
            const double level = in.param(0.5), half = in.param(0.5);
            lp::measureGroove(pts, count, a, b, {level, half, fit(in)});
            break;
        }
        case 5:
            lp::intersect(someLine(in, line, y0), someLine(in, line, y0));
            break;
        default:
            lp::measureArea(pts, count, a, someLine(in, line, y0));
            break;
    }
    if (line.size() != before.size() ||
        (!line.empty() && std::memcmp(line.data(), before.data(), line.size() * sizeof line[0])))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lp_fuzz::Input in(data, size);
    lp_fuzz::call([&] { measure(in); });
    return 0;
}
