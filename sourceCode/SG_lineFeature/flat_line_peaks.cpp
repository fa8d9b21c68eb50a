// Narrow raised features (ridges, bumps, steps, slots) of an otherwise flat line. Here a larger
// z is higher: the features sit at local maxima of z.
#include <cmath>
#include <vector>

#include "SG_baseFunc/constants.h"
#include "SG_lineFeature.h"
#include "SG_lineFeature/line_walks.h"

namespace {

// Marks left in ptIdx of the caller's line: lp::kJumpMark on the ends of jumps (a wall slope
// walks never cross, also when the host left it there), lp::kFeatureMark on feature points.
using lp::kFeatureMark;
using lp::kJumpMark;

enum ChangeType { kNone = 0, kJumpDown = 1, kJumpUp = 2, kSlopeDown = 3, kSlopeUp = 4 };

// One elementary change between two measured points, by their positions in the list of measured
// points; the line indices and coordinates of its ends are read through that list (the line's
// coordinates do not change before the output step).
struct FeatureInfo {
    int type;
    int startIdx;
    int endIdx;
    double dz;  // z_end - z_start
    double k;   // dz / |y_end - y_start|
};

bool isJump(int t) { return t == kJumpDown || t == kJumpUp; }
bool isSlope(int t) { return t == kSlopeDown || t == kSlopeUp; }

// The measured points of a line: their line indices and their coordinates.
struct Measured {
    const std::vector<SKrNL3DPosition>& line;
    std::vector<int> idx;
    int ptIdx(int i) const { return idx[i]; }
    const SKrNL3DPoint& pt(int i) const { return line[idx[i]].pt3D; }
};

FeatureInfo change(const Measured& v, int from, int to, int type) {
    FeatureInfo f;
    f.type = type;
    f.startIdx = from;
    f.endIdx = to;
    f.dz = v.pt(to).z - v.pt(from).z;
    f.k = f.dz / std::fabs(v.pt(to).y - v.pt(from).y);
    return f;
}

SKrNL3DPoint midPoint(const SKrNL3DPoint& a, const SKrNL3DPoint& b) {
    return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5, (a.z + b.z) * 0.5};
}

enum class WalkEnd { kClosed, kOpen, kBlocked };

struct Neighbourhood {
    WalkEnd end = WalkEnd::kOpen;
    int highest = -1;
    double meanZ = 0.0;
};

// The neighbourhood of line point r on one side, out to `reach` along y. A jump mark blocks the
// walk; it closes at the first measured point beyond the reach and then reports the highest point
// and the mean z of the measured points before it (r included). A backward walk never looks at
// index 0.
Neighbourhood walkNeighbourhood(const std::vector<SKrNL3DPosition>& line, int r, int step,
                                double reach) {
    Neighbourhood nb;
    const int n = static_cast<int>(line.size());
    const SKrNL3DPoint& pr = line[r].pt3D;
    if (lp::isUnmeasured(pr.z)) return nb;
    if (step < 0 ? !(r - 1 > 0) : r + 1 >= n) return nb;
    int highest = r;
    double sum = pr.z;
    int cnt = 1;
    for (int i = r + step; step < 0 ? i >= 1 : i < n; i += step) {
        if (line[i].ptIdx == kJumpMark) {
            nb.end = WalkEnd::kBlocked;
            return nb;
        }
        const SKrNL3DPoint& p = line[i].pt3D;
        if (!lp::isMeasuredStrict(p.z)) continue;
        if (std::fabs(p.y - pr.y) > reach) {
            nb.end = WalkEnd::kClosed;
            nb.highest = highest;
            nb.meanZ = sum / cnt;
            return nb;
        }
        if (p.z > line[highest].pt3D.z) highest = i;
        sum += p.z;
        ++cnt;
    }
    return nb;
}

struct Slot {
    bool filled = false;
    int ptIdx = 0;
    SKrNL3DPoint pos{};
};

}  // namespace

