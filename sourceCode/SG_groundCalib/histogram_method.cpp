// The histogram selection of the ground calibration: the ground is the lowest well-filled mode of
// the scan's z histogram; its points are fitted and levelled, and the height is the lowest
// levelled ground point.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

#include "SG_baseFunc/plane_fit.h"
#include "SG_groundCalib/ground_calibration.h"
#include "kernels/height_spans.h"
#include "kernels/window_sums.h"

namespace {

using lp::detail::GroundPt;
using lp::detail::levelled;
using lp::detail::levelNormal;
using lp::detail::noCalibration;
using lp::detail::toGround;

using lp::kernels::histogramMeasured;

// The scan is walked in blocks of kBlock positions of a line. Each block keeps a summary of its
// points: first the span and number of its measured heights, which spare the histogram most of
// the points; then the bounds of its window points' rounded coordinates, so that once the
// rotation is known the height pass skips the blocks that cannot hold the lowest levelled point
// instead of visiting the scan again.
constexpr int kBlock = lp::kernels::kScanBlock;

using lp::kernels::BlockBounds;
using lp::kernels::BlockSummary;
using lp::kernels::HeightSpan;
using lp::kernels::inWindow;
using lp::kernels::prefetchBlock;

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
    lo = std::numeric_limits<double>::infinity();
    hi = -lo;
    BlockSummary* out = blocks.at.get();
    const int lines = scan.lineCount();
    for (int k = 0; k < lines; ++k) {
        int n = 0;
        const SKrNL3DPosition* pts = scan.points(k, n);
        const size_t first = blocks.first[static_cast<size_t>(k)];
        const size_t count = blocks.first[static_cast<size_t>(k) + 1] - first;
        lp::kernels::heightSpans(pts, n, out + first);
        for (size_t b = 0; b < count; ++b) {
            lo = std::min(lo, out[first + b].span.lo);
            hi = std::max(hi, out[first + b].span.hi);
        }
    }
}

// The bin of a measured height, trunc(z - zmin); it never decreases as z grows. A table index
// is the same number by the faster integer conversion.
inline double binOf(double z, double zmin) { return std::trunc(z - zmin); }
inline size_t tableBinOf(double z, double zmin) {
    return static_cast<size_t>(static_cast<long long>(z - zmin));
}

// Up to this many bins per measured point the counts go into one dense table; a wider span (a
// stray point far off) collects the bins of the blocks and sorts them, so that memory and time
// follow the points rather than the span.
constexpr double kDenseBinsPerPoint = 4.0;
constexpr double kDenseBinsAlways = 4096.0;

// Calls add(bin, count) for the measured heights, from the block spans: a block whose measured
// heights share one bin adds its count at once; the others point by point.
template <class Scan, class BinOf, class Add>
void countBins(const Scan& scan, const ScanBlocks& blocks, BinOf bin, Add add) {
    const int lines = scan.lineCount();
    for (int k = 0; k < lines; ++k) {
        int n = 0;
        const SKrNL3DPosition* pts = scan.points(k, n);
        const BlockSummary* b = blocks.at.get() + blocks.first[static_cast<size_t>(k)];
        for (int s = 0; s < n; s += kBlock, ++b) {
            const HeightSpan& span = b->span;
            if (span.count == 0) continue;
            const auto first = bin(span.lo);
            if (first == bin(span.hi)) {
                add(first, span.count);
                continue;
            }
            const int e = std::min(n, s + kBlock);
            for (int i = s; i < e; ++i) {
                const double z = pts[i].pt3D.z;
                if (histogramMeasured(z)) add(bin(z), 1);
            }
        }
    }
}

// The non-empty bins of the measured heights in bin order.
template <class Scan>
std::vector<lp::detail::HeightBin> countHistogram(const Scan& scan, const ScanBlocks& blocks,
                                                  double zmin, double zmax) {
    long long total = 0;
    for (size_t b = 0; b < blocks.first.back(); ++b) total += blocks.at[b].span.count;
    const double lastBin = binOf(zmax, zmin);
    std::vector<lp::detail::HeightBin> found;
    if (lastBin < kDenseBinsPerPoint * static_cast<double>(total) + kDenseBinsAlways) {
        std::vector<int> table(tableBinOf(zmax, zmin) + 1, 0);
        countBins(
            scan, blocks, [zmin](double z) { return tableBinOf(z, zmin); },
            [&table](size_t bin, int count) { table[bin] += count; });
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i] != 0)
                found.push_back(lp::detail::HeightBin{static_cast<double>(i), table[i]});
        return found;
    }
    countBins(
        scan, blocks, [zmin](double z) { return binOf(z, zmin); },
        [&found](double bin, int count) {
            found.push_back(lp::detail::HeightBin{bin, count});
        });
    std::sort(found.begin(), found.end(),
              [](const lp::detail::HeightBin& l, const lp::detail::HeightBin& r) {
                  return l.bin < r.bin;
              });
    size_t kept = 0;
    for (size_t i = 0; i < found.size(); ++i) {
        if (kept > 0 && found[kept - 1].bin == found[i].bin)
            found[kept - 1].count += found[i].count;
        else
            found[kept++] = found[i];
    }
    found.resize(kept);
    return found;
}

