#include "outputs/picture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "lp_io/file_io.h"
#include "scan.h"
#include "tool_error.h"
#include "outputs/report.h"
#include "stages/extract.h"

namespace lp_tool {
namespace {

struct Geometry {
    double scale = 1, x0 = 0, y0 = 0;
    int margin = 2, cols = 1, rows = 1;
};

Geometry geometryOf(const Scan& scan, const PipelineResult& result) {
    Geometry g;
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
            if (k > 0 && l[k - 1].pt3D.z >= kMinValidZ) {
                dySum += std::fabs(p.y - l[k - 1].pt3D.y);
                ++dyN;
            }
            if (i > 0 && k < scan[i - 1].size() && scan[i - 1][k].pt3D.z >= kMinValidZ) {
                dxSum += std::fabs(p.x - scan[i - 1][k].pt3D.x);
                ++dxN;
            }
        }
    }
    if (xMax < xMin) return g;
    if (result.image.ran && result.image.scale > 0) {
        g.scale = result.image.scale;
        g.x0 = result.image.xOrigin;
        g.y0 = result.image.yOrigin;
        g.margin = result.image.margin;
    } else {
        g.scale = std::max(dyN ? dySum / dyN : 1.0, dxN ? dxSum / dxN : 1.0);
        if (!(g.scale > 0)) g.scale = 1.0;
        g.scale = std::max(g.scale, std::max(xMax - xMin, yMax - yMin) / 4000.0);
        g.x0 = xMin;
        g.y0 = yMin;
    }
    g.cols = static_cast<int>((xMax - g.x0) / g.scale) + 2 * g.margin + 1;
    g.rows = static_cast<int>((yMax - g.y0) / g.scale) + 2 * g.margin + 1;
    return g;
}

// The colour of a feature kind (BGR), as its extractor's row gives it.
cv::Scalar kindColour(const std::string& kind) {
    const ExtractorRow* row = findExtractor(kind);
    return row ? row->colour : cv::Scalar(200, 200, 200);
}

// The profile picture: a title, a band of feature names, then the plot.
constexpr int kPlotWidth = 1200, kLabelRows = 10, kLabelRowHeight = 15, kLabelTop = 40;
constexpr int kLeft = 70, kRight = 20, kTop = kLabelTop + kLabelRows * kLabelRowHeight + 12,
              kBottom = 50;
constexpr int kPlotHeight = kTop + 420 + kBottom;

const cv::Scalar kOutline(0, 0, 0);
const cv::Scalar kInk(40, 40, 40);
constexpr int kFrameLeft = 70, kFrameTop = 30, kFrameBottom = 80, kSideWidth = 200;
// Share of the measured heights left out at each end of the colour range.
constexpr double kColourTail = 0.001;

