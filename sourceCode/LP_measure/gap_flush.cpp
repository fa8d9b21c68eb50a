// Gap and flush between two panels: a line per panel, an edge where the profile first drops
// edgeDrop below its panel's line, the gap along the left line and the flush on its normal.
#include "LP_measure/measure_detail.h"

namespace lp {
namespace {

using namespace detail;

enum class Walk : int { up = 1, down = -1 };

// From a panel's last point towards the other window until the profile lies more than `drop`
// below the panel's line.
bool findEdge(const SKrNL3DPosition* pts, int count, int start, Walk dir, const Line& l,
              double drop, Window stop, double s, Edge& out) {
    return walkToEdge(
        pts, count, start, static_cast<int>(dir), l, [drop](double r) { return r < -drop; },
        &stop, s, out);
}

}  // namespace

GapFlushResult measureGapFlush(const SKrNL3DPosition* pts, int count, Window left, Window right,
                               EdgeOptions opt) {
    GapFlushResult out{};
    out.status = Status::badInput;
    out.left = out.right = failedLine(Status::badInput);
    if (!validLine(pts, count) || !validWindow(left) || !validWindow(right) || !validFit(opt.fit) ||
        !(opt.edgeDrop > 0) || !isFinite(opt.edgeDrop))
        return out;
    const PlatePair plates = fitPlates(pts, count, left, right, opt.fit);
    if (!takePlates(plates, out)) return out;
    const Line L = lineOf(out.left), R = lineOf(out.right);
    const double drop = opt.edgeDrop;
    out.correlated = out.left.correlated || out.right.correlated;
    const LineCov lc = lineCov(out.left, opt.fit), rc = lineCov(out.right, opt.fit);
    const double ls2 = std::sqrt(lc.s2), rs2 = std::sqrt(rc.s2);
    Edge lb{}, rb{};
    if (!findEdge(pts, count, plates.leftSpan.last, Walk::up, L, drop, right, ls2, lb) ||
        !findEdge(pts, count, plates.rightSpan.first, Walk::down, R, drop, left, rs2, rb)) {
        out.status = Status::notFound;
        return out;
    }
    modelBend(L, -drop, ls2, lb);
    modelBend(R, -drop, rs2, rb);

    const Point2 le = edgePoint(L, L, lb, -drop, 0, 0, 0), re = edgePoint(R, R, rb, -drop, 0, 0, 0);
    out.leftEdgeY = le.y;
    out.leftEdgeZ = le.z;
    out.rightEdgeY = re.y;
    out.rightEdgeZ = re.z;

    // Both values as functions of the independent noise sources: each line's offset and angle,
    // the noise of the points each edge is placed from (the bracket, and its neighbours for a
    // curved edge) and the position of a placed edge within its bracket (docs/measurements.md).
    // Sources: x[0..3] the lines, then each edge's points (bendPoints' order), then the two
    // placements.
    constexpr int kLeft = 4, kRight = kLeft + kBendPoints, kPlaced = kRight + kBendPoints;
    auto gapFlush = [&](const double* x) {
        const Line l = perturbed(L, x[0], x[1]), r = perturbed(R, x[2], x[3]);
        const Point2 a = edgePoint(l, L, lb, -drop, x + kLeft, x[kPlaced]);
        const Point2 b = edgePoint(r, R, rb, -drop, x + kRight, x[kPlaced + 1]);
        const double t = along(r, b.y, b.z);  // right edge projected onto its line
        return Pair{l.dy * (b.y - a.y) + l.dz * (b.z - a.z),
                    residual(l, r.y0 + t * r.dy, r.z0 + t * r.dz)};
    };
    double sd[kPlaced + 2] = {std::sqrt(lc.varOffset), std::sqrt(lc.varAngle),
                              std::sqrt(rc.varOffset), std::sqrt(rc.varAngle)};
    edgeSigmas(lb, ls2, sd + kLeft);
    edgeSigmas(rb, rs2, sd + kRight);
    sd[kPlaced] = placementSigma(lb);
    sd[kPlaced + 1] = placementSigma(rb);
    const EstimatePair e = propagate(gapFlush, sd);
    out.gap = e.a;
    out.flush = e.b;
    out.status = Status::ok;
    return out;
}

}  // namespace lp
