// Ground plane calibration: choose the ground points of a scan, fit a plane to them and return the
// rotation that levels it, its inverse and the levelled ground height.
#include "SG_baseFunc/ground_calibration.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "SG_baseFunc.h"
#include "SG_baseFunc/plane_fit.h"
#include "SG_baseFunc/range_rule.h"
#include "SG_baseFunc/rotations.h"
#include "SG_lineFeature.h"

namespace {

using GroundPt = cv::Point3_<float>;
using lp::detail::Vector3;

void setIdentity(double m[9]) {
    for (int i = 0; i < 9; ++i) m[i] = (i % 4 == 0) ? 1.0 : 0.0;
}

SSG_planeCalibPara noCalibration() {
    SSG_planeCalibPara r;
    setIdentity(r.planeCalib);
    setIdentity(r.invRMatrix);
    r.planeHeight = -1.0;
    return r;
}

void rotationMatrix(const Vector3& from, const Vector3& to, double out[9]) {
    double m[3][3];
    lp::detail::quaternionToMatrix(lp::detail::rotationBetweenVectors(from, to), m);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[3 * r + c] = m[r][c];
}

// Rounding to single precision is pinned down: GCC 12 at -O3, vectorising the loops that call
// these, has been seen to drop the double-float-double round trip of some coordinates, which
// would fit and level unrounded values. The empty asm makes the rounded float a value the
// optimiser cannot look through (volatile storage elsewhere).
inline float toSingle(double v) {
    float f = static_cast<float>(v);
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    asm("" : "+x"(f));
#else
    volatile float pinned = f;
    f = pinned;
#endif
    return f;
}

GroundPt toGround(const SKrNL3DPoint& p) {
    return GroundPt(toSingle(p.x), toSingle(p.y), toSingle(p.z));
}

// One coordinate of the levelled point (matrix row `row`), in double, rounded to float as the
// calibration stores its ground points.
double levelled(const double m[9], int row, const GroundPt& p) {
    const double* r = m + 3 * row;
    return toSingle(r[0] * p.x + r[1] * p.y + r[2] * p.z);
}

// Mean of one levelled coordinate over the points; 0 without points.
double meanLevelled(const double m[9], int row, const std::vector<GroundPt>& pts) {
    if (pts.empty()) return 0.0;
    double sum = 0.0;
    for (const GroundPt& p : pts) sum += levelled(m, row, p);
    return sum / static_cast<double>(pts.size());
}

enum class GroundHeight { Smallest, Mean };

// The tail shared by every calibration that levels the ground normal onto -z: the fit of the
// ground points, the two rotations, and the height of the levelled ground. sums holds the ground
// points, added in gathering order; forEachGround(f) calls f on the same points again, in the
// same order, once the rotation is known. Without points the height is 0, and the fit of no
// point is the horizontal plane, so both matrices are then the identity.
template <class ForEachGround>
SSG_planeCalibPara levelGround(const lp::detail::PlaneSums& sums, ForEachGround forEachGround,
                               GroundHeight height) {
    double plane[4];
    lp::detail::solvePlane(sums, plane);
    const Vector3 normal{plane[0], plane[1], plane[2]};
    const Vector3 down{0.0, 0.0, -1.0};
    SSG_planeCalibPara r;
    rotationMatrix(normal, down, r.planeCalib);
    rotationMatrix(down, normal, r.invRMatrix);
    r.planeHeight = 0.0;
    if (sums.n == 0) return r;
    const double* m = r.planeCalib;
    if (height == GroundHeight::Mean) {
        double sum = 0.0;
        forEachGround([&sum, m](const GroundPt& p) { sum += levelled(m, 2, p); });
        r.planeHeight = sum / static_cast<double>(sums.n);
    } else {
        double lowest = std::numeric_limits<double>::infinity();
        forEachGround([&lowest, m](const GroundPt& p) { lowest = std::min(lowest, levelled(m, 2, p)); });
        r.planeHeight = lowest;
    }
    return r;
}

// The two scan forms, seen the same way: a number of lines and, per line, its points.
struct ArrayScan {
    const SKrNL3DLaserLine* lines;
    int count;
    int lineCount() const { return lines == nullptr ? 0 : std::max(count, 0); }
    const SKrNL3DPosition* points(int k, int& n) const {
        n = lines[k].positions == nullptr ? 0 : std::max(lines[k].positionCnt, 0);
        return lines[k].positions;
    }
};

struct VectorScan {
    const std::vector<std::vector<SKrNL3DPosition>>& scan;
    int lineCount() const { return static_cast<int>(scan.size()); }
    const SKrNL3DPosition* points(int k, int& n) const {
        n = static_cast<int>(scan[k].size());
        return scan[k].data();
    }
};

template <class Scan, class F>
void forEachPoint(const Scan& scan, F f) {
    const int lines = scan.lineCount();
    for (int k = 0; k < lines; ++k) {
        int n = 0;
        const SKrNL3DPosition* pts = scan.points(k, n);
        for (int i = 0; i < n; ++i) f(pts[i].pt3D);
    }
}

// Measured for the histogram: z not below 1e-4, and finite, so that no NaN or infinite height
// ever becomes a bin index or a bin count.
inline bool histogramMeasured(double z) { return !(z < 1e-4) && std::isfinite(z); }

template <class Scan>
SSG_planeCalibPara histogramCalibration(const Scan& scan) {
    if (scan.lineCount() <= 0) return noCalibration();

    SKrNLRangeD zr = lp::detail::emptyRange();
    forEachPoint(scan, [&zr](const SKrNL3DPoint& p) {
        if (histogramMeasured(p.z)) lp::detail::widenRange(zr, p.z);
    });
    if (zr.max < zr.min) return noCalibration();
    const double zmin = zr.min;
    const double zmax = zr.max;

    // One bin per unit of z. A span too wide to count in size_t is sized past max_size(), so the
    // container reports it as it reports any table it cannot hold.
    const double span = std::trunc(zmax - zmin);
    const size_t bins = span < 1.8e19 ? static_cast<size_t>(span) + 1
                                      : std::numeric_limits<size_t>::max();
    std::vector<int> raw(bins, 0);
    int measured = 0;
    forEachPoint(scan, [&](const SKrNL3DPoint& p) {
        if (!histogramMeasured(p.z)) return;
        ++raw[static_cast<size_t>(static_cast<long long>(p.z - zmin))];
        ++measured;
    });

    const std::vector<int> s = lp::detail::smoothHistogram(raw);
    std::vector<SSG_intPair> peaks, valleys;
    std::vector<int> valleyAt;
    lp::detail::histogramPeaksValleys(s, peaks, valleys, valleyAt);

    const int minCount = measured / 10;
    const SSG_intPair* peak = nullptr;
    for (const SSG_intPair& pk : peaks) {
        if (pk.second > minCount) {
            peak = &pk;
            break;
        }
    }
    if (peak == nullptr) return noCalibration();

    // The window reaches down and up to the nearest valleys lower than half the peak.
    const int half = peak->second / 2;
    const long long at = peak->first;
    long long left = -1, right = -1;
    for (long long b = at - 1; b >= 0; --b) {
        const int v = valleyAt[static_cast<size_t>(b)];
        if (v >= 0 && valleys[static_cast<size_t>(v)].second < half) {
            left = b;
            break;
        }
    }
    for (long long b = at + 1; b < static_cast<long long>(bins); ++b) {
        const int v = valleyAt[static_cast<size_t>(b)];
        if (v >= 0 && valleys[static_cast<size_t>(v)].second < half) {
            right = b;
            break;
        }
    }
    const double zLow = left < 0 ? zmin : zmin + static_cast<double>(left);
    const double zHigh = right < 0 ? zmax : zmin + static_cast<double>(right);

    // The ground points are not copied out: the fit sums them as they are found, and the height
    // visits them once more.
    // zmin <= zLow and zHigh <= zmax are measured and finite, so the window test alone leaves
    // out the unmeasured and non-finite heights.
    auto inWindow = [zLow, zHigh](const SKrNL3DPoint& p) { return p.z >= zLow && p.z <= zHigh; };
    lp::detail::PlaneSums sums;
    forEachPoint(scan, [&](const SKrNL3DPoint& p) {
        if (inWindow(p)) sums.add(toGround(p));
    });
    auto forEachGround = [&](auto f) {
        forEachPoint(scan, [&](const SKrNL3DPoint& p) {
            if (inWindow(p)) f(toGround(p));
        });
    };
    return levelGround(sums, forEachGround, GroundHeight::Smallest);
}

bool insideBox(const SKrNL3DRangeD& box, const SKrNL3DPoint& p) {
    return box.xRange.min <= p.x && p.x <= box.xRange.max && box.yRange.min <= p.y &&
           p.y <= box.yRange.max && box.zRange.min <= p.z && p.z <= box.zRange.max;
}

// Gathered at the first box that holds it, so once however many boxes overlap there.
bool inAnyBox(const SKrNL3DRangeD* boxes, size_t boxCnt, const SKrNL3DPoint& p) {
    if (p.z < 1e-4) return false;
    for (size_t b = 0; b < boxCnt; ++b)
        if (insideBox(boxes[b], p)) return true;
    return false;
}

template <class Scan>
SSG_planeCalibPara boxCalibration(const Scan& scan, const SKrNL3DRangeD* boxes, size_t boxCnt) {
    lp::detail::PlaneSums sums;
    forEachPoint(scan, [&](const SKrNL3DPoint& p) {
        if (inAnyBox(boxes, boxCnt, p)) sums.add(toGround(p));
    });
    auto forEachGround = [&](auto f) {
        forEachPoint(scan, [&](const SKrNL3DPoint& p) {
            if (inAnyBox(boxes, boxCnt, p)) f(toGround(p));
        });
    };
    return levelGround(sums, forEachGround, GroundHeight::Smallest);
}

}  // namespace