// The data picture on a white sheet: axes in scan units, a scale bar under it, and on the right
// the height colour bar and the legend, so that nothing is drawn over the data.
cv::Mat frameTopView(const cv::Mat& data, const Geometry& g, float lo, float hi,
                     const PipelineResult& result) {
    const int sideX = kFrameLeft + data.cols + 30;
    int legendRows = static_cast<int>(result.kinds.size()) + (result.image.peaks.empty() ? 0 : 1);
    const int height =
        std::max(kFrameTop + data.rows + kFrameBottom, kFrameTop + 300 + 40 + 18 * legendRows);
    cv::Mat sheet(height, sideX + kSideWidth, CV_8UC3, cv::Scalar(255, 255, 255));
    data.copyTo(sheet(cv::Rect(kFrameLeft, kFrameTop, data.cols, data.rows)));
    cv::rectangle(sheet, cv::Rect(kFrameLeft - 1, kFrameTop - 1, data.cols + 2, data.rows + 2),
                  kInk);
    const double xSpan = data.cols * g.scale, ySpan = data.rows * g.scale;
    const double x0 = g.x0 - g.margin * g.scale, y0 = g.y0 - g.margin * g.scale;
    auto text = [&](const std::string& t, cv::Point at, double size = 0.4) {
        cv::putText(sheet, t, at, cv::FONT_HERSHEY_SIMPLEX, size, kInk, 1, cv::LINE_AA);
    };
    // x runs along the columns, y down the rows.
    const double xs = niceStep(xSpan, std::max(4, data.cols / 100));
    for (double x : ticks(x0, x0 + xSpan, xs)) {
        const int c = kFrameLeft + static_cast<int>((x - x0) / g.scale);
        cv::line(sheet, cv::Point(c, kFrameTop + data.rows),
                 cv::Point(c, kFrameTop + data.rows + 5), kInk);
        text(tickLabel(x), cv::Point(c - 10, kFrameTop + data.rows + 20));
    }
    text(axisName("x", result.unit), cv::Point(kFrameLeft + data.cols / 2, kFrameTop + data.rows + 38),
         0.5);
    const double ys = niceStep(ySpan, std::max(4, data.rows / 80));
    for (double y : ticks(y0, y0 + ySpan, ys)) {
        const int r = kFrameTop + static_cast<int>((y - y0) / g.scale);
        cv::line(sheet, cv::Point(kFrameLeft - 5, r), cv::Point(kFrameLeft, r), kInk);
        text(tickLabel(y), cv::Point(8, r + 4));
    }
    text(axisName("y", result.unit), cv::Point(20, kFrameTop - 10), 0.5);
    // Scale bar: a round length of about a tenth to a fifth of the width.
    const double bar = niceStep(xSpan, 10);
    const int barPx = static_cast<int>(bar / g.scale);
    const cv::Point barAt(kFrameLeft, kFrameTop + data.rows + 62);
    cv::rectangle(sheet, cv::Rect(barAt.x, barAt.y - 6, barPx, 6), kInk, cv::FILLED);
    text(lengthLabel(bar, result.unit), cv::Point(barAt.x + barPx + 8, barAt.y));
    // Height colour bar, high at the top.
    const int barTop = kFrameTop + 20, barHeight = 300, barWidth = 22;
    cv::Mat ramp(barHeight, 1, CV_8UC1);
    for (int r = 0; r < barHeight; ++r)
        ramp.at<uchar>(r) = static_cast<uchar>(255 - r * 255 / (barHeight - 1));
    cv::Mat rampColour;
    cv::applyColorMap(ramp, rampColour, cv::COLORMAP_VIRIDIS);
    cv::resize(rampColour, rampColour, cv::Size(barWidth, barHeight), 0, 0, cv::INTER_NEAREST);
    rampColour.copyTo(sheet(cv::Rect(sideX, barTop, barWidth, barHeight)));
    cv::rectangle(sheet, cv::Rect(sideX - 1, barTop - 1, barWidth + 2, barHeight + 2), kInk);
    const std::string range =
        "(" + tickLabel(100 * kColourTail) + "-" + tickLabel(100 - 100 * kColourTail) + " percentile)";
    // With its unit the bar's name takes a line of its own: one line would not fit the side.
    if (result.unit.empty()) {
        text("height z " + range, cv::Point(sideX, barTop - 8));
    } else {
        text(axisName("height z", result.unit), cv::Point(sideX, barTop - 24));
        text(range, cv::Point(sideX, barTop - 8));
    }
    const double zs = niceStep(hi - lo, 6);
    for (double z : ticks(lo, hi, zs)) {
        const int r = barTop + static_cast<int>((hi - z) / (hi - lo) * (barHeight - 1));
        cv::line(sheet, cv::Point(sideX + barWidth, r), cv::Point(sideX + barWidth + 4, r), kInk);
        text(tickLabel(z), cv::Point(sideX + barWidth + 7, r + 4));
    }
    // Legend of the kinds drawn, each a short line drawn as on the data.
    int y = barTop + barHeight + 30;
    for (const KindResult& k : result.kinds) {
        cv::line(sheet, cv::Point(sideX, y - 4), cv::Point(sideX + 24, y - 4), kOutline, 3);
        cv::line(sheet, cv::Point(sideX, y - 4), cv::Point(sideX + 24, y - 4), kindColour(k.kind),
                 1);
        text(k.kind + " (" + std::to_string(k.trees.size()) + " trees)", cv::Point(sideX + 30, y));
        y += 18;
    }
    if (!result.image.peaks.empty()) {
        cv::drawMarker(sheet, cv::Point(sideX + 12, y - 4), cv::Scalar(0, 0, 255), cv::MARKER_CROSS,
                       11, 2);
        text("distance peaks", cv::Point(sideX + 30, y));
    }
    return sheet;
}

}  // namespace

double topViewColumnX(const PipelineResult& result, int column) {
    if (!result.image.ran || !(result.image.scale > 0) || column < kFrameLeft)
        return std::numeric_limits<double>::quiet_NaN();
    return result.image.xOrigin +
           (column - kFrameLeft - result.image.margin + 0.5) * result.image.scale;
}

std::pair<float, float> topViewColourRange(const Scan& scan) {
    std::vector<float> sample;
    for (size_t i = 0; i < scan.size(); ++i)
        for (size_t k = 0; k < scan[i].size(); ++k)
            if ((i * 31 + k) % 17 == 0 && scan[i][k].pt3D.z >= kMinValidZ)
                sample.push_back(static_cast<float>(scan[i][k].pt3D.z));
    // Robust percentiles of the measured heights: the tails cut off are thinner than a slot or
    // a groove of a few pixels (which must show), thicker than the specks.
    float lo = 0, hi = 1;
    if (!sample.empty()) {
        std::sort(sample.begin(), sample.end());
        const size_t tail = static_cast<size_t>(static_cast<double>(sample.size()) * kColourTail);
        lo = sample[tail];
        hi = sample[sample.size() - 1 - tail];
        if (!(hi > lo)) hi = lo + 1;
    }
    return {lo, hi};
}