void sg_getFlatLineLocalPeaks_vector(std::vector<SKrNL3DPosition>& lineData, int lineIdx,
                                     double slopeLen, double jumpTh, double peakWidth,
                                     std::vector<SSG_basicFeature1D>& features) {
    if (lineData.size() < 2) return;
    Measured v{lineData, {}};
    v.idx.reserve(lineData.size());
    for (size_t i = 0; i < lineData.size(); ++i)
        if (lp::isMeasuredStrict(lineData[i].pt3D.z)) v.idx.push_back(static_cast<int>(i));
    const int n = static_cast<int>(v.idx.size());
    if (n < 2) return;

    // Elementary changes. The last record always stays empty, which closes the merge below.
    std::vector<FeatureInfo> rec(n, FeatureInfo{kNone, 0, 0, 0.0, 0.0});
    int w = 0;  // the slope window search resumes where the previous one ended
    for (int o = 0; o + 1 < n; ++o) {
        const SKrNL3DPoint& po = v.pt(o);
        const double dy = std::fabs(v.pt(o + 1).y - po.y);
        const double dz = v.pt(o + 1).z - po.z;
        if (dy > peakWidth * 0.5 || std::fabs(dz) > jumpTh) {
            rec[o] = change(v, o, o + 1, dz > 0 ? kJumpUp : kJumpDown);
            w = o + 1;
            continue;
        }
        int t = w;
        while (t < n && !(std::fabs(v.pt(t).y - po.y) >= slopeLen)) ++t;
        if (t >= n) continue;
        FeatureInfo f = change(v, o, t, kNone);
        if (std::fabs(f.k) > 0.5 && std::fabs(f.dz) > 0.2)
            f.type = f.dz > 0 ? kSlopeUp : (f.dz < 0 ? kSlopeDown : kNone);
        rec[o] = f;
        w = t;
    }

    // A jump swallows the rising slopes that follow it up and the falling slopes that lead down
    // to it: they describe the same wall.
    for (int i = 0; i < n; ++i) {
        if (rec[i].type == kJumpUp) {
            for (int j = i + 1; j < n && rec[j].type == kSlopeUp; ++j) rec[j].type = kNone;
        } else if (rec[i].type == kJumpDown) {
            for (int j = i - 1; j >= 0 && rec[j].type == kSlopeDown; --j) rec[j].type = kNone;
        }
    }

    // Merge runs of like-signed changes into the steepest of them (the earlier on ties).
    std::vector<FeatureInfo> m;
    FeatureInfo pending = rec[0];
    int prevType = kNone;
    for (int i = 0; i < n; ++i) {
        const FeatureInfo& e = rec[i];
        if (prevType == kNone) {
            if (isJump(e.type)) {
                m.push_back(e);  // jumps in a row all go in at once; prevType stays empty
                continue;
            }
            pending = e;
        } else if (e.type == kNone) {
            m.push_back(pending);
        } else if ((pending.k < 0 && e.k < 0) || (pending.k > 0 && e.k > 0)) {
            if (std::fabs(e.k) > std::fabs(pending.k)) pending = e;
        } else {
            m.push_back(pending);
            pending = e;
        }
        prevType = e.type;
    }

    const int mn = static_cast<int>(m.size());
    const int last = mn - 1;
    std::vector<Slot> slots(mn);

    // Jumps, with the partner that closes a step or slot within peakWidth.
    for (int j = 0; j < mn; ++j) {
        FeatureInfo& e = m[j];
        if (!isJump(e.type)) continue;
        int endIdx = e.endIdx;
        if (j < last && std::fabs(v.pt(m[j + 1].startIdx).y - v.pt(e.endIdx).y) < peakWidth) {
            const FeatureInfo& nx = m[j + 1];
            const bool nxSmall = std::fabs(nx.dz) < jumpTh;
            bool absorb;
            if (std::fabs(e.dz) < jumpTh)  // a jump made by a y step only
                absorb = isJump(nx.type);
            else if (e.type == kJumpDown)
                absorb = isJump(nx.type) && nxSmall;
            else
                absorb = nx.type == kJumpDown || nx.type == kSlopeDown ||
                         (nx.type == kJumpUp && nxSmall);
            if (absorb) {
                m[j + 1].type = kNone;
                endIdx = nx.endIdx;
            }
        }
        slots[j] = {true, (v.ptIdx(e.startIdx) + v.ptIdx(endIdx)) / 2,
                    midPoint(v.pt(e.startIdx), v.pt(endIdx))};
        lineData[v.ptIdx(e.startIdx)].ptIdx = kJumpMark;
        lineData[v.ptIdx(endIdx)].ptIdx = kJumpMark;
    }

    // Slopes: a rise met by a fall within peakWidth is a ridge; otherwise the neighbourhoods on
    // both sides decide whether the slope leads up to something raised.
    const double reach = 1.5 * peakWidth;
    for (int j = 0; j < mn; ++j) {
        FeatureInfo& e = m[j];
        if (!isSlope(e.type)) continue;
        if (e.type == kSlopeUp) {
            if (j == last) continue;  // nothing ahead to compare with
            if (m[j + 1].type == kSlopeDown &&
                std::fabs(v.pt(m[j + 1].startIdx).y - v.pt(e.endIdx).y) < peakWidth) {
                m[j + 1].type = kNone;
                slots[j] = {true, (v.ptIdx(e.startIdx) + v.ptIdx(m[j + 1].endIdx)) / 2,
                            midPoint(v.pt(e.startIdx), v.pt(m[j + 1].endIdx))};
                continue;
            }
            const Neighbourhood f = walkNeighbourhood(lineData, v.ptIdx(e.endIdx), +1, reach);
            if (f.end != WalkEnd::kClosed) continue;
            const Neighbourhood b = walkNeighbourhood(lineData, v.ptIdx(e.startIdx), -1, reach);
            if (b.end == WalkEnd::kBlocked) continue;
            const double diff =
                f.meanZ - (b.end == WalkEnd::kClosed ? b.meanZ : v.pt(e.startIdx).z);
            if (diff >= 0.1) slots[j] = {true, f.highest, lineData[f.highest].pt3D};
        } else {
            const Neighbourhood b = walkNeighbourhood(lineData, v.ptIdx(e.startIdx), -1, reach);
            if (b.end != WalkEnd::kClosed) continue;
            const Neighbourhood f = walkNeighbourhood(lineData, v.ptIdx(e.endIdx), +1, reach);
            if (f.end == WalkEnd::kBlocked) continue;
            // With nothing measured ahead the slope's own start is the reference.
            const double diff =
                b.meanZ - (f.end == WalkEnd::kClosed ? f.meanZ : v.pt(e.startIdx).z);
            if (diff >= 0.1) slots[j] = {true, b.highest, lineData[b.highest].pt3D};
        }
    }

    for (const Slot& s : slots) {
        if (!s.filled) continue;
        SKrNL3DPosition& p = lineData[s.ptIdx];
        // A jump's middle may fall on an unmeasured point: it takes the averaged position.
        if (lp::isUnmeasured(p.pt3D.z)) p.pt3D = s.pos;
        p.ptIdx = kFeatureMark;
        features.push_back(lp::detail::pointFeature(lp::kFeaturePeak, lineIdx, s.ptIdx, s.pos));
    }
}
