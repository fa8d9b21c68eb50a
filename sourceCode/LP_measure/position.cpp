// Position of one feature of a window: an extreme, a corner or stretch end of the corner
// extractor, or a groove's centre.
#include "LP_measure/feature_detail.h"
#include "SG_featureCodes.h"
#include "SG_lineFeature.h"

namespace lp {
namespace {

using namespace detail;

PositionResult failed(Status s) { return {s, 0, {}, {}, false}; }

// The index-th of n candidates (negative from the end), or -1.
int chosen(int index, int n) {
    const int k = index < 0 ? n + index : index;
    return k >= 0 && k < n ? k : -1;
}

PositionResult extremeOf(const Picked& pk, double halfWidth, double sign, const FitOptions& fit) {
    if (pk.n < kMinParabolaPoints) return failed(Status::tooFewPoints);
    int k = 0;
    for (int i = 1; i < pk.n; ++i)
        if (sign * pk.z[i] > sign * pk.z[k]) k = i;
    const Extreme e = refineExtreme(pk.y, pk.z, pk.n, k, halfWidth, sign, noiseOf(fit));
    return {e.status, 0, e.u, e.r, e.correlated};
}

bool wanted(const SSG_basicFeature1D& f, FeatureKind kind, int cornerType) {
    switch (kind) {
        case FeatureKind::corner:
            return cornerType == 0 ? f.featureType == kFeatureRise ||
                                         f.featureType == kFeatureFall ||
                                         f.featureType == kFeatureCorner
                                   : f.featureType == cornerType;
        case FeatureKind::stretchStart: return f.featureType == kFeatureRangeFirst;
        case FeatureKind::stretchEnd: return f.featureType == kFeatureRangeLast;
        default: return false;
    }
}

// A corner where the lines on its two sides cross.
PositionResult cornerAt(const SKrNL3DPosition* pts, int count, Window w, double yc,
                        const PositionOptions& opt, int code) {
    const Window before{std::max(w.yMin, yc - opt.cornerGap - opt.fitLength), yc - opt.cornerGap};
    const Window after{yc + opt.cornerGap, std::min(w.yMax, yc + opt.cornerGap + opt.fitLength)};
    if (!validWindow(before) || !validWindow(after)) return failed(Status::tooFewPoints);
    const LineFit a = fitLine(pts, count, before, opt.fit), b = fitLine(pts, count, after, opt.fit);
    if (a.status != Status::ok) return failed(a.status);
    if (b.status != Status::ok) return failed(b.status);
    PositionResult out{Status::ok, code, {}, {}, a.correlated || b.correlated};
    if (!crossingOf(a, b, out.y, out.z)) return failed(Status::degenerate);
    return out;
}

// An end of a stretch: half a pitch beyond its outermost point, on the line of its fitLength.
PositionResult endAt(const SKrNL3DPosition* pts, int count, int i, int direction,
                     const PositionOptions& opt, int code) {
    int inner = i - direction;  // the stretch's next point inwards gives the local pitch
    while (inner >= 0 && inner < count && !measured(pts[inner])) inner -= direction;
    if (inner < 0 || inner >= count) return failed(Status::tooFewPoints);
    const double y = pts[i].pt3D.y, pitch = std::fabs(y - pts[inner].pt3D.y);
    const Window side = direction > 0 ? Window{y - opt.fitLength, y} : Window{y, y + opt.fitLength};
    const LineFit f = fitLine(pts, count, side, opt.fit);
    if (f.status != Status::ok) return failed(f.status);
    const Estimate ey = stretchEnd(y, pitch, direction);
    return {Status::ok, code, ey, heightOn(f, ey.value, ey.sigma), f.correlated};
}

}  // namespace

PositionResult measurePosition(const SKrNL3DPosition* pts, int count, Window w,
                               PositionOptions opt) {
    if (!validLine(pts, count) || !validWindow(w) || !validFit(opt.fit) ||
        !(opt.peakHalfWidth >= 0) || !isFinite(opt.peakHalfWidth) ||
        !positiveFinite(opt.fitLength) || !(opt.cornerGap >= 0) || !isFinite(opt.cornerGap))
        return failed(Status::badInput);
    if (opt.kind == FeatureKind::grooveCenter) {
        const GrooveResult g = measureGroove(pts, count, {w.yMin, w.yMin + opt.fitLength},
                                             {w.yMax - opt.fitLength, w.yMax}, {0.1, 0, opt.fit});
        if (g.status != Status::ok) return failed(g.status);
        return {Status::ok, 0, g.center, {g.bottomZ, g.depth.sigma}, g.correlated};
    }
    PickStore store;
    Picker<InWindow> picker{InWindow(w), store};
    pick(pts, count, picker);
    const Picked pk = picker.finish(pts, count);
    switch (opt.kind) {
        case FeatureKind::highest: return extremeOf(pk, opt.peakHalfWidth, 1.0, opt.fit);
        case FeatureKind::lowest: return extremeOf(pk, opt.peakHalfWidth, -1.0, opt.fit);
        case FeatureKind::corner:
        case FeatureKind::stretchStart:
        case FeatureKind::stretchEnd: break;
        default: return failed(Status::badInput);
    }
    if (pk.n < kMinLinePoints) return failed(Status::tooFewPoints);
    // The extractor reads the window's stretch of the line and writes only its own records.
    const int first = pk.idx[0], last = pk.idx[pk.n - 1];
    SSG_lineFeature found;
    sg_getLineCornerFeature(const_cast<SKrNL3DPosition*>(pts + first), last - first + 1, 0,
                            opt.corner, &found);
    const std::vector<SSG_basicFeature1D>& list =
        opt.kind == FeatureKind::corner ? found.features : found.endings;
    std::vector<const SSG_basicFeature1D*> hits;
    for (const SSG_basicFeature1D& f : list) {
        if (!wanted(f, opt.kind, opt.cornerType)) continue;
        // An end at the window's bound where the profile goes on is the window's, not the part's.
        const int i = first + f.jumpPos2D.y;
        if (f.featureType == kFeatureRangeFirst && i == first && i > 0 && measured(pts[i - 1]))
            continue;
        if (f.featureType == kFeatureRangeLast && i == last && i + 1 < count &&
            measured(pts[i + 1]))
            continue;
        hits.push_back(&f);
    }
    const int k = chosen(opt.index, static_cast<int>(hits.size()));
    if (k < 0) return failed(Status::notFound);
    const SSG_basicFeature1D& f = *hits[static_cast<size_t>(k)];
    if (opt.kind == FeatureKind::corner)
        return cornerAt(pts, count, w, f.jumpPos.y, opt, f.featureType);
    return endAt(pts, count, first + f.jumpPos2D.y,
                 opt.kind == FeatureKind::stretchEnd ? 1 : -1, opt, f.featureType);
}

}  // namespace lp
