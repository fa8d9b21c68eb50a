// Watershed segmentation of integer relief grids: from automatic minimum markers or from seeds.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <numeric>
#include <vector>

#include "WD_watershed.h"
#include "WD_watershed/watershed_internal.h"

namespace {

// Half-open offsets of the 14 x 14 minimum window: rows and columns -7 to +6.
constexpr int kWinBefore = 7;
constexpr int kWinLen = 14;

bool gridsMatch(const SWD_waterShedImage& img) {
    if (img.width < 0 || img.height < 0) return false;
    const size_t h = static_cast<size_t>(img.height);
    const size_t w = static_cast<size_t>(img.width);
    if (img.grayImg.size() != h || img.markerImg.size() != h) return false;
    for (size_t r = 0; r < h; ++r)
        if (img.grayImg[r].size() != w || img.markerImg[r].size() != w) return false;
    return true;
}

// The image in flat buffers: the relief row by row, and the labels with a frame of one pixel of
// label 0 so that the neighbourhood tests need no bounds checks.
struct FlatImage {
    int w = 0;
    int h = 0;
    int stride = 0;  // w + 2
    std::vector<int32_t> gray;
    std::vector<int32_t> labels;

    explicit FlatImage(const SWD_waterShedImage& img)
        : w(img.width), h(img.height), stride(img.width + 2) {
        gray.resize(static_cast<size_t>(w) * h);
        labels.assign(static_cast<size_t>(stride) * (h + 2), 0);
        for (int r = 0; r < h; ++r) {
            std::copy(img.grayImg[r].begin(), img.grayImg[r].end(), gray.begin() + size_t(r) * w);
            std::copy(img.markerImg[r].begin(), img.markerImg[r].end(),
                      labels.begin() + at(r, 0));
        }
    }
    size_t at(int r, int c) const { return size_t(r + 1) * stride + size_t(c + 1); }
    void copyLabelsBack(SWD_waterShedImage& img) const {
        for (int r = 0; r < h; ++r)
            std::copy(labels.begin() + at(r, 0), labels.begin() + at(r, 0) + w,
                      img.markerImg[r].begin());
    }
};

// Label a pixel takes from its eight neighbours: 0 when none carries a positive label, that
// label when exactly one distinct positive label is present, -1 (boundary) when two or more.
inline int32_t neighbourLabel(const int32_t* p, int stride) {
    const int32_t* up = p - stride;
    const int32_t* dn = p + stride;
    const int32_t n[8] = {up[-1], up[0], up[1], p[-1], p[1], dn[-1], dn[0], dn[1]};
    int32_t found = 0;
    for (int32_t l : n) {
        if (l <= 0) continue;
        if (found == 0)
            found = l;
        else if (l != found)
            return -1;
    }
    return found;
}

// out[i] = minimum of in[i - 7 .. i + 6] clipped to 0 .. n - 1, by the van Herk / Gil-Werman
// block scheme: about three comparisons per element whatever the window length. The buffers g
// and s hold n + kWinLen - 1 elements of stride elemStride (so one call can slide a whole row of
// columns at once: elemStride = row width, lanes = number of columns).
void slidingMin(const int32_t* in, int n, int lanes, int32_t* out, int32_t* g, int32_t* s) {
    const int len = n + kWinLen - 1;
    const int32_t inf = std::numeric_limits<int32_t>::max();
    auto src = [&](int j, int lane) {
        const int i = j - kWinBefore;
        return (i >= 0 && i < n) ? in[size_t(i) * lanes + lane] : inf;
    };
    for (int j = 0; j < len; ++j) {
        int32_t* gj = g + size_t(j) * lanes;
        if (j % kWinLen == 0) {
            for (int l = 0; l < lanes; ++l) gj[l] = src(j, l);
        } else {
            const int32_t* gp = gj - lanes;
            for (int l = 0; l < lanes; ++l) gj[l] = std::min(gp[l], src(j, l));
        }
    }
    for (int j = len - 1; j >= 0; --j) {
        int32_t* sj = s + size_t(j) * lanes;
        if (j % kWinLen == kWinLen - 1 || j == len - 1) {
            for (int l = 0; l < lanes; ++l) sj[l] = src(j, l);
        } else {
            const int32_t* sn = sj + lanes;
            for (int l = 0; l < lanes; ++l) sj[l] = std::min(sn[l], src(j, l));
        }
    }
    for (int i = 0; i < n; ++i) {
        const int32_t* si = s + size_t(i) * lanes;
        const int32_t* gi = g + size_t(i + kWinLen - 1) * lanes;
        int32_t* o = out + size_t(i) * lanes;
        for (int l = 0; l < lanes; ++l) o[l] = std::min(si[l], gi[l]);
    }
}

void findMinimaFlat(FlatImage& im, int& labelNum) {
    labelNum = 1;
    if (im.h <= 2 || im.w <= 2) return;
    const int w = im.w, h = im.h;
    // The window test "nothing strictly smaller" is value <= window minimum; the minimum is
    // separable, so rows are slid first, then columns (all columns of a row at once).
    std::vector<int32_t> rowMin(size_t(w) * h), winMin(size_t(w) * h);
    {
        const size_t len = size_t(w) + kWinLen - 1;
        std::vector<int32_t> g(len), s(len);
        for (int r = 0; r < h; ++r)
            slidingMin(&im.gray[size_t(r) * w], w, 1, &rowMin[size_t(r) * w], g.data(), s.data());
    }
    {
        const size_t len = (size_t(h) + kWinLen - 1) * w;
        std::vector<int32_t> g(len), s(len);
        slidingMin(rowMin.data(), h, w, winMin.data(), g.data(), s.data());
    }
    const int st = im.stride;
    for (int r = 1; r <= h - 2; ++r) {
        for (int c = 1; c <= w - 2; ++c) {
            int32_t* p = &im.labels[im.at(r, c)];
            if (*p == 1) continue;
            const size_t gi = size_t(r) * w + c;
            if (im.gray[gi] > winMin[gi]) continue;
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

}  // namespace

namespace lp::detail {

void findMinima(SWD_waterShedImage& img, int& labelNum) {
    labelNum = 1;
    // No pixels, no minima; the frame of an empty image would be sized from a width or height
    // that no row backs (up to INT_MAX), so it is never built.
    if (!gridsMatch(img) || img.width == 0 || img.height == 0) return;
    FlatImage im(img);
    findMinimaFlat(im, labelNum);
    im.copyLabelsBack(img);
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

void watershed(SWD_waterShedImage& img) {
    if (!gridsMatch(img) || img.width == 0 || img.height == 0) return;
    FlatImage im(img);
    int labelNum = 1;
    findMinimaFlat(im, labelNum);

    // Pixels in increasing relief, then row, then column: a stable counting sort of the row-major
    // order when the relief spans a modest range, a stable comparison sort otherwise. The order
    // holds positions in the framed label buffer.
    const int w = im.w, h = im.h;
    const size_t n = im.gray.size();
    std::vector<uint32_t> order(n);
    if (n > 0) {
        const auto [mnIt, mxIt] = std::minmax_element(im.gray.begin(), im.gray.end());
        const int64_t mn = *mnIt;
        const int64_t span = int64_t(*mxIt) - mn + 1;
        if (span <= int64_t(n) * 4 + 1024) {
            std::vector<uint32_t> start(size_t(span) + 1, 0);
            for (int32_t v : im.gray) ++start[size_t(v - mn) + 1];
            std::partial_sum(start.begin(), start.end(), start.begin());
            const int32_t* g = im.gray.data();
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c, ++g)
                    order[start[size_t(*g - mn)]++] = uint32_t(im.at(r, c));
        } else {
            std::vector<uint32_t> rowMajor(n);
            std::iota(rowMajor.begin(), rowMajor.end(), 0u);
            std::stable_sort(rowMajor.begin(), rowMajor.end(),
                             [&](uint32_t a, uint32_t b) { return im.gray[a] < im.gray[b]; });
            for (size_t k = 0; k < n; ++k)
                order[k] = uint32_t(im.at(int(rowMajor[k] / w), int(rowMajor[k] % w)));
        }
    }

    // One pass: labels take effect at once; a pixel without a labelled neighbour at its turn
    // keeps its label for good.
    int32_t* labels = im.labels.data();
    for (uint32_t at : order) {
        int32_t* p = labels + at;
        if (*p > 0) continue;
        const int32_t l = neighbourLabel(p, im.stride);
        if (l != 0) *p = l;
    }
    im.copyLabelsBack(img);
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

    FlatImage im(img);
    // Levels above the highest relief hold nothing; stopping there keeps the bucket table small
    // whatever maxGrayLevel the caller passes. Negative relief never enters a bucket.
    const int32_t maxRelief = *std::max_element(im.gray.begin(), im.gray.end());
    if (maxRelief < 0) return;
    const int top = std::min(maxGrayLevel, int(maxRelief));
    std::vector<uint32_t> start(size_t(top) + 2, 0);
    for (int32_t v : im.gray)
        if (v >= 0 && v <= top) ++start[size_t(v) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<uint32_t> end(start.begin(), start.end() - 1);
    std::vector<uint32_t> list(start.back());
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const int32_t v = im.gray[size_t(r) * w + c];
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
                    int32_t* p = &im.labels[list[j]];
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
    im.copyLabelsBack(img);
}
