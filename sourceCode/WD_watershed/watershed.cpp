// Watershed segmentation of integer relief grids: from automatic minimum markers or from seeds.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

#include "WD_watershed.h"
#include "WD_watershed/watershed_internal.h"

namespace {

// Half-open offsets of the 14 x 14 minimum window: rows and columns -7 to +6.
constexpr int kWinBefore = 7;
constexpr int kWinAfter = 6;
constexpr int kWinLen = kWinBefore + 1 + kWinAfter;
// Columns whose minima are slid down the rows at once: a strip of them stays in cache.
constexpr int kStripColumns = 64;
constexpr int32_t kNoPixel = std::numeric_limits<int32_t>::max();

using Grid = std::vector<std::vector<int32_t>>;

bool gridsMatch(const SWD_waterShedImage& img) {
    if (img.width < 0 || img.height < 0) return false;
    const size_t h = static_cast<size_t>(img.height);
    const size_t w = static_cast<size_t>(img.width);
    if (img.grayImg.size() != h || img.markerImg.size() != h) return false;
    for (size_t r = 0; r < h; ++r)
        if (img.grayImg[r].size() != w || img.markerImg[r].size() != w) return false;
    return true;
}

// The labels in one flat buffer with a frame of one pixel of label 0, so that the neighbourhood
// tests need no bounds checks. Only the frame is written besides the copied labels. The buffer
// may carry tailWords more words behind the labels (tail()): one allocation instead of two keeps
// the heap's reuse of the block from call to call, where two would go back to the system.
struct FramedLabels {
    int w = 0;
    int h = 0;
    int stride = 0;  // w + 2
    std::unique_ptr<int32_t[]> labels;

