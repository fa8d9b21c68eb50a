// The automatic watershed as defined, pixel by pixel and without any of the library's shortcuts:
// the reference that watershed() and lp::detail::findMinima are tested against.
#ifndef LP_TEST_WATERSHED_REFERENCE_H
#define LP_TEST_WATERSHED_REFERENCE_H

#include <algorithm>
#include <cstdint>
#include <limits>
#include <tuple>
#include <vector>

#include "SG_baseDataType.h"

namespace lp_test::watershed_ref {

// The minimum marking, with the 14 x 14 window (rows and columns -7 .. +6) scanned pixel by pixel.
inline void minima(SWD_waterShedImage& img, int& labelNum) {
    labelNum = 1;
    const int h = img.height, w = img.width;
    if (h <= 2) return;
    for (int r = 1; r <= h - 2; ++r)
        for (int c = 1; c <= w - 2; ++c) {
            if (img.markerImg[r][c] == 1) continue;
            bool minimum = true;
            for (int rr = std::max(0, r - 7); rr <= std::min(h - 1, r + 6); ++rr)
                for (int cc = std::max(0, c - 7); cc <= std::min(w - 1, c + 6); ++cc)
                    if (img.grayImg[rr][cc] < img.grayImg[r][c]) minimum = false;
            if (!minimum) continue;
            const int nb[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                  {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
            int label = 0;
            for (auto& d : nb)
                if (img.markerImg[r + d[0]][c + d[1]] > 1) {
                    label = img.markerImg[r + d[0]][c + d[1]];
                    break;
                }
            img.markerImg[r][c] = label ? label : ++labelNum;
        }
}

// The label a pixel takes from its eight neighbours: 0 when none carries a positive label, that
// label when all positive ones agree, -1 when two differ.
inline int32_t neighbourLabel(const SWD_waterShedImage& img, int r, int c) {
    int32_t found = 0;
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
            const int rr = r + dr, cc = c + dc;
            if ((dr == 0 && dc == 0) || rr < 0 || cc < 0 || rr >= img.height || cc >= img.width)
                continue;
            const int32_t l = img.markerImg[rr][cc];
            if (l <= 0 || found == -1) continue;
            found = found == 0 || found == l ? l : -1;
        }
    return found;
}

// The minima, then one pass over the pixels in increasing relief, then row, then column: a pixel
// without a positive label takes the one distinct positive label of its eight neighbours, -1 when
// they carry two or more, and keeps its label when they carry none.
inline void watershed(SWD_waterShedImage& img) {
    int labelNum = 0;
    minima(img, labelNum);
    const int h = img.height, w = img.width;
    std::vector<std::tuple<int32_t, int, int>> order;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) order.emplace_back(img.grayImg[r][c], r, c);
    std::sort(order.begin(), order.end());
    for (const auto& [v, r, c] : order) {
        int32_t& p = img.markerImg[r][c];
        if (p > 0) continue;
        const int32_t found = neighbourLabel(img, r, c);
        if (found != 0) p = found;
    }
}

// The sweeps of the seeded watershed after its seed step, over levels 0 .. maxGrayLevel (no
// higher than the highest relief): each level is passed row by row while a pass labels a pixel.
// A pixel is settled once it is found with a positive label or takes a label (a boundary too),
// and is not visited again; sweeps repeat while some pixel of those levels is not settled and
// the last sweep labelled something.
inline void seedSweeps(SWD_waterShedImage& img, int maxGrayLevel) {
    const int h = img.height, w = img.width;
    int32_t maxRelief = std::numeric_limits<int32_t>::min();
    for (const auto& row : img.grayImg)
        for (int32_t v : row) maxRelief = std::max(maxRelief, v);
    const int top = std::min(maxGrayLevel, int(maxRelief));
    std::vector<std::vector<bool>> settled(size_t(h), std::vector<bool>(size_t(w), false));
    bool remaining = true, changedInSweep = true;
    while (remaining && changedInSweep) {
        remaining = changedInSweep = false;
        for (int lev = 0; lev <= top; ++lev) {
            bool changed = true;
            while (changed) {
                changed = false;
                for (int r = 0; r < h; ++r)
                    for (int c = 0; c < w; ++c) {
                        if (img.grayImg[r][c] != lev || settled[r][c]) continue;
                        if (img.markerImg[r][c] > 0) {
                            settled[r][c] = true;
                            continue;
                        }
                        const int32_t l = neighbourLabel(img, r, c);
                        if (l == 0) continue;
                        img.markerImg[r][c] = l;
                        settled[r][c] = changed = true;
                    }
                changedInSweep |= changed;
            }
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c) remaining |= img.grayImg[r][c] == lev && !settled[r][c];
        }
    }
}

}  // namespace lp_test::watershed_ref

#endif  // LP_TEST_WATERSHED_REFERENCE_H
