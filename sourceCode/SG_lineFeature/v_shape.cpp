// V-shaped grooves, steps and steep slopes of one scan line, and the ends of its continuous
// ranges.
#include "SG_lineFeature/v_shape.h"

#include <cmath>
#include <limits>
#include <vector>

#include "SG_baseFunc/constants.h"
#include "SG_lineFeature.h"
#include "SG_lineFeature/line_walks.h"

namespace {

using lp::detail::pointFeature;

SSG_jump makeJump(const SKrNL3DPosition* line, int from, int to) {
    SSG_jump j;
    j.flag = 0;
    j.startIdx = from;
    j.endIdx = to;
    j.startPt = line[from];
    j.endPt = line[to];
    return j;
}

double slopeDz(const SSG_jump& j) { return j.endPt.pt3D.z - j.startPt.pt3D.z; }

// Index in [from, to] of the point whose z is nearest to target; every point counts, measured
// or not, and the first of equal candidates wins. Non-finite distances never win.
int nearestZ(const SKrNL3DPosition* line, int from, int to, double target) {
    int best = from;
    double bestD = std::numeric_limits<double>::infinity();
    for (int i = from; i <= to; ++i) {
        const double d = std::fabs(line[i].pt3D.z - target);
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return best;
}

bool slopeInLine(const SSG_slope& s, int count) {
    return s.slope.startIdx >= 0 && s.slope.startIdx <= s.slope.endIdx && s.slope.endIdx < count;
}

// A jump candidate of one slope: its feature and the y that the V rules measure from.
struct JumpCandidate {
    int kind = 0;  // 0 none, else the feature code 1 to 4
    SSG_basicFeature1D feature{};
    double refY = 0.0;
};

bool nearRangeEnd(int idx, const std::vector<SKrNLRange>& ranges) {
    for (const SKrNLRange& r : ranges)
        if (std::abs(idx - r.min) <= 2 || std::abs(idx - r.max) <= 2) return true;
    return false;
}

JumpCandidate slopeJump(const SKrNL3DPosition* line, int count, int lineIdx, const SSG_slope& s,
                        double jumpDeltaZ, const std::vector<SKrNLRange>& ranges) {
    JumpCandidate c;
    const SSG_jump& step = s.maxStep;
    const double dzStep = slopeDz(step);
    const double dzSlope = slopeDz(s.slope);
    if (std::fabs(dzStep) > jumpDeltaZ) {
        // A rise is reported where it leaves the lower level, a fall where it arrives on it; the
        // reference y is always the other end of the step.
        if (dzStep > 0) {
            c.kind = lp::kFeatureRise;
            c.feature = pointFeature(lp::kFeatureRise, lineIdx, step.startIdx, step.startPt.pt3D);
            c.refY = step.endPt.pt3D.y;
        } else {
            c.kind = lp::kFeatureFall;
            c.feature = pointFeature(lp::kFeatureFall, lineIdx, step.endIdx, step.endPt.pt3D);
            c.refY = step.startPt.pt3D.y;
        }
        return c;
    }
    if (!(std::fabs(dzSlope) > jumpDeltaZ)) return c;
    const SKrNL3DPoint& before =
        step.startIdx > 0 ? line[step.startIdx - 1].pt3D : step.startPt.pt3D;
    const SKrNL3DPoint& after =
        step.endIdx < count - 1 ? line[step.endIdx + 1].pt3D : step.endPt.pt3D;
    const double k = (after.z - before.z) / (after.y - before.y);
    if (!(std::fabs(k) > 2.0)) return c;
    if (dzSlope > 0) {
        if (nearRangeEnd(s.slope.endIdx, ranges)) return c;
        c.kind = lp::kFeatureSlopeRise;
        c.feature = pointFeature(lp::kFeatureSlopeRise, lineIdx, step.endIdx, step.endPt.pt3D);
    } else {
        if (nearRangeEnd(s.slope.startIdx, ranges)) return c;
        c.kind = lp::kFeatureSlopeFall;
        c.feature = pointFeature(lp::kFeatureSlopeFall, lineIdx, step.startIdx, step.startPt.pt3D);
    }
    c.refY = c.feature.jumpPos.y;
    return c;
}

bool isStep(const JumpCandidate& c) {
    return c.kind == lp::kFeatureRise || c.kind == lp::kFeatureFall;
}

// Later entries of the same step kind within 20 along y absorb earlier ones; only the entries
// from `first` on (those of this call) take part, so features already in the record survive.
void thinSteps(std::vector<SSG_basicFeature1D>& f, size_t first) {
    if (f.size() < first + 2) return;
    std::vector<char> keep(f.size(), 1);
    size_t next = f.size() - 1;  // nearest surviving later entry
    for (size_t i = f.size() - 1; i-- > first;) {
        const int t = f[i].featureType;
        if (t == f[next].featureType && (t == lp::kFeatureRise || t == lp::kFeatureFall) &&
            std::fabs(f[i].jumpPos.y - f[next].jumpPos.y) < 20.0)
            keep[i] = 0;
        else
            next = i;
    }
    size_t out = first;
    for (size_t i = first; i < f.size(); ++i)
        if (keep[i]) f[out++] = f[i];
    f.resize(out);
}

}  // namespace

namespace lp::detail {

void _getSlopes(SKrNL3DPosition* line, int count, double minDeltaZ, double maxGapY,
                std::vector<SSG_slope>& slopes, std::vector<SKrNLRange>& ranges) {
    if (line == nullptr || count <= 1) return;
    enum Trend { kNone, kFalling, kRising };
    Trend trend = kNone;
    int prev = -1;
    int rangeStart = -1;
    bool gap = false;
    SSG_slope s{};

    auto closeSlope = [&]() {
        const double dz = slopeDz(s.slope);
        const double change = trend == kRising ? dz : -dz;
        if (change >= minDeltaZ) slopes.push_back(s);
    };
    auto openSlope = [&](int from, int to) {
        s.slope = makeJump(line, from, to);
        s.maxStep = s.slope;
    };

    for (int i = 0; i < count; ++i) {
        const double z = line[i].pt3D.z;
        if (lp::isUnmeasured(z)) {
            gap = true;
            if (i == count - 1 && rangeStart >= 0) ranges.push_back({rangeStart, prev});
            continue;
        }
        if (prev < 0) {
            prev = i;
            rangeStart = i;
            gap = false;
            continue;
        }
        // A wide gap ends the range also before the last point, so that a lone last point
        // beyond it gets a range of its own instead of being joined across the gap.
        if (gap && std::fabs(line[i].pt3D.y - line[prev].pt3D.y) > maxGapY) {
            ranges.push_back({rangeStart, prev});
            rangeStart = i;
        }
        gap = false;
        if (i == count - 1) ranges.push_back({rangeStart, count - 1});

        // Slopes run on across gaps and range ends: only the trend of z cuts them.
        const double dz = z - line[prev].pt3D.z;
        if (trend == kNone) {
            if (dz > 0) {
                trend = kRising;
                openSlope(prev, i);
            } else if (dz < 0) {
                trend = kFalling;
                openSlope(prev, i);
            }
        } else if (trend == kFalling) {
            if (dz > 0) {
                closeSlope();
                trend = kRising;
                openSlope(prev, i);
            } else {
                s.slope.endIdx = i;
                s.slope.endPt = line[i];
                if (-dz > -slopeDz(s.maxStep)) s.maxStep = makeJump(line, prev, i);
            }
        } else {
            if (dz < 0) {
                closeSlope();
                trend = kFalling;
                openSlope(prev, i);
            } else {
                s.slope.endIdx = i;
                s.slope.endPt = line[i];
                if (dz > slopeDz(s.maxStep)) s.maxStep = makeJump(line, prev, i);
            }
        }
        prev = i;
    }
    // Every turn appends the finished slope and opens a new one, so the open slope is never
    // the one appended last.
    if (trend != kNone) closeSlope();
}

bool _chkVFeature(SKrNL3DPosition* line, int count, SSG_slope* left, SSG_slope* right,
                  SSG_VFeatureParam vParam) {
    if (line == nullptr || left == nullptr || right == nullptr) return false;
    if (!slopeInLine(*left, count) || !slopeInLine(*right, count)) return false;
    const double bL = left->slope.endPt.pt3D.z;
    const double bR = right->slope.startPt.pt3D.z;
    if (!(bL > right->slope.endPt.pt3D.z && bR > left->slope.startPt.pt3D.z)) return false;

    const int l0 = left->slope.startIdx, l1 = left->slope.endIdx;
    const int r0 = right->slope.startIdx, r1 = right->slope.endIdx;
    const double vDepth = vParam.vDepth;
    double yL, yR;
    if (bL >= bR && bL - bR < vDepth) {
        // One bottom: the width is measured half a depth above it. The mirror case below
        // measures a full depth above the right bottom; the asymmetry is deliberate.
        const double target = bL - vDepth * 0.5;
        yL = line[nearestZ(line, l0, l1, target)].pt3D.y;
        yR = line[nearestZ(line, r0, r1, target)].pt3D.y;
    } else if (bL < bR && bR - bL < vDepth) {
        const double target = bR - vDepth;
        yL = line[nearestZ(line, l0, l1, target)].pt3D.y;
        yR = line[nearestZ(line, r0, r1, target)].pt3D.y;
    } else if (bL >= bR) {
        // Bottoms a depth or more apart: on the deeper (left) side, the point level with the
        // shallower bottom, against that bottom's own y.
        yL = line[nearestZ(line, l0, l1, bR)].pt3D.y;
        yR = right->slope.startPt.pt3D.y;
    } else {
        yL = left->slope.endPt.pt3D.y;
        yR = line[nearestZ(line, r0, r1, bL)].pt3D.y;
    }
    return std::fabs(yL - yR) < vParam.vWidth;
}

}  // namespace lp::detail

void sg_getLineLVFeature(SKrNL3DPosition* lineData, int dataSize, int lineIdx,
                         SSG_slopeParam slopeParam, SSG_VFeatureParam vParam,
                         SSG_lineFeature* lineFeatures) {
    if (lineData == nullptr || lineFeatures == nullptr || dataSize <= 1) return;
    std::vector<SSG_slope> slopes;
    std::vector<SKrNLRange> ranges;
    lp::detail::_getSlopes(lineData, dataSize, slopeParam.minDeltaZ, slopeParam.maxGapY, slopes,
                           ranges);

    std::vector<SSG_basicFeature1D>& out = lineFeatures->features;
    const size_t first = out.size();
    const int n = static_cast<int>(slopes.size());
    for (int i = 0; i < n; ++i) {
        SSG_slope& si = slopes[i];
        if (si.slope.flag != 0) continue;
        const JumpCandidate f =
            slopeJump(lineData, dataSize, lineIdx, si, slopeParam.jumpDeltaZ, ranges);
        const bool v = i + 1 < n && slopeDz(si.slope) > 0 && slopeDz(slopes[i + 1].slope) < 0 &&
                       slopes[i + 1].slope.flag == 0 &&
                       lp::detail::_chkVFeature(lineData, dataSize, &si, &slopes[i + 1], vParam);
        if (!v) {
            if (f.kind != 0) out.push_back(f.feature);
            continue;
        }
        SSG_slope& sn = slopes[i + 1];
        si.slope.flag = 1;
        sn.slope.flag = 1;
        // The bottom sits on the deeper (larger z) of the two meeting points, the left on ties.
        const SSG_basicFeature1D g =
            si.slope.endPt.pt3D.z >= sn.slope.startPt.pt3D.z
                ? pointFeature(lp::kFeatureVBottom, lineIdx, si.slope.endIdx, si.slope.endPt.pt3D)
                : pointFeature(lp::kFeatureVBottom, lineIdx, sn.slope.startIdx,
                               sn.slope.startPt.pt3D);
        const JumpCandidate f2 =
            slopeJump(lineData, dataSize, lineIdx, sn, slopeParam.jumpDeltaZ, ranges);
        const double w = g.jumpPos.y;
        const double q = std::fabs(si.slope.startPt.pt3D.z - sn.slope.endPt.pt3D.z);
        const bool near1 = !(std::fabs(w - f.refY) > 5.0);
        const bool near2 = !(std::fabs(w - f2.refY) > 5.0);
        const bool deepRims = !(q < 40.0);

        if (f.kind == 0 && f2.kind == 0) {
            out.push_back(g);
        } else if (f2.kind == 0) {
            if (!near1) {
                out.push_back(f.feature);
                out.push_back(g);
            } else {
                out.push_back(deepRims || isStep(f) ? f.feature : g);
            }
        } else if (f.kind == 0) {
            if (!near2) {
                out.push_back(g);
                out.push_back(f2.feature);
            } else {
                out.push_back(!deepRims && !isStep(f2) ? g : f2.feature);
            }
        } else if (!near1 && !near2) {
            out.push_back(f.feature);
            out.push_back(g);
            out.push_back(f2.feature);
        } else if (!near1) {
            out.push_back(f.feature);
            out.push_back(isStep(f2) ? f2.feature : g);
        } else if (!near2) {
            out.push_back(isStep(f) ? f.feature : g);
            out.push_back(f2.feature);
        } else if (!deepRims) {
            out.push_back(g);
        } else {
            // Both jumps sit at the bottom of a deep V: keep the higher-z one as the V's steep
            // side, typed by which rim is higher.
            SSG_basicFeature1D keep =
                f2.feature.jumpPos.z > f.feature.jumpPos.z ? f2.feature : f.feature;
            keep.featureType = si.slope.startPt.pt3D.z > sn.slope.endPt.pt3D.z
                                   ? lp::kFeatureSlopeFall
                                   : lp::kFeatureSlopeRise;
            out.push_back(keep);
        }
    }
    thinSteps(out, first);

    for (const SKrNLRange& r : ranges) {
        lineFeatures->endings.push_back(
            pointFeature(lp::kFeatureRangeFirst, lineIdx, r.min, lineData[r.min].pt3D));
        lineFeatures->endings.push_back(
            pointFeature(lp::kFeatureRangeLast, lineIdx, r.max, lineData[r.max].pt3D));
    }
}
