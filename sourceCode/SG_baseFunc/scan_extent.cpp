// Scan extent, mean spacings and the top-view projection of a scan.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "SG_baseFunc.h"
#include "SG_baseFunc/constants.h"
#include "SG_baseFunc/range_rule.h"

namespace {

constexpr float kOccupied = 1000000.0f;

// Pixel of a point as doubles: truncation toward zero, then the margin. Kept in double so that a
// point far outside the image (or a zero scale) never overflows an int conversion.
struct PixelD {
    double c;
    double r;
};

bool inside(const PixelD& p, int cols, int rows) {
    return p.c >= 0.0 && p.c < cols && p.r >= 0.0 && p.r < rows;
}

void markPixels(const std::vector<SKrNL2DPoint>& pix, cv::Mat& projImg) {
    for (const SKrNL2DPoint& q : pix) {
        if (q.x < 0 || q.y < 0 || q.x >= projImg.cols || q.y >= projImg.rows) continue;
        projImg.ptr<float>(q.y)[q.x] = kOccupied;
    }
}

enum : unsigned { kLeft = 1, kRight = 2, kTop = 4, kBottom = 8 };

unsigned outCode(const PixelD& p, double cmax, double rmax) {
    return (p.c < 0.0 ? kLeft : 0u) | (p.c > cmax ? kRight : 0u) | (p.r < 0.0 ? kTop : 0u) |
           (p.r > rmax ? kBottom : 0u);
}

// Cuts the segment a-b to the pixel rectangle (Cohen-Sutherland); false when it misses the image.
// Each step puts one end exactly on an image edge and interpolates the other coordinate as a
// convex combination of the ends, which stays finite and precise however far apart they are (a
// difference of the ends could overflow, and a clip parameter could not resolve a few pixels of
// a segment 1e308 long).
bool clipToImage(PixelD& a, PixelD& b, int cols, int rows) {
    const double cmax = cols - 1, rmax = rows - 1;
    unsigned ca = outCode(a, cmax, rmax), cb = outCode(b, cmax, rmax);
    for (int step = 0; step < 4 && (ca | cb) != 0; ++step) {
        if ((ca & cb) != 0) return false;
        const unsigned out = ca != 0 ? ca : cb;
        PixelD q;
        if ((out & (kLeft | kRight)) != 0) {
            q.c = (out & kLeft) != 0 ? 0.0 : cmax;
            const double t = (0.5 * q.c - 0.5 * a.c) / (0.5 * b.c - 0.5 * a.c);
            q.r = a.r * (1.0 - t) + b.r * t;
        } else {
            q.r = (out & kTop) != 0 ? 0.0 : rmax;
            const double t = (0.5 * q.r - 0.5 * a.r) / (0.5 * b.r - 0.5 * a.r);
            q.c = a.c * (1.0 - t) + b.c * t;
        }
        if (ca != 0) {
            a = q;
            ca = outCode(a, cmax, rmax);
        } else {
            b = q;
            cb = outCode(b, cmax, rmax);
        }
    }
    return (ca & cb) == 0;  // what rounding leaves outside is settled by the caller's clamp
}

// Draws the link a-b into projImg. A link with both ends inside is rasterised as it stands; one
// that leaves the image is first cut to the image, so that the pixel list stays as small as the
// image, whatever the distance of the outer end.
void drawLink(PixelD a, PixelD b, cv::Mat& projImg, std::vector<SKrNL2DPoint>& pix) {
    const int cols = projImg.cols, rows = projImg.rows;
    pix.clear();
    if (inside(a, cols, rows) && inside(b, cols, rows)) {
        drawLine(static_cast<int>(a.c), static_cast<int>(a.r), static_cast<int>(b.c),
                 static_cast<int>(b.r), pix);
        markPixels(pix, projImg);
        return;
    }
    if (!std::isfinite(a.c) || !std::isfinite(a.r) || !std::isfinite(b.c) || !std::isfinite(b.r))
        return;
    if (cols < 1 || rows < 1 || !clipToImage(a, b, cols, rows)) return;
    auto pixel = [](double v, int n) {
        return static_cast<int>(std::clamp(std::round(v), 0.0, static_cast<double>(n - 1)));
    };
    drawLine(pixel(a.c, cols), pixel(a.r, rows), pixel(b.c, cols), pixel(b.r, rows), pix);
    markPixels(pix, projImg);
}

// Fills row gaps 1 < j - o < h between occupied pixels, over every row of the image.
void closeRowGaps(cv::Mat& projImg, double maxLinkDist, double scale) {
    if (projImg.rows < 1 || projImg.cols < 1) return;
    const double hd = std::trunc(maxLinkDist / scale);
    // No gap in a row is wider than the row, so clamping keeps the rule and the int conversion safe
    // (a NaN ratio fails both tests and closes nothing).
    const double hmax = static_cast<double>(projImg.cols) + 1.0;
    const int h = hd > hmax ? static_cast<int>(hmax) : (hd > 0.0 ? static_cast<int>(hd) : 0);
    for (int r = 0; r < projImg.rows; ++r) {
        float* row = projImg.ptr<float>(r);
        int o = -1;
        for (int j = 0; j < projImg.cols; ++j) {
            if (!lp::isMeasuredStrict(static_cast<double>(row[j]))) continue;
            if (o >= 0 && j - o > 1 && j - o < h) std::fill(row + o + 1, row + j, kOccupied);
            o = j;
        }
    }
}

}  // namespace

