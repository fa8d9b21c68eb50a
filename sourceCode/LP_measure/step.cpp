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
    Moments acc;
    Span ts;
    for (int i = 0; i < count; ++i) {
        if (refSel(pts[i])) acc.add(pts[i].pt3D, i);
        if (tgtSel(pts[i])) {
            if (ts.empty()) ts.first = i;
            ts.last = i;
        }
    }
    const Moments moments(acc);
    out.reference = fitLineRobust(pts, moments, refSel, opt);
    if (out.reference.status != Status::ok) {
        out.status = out.reference.status;
        return out;
    }
    const Line ref = lineOf(out.reference);

    // Positions t and heights h of the target points in the reference frame (as the y and z
    // of moments). The scatter of h about a straight trend in t is the target's own noise, so
    // a target that is not parallel to the reference does not inflate it.
    Moments thAcc;
    for (int i = ts.first; i <= ts.last; ++i) {
        if (!tgtSel(pts[i])) continue;
        const double y = pts[i].pt3D.y, z = pts[i].pt3D.z;
        thAcc.add({0.0, along(ref, y, z), residual(ref, y, z)}, i);
    }
    const Moments th(thAcc);
    out.targetPoints = static_cast<int>(th.n);
    if (out.targetPoints < kMinLinePoints) {
        out.status = Status::tooFewPoints;
        return out;
    }
    const double m = th.n, mt = th.sy / m, mh = th.sz / m;
    const double ctt = th.syy - th.sy * mt, cth = th.syz - th.sy * mh, chh = th.szz - th.sz * mh;
    const double trendFree =
        ctt > 0 ? std::max(0.0, chh - cth * cth / ctt) / (m - 2) : std::max(0.0, chh) / (m - 1);
    const LineCov cov = lineCov(out.reference);
    const double tc = th.oy + mt;  // target centroid along the reference, from its centroid
    const double var = trendFree / m + cov.varOffset + tc * tc * cov.varAngle;
    out.height = {th.oz + mh, std::sqrt(var)};
    out.status = Status::ok;
    return out;
}

}  // namespace lp