namespace lp::detail {

std::vector<int> smoothHistogram(const std::vector<int>& raw) {
    const long long n = static_cast<long long>(raw.size());
    std::vector<int> s(raw.size(), 0);
    if (n == 0) return s;
    // Sliding sum over the clipped 11-bin window.
    long long sum = 0;
    for (long long k = 0; k <= std::min(n - 1, 5LL); ++k) sum += raw[static_cast<size_t>(k)];
    for (long long i = 0; i < n; ++i) {
        s[static_cast<size_t>(i)] = static_cast<int>(sum);
        if (i + 6 < n) sum += raw[static_cast<size_t>(i + 6)];
        if (i - 5 >= 0) sum -= raw[static_cast<size_t>(i - 5)];
    }
    const bool allEqual = std::all_of(s.begin(), s.end(), [&s](int v) { return v == s[0]; });
    return allEqual ? raw : s;
}

void histogramPeaksValleys(const std::vector<int>& s, std::vector<SSG_intPair>& peaks,
                           std::vector<SSG_intPair>& valleys, std::vector<int>& valleyAt) {
    const size_t n = s.size();
    valleyAt.assign(n, -1);
    enum { Undecided, Rising, Falling } state = Undecided;
    auto valley = [&](size_t bin) {
        valleyAt[bin] = static_cast<int>(valleys.size());
        valleys.push_back(SSG_intPair{static_cast<int32_t>(bin), s[bin], 0});
    };
    for (size_t i = 1; i < n; ++i) {
        const long long d = static_cast<long long>(s[i]) - s[i - 1];
        const bool last = i == n - 1;
        if (state == Undecided) {
            if (d > 0) state = Rising;
            if (d < 0) state = Falling;
        } else if (state == Rising) {
            if (d < 0) {
                peaks.push_back(SSG_intPair{static_cast<int32_t>(i - 1), s[i - 1], 0});
                state = Falling;
            } else if (last) {
                peaks.push_back(SSG_intPair{static_cast<int32_t>(i), s[i], 0});
            }
        } else {
            if (d > 0) {
                valley(i - 1);
                state = Rising;
            } else if (last) {
                valley(i);
            }
        }
    }
}

SSG_planeCalibPara sg_getPlaneCalibPara2_ROI(std::vector<std::vector<SKrNL3DPosition>>& scan,
                                             SKrNL3DRangeD roi) {
    return boxCalibration(VectorScan{scan}, &roi, 1);
}

}  // namespace lp::detail