SKrNL3DRangeD sg_getScanDataROI(SKrNL3DLaserLine* scanLines, int lineNum) {
    SKrNL3DRangeD box = lp::detail::emptyBox();
    if (scanLines == nullptr || lineNum <= 0) return box;
    for (int i = 0; i < lineNum; ++i) {
        const SKrNL3DLaserLine& line = scanLines[i];
        if (line.positions == nullptr) continue;
        for (int k = 0; k < line.positionCnt; ++k) {
            const SKrNL3DPoint& p = line.positions[k].pt3D;
            if (lp::isUnmeasured(p.z)) continue;
            lp::detail::widenBox(box, p);
        }
    }
    return box;
}

SKrNL3DRangeD sg_getScanDataROI_vector(std::vector<std::vector<SKrNL3DPosition>>& scan) {
    SKrNL3DRangeD box = lp::detail::emptyBox();
    for (const std::vector<SKrNL3DPosition>& line : scan) {
        for (const SKrNL3DPosition& pos : line) {
            if (lp::isUnmeasured(pos.pt3D.z)) continue;
            lp::detail::widenBox(box, pos.pt3D);
        }
    }
    return box;
}

SWD_pointCloudPara wd_getPointCloudPara(std::vector<std::vector<SKrNL3DPosition>>& scan) {
    SWD_pointCloudPara para;
    para.roi = lp::detail::emptyBox();
    para.lineSpacing = -1.0;
    para.pointSpacing = -1.0;
    if (scan.empty()) return para;
    double lineSum = 0.0, pointSum = 0.0;
    int lineCnt = 0, pointCnt = 0;
    for (std::size_t i = 0; i < scan.size(); ++i) {
        const std::vector<SKrNL3DPosition>& line = scan[i];
        for (std::size_t k = 0; k < line.size(); ++k) {
            const SKrNL3DPoint& p = line[k].pt3D;
            if (lp::isUnmeasured(p.z)) continue;
            // The visited point needs z >= 1e-4, its neighbour z > 1e-4: a neighbour at exactly
            // 1e-4 widens the box but gives no spacing sample.
            if (k > 0 && lp::isMeasuredStrict(line[k - 1].pt3D.z)) {
                pointSum += std::fabs(p.y - line[k - 1].pt3D.y);
                ++pointCnt;
            }
            if (i > 0 && k < scan[i - 1].size() && lp::isMeasuredStrict(scan[i - 1][k].pt3D.z)) {
                lineSum += std::fabs(p.x - scan[i - 1][k].pt3D.x);
                ++lineCnt;
            }
            lp::detail::widenBox(para.roi, p);
        }
    }
    if (lineCnt != 0) para.lineSpacing = lineSum / lineCnt;
    if (pointCnt > 0) para.pointSpacing = pointSum / pointCnt;
    return para;
}

void pointClout2DProjection(std::vector<std::vector<SKrNL3DPosition>>& scan, SKrNLRangeD xRange,
                            SKrNLRangeD yRange, double scale, double zCut, int edgeMargin,
                            double maxLinkDist, cv::Mat& projImg, cv::Mat& idxImg) {
    if (scan.empty()) return;
    if (projImg.dims != 2 || idxImg.dims != 2 || projImg.type() != CV_32FC1 ||
        idxImg.type() != CV_32SC2 || projImg.size() != idxImg.size())
        return;
    const int cols = projImg.cols, rows = projImg.rows;
    std::vector<SKrNL2DPoint> pix;
    for (std::size_t i = 0; i < scan.size(); ++i) {
        const std::vector<SKrNL3DPosition>& line = scan[i];
        const SKrNL3DPoint* prev = nullptr;
        PixelD prevPix{0.0, 0.0};
        for (std::size_t k = 0; k < line.size(); ++k) {
            const SKrNL3DPoint& p = line[k].pt3D;
            if (lp::isUnmeasured(p.z) || (zCut > 0.0 && p.z > zCut)) continue;
            const PixelD px{edgeMargin + std::trunc((p.x - xRange.min) / scale),
                             edgeMargin + std::trunc((p.y - yRange.min) / scale)};
            // A point outside the image is not written but still links to its neighbours, so the
            // part of a link that crosses the image is drawn.
            if (inside(px, cols, rows)) {
                const int c = static_cast<int>(px.c), r = static_cast<int>(px.r);
                cv::Vec2i& idx = idxImg.ptr<cv::Vec2i>(r)[c];
                idx[0] = static_cast<int>(i);
                idx[1] = static_cast<int>(k);
                projImg.ptr<float>(r)[c] = kOccupied;
            }
            if (prev != nullptr) {
                const double dx = p.x - prev->x, dy = p.y - prev->y, dz = p.z - prev->z;
                if (std::sqrt(dx * dx + dy * dy + dz * dz) < maxLinkDist)
                    drawLink(prevPix, px, projImg, pix);
            }
            prev = &p;
            prevPix = px;
        }
    }
    closeRowGaps(projImg, maxLinkDist, scale);
}