    explicit FramedLabels(const SWD_waterShedImage& img, size_t tailWords = 0)
        : w(img.width),
          h(img.height),
          stride(img.width + 2),
          labels(new int32_t[size_t(img.width + 2) * size_t(img.height + 2) + tailWords]) {
        int32_t* l = labels.get();
        std::fill(l, l + stride, 0);
        std::fill(l + size_t(h + 1) * stride, l + size_t(h + 2) * stride, 0);
        for (int r = 0; r < h; ++r) {
            int32_t* row = l + size_t(r + 1) * stride;
            row[0] = 0;
            std::copy(img.markerImg[r].begin(), img.markerImg[r].end(), row + 1);
            row[w + 1] = 0;
        }
    }
    // Unsigned words may alias the signed ones.
    uint32_t* tail() {
        return reinterpret_cast<uint32_t*>(labels.get() + size_t(stride) * size_t(h + 2));
    }
    size_t at(int r, int c) const { return size_t(r + 1) * stride + size_t(c + 1); }
    void copyBack(SWD_waterShedImage& img) const {
        for (int r = 0; r < h; ++r)
            std::copy(labels.get() + at(r, 0), labels.get() + at(r, 0) + w,
                      img.markerImg[r].begin());
    }
};

// Label a pixel takes from its eight neighbours: 0 when none carries a positive label, that
// label when exactly one distinct positive label is present, -1 (boundary) when two or more.
// Without branches: the largest label and the smallest positive one agree exactly when one
// distinct positive label is present. l - 1 taken unsigned puts every label that is not positive
// above every positive one.
inline int32_t neighbourLabel(const int32_t* p, int stride) {
    const int32_t* up = p - stride;
    const int32_t* dn = p + stride;
    const int32_t n[8] = {up[-1], up[0], up[1], p[-1], p[1], dn[-1], dn[0], dn[1]};
    int32_t hi = 0;
    uint32_t loLess1 = std::numeric_limits<uint32_t>::max();
    for (int32_t l : n) {
        hi = std::max(hi, l);
        loLess1 = std::min(loLess1, static_cast<uint32_t>(l) - 1u);
    }
    if (hi == 0) return 0;
    return loLess1 + 1u == static_cast<uint32_t>(hi) ? hi : -1;
}

// b[k] = min(b[k], b[k + shift]) for k < count, in place: ascending, every read is of a value
// not yet lowered.
void minWithShifted(int32_t* b, size_t count, size_t shift) {
    const int32_t* ahead = b + shift;
    for (size_t k = 0; k < count; ++k) b[k] = std::min(b[k], ahead[k]);
}

// b holds len rows of lanes values: the rows of the relief padded with kWinBefore rows of
// kNoPixel before and kWinAfter after. Afterwards row j holds the minimum of rows j .. j + 7, so
// that min(row i, row i + 6) is the minimum of the window of padded row i + kWinBefore.
void windowMinHalves(int32_t* b, size_t len, size_t lanes) {
    minWithShifted(b, (len - 1) * lanes, lanes);
    minWithShifted(b, (len - 3) * lanes, 2 * lanes);
    minWithShifted(b, (len - 7) * lanes, 4 * lanes);
}

// winMin[r][c] = minimum of gray over rows r - 7 .. r + 6 and columns c - 7 .. c + 6 (clipped),
// separable: rows first, then strips of columns.
void windowMinima(const Grid& gray, int w, int h, Grid& winMin) {
    const size_t padW = size_t(w) + kWinLen - 1;
    const size_t padH = size_t(h) + kWinLen - 1;
    const size_t lanesMax = size_t(std::min(w, kStripColumns));
    // Both buffers first: winMin may be the caller's labels, which must not be overwritten before
    // the last allocation (see watershed).
    std::vector<int32_t> row(padW);
    std::vector<int32_t> strip(padH * lanesMax);
    for (int r = 0; r < h; ++r) {
        std::fill(row.begin(), row.begin() + kWinBefore, kNoPixel);
        std::copy(gray[r].begin(), gray[r].end(), row.begin() + kWinBefore);
        std::fill(row.begin() + kWinBefore + w, row.end(), kNoPixel);
        windowMinHalves(row.data(), padW, 1);
        int32_t* out = winMin[r].data();
        for (int c = 0; c < w; ++c) out[c] = std::min(row[c], row[c + kWinAfter]);
    }
    for (int c0 = 0; c0 < w; c0 += kStripColumns) {
        const size_t lanes = size_t(std::min(kStripColumns, w - c0));
        std::fill(strip.begin(), strip.begin() + kWinBefore * lanes, kNoPixel);
        for (int r = 0; r < h; ++r)
            std::copy(winMin[r].begin() + c0, winMin[r].begin() + c0 + lanes,
                      strip.begin() + (size_t(r) + kWinBefore) * lanes);
        std::fill(strip.begin() + (size_t(h) + kWinBefore) * lanes, strip.begin() + padH * lanes,
                  kNoPixel);
        windowMinHalves(strip.data(), padH, lanes);
        for (int r = 0; r < h; ++r) {
            const int32_t* a = strip.data() + size_t(r) * lanes;
            const int32_t* b = a + kWinAfter * lanes;
            int32_t* out = winMin[r].data() + c0;
            for (size_t l = 0; l < lanes; ++l) out[l] = std::min(a[l], b[l]);
        }
    }
}

// Marks the minima into the framed labels; scratch (a grid of the image's shape) receives the
// window minima on the way.
void findMinimaFramed(const Grid& gray, FramedLabels& im, Grid& scratch, int& labelNum) {
    labelNum = 1;
    if (im.h <= 2 || im.w <= 2) return;
    const int w = im.w, h = im.h;
    // The window test "nothing strictly smaller" is value <= window minimum.
    windowMinima(gray, w, h, scratch);
    const int st = im.stride;
    for (int r = 1; r <= h - 2; ++r) {
        const int32_t* g = gray[r].data();
        const int32_t* m = scratch[r].data();
        for (int c = 1; c <= w - 2; ++c) {
            int32_t* p = &im.labels[im.at(r, c)];
            if (*p == 1) continue;
            if (g[c] > m[c]) continue;
            // Column by column, so that a flat minimum joins the marker made left of or above it.
            const int32_t n[8] = {p[-st - 1], p[-1], p[st - 1], p[-st],
                                  p[st],      p[-st + 1], p[1], p[st + 1]};
            int32_t label = 0;
            for (int32_t l : n)
                if (l > 1) {
                    label = l;
                    break;
                }
            *p = label != 0 ? label : ++labelNum;
        }
    }
}

// One pass over positions of the framed labels: labels take effect at once; a pixel without a
// labelled neighbour at its turn keeps its label for good. Successive positions of one level lie
// apart, so the three rows around the position kFloodAhead places on are fetched early.
constexpr size_t kFloodAhead = 16;
template <class Position>
void floodInOrder(int32_t* labels, int stride, const Position* order, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        if (k + kFloodAhead < count) {
            const int32_t* q = labels + static_cast<uint32_t>(order[k + kFloodAhead]);
            __builtin_prefetch(q - stride, 1);
            __builtin_prefetch(q, 1);
            __builtin_prefetch(q + stride, 1);
        }
        int32_t* p = labels + static_cast<uint32_t>(order[k]);
        if (*p > 0) continue;
        const int32_t l = neighbourLabel(p, stride);
        *p = l != 0 ? l : *p;
    }
}

}  // namespace