SSG_planeCalibPara sg_getPlaneCalibPara(SKrNL3DLaserLine* scanLines, int lineNum) {
    return histogramCalibration(ArrayScan{scanLines, lineNum});
}

SSG_planeCalibPara sg_getPlaneCalibPara2(std::vector<std::vector<SKrNL3DPosition>>& scan) {
    return histogramCalibration(VectorScan{scan});
}

SSG_planeCalibPara sg_getPlaneCalibPara_ROIs(SKrNL3DLaserLine* scanLines, int lineNum,
                                             std::vector<SKrNL3DRangeD>& rois) {
    return boxCalibration(ArrayScan{scanLines, lineNum}, rois.data(), rois.size());
}

SSG_planeCalibPara sg_getHolePlaneCalibPara(std::vector<std::vector<SKrNL3DPosition>>& scan) {
    const SSG_lineSegParam runParam{1.0, 1.0, 0.0};
    std::vector<SSG_RUN> runs;
    std::vector<GroundPt> ground;
    for (std::vector<SKrNL3DPosition>& line : scan) {
        runs.clear();
        wd_getLineDataIntervals(line, runParam, runs);
        if (runs.size() != 1) continue;
        for (const SKrNL3DPosition& p : line)
            if (!(p.pt3D.z < 1e-4)) ground.push_back(toGround(p.pt3D));
    }
    lp::detail::PlaneSums sums;
    for (const GroundPt& p : ground) sums.add(p);
    auto forEachGround = [&ground](auto f) {
        for (const GroundPt& p : ground) f(p);
    };
    return levelGround(sums, forEachGround, GroundHeight::Mean);
}

