// Groove between two shoulders: depth of its deepest point below the shoulders' line, width
// where the profile rises back to widthLevel below that line, and the centre of that width.
#include <Eigen/Dense>

#include "LP_measure/measure_detail.h"

namespace lp {
namespace {

using namespace detail;

constexpr int kParabolaTerms = 3;

// From the bottom outward until a measured point lies at `level` or above; holes are stepped
// over (a groove's walls often shade a few points).
bool findRise(const SKrNL3DPosition* pts, int count, int bottom, int step, const Line& l,
              double level, Bracket& out) {
    const SKrNL3DPoint* prev = &pts[bottom].pt3D;
    for (int i = bottom + step; i >= 0 && i < count; i += step) {
        if (!measured(pts[i])) continue;
        const SKrNL3DPoint& p = pts[i].pt3D;
        if (residual(l, p.y, p.z) >= level) {
            out = {prev->y, prev->z, p.y, p.z, true};
            return true;
        }
        prev = &p;
    }
    return false;
}

struct Bottom {
    double t, r, varR;  // along the line, residual, variance of the residual from the points
};

// Least-squares parabola r = a u^2 + b u + c (u = t - tb) through the groove points within
// halfWidth of the deepest one; its vertex when it opens upwards and lies within the stretch.
bool parabolaBottom(const Picked& groove, const Line& l, double tb, double halfWidth, double s2,
                    Bottom& out) {
    Eigen::Matrix3d ata = Eigen::Matrix3d::Zero();
    Eigen::Vector3d atr = Eigen::Vector3d::Zero();
    int m = 0;
    for (int i = 0; i < groove.n; ++i) {
        const double y = groove.y[i], z = groove.z[i];
        const double u = along(l, y, z) - tb;
        if (!(std::fabs(u) <= halfWidth)) continue;
        const Eigen::Vector3d row(u * u, u, 1.0);
        ata += row * row.transpose();
        atr += row * residual(l, y, z);
        ++m;
    }
    if (m < kParabolaTerms) return false;
    const Eigen::LDLT<Eigen::Matrix3d> ldlt(ata);
    if (ldlt.info() != Eigen::Success || !(ldlt.rcond() > 1e-12)) return false;
    const Eigen::Vector3d c = ldlt.solve(atr);
    if (!(c[0] > 0)) return false;
    const double uv = -c[1] / (2.0 * c[0]);
    if (!(std::fabs(uv) <= halfWidth)) return false;
    const Eigen::Vector3d g(uv * uv, uv, 1.0);  // gradient of c - b^2/4a: (b^2/4a^2, -b/2a, 1)
    out = {tb + uv, c[2] - c[1] * c[1] / (4.0 * c[0]), s2 * g.dot(ldlt.solve(g))};
    return true;
}

// The groove points are those between the shoulders within the stretch of the shoulders' fit.
Picked withinSpan(const Picked& p, Span s) {
    int first = 0, last = p.n;
    while (first < p.n && p.idx[first] < s.first) ++first;
    while (last > first && p.idx[last - 1] > s.last) --last;
    return {p.y + first, p.z + first, p.idx + first, last - first};
}

}  // namespace

GrooveResult measureGroove(const SKrNL3DPosition* pts, int count, Window leftShoulder,
                           Window rightShoulder, GrooveOptions opt) {
    GrooveResult out{};
    out.status = Status::badInput;
    out.reference = failedLine(Status::badInput);
    if (!validLine(pts, count) || !validWindow(leftShoulder) || !validWindow(rightShoulder) ||
        !validFit(opt.fit) || !(opt.widthLevel > 0) || !isFinite(opt.widthLevel) ||
        std::isnan(opt.bottomHalfWidth))
        return out;
    // The groove is what lies between the shoulders; its points are taken in the same pass.
    const double gMin = leftShoulder.yMax, gMax = rightShoulder.yMin;
    PickStore shoulderStore, grooveStore;
    Picker<InEither> shoulderPick{InEither(leftShoulder, rightShoulder), shoulderStore};
    Picker<Between> groovePick{Between{gMin, gMax}, grooveStore};
    pick(pts, count, shoulderPick, groovePick);
    const Picked shoulders = shoulderPick.finish(pts, count);
    const Moments moments = momentsOf(shoulders, {});
    out.reference = fitLineRobust(shoulders, moments, opt.fit);
    if (out.reference.status != Status::ok) {
        out.status = out.reference.status;
        return out;
    }
    const Line L = lineOf(out.reference);
    const LineCov cov = lineCov(out.reference);

    const Picked groove = withinSpan(groovePick.finish(pts, count), moments.span);
    int deepest = -1;
    double rMin = DBL_MAX;
    for (int i = 0; i < groove.n; ++i) {
        const double r = residual(L, groove.y[i], groove.z[i]);
        if (r < rMin) {
            rMin = r;
            deepest = groove.idx[i];
        }
    }
    out.status = Status::notFound;
    if (deepest < 0) return out;
    const SKrNL3DPoint& d = pts[deepest].pt3D;
    Bottom b{along(L, d.y, d.z), rMin, cov.s2};
    if (opt.bottomHalfWidth > 0) parabolaBottom(groove, L, b.t, opt.bottomHalfWidth, cov.s2, b);
    out.bottomY = L.y0 + b.t * L.dy - b.r * L.dz;
    out.bottomZ = L.z0 + b.t * L.dz + b.r * L.dy;
    out.depth = {-b.r, std::sqrt(b.varR + cov.varOffset + b.t * b.t * cov.varAngle)};

    const double level = -opt.widthLevel;
    Bracket lb{}, rb{};
    if (!(rMin < level) || !findRise(pts, count, deepest, -1, L, level, lb) ||
        !findRise(pts, count, deepest, 1, L, level, rb))
        return out;

    // Width and centre as functions of the line's offset and angle and of the noise of the four
    // points bracketing the two crossings.
    auto widthCentre = [&](const double* x) {
        const Line l = perturbed(L, x[0], x[1]);
        const Point2 a = crossing(l, L, lb, level, x[2], x[3]);
        const Point2 c = crossing(l, L, rb, level, x[4], x[5]);
        return Pair{l.dy * (c.y - a.y) + l.dz * (c.z - a.z), 0.5 * (a.y + c.y)};
    };
    const double s = std::sqrt(cov.s2);
    const double sd[6] = {std::sqrt(cov.varOffset), std::sqrt(cov.varAngle), s, s, s, s};
    const EstimatePair e = propagate(widthCentre, sd);
    out.width = e.a;
    out.center = e.b;
    out.status = Status::ok;
    return out;
}

}  // namespace lp
