// A weld or glue bead between two plates: a line per plate, a line per flank, the toes where
// they cross, and the bead's height, width and area over the chord between the toes.
#include <cmath>
#include <limits>
#include <vector>

#include "LP_measure/feature_detail.h"

namespace lp {
namespace {

using namespace detail;

// From `start` towards `step` until a measured point lies toeLevel above the plate's line;
// holes are stepped over, reaching the other plate's window finds nothing. A toe hidden in a
// hole longer than maxGap is not found: the flank would start far up it, across its kink.
int findRise(const SKrNL3DPosition* pts, int count, int start, int step, const Line& plate,
             double level, Window other, double maxGap) {
    double lastLow = pts[start].pt3D.y;
    for (int i = start + step; i >= 0 && i < count; i += step) {
        if (!measured(pts[i])) continue;
        const SKrNL3DPoint& p = pts[i].pt3D;
        if (p.y >= other.yMin && p.y <= other.yMax) return -1;
        if (residual(plate, p.y, p.z) < level) {
            lastLow = p.y;
            continue;
        }
        return std::fabs(p.y - lastLow) <= maxGap ? i : -1;
    }
    return -1;
}

struct Toe {
    LineFit flank;
    Estimate y, z, angleDeg;
};

// The toe of a flank starting at `rise` and running flankLength towards the bead (dir).
Status toeOf(const SKrNL3DPosition* pts, int count, const LineFit& plate, int rise, int dir,
             const BeadOptions& opt, Toe& out) {
    const double y = pts[rise].pt3D.y;
    const Window w = dir > 0 ? Window{y, y + opt.flankLength} : Window{y - opt.flankLength, y};
    out.flank = fitLine(pts, count, w, opt.fit);
    if (out.flank.status != Status::ok) return out.flank.status;
    if (!crossingOf(plate, out.flank, out.y, out.z)) return Status::degenerate;
    out.angleDeg = intersect(plate, out.flank).angleDeg;
    return Status::ok;
}

// The sample whose stretch of halfWidth on either side has the highest mean. A bead's cap is
// flat within the noise over several samples: its single highest sample wanders with the noise,
// and the refinement about it would average a stretch off the top.
int smoothedTop(const double* u, const double* r, int n, double halfWidth) {
    int best = 0, a = 0, b = -1;
    double bestMean = -std::numeric_limits<double>::infinity(), sum = 0;
    for (int k = 0; k < n; ++k) {
        while (b + 1 < n && u[b + 1] - u[k] <= halfWidth) sum += r[++b];
        while (u[k] - u[a] > halfWidth) sum -= r[a++];
        const double mean = sum / (b - a + 1);
        if (mean > bestMean) {
            bestMean = mean;
            best = k;
        }
    }
    return best;
}

// Variance of a toe normal to the chord of direction (cy, cz).
double normalVar(const Toe& t, double cy, double cz) {
    return cz * cz * t.y.sigma * t.y.sigma + cy * cy * t.z.sigma * t.z.sigma;
}

}  // namespace

BeadResult measureBead(const SKrNL3DPosition* pts, int count, Window leftPlate, Window rightPlate,
                       BeadOptions opt) {
    BeadResult out{};
    out.status = Status::badInput;
    out.left = out.right = failedLine(Status::badInput);
    if (!validLine(pts, count) || !validWindow(leftPlate) || !validWindow(rightPlate) ||
        !validFit(opt.fit) || !positiveFinite(opt.toeLevel) || !positiveFinite(opt.flankLength) ||
        !(opt.peakHalfWidth >= 0) || !isFinite(opt.peakHalfWidth) ||
        !(leftPlate.yMax < rightPlate.yMin))
        return out;
    const PlatePair plates = fitPlates(pts, count, leftPlate, rightPlate, opt.fit);
    if (!takePlates(plates, out)) return out;
    const Line L = lineOf(out.left), R = lineOf(out.right);
    const double maxGap = 0.5 * opt.flankLength;
    const int riseL = findRise(pts, count, plates.leftSpan.last, 1, L, opt.toeLevel, rightPlate, maxGap);
    const int riseR = findRise(pts, count, plates.rightSpan.first, -1, R, opt.toeLevel, leftPlate, maxGap);
    out.status = Status::notFound;
    if (riseL < 0 || riseR < 0 || riseR <= riseL) return out;
    Toe tl, tr;
    out.status = toeOf(pts, count, out.left, riseL, 1, opt, tl);
    if (out.status != Status::ok) return out;
    out.status = toeOf(pts, count, out.right, riseR, -1, opt, tr);
    if (out.status != Status::ok) return out;
    out.leftToeY = tl.y.value;
    out.leftToeZ = tl.z.value;
    out.rightToeY = tr.y.value;
    out.rightToeZ = tr.z.value;
    out.leftToeAngleDeg = tl.angleDeg;
    out.rightToeAngleDeg = tr.angleDeg;

    // The chord between the toes: t along it from the left toe, r above it.
    const double cw = std::hypot(tr.y.value - tl.y.value, tr.z.value - tl.z.value);
    out.status = Status::degenerate;
    if (!(cw > 0) || !(tr.y.value > tl.y.value)) return out;
    const Line C{tl.y.value, tl.z.value, (tr.y.value - tl.y.value) / cw,
                 (tr.z.value - tl.z.value) / cw};
    std::vector<double> t{0.0}, r{0.0};
    for (int i = 0; i < count; ++i) {
        const double y = pts[i].pt3D.y, z = pts[i].pt3D.z;
        if (!(y > tl.y.value && y < tr.y.value) || !measuredZ(z)) continue;
        t.push_back(along(C, y, z));
        r.push_back(residual(C, y, z));
    }
    t.push_back(cw);
    r.push_back(0.0);
    const int n = static_cast<int>(t.size());
    out.status = Status::tooFewPoints;
    if (n < kMinParabolaPoints + 2) return out;

    const double varL = normalVar(tl, C.dy, C.dz), varR = normalVar(tr, C.dy, C.dz);
    // The points' noise: the user's model when given (on the chord's normal), else the plates'
    // residuals.
    const double s2 = 0.5 * (lineCov(out.left, opt.fit).s2 + lineCov(out.right, opt.fit).s2);
    PointNoise noise{s2};
    if (hasNoiseModel(opt.fit)) {
        noise = noiseOf(opt.fit);
        noise.white2 *= C.dy * C.dy;
        noise.corr2 *= C.dy * C.dy;
    }
    const int top = 1 + smoothedTop(t.data() + 1, r.data() + 1, n - 2, opt.peakHalfWidth);
    double area = 0;
    auto weight = [&](int i, double* w) {
        w[0] = 0.5 * (t[static_cast<size_t>(i) + 2] - t[static_cast<size_t>(i)]);
    };
    for (int i = 1; i + 1 < n; ++i) {
        double w[1];
        weight(i - 1, w);
        area += w[0] * r[static_cast<size_t>(i)];
    }
    double pointVar[1][1];
    noiseForm<1>(noise, n - 2, t.data() + 1, weight, pointVar);
    // The chord's ends move the whole base: half the width times each end's offset.
    out.area = {area, std::sqrt(pointVar[0][0] + 0.25 * cw * cw * (varL + varR))};
    out.width = {cw, std::sqrt(C.dy * C.dy * (tl.y.sigma * tl.y.sigma + tr.y.sigma * tr.y.sigma) +
                               C.dz * C.dz * (tl.z.sigma * tl.z.sigma + tr.z.sigma * tr.z.sigma))};
    // The end samples (the toes) take no part in the refinement of the top.
    const Extreme h =
        refineExtreme(t.data() + 1, r.data() + 1, n - 2, top - 1, opt.peakHalfWidth, 1.0, noise);
    out.status = h.status;
    if (h.status != Status::ok) return out;
    const double f = h.u.value / cw;
    out.height = {h.r.value,
                  std::sqrt(h.r.sigma * h.r.sigma + (1 - f) * (1 - f) * varL + f * f * varR)};
    out.peakY = C.y0 + h.u.value * C.dy - h.r.value * C.dz;
    out.peakZ = C.z0 + h.u.value * C.dz + h.r.value * C.dy;

    // The right plate's height over the left plate's line at the middle of the bead.
    const double my = 0.5 * (tl.y.value + tr.y.value), mz = 0.5 * (tl.z.value + tr.z.value);
    auto mismatch = [&](const double* x) {
        const Line l = perturbed(L, x[0], x[1]), q = perturbed(R, x[2], x[3]);
        const double s = along(q, my, mz);
        const double v = residual(l, q.y0 + s * q.dy, q.z0 + s * q.dz);
        return Pair{v, v};
    };
    const LineCov lc = lineCov(out.left), rc = lineCov(out.right);
    const double sd[4] = {std::sqrt(lc.varOffset), std::sqrt(lc.varAngle), std::sqrt(rc.varOffset),
                          std::sqrt(rc.varAngle)};
    out.mismatch = propagate(mismatch, sd).a;
    out.correlated =
        out.left.correlated || out.right.correlated || tl.flank.correlated || tr.flank.correlated;
    out.status = Status::ok;
    return out;
}

}  // namespace lp
