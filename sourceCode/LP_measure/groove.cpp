// Groove between two shoulders: depth of its deepest point below the shoulders' line, width
// where the profile rises back to widthLevel below that line, and the centre of that width.
#include <Eigen/Dense>

#include "LP_measure/measure_detail.h"

namespace lp {
namespace {

using namespace detail;

constexpr int kParabolaTerms = 3;
// A parabola's curvature, or the difference of a V's wall slopes, is used beyond this many of
// its standard deviations.
constexpr double kWellConditioned = 5.0;
// The bottom points of a flat groove lie within this many point sigmas of the deepest.
constexpr double kFlatBand = 6.0;
constexpr int kMinFlatPoints = 3;
// Spikes below the floor passed over before the deepest point is taken as it is.
constexpr int kMaxSpikes = 8;
// Residuals on exact data differ by rounding: no spike is smaller than this (profile units).
constexpr double kRounding = 1e-9;

// A straight wall r = a + b (t - tm) through points of the groove, by least squares of r on t,
// with the variances of a and b for independent noise of variance s2 in r.
struct Wall {
    int n = 0;
    double tm = 0, a = 0, b = 0, varA = 0, varB = 0;
    double misfit = 0;  // the sum of the squared residuals to the wall
};

// Least squares of r on t over the groove points from..last (by `step`) whose position t and
// residual r pass `takes`.
template <class Takes>
Wall fitWall(const Picked& g, const Line& l, int from, int last, int step, double s2, Takes takes) {
    double st = 0, sr = 0, stt = 0, str = 0, srr = 0;
    Wall w;
    for (int i = from; i != last + step; i += step) {
        const double t = along(l, g.y[i], g.z[i]), r = residual(l, g.y[i], g.z[i]);
        if (!takes(t, r)) continue;
        st += t;
        sr += r;
        stt += t * t;
        str += t * r;
        srr += r * r;
        ++w.n;
    }
    if (w.n < 2) return w;
    const double n = w.n, ctt = stt - st * st / n;
    if (!(ctt > 0)) {
        w.n = 0;
        return w;
    }
    w.tm = st / n;
    w.a = sr / n;
    w.b = (str - st * sr / n) / ctt;
    w.varA = s2 / n;
    w.varB = s2 / ctt;
    w.misfit = std::max(0.0, srr - sr * sr / n - w.b * (str - st * sr / n));
    return w;
}

// The wall from groove point `from` outward (`step`) over the run of points below `level`.
// Choosing points by their own noisy r would bias the slope near the level, so the run's first
// fit picks, by position, the points it places kFlatBand / 2 sigmas below the level.
// nearT: positions nearer the bottom than this are left out (the side's own limit).
Wall wallFrom(const Picked& g, const Line& l, int from, int step, double level, double s2,
              double nearT = NAN) {
    // The run goes on over a spike above the level (at most kMaxSpike points, below it again
    // after them); the fits below leave the spike out.
    auto below = [&](int i) { return i >= 0 && i < g.n && residual(l, g.y[i], g.z[i]) < level; };
    int last = from - step;
    bool in = below(from);
    for (int i = from; in;) {
        last = i;
        int next = i + step;
        in = below(next);
        for (int over = 0; !in && over < kMaxSpike && next >= 0 && next < g.n; ++over)
            in = below(next += step);
        i = next;
    }
    if ((last - from) * step < 1) return Wall{};
    const Wall first = fitWall(g, l, from, last, step, s2, [](double, double) { return true; });
    if (first.n < 2) return first;
    const double margin = 0.5 * kFlatBand * std::sqrt(s2);
    auto placed = [&](double t) {
        return first.a + first.b * (t - first.tm) < level - margin && !((t - nearT) * step < 0);
    };
    // Points off the wall by more than the noise reaches are spikes: the wall without them. The
    // pass flags them against the first fit; only then are they sought against the wall itself.
    const double reach = std::max(kJumpNoise * std::sqrt(2 * s2), kRounding);
    auto off = [&](const Wall& w, double t, double r) {
        return !(std::fabs(r - w.a - w.b * (t - w.tm)) <= reach);
    };
    bool spiked = false;
    const Wall wall = fitWall(g, l, from, last, step, s2, [&](double t, double r) {
        const bool take = placed(t);
        spiked = spiked || (take && off(first, t, r));
        return take;
    });
    if (!spiked || wall.n < 2) return wall;
    spiked = false;
    for (int i = from; i != last + step; i += step) {
        const double t = along(l, g.y[i], g.z[i]);
        spiked = spiked || (placed(t) && off(wall, t, residual(l, g.y[i], g.z[i])));
    }
    if (!spiked) return wall;
    return fitWall(g, l, from, last, step, s2,
                   [&](double t, double r) { return placed(t) && !off(wall, t, r); });
}

// Whether a wall's points lie on its line within the noise: a chi-square bound on its misfit
// for the point variance s2, taken at the top of what the refDof degrees of freedom it was
// estimated from allow (Wilson-Hilferty's lower quantile): a few tens of shoulder points can
// put s2 at half the noise's, and a straight wall is no bent one for that.
bool straight(const Wall& w, double s2, double refDof) {
    if (w.n < 3 || !(refDof > 0)) return false;
    const double dof = w.n - 2, h = 2.0 / (9.0 * refDof);
    const double low = std::max(1.0 - h - kBendNoise * std::sqrt(h), 0.1);
    return w.misfit * low * low * low <= s2 * (dof + kBendNoise * std::sqrt(2 * dof));
}

// A V's width where its fitted walls reach `level`, and its centre: the walls' crossings of the
// level line as functions of the reference line's offset and angle and of the walls' own
// (centred, independent) offsets and slopes. On a straight wall this holds wherever the
// sampling falls, also where the level lies a fraction of a pitch from the shoulder.
EstimatePair wallWidth(const Line& L, const LineCov& cov, const Wall (&walls)[2], double level) {
    auto widthCentre = [&](const double* x) {
        const Line l = perturbed(L, x[0], x[1]);
        Point2 c[2];
        for (int k = 0; k < 2; ++k) {
            const Wall& w = walls[k];
            const double a = w.a + x[2 + 2 * k], b = w.b + x[3 + 2 * k];
            // Two points of the wall, through the world frame into the perturbed line's.
            const double t0 = w.tm, t1 = w.tm + 1, r0 = a, r1 = a + b;
            const double y0 = L.y0 + t0 * L.dy - r0 * L.dz, z0 = L.z0 + t0 * L.dz + r0 * L.dy;
            const double y1 = L.y0 + t1 * L.dy - r1 * L.dz, z1 = L.z0 + t1 * L.dz + r1 * L.dy;
            const double q0 = residual(l, y0, z0), q1 = residual(l, y1, z1);
            const double f = (level - q0) / (q1 - q0);
            c[k] = {y0 + f * (y1 - y0), z0 + f * (z1 - z0)};
        }
        return Pair{l.dy * (c[1].y - c[0].y) + l.dz * (c[1].z - c[0].z), 0.5 * (c[0].y + c[1].y)};
    };
    const double sd[6] = {std::sqrt(cov.varOffset),   std::sqrt(cov.varAngle),
                          std::sqrt(walls[0].varA), std::sqrt(walls[0].varB),
                          std::sqrt(walls[1].varA), std::sqrt(walls[1].varB)};
    return propagate(widthCentre, sd);
}

// From the bottom outward until a measured point lies at `level` or above; holes are stepped
// over (a groove's walls often shade a few points).
bool findRise(const SKrNL3DPosition* pts, int count, int bottom, int step, const Line& l,
              double level, double s, Edge& out) {
    return walkToEdge(
        pts, count, bottom, step, l, [level](double r) { return r >= level; }, nullptr, s, out);
}

struct Bottom {
    double t, r, varR;  // along the line, residual, variance of the residual from the points
    bool resolved = true;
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
    // Only a curvature well above its own noise places a vertex; a flat bottom has none.
    const double varCurvature = s2 * ldlt.solve(Eigen::Vector3d(1, 0, 0))[0];
    if (!(c[0] > kWellConditioned * std::sqrt(varCurvature))) return false;
    const double uv = -c[1] / (2.0 * c[0]);
    if (!(std::fabs(uv) <= halfWidth)) return false;
    const Eigen::Vector3d g(uv * uv, uv, 1.0);  // gradient of c - b^2/4a: (b^2/4a^2, -b/2a, 1)
    out = {tb + uv, c[2] - c[1] * c[1] / (4.0 * c[0]), s2 * g.dot(ldlt.solve(g))};
    return true;
}

// The bottom without a parabola. When the walls on both sides of the deepest point (the point
// itself left out: it may lie on either) are straight lines whose slopes differ well beyond
// their noise, the bottom is their crossing (a V: the deepest sample lies up to half a pitch
// from the vertex). Otherwise the bottom is flat: the mean of the points within kFlatBand
// sigmas of the deepest, around it, with its standard error. `deepest` stays for anything else.
// `walls` receives a V's two walls (n = 0 for no V).
Bottom flatOrVertex(const Picked& g, const Line& l, int at, double rMin, double level, double s2,
                    Bottom deepest, Wall (&walls)[2]) {
    Wall left = wallFrom(g, l, at - 1, -1, level, s2);
    Wall right = wallFrom(g, l, at + 1, 1, level, s2);
    auto crossingT = [&]() {
        return (right.a - right.b * right.tm - left.a + left.b * left.tm) / (left.b - right.b);
    };
    // The deepest sample is chosen by its noise and may lie a few samples up either wall: the
    // walls are fitted again from the first crossing on, beyond the noise's reach of it.
    if (left.n >= 2 && right.n >= 2 && left.b < 0 && right.b > 0) {
        const double tv = crossingT(), reach = kFlatBand * std::sqrt(s2);
        left = wallFrom(g, l, at, -1, level, s2, tv + reach / left.b);
        right = wallFrom(g, l, at, 1, level, s2, tv + reach / right.b);
    }
    if (left.n >= 2 && right.n >= 2 && left.b < 0 && right.b > 0 &&
        right.b - left.b > kWellConditioned * std::sqrt(left.varB + right.varB)) {
        // r = a_k + b_k (t - tm_k) on each side; the crossing as a function of the four
        // independent (centred) parameters.
        auto vertex = [&](const double* x) {
            const double la = left.a + x[0], lb = left.b + x[1];
            const double ra = right.a + x[2], rb = right.b + x[3];
            const double t = (ra - rb * right.tm - la + lb * left.tm) / (lb - rb);
            return Pair{t, la + lb * (t - left.tm)};
        };
        const double sd[4] = {std::sqrt(left.varA), std::sqrt(left.varB), std::sqrt(right.varA),
                              std::sqrt(right.varB)};
        const EstimatePair v = propagate(vertex, sd);
        // The deepest sample lies within a pitch of a V's vertex (two with a hole at it): walls
        // that cross far below it are two slopes of another groove (chamfers over a floor).
        auto gapTo = [&](int i) {
            return i < 0 || i >= g.n ? 0.0
                                     : std::fabs(along(l, g.y[i], g.z[i]) - along(l, g.y[at], g.z[at]));
        };
        const double pitch = std::max(gapTo(at - 1), gapTo(at + 1));
        const double below = 2 * pitch * std::max(-left.b, right.b) + kFlatBand * std::sqrt(s2);
        if (v.b.value >= rMin - below) {
            walls[0] = left;
            walls[1] = right;
            return {v.a.value, v.b.value, v.b.sigma * v.b.sigma};
        }
    }
    // The bottom points: those within the band around the deepest, outward from it, stepping
    // over spikes (at most kMaxSpike points outside the band, the profile back in it after
    // them) so that a spike neither joins the mean nor cuts the run short of the walls.
    const double top = rMin + kFlatBand * std::sqrt(s2);
    auto inBand = [&](int i) {
        const double r = residual(l, g.y[i], g.z[i]);
        return r >= rMin && r <= top;
    };
    int m = 0;
    double st = 0, sr = 0;
    auto take = [&](int i) {
        st += along(l, g.y[i], g.z[i]);
        sr += residual(l, g.y[i], g.z[i]);
        ++m;
    };
    take(at);
    for (int step : {-1, 1})
        for (int i = at;;) {
            int next = i + step;
            while (next >= 0 && next < g.n && !inBand(next) && (next - i) * step <= kMaxSpike)
                next += step;
            if (next < 0 || next >= g.n || !inBand(next)) break;
            take(next);
            i = next;
        }
    // Neither a V nor a flat bottom: the deepest sample may lie anywhere up a sharp bottom's
    // walls, by an amount nothing here measures.
    if (m < kMinFlatPoints) {
        deepest.resolved = false;
        return deepest;
    }
    return {st / m, sr / m, s2 / m};
}

// Whether groove point `at`, with a neighbour at its depth if it has one (spikes come in
// pairs too), is a spike below a flat floor: the points either side lie far above it, and on
// one side (the other may be a wall) level with their own outer neighbour (a V's vertex has
// walls that go on rising). `first` and `last` receive the spike's points.
bool spikeBelow(const Picked& g, const Line& l, int at, double s, int& first, int& last) {
    auto r = [&](int i) { return residual(l, g.y[i], g.z[i]); };
    const double reach = kJumpNoise * std::sqrt(2.0) * s;
    auto level = [&](int a, int b) { return std::fabs(r(a) - r(b)) <= reach; };
    first = last = at;
    if (at > 0 && level(at - 1, at)) first = at - 1;
    else if (at + 1 < g.n && level(at + 1, at)) last = at + 1;
    if (first < 2 || last + 2 >= g.n) return false;
    const double bottom = std::max(r(first), r(last));
    return r(first - 1) - bottom > reach && r(last + 1) - bottom > reach &&
           (level(first - 1, first - 2) || level(last + 1, last + 2));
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
    const LineCov cov = lineCov(out.reference, opt.fit);
    out.correlated = out.reference.correlated;

    const Picked groove = withinSpan(groovePick.finish(pts, count), moments.span);
    // The deepest point that is no spike below a flat floor; rounds of at most kMaxSpikes.
    int deepest = -1, deepestAt = -1;
    double rMin = DBL_MAX;
    int spikes[2 * kMaxSpikes], spikeCount = 0;
    auto isSpike = [&](int i) { return std::find(spikes, spikes + spikeCount, i) != spikes + spikeCount; };
    for (int round = 0; round <= kMaxSpikes; ++round) {
        deepest = deepestAt = -1;
        rMin = DBL_MAX;
        for (int i = 0; i < groove.n; ++i) {
            const double r = residual(L, groove.y[i], groove.z[i]);
            if (r < rMin && !isSpike(i)) {
                rMin = r;
                deepest = groove.idx[i];
                deepestAt = i;
            }
        }
        int first = 0, last = 0;
        if (deepest < 0 || round == kMaxSpikes ||
            !spikeBelow(groove, L, deepestAt, std::sqrt(cov.s2), first, last))
            break;
        for (int i = first; i <= last; ++i) spikes[spikeCount++] = i;
    }
    out.status = Status::notFound;
    if (deepest < 0) return out;
    const SKrNL3DPoint& d = pts[deepest].pt3D;
    const double level = -opt.widthLevel;
    Bottom b{along(L, d.y, d.z), rMin, cov.s2};
    Wall walls[2];
    if (!(opt.bottomHalfWidth > 0 && parabolaBottom(groove, L, b.t, opt.bottomHalfWidth, cov.s2, b)))
        b = flatOrVertex(groove, L, deepestAt, rMin, level, cov.s2, b, walls);
    out.bottomY = L.y0 + b.t * L.dy - b.r * L.dz;
    out.bottomZ = L.z0 + b.t * L.dz + b.r * L.dy;
    out.depth = {-b.r, std::sqrt(b.varR + cov.varOffset + b.t * b.t * cov.varAngle)};
    if (!b.resolved) return out;

    const double s = std::sqrt(cov.s2);
    if (!(rMin < level)) return out;
    const double refDof = out.reference.points - 2;
    if (straight(walls[0], cov.s2, refDof) && straight(walls[1], cov.s2, refDof)) {
        const EstimatePair e = wallWidth(L, cov, walls, level);
        out.width = e.a;
        out.center = e.b;
        out.status = Status::ok;
        return out;
    }
    Edge lb{}, rb{};
    if (!findRise(pts, count, deepest, -1, L, level, s, lb) ||
        !findRise(pts, count, deepest, 1, L, level, s, rb))
        return out;
    modelBend(L, level, s, lb);
    modelBend(L, level, s, rb);

    // Width and centre as functions of the line's offset and angle, of the noise of the points
    // each crossing is placed from (the bracket, and its neighbours for a curved one) and of
    // where a placed crossing lies in its bracket.
    constexpr int kLeft = 2, kRight = kLeft + kBendPoints, kPlaced = kRight + kBendPoints;
    auto widthCentre = [&](const double* x) {
        const Line l = perturbed(L, x[0], x[1]);
        const Point2 a = edgePoint(l, L, lb, level, x + kLeft, x[kPlaced]);
        const Point2 c = edgePoint(l, L, rb, level, x + kRight, x[kPlaced + 1]);
        return Pair{l.dy * (c.y - a.y) + l.dz * (c.z - a.z), 0.5 * (a.y + c.y)};
    };
    double sd[kPlaced + 2] = {std::sqrt(cov.varOffset), std::sqrt(cov.varAngle)};
    edgeSigmas(lb, s, sd + kLeft);
    edgeSigmas(rb, s, sd + kRight);
    sd[kPlaced] = placementSigma(lb);
    sd[kPlaced + 1] = placementSigma(rb);
    const EstimatePair e = propagate(widthCentre, sd);
    out.width = e.a;
    out.center = e.b;
    out.status = Status::ok;
    return out;
}

}  // namespace lp
