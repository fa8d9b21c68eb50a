// The shared procedures of the corner detector.
#include "SG_lineFeature/corner_detector.h"

#include <cmath>

namespace lp::detail {

namespace {

constexpr double kPi = 3.141592653589793;

// No pair on either side: the record keeps -1 and zero angles so that the extremum scan skips it.
SSG_pntDirAngle noDirection() { return SSG_pntDirAngle{-1, 0, 0.0, 0.0, 0.0, 0.0, 0.0}; }

// Squared y-z distance between two points of the working list.
inline double dist2(const SKrNL3DPoint& a, const SKrNL3DPoint& b) {
    const double dy = a.y - b.y;
    const double dz = a.z - b.z;
    return dy * dy + dz * dz;
}

// Pairs the points lo .. hi, searching only inside lo .. hi.
void pairRange(const CornerWorkList& work, int lo, int hi, const PairingRule& rule,
               double reach2, double gate2, bool gated, SSG_pntDirAngle* dirs) {
    const SKrNL3DPosition* pts = work.pts.data();
    for (int i = lo; i <= hi; ++i) {
        const SKrNL3DPoint& pi = pts[i].pt3D;
        int after = -1;
        for (int j = i + 1; j <= hi; ++j) {
            const double d2 = dist2(pts[j].pt3D, pi);
            if (d2 >= reach2) {
                // The gated search stops at the first point reaching scale even when that point
                // is too far to be accepted: a wide hole blocks the pairing across it.
                if (!gated || d2 < gate2) after = j;
                break;
            }
        }
        int before = -1;
        if (after >= 0 || rule.oneSided) {
            for (int k = i - 1; k >= lo; --k) {
                const double d2 = dist2(pts[k].pt3D, pi);
                if (d2 >= reach2) {
                    if (!gated || d2 < gate2) before = k;
                    break;
                }
            }
        }
        SSG_pntDirAngle d = noDirection();
        const bool both = after >= 0 && before >= 0;
        if (both || (rule.oneSided && (after >= 0 || before >= 0))) {
            d.pntIdx = i;
            if (after >= 0) {
                const SKrNL3DPoint& pj = pts[after].pt3D;
                d.forwardAngle = directionAngle(pj.y - pi.y, pj.z - pi.z);
                d.forwardZ = pj.z;
            }
            if (before >= 0) {
                const SKrNL3DPoint& pk = pts[before].pt3D;
                d.backwardAngle = directionAngle(pi.y - pk.y, pi.z - pk.z);
                d.backwardZ = pk.z;
            }
            // A one-sided point measures no turn.
            d.cornerAngle = both ? d.backwardAngle - d.forwardAngle : 0.0;
        }
        dirs[i] = d;
    }
}

struct PairingBounds {
    double reach2;
    double gate2;
    bool gated;
};

PairingBounds pairingBounds(const PairingRule& rule) {
    const bool gated = !(rule.gate == std::numeric_limits<double>::infinity());
    return {squaredReach(rule.scale), gated ? squaredReach(rule.gate) : 0.0, gated};
}

}  // namespace

void buildWorkList(const SKrNL3DPosition* line, int count, WorkPtIdx ptIdxRule, bool useMask,
                   int maskValue, CornerWorkList& work) {
    work.pts.clear();
    work.pos.clear();
    for (int i = 0; i < count; ++i) {
        const SKrNL3DPosition& p = line[i];
        if (!isCornerMeasured(p)) continue;
        if (useMask && p.ptIdx != maskValue) continue;
        SKrNL3DPosition copy = p;
        if (ptIdxRule == WorkPtIdx::arrayPosition) copy.ptIdx = i;
        work.pts.push_back(copy);
        work.pos.push_back(i);
    }
}

void segmentWorkList(const CornerWorkList& work, const SegmentRule& rule,
                     std::vector<CornerSegment>& segs) {
    segs.clear();
    const int n = work.size();
    for (int w = 0; w < n; ++w) {
        bool starts = w == 0;
        if (!starts) {
            const SKrNL3DPoint& p = work.pts[w].pt3D;
            const SKrNL3DPoint& q = work.pts[w - 1].pt3D;
            const double dz = std::fabs(p.z - q.z);
            if (rule.holesSplit) {
                // Continue only on a step within jumpHeight; a non-finite step splits too.
                starts = work.pos[w] != work.pos[w - 1] + 1 || !(dz <= rule.jumpHeight);
            } else {
                starts = dz >= rule.jumpHeight ||
                         (rule.ySplit && std::fabs(p.y - q.y) >= rule.jumpWidth);
            }
        }
        if (starts)
            segs.push_back({w, w, true});
        else
            segs.back().last = w;
    }
}

void joinSegments(const CornerWorkList& work, double jumpWidth, double jumpHeight,
                  std::vector<CornerSegment>& segs) {
    for (size_t k = 0; k + 1 < segs.size(); ++k) {
        const SKrNL3DPoint& e = work.pts[segs[k].last].pt3D;
        const SKrNL3DPoint& s = work.pts[segs[k + 1].first].pt3D;
        if (std::fabs(e.y - s.y) < jumpWidth && std::fabs(e.z - s.z) < jumpHeight) {
            segs[k].kept = false;
            segs[k + 1].first = segs[k].first;
        }
    }
}

void appendSegmentEndings(const CornerWorkList& work, const std::vector<CornerSegment>& segs,
                          int lineIdx, std::vector<SSG_basicFeature1D>& endings) {
    for (const CornerSegment& s : segs) {
        if (!s.kept) continue;
        endings.push_back(makeCornerFeature(work, s.first, 6, lineIdx, work.pos[s.first], 0.0));
        endings.push_back(makeCornerFeature(work, s.last, 7, lineIdx, work.pos[s.last], 0.0));
    }
}

void markSegmentEnds(SKrNL3DPosition* line, const CornerWorkList& work,
                     const std::vector<CornerSegment>& segs) {
    for (const CornerSegment& s : segs) {
        line[work.pos[s.first]].ptIdx |= kSegmentFirstMark;
        line[work.pos[s.last]].ptIdx |= kSegmentLastMark;
    }
}

double squaredReach(double dist) {
    if (std::isnan(dist)) return dist;
    if (dist <= 0.0) return 0.0;
    constexpr double inf = std::numeric_limits<double>::infinity();
    // sqrt is correctly rounded and so monotone: the squares whose root reaches dist form an
    // interval [t, inf). dist * dist lies within an ulp or two of its lower end.
    double t = dist * dist;
    while (!(std::sqrt(t) >= dist)) t = std::nextafter(t, inf);
    while (t > 0.0) {
        const double lower = std::nextafter(t, 0.0);
        if (!(std::sqrt(lower) >= dist)) break;
        t = lower;
    }
    return t;
}

void pairDirections(const CornerWorkList& work, const PairingRule& rule,
                    std::vector<SSG_pntDirAngle>& dirs) {
    dirs.resize(work.pts.size());
    if (work.pts.empty()) return;
    const PairingBounds b = pairingBounds(rule);
    pairRange(work, 0, work.size() - 1, rule, b.reach2, b.gate2, b.gated, dirs.data());
}

void pairDirectionsInSegments(const CornerWorkList& work, const std::vector<CornerSegment>& segs,
                              const PairingRule& rule, std::vector<SSG_pntDirAngle>& dirs) {
    dirs.assign(work.pts.size(), noDirection());
    const PairingBounds b = pairingBounds(rule);
    for (const CornerSegment& s : segs)
        pairRange(work, s.first, s.last, rule, b.reach2, b.gate2, b.gated, dirs.data());
}

double directionAngle(double dy, double dz) {
    // A vertical flank (dy = 0) divides to an infinite quotient and so gives +-90 degrees.
    return std::atan(dz / std::fabs(dy)) * 180.0 / kPi;
}

void scanExtrema(const std::vector<SSG_pntDirAngle>& dirs, bool signGated,
                 std::vector<SSG_pntDirAngle>& maxima, std::vector<SSG_pntDirAngle>& minima) {
    enum class Trend { none, rising, falling };
    Trend trend = Trend::none;
    const SSG_pntDirAngle* prev = nullptr;
    const size_t m = dirs.size();
    for (size_t idx = 0; idx < m; ++idx) {
        const SSG_pntDirAngle& r = dirs[idx];
        if (r.pntIdx < 0) {
            // Only a last record without a pair closes the pending run; a paired last record
            // leaves a run still rising or falling without an extreme.
            if (idx + 1 == m) {
                if (trend == Trend::rising) maxima.push_back(*prev);
                if (trend == Trend::falling) minima.push_back(*prev);
            }
            continue;
        }
        if (prev == nullptr) {
            prev = &r;
            continue;
        }
        const double d = r.cornerAngle - prev->cornerAngle;
        switch (trend) {
            case Trend::none:
                if (d > 0)
                    trend = Trend::rising;
                else if (d < 0)
                    trend = Trend::falling;
                break;
            case Trend::rising:
                // d == 0 stays rising, so a plateau at a maximum reports its last point.
                if (d < 0) {
                    if (!signGated || prev->cornerAngle > 0) maxima.push_back(*prev);
                    trend = Trend::falling;
                }
                break;
            case Trend::falling:
                if (d > 0) {
                    if (!signGated || prev->cornerAngle < 0) minima.push_back(*prev);
                    trend = Trend::rising;
                }
                break;
        }
        prev = &r;
    }
}

void suppressNeighbours(const std::vector<SSG_pntDirAngle>& cand, const CornerWorkList& work,
                        double t, SuppressMode mode, double window2,
                        std::vector<SSG_pntDirAngle>& kept) {
    const int p = static_cast<int>(cand.size());
    std::vector<double> v(cand.size());
    std::vector<double> y(cand.size());
    for (int i = 0; i < p; ++i) {
        const double a = cand[i].cornerAngle;
        v[i] = mode == SuppressMode::signedAngle ? a
               : mode == SuppressMode::absoluteAngle ? std::fabs(a)
                                                     : -a;
        y[i] = work.pts[cand[i].pntIdx].pt3D.y;
    }
    for (int i = 0; i < p; ++i) {
        const bool below = mode == SuppressMode::mirrored ? !(cand[i].cornerAngle <= -t) : v[i] < t;
        if (below) continue;
        // Equal values do not suppress each other: both of two equally strong corners stay.
        bool dropped = false;
        for (int j = i - 1; j >= 0 && !dropped; --j) {
            const double dy = y[i] - y[j];
            if (dy * dy > window2) break;
            dropped = v[i] < v[j];
        }
        for (int j = i + 1; j < p && !dropped; ++j) {
            const double dy = y[i] - y[j];
            if (dy * dy > window2) break;
            dropped = v[i] < v[j];
        }
        if (!dropped) kept.push_back(cand[i]);
    }
}

int classifyCornerSlope(const SSG_pntDirAngle& d, double steepAngle, double flatAngle) {
    const double f = d.forwardAngle;
    const double b = d.backwardAngle;
    if (b > steepAngle && f > -flatAngle) return 1;
    if (f < -steepAngle && b < flatAngle) return 2;
    return 15;
}

int classifyGentleSide(const SSG_pntDirAngle& d, double steepAngle, double flatAngle) {
    const double f = std::fabs(d.forwardAngle);
    const double b = std::fabs(d.backwardAngle);
    if (b < steepAngle && f > flatAngle) return kIncomingGentle;
    if (f < steepAngle && b > flatAngle) return kOutgoingGentle;
    return 0;
}

int classifyNotSteepSide(const SSG_pntDirAngle& d, double steepAngle) {
    if (std::fabs(d.backwardAngle) < steepAngle) return 1;
    if (std::fabs(d.forwardAngle) < steepAngle) return 2;
    return 0;
}

SSG_basicFeature1D makeCornerFeature(const CornerWorkList& work, int w, int code, int lineIdx,
                                     int ptIndex, double value) {
    SSG_basicFeature1D f;
    f.featureType = code;
    f.jumpPos2D = {lineIdx, ptIndex};
    f.jumpPos = work.pts[w].pt3D;
    f.featureValue = value;
    return f;
}

}  // namespace lp::detail