cv::Mat topViewPicture(const Scan& scan, const PipelineResult& result) {
    const Geometry g = geometryOf(scan, result);
    cv::Mat height(g.rows, g.cols, CV_32FC1, cv::Scalar(-std::numeric_limits<float>::infinity()));
    for (size_t i = 0; i < scan.size(); ++i) {
        for (size_t k = 0; k < scan[i].size(); ++k) {
            const SKrNL3DPoint& p = scan[i][k].pt3D;
            if (p.z < kMinValidZ) continue;
            const int c = g.margin + static_cast<int>((p.x - g.x0) / g.scale);
            const int r = g.margin + static_cast<int>((p.y - g.y0) / g.scale);
            if (c < 0 || r < 0 || c >= g.cols || r >= g.rows) continue;
            float& h = height.at<float>(r, c);
            h = std::max(h, static_cast<float>(p.z));
        }
    }
    const auto [lo, hi] = topViewColourRange(scan);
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
            // A dark rim under every tree keeps its colour readable on any height colour.
            if (pts.size() == 1) {
                cv::circle(picture, pts[0], 2, kOutline, cv::FILLED);
                cv::circle(picture, pts[0], 1, colour, cv::FILLED);
            } else {
                cv::polylines(picture, pts, false, kOutline, 3, cv::LINE_8);
                cv::polylines(picture, pts, false, colour, 1, cv::LINE_8);
            }
        }
    }
    for (const PeakSummary& p : result.image.peaks)
        cv::drawMarker(picture, toPixel({p.x, p.y}), cv::Scalar(0, 0, 255), cv::MARKER_CROSS, 11, 2);

    return frameTopView(picture, g, lo, hi, result);
}

