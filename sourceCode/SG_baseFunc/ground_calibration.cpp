// Ground plane calibration: choose the ground points of a scan, fit a plane to them and return the
// rotation that levels it, its inverse and the levelled ground height.
#include "SG_baseFunc/ground_calibration.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define LP_CALIB_SSE2 1
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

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
// Solves the plane of the sums and turns its normal onto -z; the height is left to the caller.
SSG_planeCalibPara levelNormal(const lp::detail::PlaneSums& sums) {
    double plane[4];
    lp::detail::solvePlane(sums, plane);
    const Vector3 normal{plane[0], plane[1], plane[2]};
    const Vector3 down{0.0, 0.0, -1.0};
    SSG_planeCalibPara r;
    rotationMatrix(normal, down, r.planeCalib);
    rotationMatrix(down, normal, r.invRMatrix);
    r.planeHeight = 0.0;
    return r;
}

template <class ForEachGround>
SSG_planeCalibPara levelGround(const lp::detail::PlaneSums& sums, ForEachGround forEachGround,
                               GroundHeight height) {
    SSG_planeCalibPara r = levelNormal(sums);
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
// ever becomes a bin index or a bin count. The same as 1e-4 <= z <= DBL_MAX.
inline bool histogramMeasured(double z) { return !(z < 1e-4) && std::isfinite(z); }

// The scan is walked in blocks of kBlock positions of a line. Each block keeps a summary of its
// points: first the span and number of its measured heights, which spare the histogram most of
// the points; then the bounds of its window points' rounded coordinates, so that once the
// rotation is known the height pass skips the blocks that cannot hold the lowest levelled point
// instead of visiting the scan again.
constexpr int kBlock = 16;

// Asks for the points kAhead positions past p, one cache line of two points at a time, for a
// block of points. The passes do enough work per point that the processor alone would not keep
// enough of the scan in flight, and its stream prefetch stops at page boundaries. Only an
// address is formed; nothing is read through it.
constexpr int kAhead = 64;

inline void prefetchBlock(const SKrNL3DPosition* p) {
#if defined(LP_CALIB_SSE2)
    const uintptr_t at = reinterpret_cast<uintptr_t>(p) + kAhead * sizeof(SKrNL3DPosition);
    for (int i = 0; i < kBlock; i += 2)
        _mm_prefetch(reinterpret_cast<const char*>(at + i * sizeof(SKrNL3DPosition)), _MM_HINT_T0);
#else
    (void)p;
#endif
}

struct HeightSpan {
    double lo, hi;  // measured heights of the block; +inf, -inf without any
    int count;
};

struct BlockBounds {
    float lo[4];  // x, y, z, unused; lo[2] > hi[2] for a block without window points
    float hi[4];
};

inline BlockBounds noBounds() {
    const float inf = std::numeric_limits<float>::infinity();
    return BlockBounds{{inf, inf, inf, 0.0f}, {-inf, -inf, -inf, 0.0f}};
}

union BlockSummary {
    HeightSpan span;
    BlockBounds bounds;
};

struct ScanBlocks {
    std::vector<size_t> first;  // first block of each line; first.back() = number of blocks
    std::unique_ptr<BlockSummary[]> at;
};

template <class Scan>
ScanBlocks allocateBlocks(const Scan& scan) {
    ScanBlocks w;
    const int lines = scan.lineCount();
    w.first.resize(static_cast<size_t>(lines) + 1);
    size_t total = 0;
    for (int k = 0; k < lines; ++k) {
        int n = 0;
        scan.points(k, n);
        w.first[static_cast<size_t>(k)] = total;
        total += static_cast<size_t>((n + kBlock - 1) / kBlock);
    }
    w.first.back() = total;
    w.at.reset(new BlockSummary[total]);
    return w;
}

// Smallest and largest measured z, and the span of every block. Measured heights are ordinary
// numbers (no NaN, no signed zero), so the range rule comes down to the plain minimum and
// maximum; without a measured height lo stays +inf and hi -inf.
template <class Scan>
void measuredRange(const Scan& scan, ScanBlocks& blocks, double& lo, double& hi) {
    const double inf = std::numeric_limits<double>::infinity();
    lo = inf;
    hi = -inf;
    BlockSummary* out = blocks.at.get();
    const int lines = scan.lineCount();
#if defined(LP_CALIB_SSE2)
    const __m128d least = _mm_set1_pd(1e-4);
    const __m128d top = _mm_set1_pd(std::numeric_limits<double>::max());
    const __m128d pinf = _mm_set1_pd(inf);
    const __m128d ninf = _mm_set1_pd(-inf);
#endif
    for (int k = 0; k < lines; ++k) {
        int n = 0;
        const SKrNL3DPosition* pts = scan.points(k, n);
        for (int s = 0; s < n; s += kBlock) {
            const int e = std::min(n, s + kBlock);
            prefetchBlock(pts + s);
            double blo = inf, bhi = -inf;
            int count = 0;
            int i = s;
#if defined(LP_CALIB_SSE2)
            __m128d lo2 = pinf, hi2 = ninf;
            for (; i + 2 <= e; i += 2) {
                const __m128d z = _mm_loadh_pd(_mm_load_sd(&pts[i].pt3D.z), &pts[i + 1].pt3D.z);
                const __m128d m = _mm_and_pd(_mm_cmpge_pd(z, least), _mm_cmple_pd(z, top));
                const __m128d mz = _mm_and_pd(m, z);
                lo2 = _mm_min_pd(lo2, _mm_or_pd(mz, _mm_andnot_pd(m, pinf)));
                hi2 = _mm_max_pd(hi2, _mm_or_pd(mz, _mm_andnot_pd(m, ninf)));
                const int bits = _mm_movemask_pd(m);
                count += (bits & 1) + (bits >> 1);
            }
            double l[2], h[2];
            _mm_storeu_pd(l, lo2);
            _mm_storeu_pd(h, hi2);
            blo = std::min(l[0], l[1]);
            bhi = std::max(h[0], h[1]);
#endif
            for (; i < e; ++i) {
                const double z = pts[i].pt3D.z;
                if (histogramMeasured(z)) {
                    blo = std::min(blo, z);
                    bhi = std::max(bhi, z);
                    ++count;
                }
            }
            (out++)->span = HeightSpan{blo, bhi, count};
            lo = std::min(lo, blo);
            hi = std::max(hi, bhi);
        }
    }
}

// The bin of a measured height; it never decreases as z grows.
inline size_t binOf(double z, double zmin) {
    return static_cast<size_t>(static_cast<long long>(z - zmin));
}

// Raw counts of the measured heights, one bin per unit of z from zmin; returns their number. A
// block whose measured heights share one bin adds its count there at once; only the blocks that
// straddle a bin boundary are counted point by point.
template <class Scan>
long long countHistogram(const Scan& scan, const ScanBlocks& blocks, double zmin,
                         std::vector<int>& raw) {
    const int lines = scan.lineCount();
    long long total = 0;
    for (int k = 0; k < lines; ++k) {
        int n = 0;
        const SKrNL3DPosition* pts = scan.points(k, n);
        const BlockSummary* b = blocks.at.get() + blocks.first[static_cast<size_t>(k)];
        for (int s = 0; s < n; s += kBlock, ++b) {
            const HeightSpan& span = b->span;
            if (span.count == 0) continue;
            total += span.count;
            const size_t first = binOf(span.lo, zmin);
            if (first == binOf(span.hi, zmin)) {
                raw[first] += span.count;
                continue;
            }
            const int e = std::min(n, s + kBlock);
            for (int i = s; i < e; ++i) {
                const double z = pts[i].pt3D.z;
                if (histogramMeasured(z)) ++raw[binOf(z, zmin)];
            }
        }
    }
    return total;
}

inline bool inWindow(double z, double zLow, double zHigh) { return z >= zLow && z <= zHigh; }

// Window points are measured, so a block whose measured span misses the window has none.
inline bool outsideWindow(const HeightSpan& span, double zLow, double zHigh) {
    return span.count == 0 || span.hi < zLow || span.lo > zHigh;
}

// The running plane sums of the window points and the bounds of the current block's rounded
// coordinates. Points are added in line and point order; each of the eight sums adds in that
// order, as PlaneSums::add does.
#if defined(LP_CALIB_SSE2)
// The sums two to a register: (sx, sy), (sz, sxy), (sxx, syy), (sxz, syz).
class WindowSums {
public:
    void startBlock() {
        lo_ = _mm_set1_ps(std::numeric_limits<float>::infinity());
        hi_ = _mm_set1_ps(-std::numeric_limits<float>::infinity());
    }
    void add(const SKrNL3DPoint& p) {
        __m128 xyf = _mm_cvtpd_ps(_mm_loadu_pd(&p.x));
        __m128 zf = _mm_cvtsd_ss(_mm_setzero_ps(), _mm_load_sd(&p.z));
        // Kept as floats, as toSingle keeps its rounding.
        asm("" : "+x"(xyf), "+x"(zf));
        const __m128d xy = _mm_cvtps_pd(xyf);
        const __m128d z = _mm_cvtss_sd(_mm_setzero_pd(), zf);
        const __m128d cross = _mm_mul_pd(xy, _mm_shuffle_pd(xy, xy, 1));  // x*y, y*x
        sxy_ = _mm_add_pd(sxy_, xy);
        szxy_ = _mm_add_pd(szxy_, _mm_unpacklo_pd(z, cross));
        sq_ = _mm_add_pd(sq_, _mm_mul_pd(xy, xy));
        sxyz_ = _mm_add_pd(sxyz_, _mm_mul_pd(xy, _mm_unpacklo_pd(z, z)));
        ++count_;
        // min_ps(p, lo) keeps lo where p is NaN: such a coordinate levels to NaN, which is
        // never the lowest.
        const __m128 xyz = _mm_movelh_ps(xyf, zf);
        lo_ = _mm_min_ps(xyz, lo_);
        hi_ = _mm_max_ps(xyz, hi_);
    }
    BlockBounds endBlock() const {
        BlockBounds b;
        _mm_storeu_ps(b.lo, lo_);
        _mm_storeu_ps(b.hi, hi_);
        return b;
    }
    void finish(lp::detail::PlaneSums& sums) const {
        auto lanes = [](__m128d v, double& first, double& second) {
            double t[2];
            _mm_storeu_pd(t, v);
            first = t[0];
            second = t[1];
        };
        lanes(sxy_, sums.sx, sums.sy);
        lanes(szxy_, sums.sz, sums.sxy);
        lanes(sq_, sums.sxx, sums.syy);
        lanes(sxyz_, sums.sxz, sums.syz);
        sums.n = count_;
    }

private:
    __m128d sxy_ = _mm_setzero_pd(), szxy_ = _mm_setzero_pd(), sq_ = _mm_setzero_pd(),
            sxyz_ = _mm_setzero_pd();
    size_t count_ = 0;
    __m128 lo_, hi_;
};
#else
class WindowSums {
public:
    void startBlock() { bounds_ = noBounds(); }
    void add(const SKrNL3DPoint& p) {
        const GroundPt g = toGround(p);
        sums_.add(g);
        const float c[3] = {g.x, g.y, g.z};
        for (int d = 0; d < 3; ++d) {
            bounds_.lo[d] = c[d] < bounds_.lo[d] ? c[d] : bounds_.lo[d];
            bounds_.hi[d] = c[d] > bounds_.hi[d] ? c[d] : bounds_.hi[d];
        }
    }
    BlockBounds endBlock() const { return bounds_; }
    void finish(lp::detail::PlaneSums& sums) const { sums = sums_; }

private:
    lp::detail::PlaneSums sums_;
    BlockBounds bounds_;
};
#endif

// Sums the plane of the points with z in [zLow, zHigh], in line and point order, and records
// the bounds of every block in place of its span.
template <class Scan>
void gatherWindow(const Scan& scan, double zLow, double zHigh, lp::detail::PlaneSums& sums,
                  ScanBlocks& blocks) {
    BlockSummary* out = blocks.at.get();
    WindowSums window;
    const int lines = scan.lineCount();
    for (int k = 0; k < lines; ++k) {
        int n = 0;
        const SKrNL3DPosition* pts = scan.points(k, n);
        for (int s = 0; s < n; s += kBlock) {
            if (outsideWindow(out->span, zLow, zHigh)) {
                (out++)->bounds = noBounds();
                continue;
            }
            prefetchBlock(pts + s);
            window.startBlock();
            const int e = std::min(n, s + kBlock);
            for (int i = s; i < e; ++i)
                if (inWindow(pts[i].pt3D.z, zLow, zHigh)) window.add(pts[i].pt3D);
            (out++)->bounds = window.endBlock();
        }
    }
    window.finish(sums);
}

// No point of the block levels lower than this: it is the levelled height of the corner that
// minimises every product, computed by the same rounded operations, each of which is monotone.
// NaN when the corner levels to NaN (an infinite bound), which keeps the block in play.
double blockFloor(const double m[9], const BlockBounds& b) {
    const double* r = m + 6;
    const GroundPt corner(r[0] < 0.0 ? b.hi[0] : b.lo[0], r[1] < 0.0 ? b.hi[1] : b.lo[1],
                          r[2] < 0.0 ? b.hi[2] : b.lo[2]);
    return levelled(m, 2, corner);
}

// The smallest levelled height (matrix row 2) of the window points, as a std::min over them in
// line and point order gives it: of equal values the first, NaN never, +inf without any value.
// A block whose floor lies above the height of some window point holds only points above the
// smallest one; leaving such blocks out changes neither the smallest value nor which of its
// equals comes first.
template <class Scan>
double lowestLevelled(const Scan& scan, double zLow, double zHigh, const double m[9],
                      const ScanBlocks& blocks) {
    const double inf = std::numeric_limits<double>::infinity();
    auto scanBlock = [&](const SKrNL3DPosition* pts, int s, int e, double lowest) {
        for (int i = s; i < e; ++i) {
            const SKrNL3DPoint& p = pts[i].pt3D;
            if (inWindow(p.z, zLow, zHigh)) lowest = std::min(lowest, levelled(m, 2, toGround(p)));
        }
        return lowest;
    };
    auto empty = [](const BlockBounds& b) { return !(b.lo[2] <= b.hi[2]); };
    const size_t total = blocks.first.back();
    const BlockSummary* summary = blocks.at.get();

    // A height reached by some window point: the lowest one in the block with the lowest floor.
    double reached = inf;
    {
        double best = inf;
        size_t at = total;
        for (size_t b = 0; b < total; ++b) {
            if (empty(summary[b].bounds)) continue;
            const double f = blockFloor(m, summary[b].bounds);
            if (f < best) {
                best = f;
                at = b;
            }
        }
        if (at < total) {
            const size_t k = static_cast<size_t>(
                std::upper_bound(blocks.first.begin(), blocks.first.end(), at) -
                blocks.first.begin() - 1);
            int n = 0;
            const SKrNL3DPosition* pts = scan.points(static_cast<int>(k), n);
            const int s = static_cast<int>(at - blocks.first[k]) * kBlock;
            reached = scanBlock(pts, s, std::min(n, s + kBlock), inf);
        }
    }

    double lowest = inf;
    const int lines = scan.lineCount();
    for (int k = 0; k < lines; ++k) {
        int n = 0;
        const SKrNL3DPosition* pts = scan.points(k, n);
        const BlockSummary* b = summary + blocks.first[static_cast<size_t>(k)];
        for (int s = 0; s < n; s += kBlock, ++b) {
            if (empty(b->bounds) || blockFloor(m, b->bounds) > reached) continue;
            // Where few blocks can be left out, the visits run along the scan like a pass.
            prefetchBlock(pts + s);
            lowest = scanBlock(pts, s, std::min(n, s + kBlock), lowest);
        }
    }
    return lowest;
}

template <class Scan>
SSG_planeCalibPara histogramCalibration(const Scan& scan) {
    if (scan.lineCount() <= 0) return noCalibration();

    ScanBlocks blocks = allocateBlocks(scan);
    double zmin = 0.0, zmax = 0.0;
    measuredRange(scan, blocks, zmin, zmax);
    if (zmax < zmin) return noCalibration();

    // One bin per unit of z. A span too wide to count in size_t is sized past max_size(), so the
    // container reports it as it reports any table it cannot hold.
    const double span = std::trunc(zmax - zmin);
    const size_t bins = span < 1.8e19 ? static_cast<size_t>(span) + 1
                                      : std::numeric_limits<size_t>::max();
    std::vector<int> raw(bins, 0);
    const long long measuredPoints = countHistogram(scan, blocks, zmin, raw);
    const int measured = static_cast<int>(measuredPoints);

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

    // zmin <= zLow and zHigh <= zmax are measured and finite, so the window test alone leaves
    // out the unmeasured and non-finite heights. The points are fitted as they are found; the
    // height needs the rotation, and visits again only the blocks that may hold the lowest.
    lp::detail::PlaneSums sums;
    gatherWindow(scan, zLow, zHigh, sums, blocks);
    SSG_planeCalibPara r = levelNormal(sums);
    if (sums.n != 0) r.planeHeight = lowestLevelled(scan, zLow, zHigh, r.planeCalib, blocks);
    return r;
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
