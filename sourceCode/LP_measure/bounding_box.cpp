// Extent of a window's measured points.
#include "LP_measure/feature_detail.h"

namespace lp {
namespace {

using namespace detail;

// One end of the extent: the window's bound where the profile goes on past it, else the edge
// half a pitch beyond the outermost point.
Estimate extentEnd(const SKrNL3DPosition* pts, int count, const Picked& pk, int direction,
                   double bound) {
    const int end = direction > 0 ? pk.n - 1 : 0, beside = pk.idx[end] + direction;
    if (beside >= 0 && beside < count && measured(pts[beside])) return {bound, 0.0};
    const double y = pk.y[end], pitch = std::fabs(y - pk.y[end - direction]);
    const Estimate e = stretchEnd(y, pitch, direction);
    return direction > 0 ? Estimate{std::min(e.value, bound), e.sigma}
                         : Estimate{std::max(e.value, bound), e.sigma};
}

// The ends of y share the sampling grid, but how their errors go together depends on the part's
// length in pitches; over lengths they are as good as independent.
Estimate mean(Estimate a, Estimate b) {
    return {0.5 * (a.value + b.value), 0.5 * std::sqrt(a.sigma * a.sigma + b.sigma * b.sigma)};
}

}  // namespace

BoundingBoxResult measureBoundingBox(const SKrNL3DPosition* pts, int count, Window w,
                                     BoxOptions opt) {
    BoundingBoxResult out{};
    out.status = Status::badInput;
    if (!validLine(pts, count) || !validWindow(w) || !(opt.peakHalfWidth >= 0) ||
        !isFinite(opt.peakHalfWidth) || !validFit(opt.fit))
        return out;
    PickStore store;
    Picker<InWindow> picker{InWindow(w), store};
    pick(pts, count, picker);
    const Picked pk = picker.finish(pts, count);
    out.points = pk.n;
    out.status = Status::tooFewPoints;
    if (pk.n < kMinParabolaPoints) return out;
    int hi = 0, lo = 0;
    for (int i = 1; i < pk.n; ++i) {
        if (pk.z[i] > pk.z[hi]) hi = i;
        if (pk.z[i] < pk.z[lo]) lo = i;
    }
    const PointNoise noise = noiseOf(opt.fit);
    const Extreme top = refineExtreme(pk.y, pk.z, pk.n, hi, opt.peakHalfWidth, 1.0, noise);
    const Extreme bottom = refineExtreme(pk.y, pk.z, pk.n, lo, opt.peakHalfWidth, -1.0, noise);
    if (top.status != Status::ok || bottom.status != Status::ok) {
        out.status = top.status != Status::ok ? top.status : bottom.status;
        return out;
    }
    out.yMin = extentEnd(pts, count, pk, -1, w.yMin);
    out.yMax = extentEnd(pts, count, pk, 1, w.yMax);
    out.zMin = bottom.r;
    out.zMax = top.r;
    out.width = difference(out.yMax, out.yMin);
    out.height = difference(out.zMax, out.zMin);
    out.centerY = mean(out.yMin, out.yMax);
    out.centerZ = mean(out.zMin, out.zMax);
    out.correlated = top.correlated || bottom.correlated;
    out.status = Status::ok;
    return out;
}

}  // namespace lp