SSG_planeCalibPara sg_HCameraVScan_getGroundCalibPara(
    std::vector<std::vector<SKrNL3DPosition>>& scan) {
    const SSG_lineSegParam runParam{5.0, 10.0, 2.0};
    std::vector<SSG_RUN> runs, pieces;
    std::vector<GroundPt> ground;
    for (std::vector<SKrNL3DPosition>& line : scan) {
        runs.clear();
        wd_getLineDataIntervals(line, runParam, runs);
        if (runs.empty()) continue;
        pieces.clear();
        split(runs.back(), line, 2.0, pieces);
        if (pieces.empty()) continue;
        const int s = pieces.back().start;
        const int e = s + pieces.back().len - 1;
        const SKrNL3DPoint& ps = line[static_cast<size_t>(s)].pt3D;
        const SKrNL3DPoint& pe = line[static_cast<size_t>(e)].pt3D;
        // The ground end of a line falls away steeply: more than 60 degrees against y.
        const double dz = ps.z - pe.z;
        if (!(dz > 0.0 && dz / (std::fabs(pe.y - ps.y) + 1e-8) > 1.7320508075688767 && e >= s))
            continue;
        for (int i = s; i <= e; ++i) {
            SKrNL3DPosition& p = line[static_cast<size_t>(i)];
            if (p.pt3D.z > 1e-4) {
                ground.push_back(toGround(p.pt3D));
                p.ptIdx = 1;
            }
        }
    }

    double plane[4];
    lp::detail::fitLaserPlane(ground.data(), ground.size(), plane);
    const Vector3 normal{plane[0], plane[1], plane[2]};
    const Vector3 up{0.0, 1.0, 0.0};
    const Vector3 downY{0.0, -1.0, 0.0};
    SSG_planeCalibPara r;
    rotationMatrix(normal, up, r.planeCalib);
    rotationMatrix(up, normal, r.invRMatrix);
    r.planeHeight = meanLevelled(r.planeCalib, 1, ground);
    // Turned onto +y the ground came out at a negative height: turn its normal onto -y instead.
    if (r.planeHeight < 0.0) {
        rotationMatrix(normal, downY, r.planeCalib);
        rotationMatrix(downY, normal, r.invRMatrix);
        r.planeHeight = meanLevelled(r.planeCalib, 1, ground);
    }
    return r;
}