cv::Mat profilePicture(const Scan& scan, const PipelineResult& result, int lineIndex) {
    if (lineIndex < 0 || static_cast<size_t>(lineIndex) >= scan.size())
        throw ToolError("--profile-line " + std::to_string(lineIndex) +
                        ": the scan has lines 0 to " +
                        std::to_string(static_cast<long long>(scan.size()) - 1));
    const Line& line = scan[static_cast<size_t>(lineIndex)];
    double yMin = 0, yMax = -1, zMin = 0, zMax = -1;
    for (const SKrNL3DPosition& p : line) {
        if (p.pt3D.z < kMinValidZ) continue;
        if (yMax < yMin) {
            yMin = yMax = p.pt3D.y;
            zMin = zMax = p.pt3D.z;
        }
        yMin = std::min(yMin, p.pt3D.y);
        yMax = std::max(yMax, p.pt3D.y);
        zMin = std::min(zMin, p.pt3D.z);
        zMax = std::max(zMax, p.pt3D.z);
    }
    cv::Mat img(kPlotHeight, kPlotWidth, CV_8UC3, cv::Scalar(255, 255, 255));
    const std::string title = "line " + std::to_string(lineIndex) + ": height z against y (" +
                              std::to_string(line.size()) + " points)";
    cv::putText(img, title, cv::Point(kLeft, 25), cv::FONT_HERSHEY_SIMPLEX, 0.6, kInk, 1,
                cv::LINE_AA);
    if (yMax < yMin) {
        cv::putText(img, "no measured point on this line", cv::Point(kLeft, kPlotHeight / 2),
                    cv::FONT_HERSHEY_SIMPLEX, 0.7, cv::Scalar(0, 0, 200), 1, cv::LINE_AA);
        return img;
    }
    if (!(yMax > yMin)) yMax = yMin + 1;
    const double zPad = std::max((zMax - zMin) * 0.08, 0.5);
    zMin -= zPad;
    zMax += zPad;
    const int w = kPlotWidth - kLeft - kRight, h = kPlotHeight - kTop - kBottom;
    auto px = [&](double y, double z) {
        return cv::Point(kLeft + static_cast<int>((y - yMin) / (yMax - yMin) * w),
                         kTop + static_cast<int>((zMax - z) / (zMax - zMin) * h));
    };
    // Axes with ticks in scan units.
    const cv::Scalar axis(80, 80, 80), grid(230, 230, 230);
    const double ys = niceStep(yMax - yMin, 10), zs = niceStep(zMax - zMin, 6);
    for (double y : ticks(yMin, yMax, ys)) {
        const cv::Point a = px(y, zMin);
        cv::line(img, cv::Point(a.x, kTop), a, grid);
        cv::line(img, a, a + cv::Point(0, 5), axis);
        cv::putText(img, tickLabel(y), a + cv::Point(-12, 20), cv::FONT_HERSHEY_SIMPLEX, 0.4, axis,
                    1, cv::LINE_AA);
    }
    for (double z : ticks(zMin, zMax, zs)) {
        const cv::Point a = px(yMin, z);
        cv::line(img, a, cv::Point(kLeft + w, a.y), grid);
        cv::line(img, a, a - cv::Point(5, 0), axis);
        cv::putText(img, tickLabel(z), a + cv::Point(-55, 4), cv::FONT_HERSHEY_SIMPLEX, 0.4, axis,
                    1, cv::LINE_AA);
    }
    cv::rectangle(img, cv::Point(kLeft, kTop), cv::Point(kLeft + w, kTop + h), axis);
    cv::putText(img, axisName("y", result.unit), cv::Point(kLeft + w / 2, kPlotHeight - 10), cv::FONT_HERSHEY_SIMPLEX, 0.5,
                axis, 1, cv::LINE_AA);
    // With its unit the name is wider than the tick labels' margin: it goes above the axis.
    const cv::Point zNameAt = result.unit.empty() ? cv::Point(15, kTop + h / 2) : cv::Point(4, kTop - 8);
    cv::putText(img, axisName("z", result.unit), zNameAt, cv::FONT_HERSHEY_SIMPLEX, 0.5, axis, 1,
                cv::LINE_AA);
    // The profile: measured runs joined, gaps left open.
    const cv::Scalar profile(120, 60, 0);
    for (size_t k = 1; k < line.size(); ++k) {
        if (line[k].pt3D.z < kMinValidZ || line[k - 1].pt3D.z < kMinValidZ) continue;
        cv::line(img, px(line[k - 1].pt3D.y, line[k - 1].pt3D.z),
                 px(line[k].pt3D.y, line[k].pt3D.z), profile, 1, cv::LINE_AA);
    }
    for (const SKrNL3DPosition& p : line)
        if (p.pt3D.z >= kMinValidZ) cv::circle(img, px(p.pt3D.y, p.pt3D.z), 1, profile, cv::FILLED);
    // Features of this line, each marked in its kind's colour; the names go into the band above
    // the plot, each in the first row where it overlaps no other, joined to its mark by a thin
    // line, so that a crowd of features stays readable.
    struct Mark {
        cv::Point at;
        std::string name;
        cv::Scalar colour;
    };
    std::vector<Mark> marks;
    for (const KindResult& k : result.kinds) {
        // White is the corner colour on the dark top view; on this white sheet it is drawn black.
        const cv::Scalar colour = kindColour(k.kind) == cv::Scalar(255, 255, 255)
                                      ? cv::Scalar(0, 0, 0)
                                      : kindColour(k.kind) * 0.8;
        for (const FeaturePoint& f : k.points) {
            if (f.line != lineIndex) continue;
            const std::string type = typeNameOf(k.kind, f.type);
            marks.push_back({px(f.y, f.z), type == k.kind ? k.kind : k.kind + ": " + type, colour});
        }
    }
    std::stable_sort(marks.begin(), marks.end(),
                     [](const Mark& a, const Mark& b) { return a.at.x < b.at.x; });
    std::vector<int> rowEnd(kLabelRows, 0);
    int unnamed = 0;
    for (const Mark& m : marks) {
        int base = 0;
        const cv::Size size = cv::getTextSize(m.name, cv::FONT_HERSHEY_SIMPLEX, 0.38, 1, &base);
        const int left = std::clamp(m.at.x - size.width / 2, 2, kPlotWidth - size.width - 2);
        size_t row = 0;
        while (row < rowEnd.size() && rowEnd[row] > left) ++row;
        cv::drawMarker(img, m.at, m.colour, cv::MARKER_DIAMOND, 10, 2);
        if (row == rowEnd.size()) {
            ++unnamed;
            continue;
        }
        rowEnd[row] = left + size.width + 6;
        const int baseline = kLabelTop + static_cast<int>(row + 1) * kLabelRowHeight - 3;
        cv::line(img, cv::Point(m.at.x, baseline + 3), m.at,
                 m.colour * 0.5 + cv::Scalar(127, 127, 127), 1);
        cv::putText(img, m.name, cv::Point(left, baseline), cv::FONT_HERSHEY_SIMPLEX, 0.38,
                    m.colour, 1, cv::LINE_AA);
    }
    if (unnamed > 0)
        cv::putText(img, std::to_string(unnamed) + " more features marked but not named (no room)",
                    cv::Point(kPlotWidth - 380, 25), cv::FONT_HERSHEY_SIMPLEX, 0.4,
                    cv::Scalar(0, 0, 160), 1, cv::LINE_AA);
    return img;
}

std::string encodePng(const cv::Mat& picture) {
    std::vector<uchar> bytes;
    if (!cv::imencode(".png", picture, bytes)) throw ToolError("cannot encode the picture");
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace lp_tool
