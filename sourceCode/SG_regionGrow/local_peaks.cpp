// Window-grid local peak searches over a distance image and over a grid scan.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "SG_baseFunc/constants.h"
#include "SG_regionGrow.h"

namespace {

SSG_2DValueI noPeak() { return SSG_2DValueI{-1, -1, 0, 0.0, 0}; }

// Lays windows of searchWin over a width x height grid in steps of half a window, asks
// findWindow for each window's extreme and appends the ones that touch no border of their
// (unclipped) window and were not reported before. One search serves images and grid scans.
template <class FindWindow>
void windowGridPeaks(int width, int height, SSG_localPkParam pkParam,
                     std::vector<SSG_2DValueI>& peaks, FindWindow findWindow) {
    const int hx = pkParam.searchWinX / 2;
    const int hy = pkParam.searchWinY / 2;
    const int nx = (width + hx - 1) / hx;
    const int ny = (height + hy - 1) / hy;
    std::vector<uint8_t> reported(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (int iy = 0; iy < ny; ++iy) {
        const int sy = static_cast<int>((static_cast<int64_t>(iy) * pkParam.searchWinY) / 2);
        const int64_t lastY = static_cast<int64_t>(sy) + pkParam.searchWinY - 1;
        for (int ix = 0; ix < nx; ++ix) {
            const int sx = static_cast<int>((static_cast<int64_t>(ix) * pkParam.searchWinX) / 2);
            const int64_t lastX = static_cast<int64_t>(sx) + pkParam.searchWinX - 1;
            SSG_2DValueI pk = noPeak();
            findWindow(SKrNL2DPoint{sx, sy}, &pk);
            if (pk.x < 0 || pk.y < 0) continue;
            if (pk.x == sx || pk.x == lastX || pk.y == sy || pk.y == lastY) continue;
            uint8_t& flag = reported[static_cast<size_t>(pk.y) * width + pk.x];
            if (flag) continue;
            flag = 1;
            peaks.push_back(pk);
        }
    }
}

bool validWindow(SSG_localPkParam pkParam) {
    return pkParam.searchWinX >= 2 && pkParam.searchWinY >= 2;
}

// Maximum of one window of a CV_32FC1 image, visiting columns then rows; the first strict maximum
// wins. An empty window gives x = y = -1, valueD 0.
void _findDistTransformPeak(cv::Mat& distImg, SKrNL2DPoint start, SSG_localPkParam pkParam,
                            SSG_2DValueI* result) {
    *result = noPeak();
    const int x0 = std::max(start.x, 0);
    const int y0 = std::max(start.y, 0);
    const int x1 = static_cast<int>(
        std::min<int64_t>(static_cast<int64_t>(start.x) + pkParam.searchWinX, distImg.cols));
    const int y1 = static_cast<int>(
        std::min<int64_t>(static_cast<int64_t>(start.y) + pkParam.searchWinY, distImg.rows));
    if (x0 >= x1 || y0 >= y1) return;
    const uchar* base = distImg.data;
    const size_t step = distImg.step[0];
    int bx = x0, by = y0;
    float best = reinterpret_cast<const float*>(base + y0 * step)[x0];
    // Column-major visiting order: on equal values the leftmost, then the topmost pixel stays.
    for (int x = x0; x < x1; ++x) {
        for (int y = y0; y < y1; ++y) {
            const float v = reinterpret_cast<const float*>(base + y * step)[x];
            if (v > best) {
                best = v;
                bx = x;
                by = y;
            }
        }
    }
    *result = SSG_2DValueI{bx, by, 0, static_cast<double>(best), 0};
}

// Smallest valid z (z >= 1e-4) of one window of a grid scan, visiting lines then points; the
// first strict minimum wins. Points missing from a line shorter than the first are unmeasured.
// A window without a valid point gives x = y = -1, valueD 0.
void _findPeak(SKrNL3DLaserLine* scanLines, int lineNum, SKrNL2DPoint start,
               SSG_localPkParam pkParam, SSG_2DValueI* result) {
    *result = noPeak();
    if (scanLines == nullptr || lineNum < 1) return;
    const int ptNum = scanLines[0].positionCnt;
    const int x0 = std::max(start.x, 0);
    const int y0 = std::max(start.y, 0);
    const int x1 = static_cast<int>(
        std::min<int64_t>(static_cast<int64_t>(start.x) + pkParam.searchWinX, lineNum));
    const int y1 = static_cast<int>(
        std::min<int64_t>(static_cast<int64_t>(start.y) + pkParam.searchWinY, ptNum));
    bool found = false;
    double best = 0.0;
    for (int x = x0; x < x1; ++x) {
        const SKrNL3DLaserLine& line = scanLines[x];
        if (line.positions == nullptr) continue;
        const int end = std::min(y1, static_cast<int>(line.positionCnt));
        for (int y = y0; y < end; ++y) {
            const double z = line.positions[y].pt3D.z;
            if (lp::isUnmeasured(z)) continue;
            if (!found || z < best) {
                found = true;
                best = z;
                *result = SSG_2DValueI{x, y, 0, z, 0};
            }
        }
    }
}

}  // namespace

void sg_getLocalPeaks_distTransform(cv::Mat& distImg, std::vector<SSG_2DValueI>& peaks,
                                    SSG_localPkParam pkParam) {
    if (!validWindow(pkParam) || distImg.type() != CV_32FC1 || distImg.dims != 2) return;
    if (distImg.rows < 1 || distImg.cols < 1) return;
    windowGridPeaks(distImg.cols, distImg.rows, pkParam, peaks,
                    [&](SKrNL2DPoint start, SSG_2DValueI* pk) {
                        _findDistTransformPeak(distImg, start, pkParam, pk);
                    });
}

void sg_getLocalPeaks(SKrNL3DLaserLine* scanLines, int lineNum, std::vector<SSG_2DValueI>& peaks,
                      SSG_localPkParam pkParam) {
    if (!validWindow(pkParam) || scanLines == nullptr || lineNum < 1) return;
    const int ptNum = scanLines[0].positionCnt;
    if (ptNum < 1) return;
    windowGridPeaks(lineNum, ptNum, pkParam, peaks, [&](SKrNL2DPoint start, SSG_2DValueI* pk) {
        _findPeak(scanLines, lineNum, start, pkParam, pk);
    });
}