namespace lp::detail {

void findMinima(SWD_waterShedImage& img, int& labelNum) {
    labelNum = 1;
    // No pixels, no minima; the frame of an empty image would be sized from a width or height
    // that no row backs (up to INT_MAX), so it is never built.
    if (!gridsMatch(img) || img.width == 0 || img.height == 0) return;
    FramedLabels im(img);
    findMinimaFramed(img.grayImg, im, img.markerImg, labelNum);
    im.copyBack(img);
}

void waterInjection(SWD_waterShedImage& img, SKrNL2DPoint seed, int grayLevel) {
    const int w = img.width, h = img.height;
    if (seed.x < 0 || seed.y < 0 || seed.x >= w || seed.y >= h) return;
    const int32_t a = img.markerImg[seed.y][seed.x];
    if (a == 0) return;
    std::deque<SKrNL2DPoint> queue{seed};
    while (!queue.empty()) {
        const SKrNL2DPoint p = queue.front();
        queue.pop_front();
        const SKrNL2DPoint nb[4] = {{p.x - 1, p.y}, {p.x, p.y - 1}, {p.x, p.y + 1}, {p.x + 1, p.y}};
        for (const SKrNL2DPoint& q : nb) {
            if (q.x < 0 || q.y < 0 || q.x >= w || q.y >= h) continue;
            if (img.grayImg[q.y][q.x] != grayLevel || img.markerImg[q.y][q.x] != 0) continue;
            img.markerImg[q.y][q.x] = a;
            queue.push_back(q);
        }
    }
}

}  // namespace lp::detail

// The caller's label rows are copied into the framed buffer at the start and written back at the
// end; in between they serve as scratch (window minima, then the flood order), so that the call
// takes one image-sized allocation. Every allocation is made before they are overwritten.
void watershed(SWD_waterShedImage& img) {
    if (!gridsMatch(img) || img.width == 0 || img.height == 0) return;
    const Grid& gray = img.grayImg;
    const int w = img.width, h = img.height;
    const size_t n = size_t(w) * h;
    int32_t mn = kNoPixel, mx = std::numeric_limits<int32_t>::min();
    for (const std::vector<int32_t>& row : gray) {
        const auto [lo, hi] = std::minmax_element(row.begin(), row.end());
        mn = std::min(mn, *lo);
        mx = std::max(mx, *hi);
    }
    // Pixels in increasing relief, then row, then column: a stable counting sort of the row-major
    // order when the relief spans a modest range, a stable comparison sort otherwise.
    const int64_t span = int64_t(mx) - mn + 1;
    const bool counting = span <= int64_t(n) * 4 + 1024;
    std::vector<uint32_t> start(counting ? size_t(span) + 1 : 0, 0);
    std::vector<uint32_t> col(counting ? size_t(span) : 0);
    std::vector<uint32_t> sorted(counting ? 0 : n);
    FramedLabels im(img);
    Grid& scratch = img.markerImg;
    int labelNum = 1;
    findMinimaFramed(gray, im, scratch, labelNum);

    if (counting) {
        // The order is written into the scratch rows: each level keeps a row and column cursor.
        for (const std::vector<int32_t>& row : gray)
            for (int32_t v : row) ++start[size_t(int64_t(v) - mn) + 1];
        std::partial_sum(start.begin(), start.end(), start.begin());
        std::vector<uint32_t>& cursor = start;  // start[v] becomes the row cursor of level v
        for (size_t v = 0; v < size_t(span); ++v) {
            col[v] = cursor[v] % uint32_t(w);
            cursor[v] /= uint32_t(w);
        }
        for (int r = 0; r < h; ++r) {
            const int32_t* g = gray[r].data();
            for (int c = 0; c < w; ++c) {
                const size_t v = size_t(int64_t(g[c]) - mn);
                scratch[cursor[v]][col[v]] = static_cast<int32_t>(im.at(r, c));
                if (++col[v] == uint32_t(w)) {
                    col[v] = 0;
                    ++cursor[v];
                }
            }
        }
        for (int r = 0; r < h; ++r)
            floodInOrder(im.labels.get(), im.stride, scratch[r].data(), size_t(w));
    } else {
        std::iota(sorted.begin(), sorted.end(), 0u);
        std::stable_sort(sorted.begin(), sorted.end(), [&](uint32_t a, uint32_t b) {
            return gray[a / w][a % w] < gray[b / w][b % w];
        });
        for (uint32_t& k : sorted) k = uint32_t(im.at(int(k / w), int(k % w)));
        floodInOrder(im.labels.get(), im.stride, sorted.data(), n);
    }
    im.copyBack(img);
}

