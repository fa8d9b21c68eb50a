// Step height: the target window's centroid against the reference window's line.
#include "LP_measure/measure_detail.h"

namespace lp {

StepResult measureStep(const SKrNL3DPosition* pts, int count, Window reference, Window target,
                       FitOptions opt) {
    using namespace detail;
    StepResult out{};
    out.status = Status::badInput;
    if (!validLine(pts, count) || !validWindow(reference) || !validWindow(target) ||
        !validFit(opt)) {
        out.reference = failedLine(Status::badInput);
        return out;
    }
    // One pass: the reference's moments and the stretch of the target's points.
    const InWindow refSel{reference}, tgtSel{target};
    Moments moments;
    Span ts;
    for (int i = 0; i < count; ++i) {
        if (!measured(pts[i])) continue;
        const double y = pts[i].pt3D.y;
        if (y >= reference.yMin && y <= reference.yMax) moments.add(pts[i].pt3D, i);
        if (y >= target.yMin && y <= target.yMax) {
            if (ts.empty()) ts.first = i;
            ts.last = i;
        }
    }
    out.reference = fitLineRobust(pts, moments, refSel, opt);
    if (out.reference.status != Status::ok) {
        out.status = out.reference.status;
        return out;
    }
    const Line ref = lineOf(out.reference);

    // Heights h and positions t of the target points in the reference frame, about the first
    // target point. The scatter of h about a straight trend in t is the target's own noise, so
    // a target that is not parallel to the reference does not inflate it.
    double m = 0, st = 0, sh = 0, stt = 0, sth = 0, shh = 0, t0 = 0, h0 = 0;
    for (int i = ts.first; i <= ts.last; ++i) {
        if (!tgtSel(pts[i])) continue;
        const double y = pts[i].pt3D.y, z = pts[i].pt3D.z;
        const double t = along(ref, y, z), h = residual(ref, y, z);
        if (m == 0) {
            t0 = t;
            h0 = h;
        }
        const double dt = t - t0, dh = h - h0;
        m += 1;
        st += dt;
        sh += dh;
        stt += dt * dt;
        sth += dt * dh;
        shh += dh * dh;
    }
    out.targetPoints = static_cast<int>(m);
    if (out.targetPoints < kMinLinePoints) {
        out.status = Status::tooFewPoints;
        return out;
    }
    const double mt = st / m, mh = sh / m;
    const double ctt = stt - st * mt, cth = sth - st * mh, chh = shh - sh * mh;
    const double trendFree =
        ctt > 0 ? std::max(0.0, chh - cth * cth / ctt) / (m - 2) : std::max(0.0, chh) / (m - 1);
    const LineCov cov = lineCov(out.reference);
    const double tc = t0 + mt;  // target centroid along the reference, from its centroid
    const double var = trendFree / m + cov.varOffset + tc * tc * cov.varAngle;
    out.height = {h0 + mh, std::sqrt(var)};
    out.status = Status::ok;
    return out;
}

}  // namespace lp