// Sums the plane of the points with z in [zLow, zHigh], in line and point order, and records
// the bounds of every block in place of its span.
template <class Scan>
void gatherWindow(const Scan& scan, double zLow, double zHigh, lp::detail::PlaneSums& sums,
                  ScanBlocks& blocks) {
    lp::kernels::WindowSums window;
    const int lines = scan.lineCount();
    for (int k = 0; k < lines; ++k) {
        int n = 0;
        const SKrNL3DPosition* pts = scan.points(k, n);
        lp::kernels::windowSums(pts, n, zLow, zHigh,
                                blocks.at.get() + blocks.first[static_cast<size_t>(k)], window);
    }
    sums.sx = window.sx;
    sums.sy = window.sy;
    sums.sz = window.sz;
    sums.sxx = window.sxx;
    sums.syy = window.syy;
    sums.sxy = window.sxy;
    sums.sxz = window.sxz;
    sums.syz = window.syz;
    sums.n = window.n;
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
            const size_t k =
                static_cast<size_t>(std::upper_bound(blocks.first.begin(), blocks.first.end(), at) -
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
SSG_planeCalibPara histogramOf(const Scan& scan) {
    if (scan.lineCount() <= 0) return noCalibration();

    ScanBlocks blocks = allocateBlocks(scan);
    double zmin = 0.0, zmax = 0.0;
    measuredRange(scan, blocks, zmin, zmax);
    if (zmax < zmin) return noCalibration();

    const lp::detail::GroundWindow window =
        lp::detail::histogramWindow(countHistogram(scan, blocks, zmin, zmax), zmin, zmax);
    if (!window.found) return noCalibration();
    const double zLow = window.zLow, zHigh = window.zHigh;

    // zmin <= zLow and zHigh <= zmax are measured and finite, so the window test alone leaves
    // out the unmeasured and non-finite heights. The points are fitted as they are found; the
    // height needs the rotation, and visits again only the blocks that may hold the lowest.
    lp::detail::PlaneSums sums;
    gatherWindow(scan, zLow, zHigh, sums, blocks);
    SSG_planeCalibPara r = levelNormal(sums);
    if (sums.n != 0) r.planeHeight = lowestLevelled(scan, zLow, zHigh, r.planeCalib, blocks);
    return r;
}

}  // namespace

namespace lp::detail {

namespace {

// The smoothed histogram is zero wherever no non-empty bin lies within five bins, so it is kept
// as stretches: one per group of non-empty bins less than twelve apart, holding its counts from
// five bins before the group to five after (clipped to the histogram), with a run of empty bins
// between two stretches. Bin anchor + offset; anchor is an integer-valued double, the offset a
// small integer, so that a bin far beyond 2^53 is still exact.
constexpr int kHalfWindow = 5;
constexpr double kGroupGap = 2 * kHalfWindow + 2;

struct Stretch {
    double anchor;
    long long first;    // offset of the first bin held
    size_t begin, end;  // its counts in the shared value table
};

struct Mark {
    double anchor;
    long long offset;
    int count;
    bool peak;  // else a valley
};

// The peak and valley scan of the smoothed counts, fed bin by bin in order; a run of equal
// counts that is not the last bin records nothing inside it, so an empty run is fed by its
// first bin alone.
class PeakScan {
  public:
    explicit PeakScan(std::vector<Mark>& marks) : marks_(marks) {}
    void start(int count) { prev_ = count; }
    void step(double anchor, long long offset, int count, bool last) {
        const long long d = static_cast<long long>(count) - prev_;
        if (state_ == State::undecided) {
            if (d > 0) state_ = State::rising;
            if (d < 0) state_ = State::falling;
        } else if (state_ == State::rising) {
            if (d < 0) {
                marks_.push_back(Mark{anchor, offset - 1, prev_, true});
                state_ = State::falling;
            } else if (last) {
                marks_.push_back(Mark{anchor, offset, count, true});
            }
        } else {
            if (d > 0) {
                marks_.push_back(Mark{anchor, offset - 1, prev_, false});
                state_ = State::rising;
            } else if (last) {
                marks_.push_back(Mark{anchor, offset, count, false});
            }
        }
        prev_ = count;
    }

  private:
    enum class State { undecided, rising, falling };
    std::vector<Mark>& marks_;
    State state_ = State::undecided;
    int prev_ = 0;
};

// Groups the non-empty bins into stretches of smoothed counts (values), or of the raw counts
// when every smoothed count is equal.
void smoothedStretches(const std::vector<HeightBin>& bins, std::vector<Stretch>& stretches,
                       std::vector<int>& values) {
    std::vector<int> raw;
    size_t g = 0;
    while (g < bins.size()) {
        size_t h = g + 1;
        while (h < bins.size() && bins[h].bin - bins[h - 1].bin < kGroupGap) ++h;
        const double anchor = bins[g].bin;
        const long long last = static_cast<long long>(bins[h - 1].bin - anchor);
        raw.assign(static_cast<size_t>(last) + 1, 0);
        for (size_t k = g; k < h; ++k)
            raw[static_cast<size_t>(bins[k].bin - anchor)] = bins[k].count;
        const long long lo = anchor < kHalfWindow ? -static_cast<long long>(anchor) : -kHalfWindow;
        const long long hi = h == bins.size() ? last : last + kHalfWindow;
        Stretch st{anchor, lo, values.size(), 0};
        for (long long o = lo; o <= hi; ++o) {
            long long sum = 0;
            for (long long r = std::max(o - kHalfWindow, 0LL); r <= std::min(o + kHalfWindow, last);
                 ++r)
                sum += raw[static_cast<size_t>(r)];
            values.push_back(static_cast<int>(sum));
        }
        st.end = values.size();
        stretches.push_back(st);
        g = h;
    }
    const bool allEqual =
        stretches.size() == 1 &&
        std::all_of(values.begin(), values.end(), [&values](int v) { return v == values[0]; });
    if (allEqual) values = raw;
}

}  // namespace

GroundWindow histogramWindow(const std::vector<HeightBin>& bins, double zmin, double zmax) {
    const GroundWindow none{false, 0.0, 0.0};
    if (bins.empty()) return none;
    long long total = 0;
    for (const HeightBin& b : bins) total += b.count;
    const int measured = static_cast<int>(total);

    std::vector<Stretch> stretches;
    std::vector<int> values;
    smoothedStretches(bins, stretches, values);

    std::vector<Mark> marks;
    PeakScan scan(marks);
    scan.start(values[0]);
    for (size_t t = 0; t < stretches.size(); ++t) {
        const Stretch& st = stretches[t];
        const bool lastStretch = t + 1 == stretches.size();
        if (t > 0) {
            const Stretch& before = stretches[t - 1];
            const long long runStart =
                before.first + static_cast<long long>(before.end - before.begin);
            scan.step(before.anchor, runStart, 0, false);
        }
        for (size_t v = t == 0 ? 1 : 0; v < st.end - st.begin; ++v)
            scan.step(st.anchor, st.first + static_cast<long long>(v), values[st.begin + v],
                      lastStretch && v + 1 == st.end - st.begin);
    }

    const int minCount = measured / 10;
    size_t peak = marks.size();
    for (size_t k = 0; k < marks.size(); ++k)
        if (marks[k].peak && marks[k].count > minCount) {
            peak = k;
            break;
        }
    if (peak == marks.size()) return none;

    // The window reaches down and up to the nearest valleys lower than half the peak.
    const int half = marks[peak].count / 2;
    auto low = [half](const Mark& m) { return !m.peak && m.count < half; };
    auto height = [zmin](const Mark& m) {
        return zmin + (m.anchor + static_cast<double>(m.offset));
    };
    GroundWindow w{true, zmin, zmax};
    for (size_t k = peak; k-- > 0;)
        if (low(marks[k])) {
            w.zLow = height(marks[k]);
            break;
        }
    for (size_t k = peak + 1; k < marks.size(); ++k)
        if (low(marks[k])) {
            w.zHigh = height(marks[k]);
            break;
        }
    return w;
}

SSG_planeCalibPara histogramCalibration(const ArrayScan& scan) { return histogramOf(scan); }

SSG_planeCalibPara histogramCalibration(const VectorScan& scan) { return histogramOf(scan); }

}  // namespace lp::detail