void wd_seedWatershed(SWD_waterShedImage& img, std::vector<SSG_2DValueI>& seeds, int maxGrayLevel,
                      int startLabel) {
    if (!gridsMatch(img)) return;
    const int w = img.width, h = img.height;
    for (size_t k = 0; k < seeds.size(); ++k) {
        SSG_2DValueI& s = seeds[k];
        if (s.x < 0 || s.y < 0 || s.x >= w || s.y >= h) {
            // Outside the image: no label is given, and value says so.
            s.value = 0;
            continue;
        }
        // Wraps instead of overflowing for absurd start labels.
        const int32_t label = static_cast<int32_t>(static_cast<uint32_t>(startLabel) + uint32_t(k));
        s.value = label;
        img.markerImg[s.y][s.x] = label;
        lp::detail::waterInjection(img, SKrNL2DPoint{s.x, s.y}, img.grayImg[s.y][s.x]);
    }
    if (maxGrayLevel < 0 || w == 0 || h == 0) return;

    // Levels above the highest relief hold nothing; stopping there keeps the bucket table small
    // whatever maxGrayLevel the caller passes. Negative relief never enters a bucket.
    const Grid& gray = img.grayImg;
    int32_t maxRelief = std::numeric_limits<int32_t>::min();
    for (const std::vector<int32_t>& row : gray)
        maxRelief = std::max(maxRelief, *std::max_element(row.begin(), row.end()));
    if (maxRelief < 0) return;
    const int top = std::min(maxGrayLevel, int(maxRelief));
    std::vector<uint32_t> start(size_t(top) + 2, 0);
    for (const std::vector<int32_t>& row : gray)
        for (int32_t v : row)
            if (v >= 0 && v <= top) ++start[size_t(v) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<uint32_t> end(start.begin(), start.end() - 1);
    FramedLabels im(img, start.back());
    uint32_t* list = im.tail();
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const int32_t v = gray[r][c];
            if (v >= 0 && v <= top) list[end[size_t(v)]++] = uint32_t(im.at(r, c));
        }

    // Sweeps from level 0 up; a level is passed again while a pass changes something and positions
    // remain. The sweep is repeated while positions remain, and ends once a whole sweep changes
    // nothing: what is left then cannot be reached by any label and stays unlabelled.
    bool remaining = true;
    bool changedInSweep = true;
    while (remaining && changedInSweep) {
        remaining = false;
        changedInSweep = false;
        for (int lev = 0; lev <= top; ++lev) {
            const uint32_t first = start[size_t(lev)];
            uint32_t& last = end[size_t(lev)];
            bool changed = true;
            while (changed && last > first) {
                changed = false;
                uint32_t keep = first;
                for (uint32_t j = first; j < last; ++j) {
                    int32_t* p = im.labels.get() + list[j];
                    if (*p > 0) continue;
                    const int32_t l = neighbourLabel(p, im.stride);
                    if (l == 0) {
                        list[keep++] = list[j];
                    } else {
                        *p = l;
                        changed = true;
                    }
                }
                last = keep;
                changedInSweep |= changed;
            }
            remaining |= last > first;
        }
    }
    im.copyBack(img);
}
