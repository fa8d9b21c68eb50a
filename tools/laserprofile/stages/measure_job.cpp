#include "stages/measure_job.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <unistd.h>

#include "lp_io/file_io.h"
#include "scan.h"
#include "tool_error.h"
#include "outputs/picture.h"

namespace lp_tool {
namespace {

constexpr size_t kDefaultNameMax = 255;
// The temporary beside a file: ".", the name, ".tmp" and a process number.
constexpr size_t kTemporaryNameExtra = 1 + 4 + 10;
constexpr size_t kShownNameChars = 40;
constexpr int kProfileW = 900, kProfileH = 500, kMargin = 60;
constexpr int kTrendW = 900, kTrendPanelH = 220;
const cv::Scalar kInk(40, 40, 40), kGrid(215, 215, 215), kFit(40, 40, 220), kMark(0, 140, 255),
    kWindow(250, 230, 200), kBand(245, 215, 180), kValue(160, 70, 0), kTol(60, 60, 220),
    kAreaShade(150, 210, 150), kAnchor(160, 40, 160);

nlohmann::ordered_json r9(double v) {
    if (!std::isfinite(v)) return nullptr;
    return std::round(v * 1e9) / 1e9;
}

// A plot frame: data (a, b) to pixels.
struct Frame {
    double a0, a1, b0, b1;
    cv::Rect area;
    cv::Point2d px(double a, double b) const {
        return {area.x + (a - a0) / (a1 - a0) * area.width,
                area.y + area.height - (b - b0) / (b1 - b0) * area.height};
    }
};

void text(cv::Mat& img, const std::string& s, cv::Point at, double scale = 0.5,
          cv::Scalar c = kInk) {
    cv::putText(img, s, at, cv::FONT_HERSHEY_SIMPLEX, scale, c, 1, cv::LINE_AA);
}

// Ticks at round values; a value tick too near the plot's top is left out, so that its label
// stays clear of the axis name above it.
void axes(cv::Mat& img, const Frame& f, const std::string& aName, const std::string& bName) {
    constexpr int kClearOfName = 14;
    cv::rectangle(img, f.area, kInk, 1);
    const double as = niceStep(f.a1 - f.a0, 5), bs = niceStep(f.b1 - f.b0, 5);
    for (double a : ticks(f.a0, f.a1, as, 1e-9)) {
        const int x = static_cast<int>(f.px(a, f.b0).x);
        cv::line(img, {x, f.area.y}, {x, f.area.y + f.area.height}, kGrid, 1);
        text(img, tickLabel(a), {x - 12, f.area.y + f.area.height + 16}, 0.4);
    }
    for (double b : ticks(f.b0, f.b1, bs, 1e-9)) {
        const int y = static_cast<int>(f.px(f.a0, b).y);
        cv::line(img, {f.area.x, y}, {f.area.x + f.area.width, y}, kGrid, 1);
        if (y - f.area.y >= kClearOfName) text(img, tickLabel(b), {2, y + 4}, 0.4);
    }
    cv::rectangle(img, f.area, kInk, 1);
    // A name with its unit is kept inside the picture and clear of the title above the plot.
    int base = 0;
    const int aWidth = cv::getTextSize(aName, cv::FONT_HERSHEY_SIMPLEX, 0.5, 1, &base).width;
    text(img, aName,
         {std::min(f.area.x + f.area.width - 20, img.cols - aWidth - 4),
          f.area.y + f.area.height + 34},
         0.5);
    text(img, bName, {4, f.area.y - 8}, bName.size() > 1 ? 0.4 : 0.5);
}

// " mm" after a value of that unit; nothing when the unit is not known.
std::string unitSuffix(const std::string& unit) { return unit.empty() ? "" : " " + unit; }

std::string valueText(const ToolSpec& t, const Measurement& m, const std::string& unit) {
    std::string s = t.name + " (" + t.kind->name + " " + t.quantityName() + "): ";
    if (m.status != lp::Status::ok) return s + statusName(m.status);
    s += formatNumber("%.*g", 6, m.value) + " +/- " + formatNumber("%.*g", 2, m.sigma) +
         unitSuffix(quantityUnit(t, unit));
    if (t.hasTolerance) s += m.pass ? "  pass" : "  FAIL";
    return s;
}

}  // namespace

std::string quantityUnit(const ToolSpec& t, const std::string& unit) {
    if (unit.empty()) return "";
    if (std::string(t.quantityName()) == "angle") return "deg";
    if (std::string(t.kind->name) == "area") return unit + "^2";
    return unit;
}

ToolSummary summariseTool(const PipelineResult& r, size_t tool) {
    ToolSummary s;
    const ToolSpec& t = r.tools[tool];
    double sum = 0, sum2 = 0;
    for (size_t i = 0; i < r.measurements.size(); ++i) {
        const Measurement& m = r.measurements[i][tool];
        if (m.status != lp::Status::ok) {
            ++s.failed;
            continue;
        }
        if (s.count == 0 || m.value < s.min) {
            s.min = m.value;
            s.minLine = static_cast<int>(i);
        }
        if (s.count == 0 || m.value > s.max) {
            s.max = m.value;
            s.maxLine = static_cast<int>(i);
        }
        ++s.count;
        s.correlated += m.correlated ? 1 : 0;
        sum += m.value;
        s.outOfTolerance += m.pass ? 0 : 1;
    }
    if (s.count == 0) return s;
    s.mean = sum / static_cast<double>(s.count);
    for (const auto& line : r.measurements)
        if (line[tool].status == lp::Status::ok)
            sum2 += (line[tool].value - s.mean) * (line[tool].value - s.mean);
    s.stddev = s.count > 1 ? std::sqrt(sum2 / static_cast<double>(s.count - 1)) : 0.0;
    if (t.hasTolerance && s.stddev > 0) {
        s.hasCp = true;
        s.cp = (t.tolMax - t.tolMin) / (6 * s.stddev);
        s.cpk = std::min(t.tolMax - s.mean, s.mean - t.tolMin) / (3 * s.stddev);
    }
    return s;
}

std::string measurementsCsv(const PipelineResult& r) {
    std::ostringstream o;
    o << "line,x,tool,value,sigma,status,pass,correlated\n";
    char b[96];
    for (size_t i = 0; i < r.measurements.size(); ++i) {
        std::snprintf(b, sizeof b, "%.9g", r.lineX[i]);
        const std::string x = b;
        for (size_t t = 0; t < r.tools.size(); ++t) {
            const Measurement& m = r.measurements[i][t];
            o << i + static_cast<size_t>(r.firstLine) << ',' << x << ',' << r.tools[t].name << ',';
            if (m.status == lp::Status::ok) {
                std::snprintf(b, sizeof b, "%.9g,%.9g", m.value, m.sigma);
                o << b;
            } else {
                o << ",";
            }
            // Without a tolerance there is nothing to pass: the field stays empty.
            o << ',' << statusName(m.status) << ',';
            if (r.tools[t].hasTolerance) o << (m.pass ? 1 : 0);
            o << ',' << (m.correlated ? 1 : 0) << '\n';
        }
    }
    return o.str();
}

nlohmann::ordered_json measureReportJson(const PipelineResult& r, const std::string& source) {
    nlohmann::ordered_json j;
    j["source"] = source;
    if (!r.unit.empty()) j["unit"] = r.unit;
    j["lines"] = r.lines;
    nlohmann::ordered_json cal;
    cal["method"] = r.calib.method;
    cal["made"] = r.calib.made;
    if (r.calib.made) {
        // The full record, so that this report levels a live run too (--calib-file).
        cal["tiltDeg"] = r9(r.calib.tiltDeg);
        cal["planeHeight"] = r.calib.para.planeHeight;
        cal["groundLevel"] = r.calib.groundLevel;
        cal["planeCalib"] = nlohmann::ordered_json::array();
        cal["invRMatrix"] = nlohmann::ordered_json::array();
        for (int i = 0; i < 9; ++i) {
            cal["planeCalib"].push_back(r.calib.para.planeCalib[i]);
            cal["invRMatrix"].push_back(r.calib.para.invRMatrix[i]);
        }
    }
    j["calibration"] = cal;
    nlohmann::ordered_json tools = nlohmann::ordered_json::array();
    for (size_t t = 0; t < r.tools.size(); ++t) {
        const ToolSpec& ts = r.tools[t];
        const ToolSummary s = summariseTool(r, t);
        nlohmann::ordered_json k;
        k["name"] = ts.name;
        k["tool"] = ts.kind->name;
        k["measure"] = ts.quantityName();
        k["count"] = s.count;
        k["failed"] = s.failed;
        k["correlated"] = s.correlated;
        if (s.count > 0) {
            k["mean"] = r9(s.mean);
            k["stddev"] = r9(s.stddev);
            k["min"] = {{"value", r9(s.min)}, {"line", s.minLine + r.firstLine}};
            k["max"] = {{"value", r9(s.max)}, {"line", s.maxLine + r.firstLine}};
        }
        if (ts.hasTolerance) {
            k["tolerance"] = {{"min", ts.tolMin}, {"max", ts.tolMax}};
            k["outOfTolerance"] = s.outOfTolerance;
            k["cp"] = s.hasCp ? r9(s.cp) : nullptr;
            k["cpk"] = s.hasCp ? r9(s.cpk) : nullptr;
        }
        tools.push_back(k);
    }
    j["tools"] = tools;
    j["notes"] = r.notes;
    return j;
}

int profileLine(const PipelineResult& r, size_t tool, int requested) {
    const int n = static_cast<int>(r.measurements.size());
    if (requested >= 0 && requested < n) return requested;
    std::vector<int> ok;
    for (int i = 0; i < n; ++i)
        if (r.measurements[static_cast<size_t>(i)][tool].status == lp::Status::ok) ok.push_back(i);
    if (ok.empty()) return n / 2;
    return ok[ok.size() / 2];
}

cv::Mat profilePicture(const Scan& scan, const PipelineResult& r, size_t tool, int line) {
    cv::Mat img(kProfileH, kProfileW, CV_8UC3, cv::Scalar(255, 255, 255));
    const ToolSpec& ts = r.tools[tool];
    if (line < 0 || line >= static_cast<int>(scan.size())) return img;
    const Line& l = scan[static_cast<size_t>(line)];
    const Measurement& shown = r.measurements[static_cast<size_t>(line)][tool];
    // Measured again with the windows where the anchor put them on this line, for the drawing.
    ToolSpec placed = ts;
    placed.anchor = Anchor::None;
    for (lp::Window& w : placed.windows) {
        w.yMin += shown.anchorY;
        w.yMax += shown.anchorY;
    }
    ToolDetail d;
    measureTool(placed, l, {}, &d, &r.tools, &r.measurements[static_cast<size_t>(line)]);
    // The plot spans the tool's windows with a margin, and the heights seen there.
    double y0 = 1e300, y1 = -1e300;
    for (const lp::Window& w : d.windows) {
        y0 = std::min(y0, w.yMin);
        y1 = std::max(y1, w.yMax);
    }
    if (!(y1 > y0)) {
        for (const SKrNL3DPosition& p : l) {
            y0 = std::min(y0, p.pt3D.y);
            y1 = std::max(y1, p.pt3D.y);
        }
    }
    if (ts.anchor != Anchor::None && shown.status == lp::Status::ok) {
        y0 = std::min(y0, shown.anchorY);
        y1 = std::max(y1, shown.anchorY);
    }
    const double pad = std::max(0.25 * (y1 - y0), 1e-3);
    y0 -= pad;
    y1 += pad;
    double z0 = 1e300, z1 = -1e300;
    for (const SKrNL3DPosition& p : l) {
        if (!(p.pt3D.z >= kMinValidZ) || p.pt3D.y < y0 || p.pt3D.y > y1) continue;
        z0 = std::min(z0, p.pt3D.z);
        z1 = std::max(z1, p.pt3D.z);
    }
    if (!(z1 >= z0)) z0 = 0, z1 = 1;
    const double zpad = std::max(0.15 * (z1 - z0), 0.05);
    Frame f{y0, y1, z0 - zpad, z1 + zpad,
            cv::Rect(kMargin, 50, kProfileW - kMargin - 20, kProfileH - 110)};
    for (const lp::Window& w : d.windows) {
        const cv::Point2d a = f.px(w.yMin, f.b1), b = f.px(w.yMax, f.b0);
        cv::rectangle(img, cv::Point(static_cast<int>(a.x), static_cast<int>(a.y)),
                      cv::Point(static_cast<int>(b.x), static_cast<int>(b.y)), kWindow, cv::FILLED);
    }
    axes(img, f, axisName("y", r.unit), axisName("z", r.unit));
    // The area tool's area: between the profile and its base line over the window, shaded
    // under the points.
    if (std::string(ts.kind->name) == "area" && !d.lines.empty() && !d.windows.empty() &&
        std::fabs(d.lines[0].dy) > 0) {
        const lp::LineFit& base = d.lines[0];
        auto baseZ = [&](double y) { return base.z0 + (y - base.y0) / base.dy * base.dz; };
        cv::Mat shade = img.clone();
        const SKrNL3DPosition* prevP = nullptr;
        for (const SKrNL3DPosition& p : l) {
            const bool in = p.pt3D.z >= kMinValidZ && p.pt3D.y >= d.windows[0].yMin &&
                            p.pt3D.y <= d.windows[0].yMax;
            if (in && prevP) {
                std::vector<cv::Point> quad;
                for (const cv::Point2d& q :
                     {f.px(prevP->pt3D.y, prevP->pt3D.z), f.px(p.pt3D.y, p.pt3D.z),
                      f.px(p.pt3D.y, baseZ(p.pt3D.y)), f.px(prevP->pt3D.y, baseZ(prevP->pt3D.y))})
                    quad.emplace_back(static_cast<int>(std::lround(q.x)),
                                      static_cast<int>(std::lround(q.y)));
                cv::fillPoly(shade, std::vector<std::vector<cv::Point>>{quad}, kAreaShade,
                             cv::LINE_AA);
            }
            prevP = in ? &p : nullptr;
        }
        cv::addWeighted(shade, 0.6, img, 0.4, 0, img);
    }
    cv::Point2d prev;
    bool havePrev = false;
    for (const SKrNL3DPosition& p : l) {
        if (!(p.pt3D.z >= kMinValidZ) || p.pt3D.y < y0 || p.pt3D.y > y1) {
            havePrev = false;
            continue;
        }
        const cv::Point2d q = f.px(p.pt3D.y, p.pt3D.z);
        if (havePrev) cv::line(img, prev, q, cv::Scalar(120, 120, 120), 1, cv::LINE_AA);
        cv::circle(img, q, 2, kInk, cv::FILLED, cv::LINE_AA);
        prev = q;
        havePrev = true;
    }
    // The fits are drawn on a copy whose plot area alone is kept: the margins carry the labels.
    cv::Mat canvas = img.clone();
    for (const lp::LineFit& lf : d.lines) {
        // Drawn across the plot; the direction is a unit vector.
        const double s = (y1 - y0) * 2;
        cv::line(canvas, f.px(lf.y0 - lf.dy * s, lf.z0 - lf.dz * s),
                 f.px(lf.y0 + lf.dy * s, lf.z0 + lf.dz * s), kFit, 2, cv::LINE_AA);
    }
    if (d.hasCircle) {
        const cv::Point2d c = f.px(d.circle.yc.value, d.circle.zc.value);
        const double ry = d.circle.radius.value / (y1 - y0) * f.area.width;
        const double rz = d.circle.radius.value / (f.b1 - f.b0) * f.area.height;
        cv::ellipse(canvas, c, cv::Size2d(ry, rz), 0, 0, 360, kFit, 2, cv::LINE_AA);
    }
    for (const cv::Point2d& mk : d.marks) {
        const cv::Point2d q = f.px(mk.x, mk.y);
        cv::drawMarker(canvas, q, kMark, cv::MARKER_CROSS, 16, 2, cv::LINE_AA);
    }
    // Where the anchor put the windows' origin on this line.
    if (ts.anchor != Anchor::None && shown.status == lp::Status::ok) {
        const cv::Point2d top = f.px(shown.anchorY, f.b1), bottom = f.px(shown.anchorY, f.b0);
        for (double t = 0; t < 1; t += 0.04)
            cv::line(canvas, top + (bottom - top) * t, top + (bottom - top) * (t + 0.02), kAnchor,
                     2, cv::LINE_AA);
        text(canvas, "anchor", {static_cast<int>(top.x) + 4, static_cast<int>(top.y) + 14}, 0.42);
    }
    canvas(f.area).copyTo(img(f.area));
    cv::rectangle(img, f.area, kInk, 1);
    text(img, valueText(ts, shown, r.unit), {kMargin, 30}, 0.6);
    text(img,
         "line " + std::to_string(line) +
             "   windows shaded, fits in red, edges and points found in orange" +
             std::string(ts.anchor != Anchor::None ? ", anchor dashed" : "") +
             (std::string(ts.kind->name) == "area" ? ", area shaded" : ""),
         {kMargin, kProfileH - 12}, 0.42);
    return img;
}

cv::Mat trendPicture(const PipelineResult& r) {
    const int panels = static_cast<int>(r.tools.size());
    cv::Mat img(std::max(1, panels) * kTrendPanelH + 20, kTrendW, CV_8UC3,
                cv::Scalar(255, 255, 255));
    const int n = static_cast<int>(r.measurements.size());
    for (int t = 0; t < panels; ++t) {
        const ToolSpec& ts = r.tools[static_cast<size_t>(t)];
        // The scale leaves out the wildest 1 % at each end, so that a few lines off the part
        // do not flatten the rest; what falls outside is cut at the frame.
        std::vector<double> lows, highs;
        for (int i = 0; i < n; ++i) {
            const Measurement& m = r.measurements[static_cast<size_t>(i)][static_cast<size_t>(t)];
            if (m.status != lp::Status::ok) continue;
            lows.push_back(m.value - m.sigma);
            highs.push_back(m.value + m.sigma);
        }
        double lo = 1e300, hi = -1e300;
        if (!lows.empty()) {
            const size_t k = lows.size() / 100;
            std::nth_element(lows.begin(), lows.begin() + static_cast<long>(k), lows.end());
            std::nth_element(highs.begin(), highs.end() - 1 - static_cast<long>(k), highs.end());
            lo = lows[k];
            hi = highs[highs.size() - 1 - k];
        }
        if (ts.hasTolerance) {
            // Against a tolerance, the band around it is what matters.
            const double w = ts.tolMax - ts.tolMin;
            lo = std::max(std::min(lo, ts.tolMin), ts.tolMin - 2 * w);
            hi = std::min(std::max(hi, ts.tolMax), ts.tolMax + 2 * w);
        }
        if (!(hi >= lo)) lo = 0, hi = 1;
        const double pad = std::max(0.1 * (hi - lo), 1e-6 + 1e-3 * std::fabs(hi));
        Frame f{0, static_cast<double>(std::max(1, n - 1)), lo - pad, hi + pad,
                cv::Rect(kMargin + 10, t * kTrendPanelH + 40, kTrendW - kMargin - 30,
                         kTrendPanelH - 80)};
        axes(img, f, "line", "");
        cv::Mat canvas = img.clone();
        // The band: one quad per pair of neighbouring measured lines.
        for (int i = 0; i + 1 < n; ++i) {
            const Measurement& a = r.measurements[static_cast<size_t>(i)][static_cast<size_t>(t)];
            const Measurement& b =
                r.measurements[static_cast<size_t>(i + 1)][static_cast<size_t>(t)];
            if (a.status != lp::Status::ok || b.status != lp::Status::ok) continue;
            std::vector<cv::Point> quad;
            for (const cv::Point2d& p :
                 {f.px(i, a.value - a.sigma), f.px(i + 1, b.value - b.sigma),
                  f.px(i + 1, b.value + b.sigma), f.px(i, a.value + a.sigma)})
                quad.emplace_back(static_cast<int>(std::lround(p.x)),
                                  static_cast<int>(std::lround(p.y)));
            cv::fillConvexPoly(canvas, quad, kBand, cv::LINE_AA);
        }
        for (int i = 0; i + 1 < n; ++i) {
            const Measurement& a = r.measurements[static_cast<size_t>(i)][static_cast<size_t>(t)];
            const Measurement& b =
                r.measurements[static_cast<size_t>(i + 1)][static_cast<size_t>(t)];
            if (a.status != lp::Status::ok || b.status != lp::Status::ok) continue;
            cv::line(canvas, f.px(i, a.value), f.px(i + 1, b.value), kValue, 1, cv::LINE_AA);
        }
        // A value without a measured neighbour has no segment: it gets a dot.
        auto okAt = [&](int i) {
            return i >= 0 && i < n &&
                   r.measurements[static_cast<size_t>(i)][static_cast<size_t>(t)].status ==
                       lp::Status::ok;
        };
        for (int i = 0; i < n; ++i)
            if (okAt(i) && !okAt(i - 1) && !okAt(i + 1))
                cv::circle(
                    canvas,
                    f.px(i, r.measurements[static_cast<size_t>(i)][static_cast<size_t>(t)].value),
                    2, kValue, cv::FILLED, cv::LINE_AA);
        if (ts.hasTolerance) {
            for (double v : {ts.tolMin, ts.tolMax}) {
                const cv::Point2d a = f.px(f.a0, v), b = f.px(f.a1, v);
                for (double s = 0; s < 1; s += 0.02)
                    cv::line(canvas, a + (b - a) * s, a + (b - a) * (s + 0.01), kTol, 1,
                             cv::LINE_AA);
            }
        }
        canvas(f.area).copyTo(img(f.area));
        cv::rectangle(img, f.area, kInk, 1);
        const ToolSummary s = summariseTool(r, static_cast<size_t>(t));
        const std::string value = unitSuffix(quantityUnit(ts, r.unit));
        std::string title = ts.name + " (" + ts.kind->name + " " + ts.quantityName() +
                            ")  mean " + formatNumber("%.*g", 6, s.mean) + value + "  sd " +
                            formatNumber("%.*g", 3, s.stddev) + value + "  n " +
                            std::to_string(s.count);
        if (ts.hasTolerance) title += "  out of tolerance " + std::to_string(s.outOfTolerance);
        if (s.hasCp) title += "  Cpk " + formatNumber("%.*g", 3, s.cpk);
        text(img, title, {kMargin + 10, t * kTrendPanelH + 28}, 0.5);
    }
    text(img, "value (line), +/- sigma (band), tolerance (dashed)", {kMargin + 10, img.rows - 8},
         0.42);
    return img;
}

std::map<std::string, std::string> measureOutputs(const Scan& levelled, const PipelineResult& r,
                                                  const std::string& source, int profileLineArg,
                                                  bool pictures) {
    std::map<std::string, std::string> files;
    files["measurements.csv"] = measurementsCsv(r);
    files["report.json"] = measureReportJson(r, source).dump(2) + "\n";
    // A golden made from lines, as the file a live run takes.
    for (const ToolSpec& t : r.tools) {
        if (t.goldenFirst < 0 || !t.golden) continue;
        std::string rows = "y,z\n";
        for (size_t k = 0; k < t.golden->z.size(); ++k)
            if (!std::isnan(t.golden->z[k]))
                rows +=
                    formatNumber("%.17g", t.golden->y0 + static_cast<double>(k) * t.golden->pitch) +
                    "," + formatNumber("%.17g", t.golden->z[k]) + "\n";
        files["golden-" + t.name + ".csv"] = rows;
    }
    if (!pictures) return files;
    for (size_t t = 0; t < r.tools.size(); ++t)
        files["profile-" + r.tools[t].name + ".png"] =
            encodePng(profilePicture(levelled, r, t, profileLine(r, t, profileLineArg)));
    files["trend.png"] = encodePng(trendPicture(r));
    return files;
}

void checkJobFileNames(const std::string& dir, const std::vector<ToolSpec>& tools,
                       const std::string& source) {
    namespace fs = std::filesystem;
    // The folder may not exist yet: ask the nearest one that does.
    fs::path probe = fs::absolute(dir.empty() ? "." : dir);
    std::error_code ec;
    while (!fs::exists(probe, ec) && probe.has_parent_path() && probe != probe.parent_path())
        probe = probe.parent_path();
    const long got = ::pathconf(probe.c_str(), _PC_NAME_MAX);
    const size_t nameMax = got > 0 ? static_cast<size_t>(got) : kDefaultNameMax;
    for (const ToolSpec& t : tools) {
        const size_t length = std::string("profile-").size() + t.name.size() +
                              std::string(".png").size() + kTemporaryNameExtra;
        if (length > nameMax)
            throw ToolError(source + ": tool \"" + t.name.substr(0, kShownNameChars) +
                            "...\": field \"name\": " + std::to_string(t.name.size()) +
                            " characters, but the file system of " + dir +
                            " takes tool names of at most " +
                            std::to_string(nameMax - (length - t.name.size())) +
                            " (for profile-<name>.png)");
    }
}

void writeJobFolder(const std::string& dir, const std::map<std::string, std::string>& files) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Files an earlier job left that this one does not write.
    std::vector<std::string> stale;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        const bool ours = name == "measurements.csv" || name == "trend.png" ||
                          (name.rfind("profile-", 0) == 0 && e.path().extension() == ".png") ||
                          (name.rfind("golden-", 0) == 0 && e.path().extension() == ".csv");
        if (ours && !files.count(name)) stale.push_back(name);
    }
    writeFilesAtomic(dir, {files.begin(), files.end()}, stale);
}

}  // namespace lp_tool
