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
    lp::FitOptions o{in.param(3.0), in.anyInt(8)};
    if (in.flag()) {  // a noise model, of any values
        o.noiseSigma = in.param(0.1);
        o.correlatedSigma = in.param(0.1);
        o.correlationLength = in.param(2.0);
    }
    return o;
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
    switch (in.byte() % 13) {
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
        case 6:
            lp::measureArea(pts, count, a, someLine(in, line, y0));
            break;
        case 7: {
            lp::PositionOptions o;
            o.kind = static_cast<lp::FeatureKind>(in.byte() % 7);
            o.index = in.anyInt(4);
            o.peakHalfWidth = in.param(1.0);
            o.fitLength = in.param(2.0);
            o.cornerGap = in.param(0.2);
            o.fit = fit(in);
            lp::measurePosition(pts, count, a, o);
            break;
        }
        case 8:
            lp::measureBoundingBox(pts, count, a, {in.param(1.0), fit(in)});
            break;
        case 9:
            lp::measureRoundCorner(pts, count, a, b, {in.param(0.1), fit(in)});
            break;
        case 10: {
            const double level = in.param(0.2), flank = in.param(1.0), half = in.param(1.0);
            lp::measureBead(pts, count, a, b, {level, flank, half, fit(in)});
            break;
        }
        case 11: {
            // A golden profile from this line, or of any values, against the line.
            lp::ProfileTemplate golden;
            if (in.flag()) {
                lp::makeTemplate(pts, count, a, in.param(0.1), golden);
            } else {
                golden.y0 = in.param();
                golden.pitch = in.param(0.1);
                golden.z.resize(static_cast<size_t>(in.byte()));
                for (double& z : golden.z) z = in.param(20.0);
            }
            lp::TemplateOptions o;
            o.fitAngle = in.flag();
            o.band = in.param(0.5);
            o.rejectSigma = in.param(5.0);
            o.maxIterations = in.anyInt(30);
            o.peakHalfWidth = in.param(1.0);
            o.fit = fit(in);
            std::vector<double> dev(line.size());
            lp::compareTemplate(pts, count, golden, o, in.flag() ? dev.data() : nullptr);
            break;
        }
        default: {
            const lp::PositionResult p{in.flag() ? lp::Status::ok : lp::Status::notFound, 0,
                                       {in.param(), in.param()}, {in.param(), in.param()},
                                       false};
            lp::measureDimension(p, p, static_cast<lp::DimensionKind>(in.byte() % 4));
            break;
        }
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
