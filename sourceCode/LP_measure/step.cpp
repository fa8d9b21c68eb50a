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
    PickStore refStore, tgtStore;
    Picker<InWindow> refPick{InWindow(reference), refStore}, tgtPick{InWindow(target), tgtStore};
    pick(pts, count, refPick, tgtPick);
    const Picked ref = refPick.finish(pts, count), tgt = tgtPick.finish(pts, count);
    out.reference = fitLineRobust(ref, momentsOf(ref, {}), opt);
    if (out.reference.status != Status::ok) {
        out.status = out.reference.status;
        return out;
    }
    const Line refLine = lineOf(out.reference);

    // Position t and height h of the target points in the reference frame are linear in y and
    // z, so their means and scatter follow from the target's own moments.
    // The scatter of h about a straight trend in t is the target's noise, so a target that is
    // not parallel to the reference does not inflate it.
    out.correlated = out.reference.correlated;
    // With rejection the target is cleaned too: its points are those a robust line through them
    // keeps (one-sided spikes would otherwise move its centroid).
    Rule<Line> kept;
    if (opt.rejectSigma > 0) {
        const LineFit t = fitLineRobust(tgt, momentsOf(tgt, {}), opt, &kept);
        if (t.status != Status::ok) kept = {};
    }
    const Moments tm = momentsOf(tgt, kept);
    out.targetPoints = static_cast<int>(tm.n);
    if (out.targetPoints < kMinLinePoints) {
        out.status = Status::tooFewPoints;
        return out;
    }
    const double m = tm.n, my = tm.sy / m, mz = tm.sz / m;
    const double cyy = tm.syy - tm.sy * my, czz = tm.szz - tm.sz * mz, cyz = tm.syz - tm.sy * mz;
    const double dy = refLine.dy, dz = refLine.dz;
    const double ctt = dy * dy * cyy + 2 * dy * dz * cyz + dz * dz * czz;
    const double chh = dz * dz * cyy - 2 * dy * dz * cyz + dy * dy * czz;
    const double cth = dy * dz * (czz - cyy) + (dy * dy - dz * dz) * cyz;
    const double cy = tm.oy + my, cz = tm.oz + mz;
    const double kept2 =
        ctt > 0 ? std::max(0.0, chh - cth * cth / ctt) / (m - 2) : std::max(0.0, chh) / (m - 1);
    const double trendFree = kept.active ? untruncated(kept2, kept.limit) : kept2;
    const LineCov cov = lineCov(out.reference, opt);
    const double tc = along(refLine, cy, cz);  // from the reference's centroid
    const double var = trendFree / m + cov.varOffset + tc * tc * cov.varAngle;
    out.height = {residual(refLine, cy, cz), std::sqrt(var)};
    out.status = Status::ok;
    return out;
}

}  // namespace lp
