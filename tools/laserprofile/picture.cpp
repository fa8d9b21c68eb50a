#include "picture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "atomic_file.h"

namespace lp_tool {
namespace {

// Maps scan units to pixels: column = margin + (x - x0) / scale, row = margin + (y - y0) / scale,
// with scale in units per pixel. The defaults describe a picture of one pixel, used when the scan
// has no measured point.
struct Geometry {
    double scale = 1, x0 = 0, y0 = 0;
    int margin = 2, cols = 1, rows = 1;
};

Geometry geometryOf(const Scan& scan, const PipelineResult& result) {
    Geometry g;
    // A maximum below its minimum means that no measured point has been seen yet; the first one
    // sets all four limits.
    double xMin = 0, xMax = -1, yMin = 0, yMax = -1;
    double dySum = 0, dxSum = 0;
    long long dyN = 0, dxN = 0;
    for (size_t i = 0; i < scan.size(); ++i) {
        const Line& l = scan[i];
        for (size_t k = 0; k < l.size(); ++k) {
            const SKrNL3DPoint& p = l[k].pt3D;
            if (p.z < kMinValidZ) continue;
            if (xMax < xMin) {
                xMin = xMax = p.x;
                yMin = yMax = p.y;
            } else {
                xMin = std::min(xMin, p.x);
                xMax = std::max(xMax, p.x);
                yMin = std::min(yMin, p.y);
                yMax = std::max(yMax, p.y);
            }
            // Sums the y spacing of neighbours on a line. Pairs with an unmeasured point are left
            // out, so a gap does not inflate the mean.
            if (k > 0 && l[k - 1].pt3D.z >= kMinValidZ) {
                dySum += std::fabs(p.y - l[k - 1].pt3D.y);
                ++dyN;
            }
            // The point with the same index on the previous line serves as the neighbour across
            // lines; where that line is shorter there is no pair to count.
            if (i > 0 && k < scan[i - 1].size() && scan[i - 1][k].pt3D.z >= kMinValidZ) {
                dxSum += std::fabs(p.x - scan[i - 1][k].pt3D.x);
                ++dxN;
            }
        }
    }
    if (xMax < xMin) return g;
    // Once the image step has run, its raster is taken over, so that the picture uses the same
    // pixel size, origin and margin.
    if (result.image.ran && result.image.scale > 0) {
        g.scale = result.image.scale;
        g.x0 = result.image.xOrigin;
        g.y0 = result.image.yOrigin;
        g.margin = result.image.margin;
    } else {
        // The coarser of the two mean spacings, so that neither direction is sampled finer than it
        // was measured: 0.5 along the line and 1.0 between lines give 1.0. A direction without
        // pairs counts as 1.0.
        g.scale = std::max(dyN ? dySum / dyN : 1.0, dxN ? dxSum / dxN : 1.0);
        // The mean is 0 when all the compared neighbours coincide, and scale is a divisor below.
        if (!(g.scale > 0)) g.scale = 1.0;
        // Keeps the longer side to about 4000 pixels: a scan 10000 units long gets at least 2.5
        // units per pixel.
        g.scale = std::max(g.scale, std::max(xMax - xMin, yMax - yMin) / 4000.0);
        g.x0 = xMin;
        g.y0 = yMin;
    }
    // The margin counts on both sides, and the 1 makes room for the point at xMax itself. A span
    // of 100 at scale 0.5 with margin 2 gives 200 + 4 + 1 = 205 columns, the last point falling in
    // column 202.
    g.cols = static_cast<int>((xMax - g.x0) / g.scale) + 2 * g.margin + 1;
    g.rows = static_cast<int>((yMax - g.y0) / g.scale) + 2 * g.margin + 1;
    return g;
}

// One colour per feature kind (BGR), in the order of the extractor names.
cv::Scalar kindColour(const std::string& kind) {
    // profilePicture tests for pure white to swap it for black, so another very light colour here
    // would stay faint on its white sheet.
    static const std::pair<const char*, cv::Scalar> colours[] = {
        {"corner", {255, 255, 255}}, {"jump", {0, 0, 255}},       {"gap", {255, 0, 255}},
        {"v", {0, 255, 255}},        {"semicircle", {255, 128, 0}}, {"ring", {0, 128, 255}},
        {"glove", {128, 255, 128}},  {"right-angle", {255, 255, 0}}, {"flat-peak", {0, 255, 0}},
    };
    for (const auto& c : colours)
        if (kind == c.first) return c.second;
    // A kind without an entry is still drawn, in light grey.
    return {200, 200, 200};
}

}  // namespace

cv::Mat topViewPicture(const Scan& scan, const PipelineResult& result) {
    const Geometry g = geometryOf(scan, result);
    cv::Mat height(g.rows, g.cols, CV_32FC1, cv::Scalar(-std::numeric_limits<float>::infinity()));
    std::vector<float> sample;
    for (size_t i = 0; i < scan.size(); ++i) {
        for (size_t k = 0; k < scan[i].size(); ++k) {
            const SKrNL3DPoint& p = scan[i][k].pt3D;
            if (p.z < kMinValidZ) continue;
            const int c = g.margin + static_cast<int>((p.x - g.x0) / g.scale);
            const int r = g.margin + static_cast<int>((p.y - g.y0) / g.scale);
            if (c < 0 || r < 0 || c >= g.cols || r >= g.rows) continue;
            float& h = height.at<float>(r, c);
            h = std::max(h, static_cast<float>(p.z));
            if ((i * 31 + k) % 17 == 0) sample.push_back(static_cast<float>(p.z));
        }
    }
    // Colour between the 1st and 99th percentile, so that specks do not flatten the picture.
    float lo = 0, hi = 1;
    if (!sample.empty()) {
        std::sort(sample.begin(), sample.end());
        lo = sample[sample.size() / 100];
        hi = sample[sample.size() - 1 - sample.size() / 100];
        if (!(hi > lo)) hi = lo + 1;
    }
    // Levelling moves the lines a little along x, so some columns stay empty between two lines:
    // fill an empty pixel from its 3x3 neighbourhood.
    cv::Mat filled;
    cv::dilate(height, filled, cv::Mat());
    for (int r = 0; r < g.rows; ++r) {
        float* h = height.ptr<float>(r);
        const float* f = filled.ptr<float>(r);
        for (int c = 0; c < g.cols; ++c)
            if (std::isinf(h[c])) h[c] = f[c];
    }
    cv::Mat grey(g.rows, g.cols, CV_8UC1, cv::Scalar(0));
    cv::Mat empty(g.rows, g.cols, CV_8UC1, cv::Scalar(0));
    for (int r = 0; r < g.rows; ++r) {
        const float* h = height.ptr<float>(r);
        uchar* o = grey.ptr<uchar>(r);
        uchar* e = empty.ptr<uchar>(r);
        for (int c = 0; c < g.cols; ++c) {
            if (std::isinf(h[c])) {
                e[c] = 255;
                continue;
            }
            o[c] = static_cast<uchar>(std::clamp((h[c] - lo) / (hi - lo) * 255.0f, 0.0f, 255.0f));
        }
    }
    cv::Mat picture;
    cv::applyColorMap(grey, picture, cv::COLORMAP_VIRIDIS);
    picture.setTo(cv::Scalar(40, 40, 40), empty);

    auto toPixel = [&](const cv::Point2d& p) {
        return cv::Point(g.margin + static_cast<int>((p.x - g.x0) / g.scale),
                         g.margin + static_cast<int>((p.y - g.y0) / g.scale));
    };
    for (const KindResult& k : result.kinds) {
        const cv::Scalar colour = kindColour(k.kind);
        for (const TreeSummary& t : k.trees) {
            std::vector<cv::Point> pts;
            pts.reserve(t.path.size());
            for (const cv::Point2d& p : t.path) pts.push_back(toPixel(p));
            if (pts.size() == 1) cv::circle(picture, pts[0], 1, colour, cv::FILLED);
            else cv::polylines(picture, pts, false, colour, 1, cv::LINE_8);
        }
    }
    for (const PeakSummary& p : result.image.peaks)
        cv::drawMarker(picture, toPixel({p.x, p.y}), cv::Scalar(0, 0, 255), cv::MARKER_CROSS, 11, 2);

    // Legend of the kinds drawn.
    int y = 16;
    for (const KindResult& k : result.kinds) {
        cv::putText(picture, k.kind, cv::Point(8, y), cv::FONT_HERSHEY_SIMPLEX, 0.45, kindColour(k.kind), 1,
                    cv::LINE_AA);
        y += 16;
    }
    if (!result.image.peaks.empty())
        cv::putText(picture, "+ distance peaks", cv::Point(8, y), cv::FONT_HERSHEY_SIMPLEX, 0.45,
                    cv::Scalar(0, 0, 255), 1, cv::LINE_AA);
    return picture;
}

// The string is a byte container: PNG data contains zero bytes, so use its size and do not treat
// it as C text.
std::string encodePng(const cv::Mat& picture) {
    std::vector<uchar> bytes;
    if (!cv::imencode(".png", picture, bytes)) throw ToolError("cannot encode the picture");
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace lp_tool
