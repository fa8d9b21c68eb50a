#include "pipeline.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>

#include "laserprofile.h"
#include "WD_noiseFilter/column_runs.h"
#include "parallel.h"

namespace lp_tool {
namespace {

constexpr double kRadToDeg = 57.29577951308232;

using Clock = std::chrono::steady_clock;

struct StageTimer {
    std::vector<StageTime>& times;
    std::string name;
    Clock::time_point start = Clock::now();
    ~StageTimer() {
        times.push_back({name, std::chrono::duration<double, std::milli>(Clock::now() - start).count()});
    }
};

// Unmeasured points stay in the line as entries with a z below kMinValidZ, so this count can be
// smaller than line.size().
long long countValid(const Line& line) {
    long long n = 0;
    for (const SKrNL3DPosition& p : line) n += p.pt3D.z >= kMinValidZ ? 1 : 0;
    return n;
}

long long countValid(const Scan& scan, int threads) {
    std::vector<long long> counts(static_cast<size_t>(std::max(1, threads)), 0);
    std::atomic<int> slot{0};
    parallelFor(static_cast<int>(scan.size()), threads, [&](int b, int e) {
        long long n = 0;
        for (int i = b; i < e; ++i) n += countValid(scan[static_cast<size_t>(i)]);
        counts[static_cast<size_t>(slot++)] = n;
    });
    long long total = 0;
    for (long long n : counts) total += n;
    return total;
}

void widen(Box2& b, double x, double y, double z) {
    if (b.xMax < b.xMin) {
        b = {x, x, y, y, z, z};
        return;
    }
    b.xMin = std::min(b.xMin, x);
    b.xMax = std::max(b.xMax, x);
    b.yMin = std::min(b.yMin, y);
    b.yMax = std::max(b.yMax, y);
    b.zMin = std::min(b.zMin, z);
    b.zMax = std::max(b.zMax, z);
}

bool isIdentity(const double* m) {
    static const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    return std::memcmp(m, id, sizeof id) == 0;
}

std::vector<SKrNL3DLaserLine> arrayForm(Scan& scan) {
    std::vector<SKrNL3DLaserLine> lines(scan.size());
    for (size_t i = 0; i < scan.size(); ++i) {
        lines[i].positions = scan[i].data();
        lines[i].positionCnt = static_cast<int32_t>(scan[i].size());
        std::memset(lines[i].hostData, 0, sizeof lines[i].hostData);
    }
    return lines;
}

// Runs body(line, scratch) over all lines in parallel, reporting progress per block of lines.
void forEachLine(int lines, int threads, const std::string& stage, const ProgressFn& progress,
                 const std::function<void(int, Line&)>& body) {
    std::atomic<long long> done{0};
    parallelFor(lines, threads, [&](int begin, int end) {
        Line scratch;
        int sinceReport = 0;
        for (int i = begin; i < end; ++i) {
            body(i, scratch);
            if (++sinceReport == 64 || i + 1 == end) {
                const long long now = done.fetch_add(sinceReport) + sinceReport;
                sinceReport = 0;
                if (progress) progress(stage, now, lines);
            }
        }
    });
}

// A copy of line in scratch with every ptIdx set to the point's position, for the extractors
// that read marks from ptIdx or leave marks in it.
Line& freshCopy(const Line& line, Line& scratch) {
    scratch = line;
    for (size_t k = 0; k < scratch.size(); ++k) scratch[k].ptIdx = static_cast<int32_t>(k);
    return scratch;
}

TreeSummary summarise(int type, int sLine, int eLine, std::vector<FeaturePoint> nodes) {
    TreeSummary t;
    t.type = type;
    t.sLine = sLine;
    t.eLine = eLine;
    t.nodes = static_cast<int>(nodes.size());
    t.path.reserve(nodes.size());
    for (const FeaturePoint& p : nodes) {
        widen(t.box, p.x, p.y, p.z);
        t.path.emplace_back(p.x, p.y);
    }
    t.nodeList = std::move(nodes);
    return t;
}

SKrNL3DPoint midpoint(const SKrNL3DPoint& a, const SKrNL3DPoint& b) {
    return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5, (a.z + b.z) * 0.5};
}

FeaturePoint featurePoint(int line, int point, const SKrNL3DPoint& p, int type) {
    return {line, point, p.x, p.y, p.z, type};
}

// A point feature: its line and index are the record's 2-D position.
FeaturePoint featurePoint(const SSG_basicFeature1D& f) {
    return featurePoint(static_cast<int>(f.jumpPos2D.x), static_cast<int>(f.jumpPos2D.y), f.jumpPos,
                        f.featureType);
}
FeaturePoint featurePoint(const SSG_basicFeatureGap& g) {
    return featurePoint(g.lineIdx, (g.gapStart.ptIdx + g.gapEnd.ptIdx) / 2,
                        midpoint(g.gapStart.pt3D, g.gapEnd.pt3D), 0);
}
FeaturePoint featurePoint(const SSG_featureSemiCircle& c) {
    return featurePoint(c.lineIdx, c.midPtIdx, c.midPt, 0);
}
FeaturePoint featurePoint(const SWD_segFeature& r) {
    return featurePoint(r.lineIdx, (r.startPtIdx + r.endPtIdx) / 2, midpoint(r.startPt, r.endPt),
                        0);
}

template <typename PerLine>
void collectFeatures(const PerLine& perLine, KindResult& k) {
    for (const auto& v : perLine)
        for (const auto& f : v) k.points.push_back(featurePoint(f));
    k.features = static_cast<long long>(k.points.size());
}

void collectLineFeatures(const std::vector<SSG_lineFeature>& lines, KindResult& k) {
    for (const SSG_lineFeature& l : lines)
        for (const SSG_basicFeature1D& f : l.features) k.points.push_back(featurePoint(f));
    k.features = static_cast<long long>(k.points.size());
}

template <typename Node>
TreeSummary summariseNodes(int type, int sLine, int eLine, const std::vector<Node>& nodes) {
    std::vector<FeaturePoint> pts;
    pts.reserve(nodes.size());
    for (const Node& n : nodes) pts.push_back(featurePoint(n));
    return summarise(type, sLine, eLine, std::move(pts));
}

std::vector<TreeSummary> summariseTrees(const std::vector<SSG_featureTree>& trees) {
    std::vector<TreeSummary> out;
    for (const SSG_featureTree& t : trees)
        out.push_back(summariseNodes(t.treeType, t.sLineIdx, t.eLineIdx, t.treeNodes));
    return out;
}

bool sameFeature(const SSG_basicFeature1D& a, const SSG_basicFeature1D& b) {
    return a.featureType == b.featureType && a.jumpPos2D.x == b.jumpPos2D.x &&
           a.jumpPos2D.y == b.jumpPos2D.y && std::memcmp(&a.jumpPos, &b.jumpPos, sizeof a.jumpPos) == 0 &&
           std::memcmp(&a.featureValue, &b.featureValue, sizeof a.featureValue) == 0;
}

bool sameTrees(const std::vector<SSG_featureTree>& a, const std::vector<SSG_featureTree>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const SSG_featureTree& x = a[i];
        const SSG_featureTree& y = b[i];
        if (x.treeState != y.treeState || x.treeType != y.treeType || x.sLineIdx != y.sLineIdx ||
            x.eLineIdx != y.eLineIdx || x.treeNodes.size() != y.treeNodes.size())
            return false;
        for (size_t k = 0; k < x.treeNodes.size(); ++k)
            if (!sameFeature(x.treeNodes[k], y.treeNodes[k])) return false;
    }
    return true;
}

// Grows per-line point features with the batch operation.
std::vector<SSG_featureTree> growBatch(std::vector<SSG_lineFeature>& lines, const SSG_treeGrowParam& g) {
    std::vector<SSG_featureTree> trees;
    sg_getFeatureGrowingTrees(lines, trees, g);
    return trees;
}

std::vector<SSG_lineFeature> asLineFeatures(std::vector<std::vector<SSG_basicFeature1D>>& perLine) {
    std::vector<SSG_lineFeature> lines(perLine.size());
    for (size_t i = 0; i < perLine.size(); ++i) {
        lines[i].lineIdx = static_cast<int32_t>(i);
        lines[i].features = std::move(perLine[i]);
    }
    return lines;
}

// Median of the height of a sample of the measured points, after the rotation R when given.
double medianValidZ(const Scan& scan, const double* R = nullptr) {
    std::vector<double> z;
    for (size_t i = 0; i < scan.size(); i += 7) {
        for (size_t k = 0; k < scan[i].size(); k += 7) {
            const SKrNL3DPoint& p = scan[i][k].pt3D;
            if (p.z < kMinValidZ) continue;
            z.push_back(R ? R[6] * p.x + R[7] * p.y + R[8] * p.z : p.z);
        }
    }
    if (z.empty()) return 0.0;
    std::nth_element(z.begin(), z.begin() + static_cast<long>(z.size() / 2), z.end());
    return z[z.size() / 2];
}

RegionSummary regionFromPixels(int label, int pixels, int left, int right, int top, int bottom,
                               const ImageResult& img) {
    RegionSummary r;
    r.label = label;
    r.pixels = pixels;
    auto wx = [&](int c) { return img.xOrigin + (c - img.margin) * img.scale; };
    auto wy = [&](int row) { return img.yOrigin + (row - img.margin) * img.scale; };
    r.box.xMin = wx(left);
    r.box.xMax = wx(right + 1);
    r.box.yMin = wy(top);
    r.box.yMax = wy(bottom + 1);
    r.box.zMin = 0;
    r.box.zMax = 0;
    return r;
}

void runImageRoad(Scan& scan, double groundZ, const Params& params, int threads, ImageResult& img,
                  std::vector<StageTime>& times) {
    img.ran = true;

    {
        StageTimer t{times, "top-view projection"};
        const SWD_pointCloudPara cloud = wd_getPointCloudPara(scan);
        if (cloud.roi.xRange.max < cloud.roi.xRange.min) return;
        double scale = std::max(cloud.pointSpacing, cloud.lineSpacing);
        if (!(scale > 0)) scale = 1.0;
        const double w = cloud.roi.xRange.max - cloud.roi.xRange.min;
        const double h = cloud.roi.yRange.max - cloud.roi.yRange.min;
        // Keep the picture of a huge scan to a sane size.
        scale = std::max(scale, std::max(w, h) / 4000.0);
        img.scale = scale;
        img.margin = 2;
        img.xOrigin = cloud.roi.xRange.min;
        img.yOrigin = cloud.roi.yRange.min;
        const int cols = static_cast<int>(w / scale) + 2 * img.margin + 1;
        const int rows = static_cast<int>(h / scale) + 2 * img.margin + 1;

        // Only the object points are projected: those standing clearly above the ground.
        Scan objects(scan.size());
        const double zMin = groundZ + params.objectHeight;
        parallelFor(static_cast<int>(scan.size()), threads, [&](int b, int e) {
            for (int i = b; i < e; ++i) {
                objects[static_cast<size_t>(i)] = scan[static_cast<size_t>(i)];
                for (SKrNL3DPosition& p : objects[static_cast<size_t>(i)])
                    if (!(p.pt3D.z > zMin)) p.pt3D.z = 0.0;
            }
        });
        cv::Mat proj = cv::Mat::zeros(rows, cols, CV_32FC1);
        cv::Mat idx = cv::Mat::zeros(rows, cols, CV_32SC2);
        // Links up to 3.5 pixels long, so that the row gap closing (trunc(3.5) = 3) fills the
        // single empty columns that levelling leaves between neighbouring lines.
        pointClout2DProjection(objects, cloud.roi.xRange, cloud.roi.yRange, scale, 0.0, img.margin,
                               3.5 * scale, proj, idx);
        img.objectMask = proj > 1e-4;
    }
    const cv::Mat& mask = img.objectMask;
    cv::Mat dist;
    {
        StageTimer t{times, "distance transform and peaks"};
        cv::Mat src;
        mask.convertTo(src, CV_32FC1, 1000000.0 / 255.0);  // 0 on the background, large inside
        sg_distanceTrans(src, dist, 0);
        std::vector<SSG_2DValueI> peaks;
        sg_getLocalPeaks_distTransform(dist, peaks, {params.peakWindow, params.peakWindow});
        for (const SSG_2DValueI& p : peaks) {
            if (p.valueD < params.minPeakDistance) continue;
            PeakSummary s;
            s.col = p.x;
            s.row = p.y;
            s.x = img.xOrigin + (p.x - img.margin + 0.5) * img.scale;
            s.y = img.yOrigin + (p.y - img.margin + 0.5) * img.scale;
            s.distance = p.valueD * img.scale;
            img.peaks.push_back(s);
        }
    }
    if (!dist.empty() && !img.peaks.empty()) {
        StageTimer t{times, "watershed"};
        double maxD = 0;
        cv::minMaxLoc(dist, nullptr, &maxD);
        const int maxLevel = static_cast<int>(std::ceil(maxD)) + 1;
        SWD_waterShedImage ws;
        ws.width = dist.cols;
        ws.height = dist.rows;
        ws.grayImg.assign(static_cast<size_t>(dist.rows), std::vector<int32_t>(static_cast<size_t>(dist.cols)));
        ws.markerImg.assign(static_cast<size_t>(dist.rows), std::vector<int32_t>(static_cast<size_t>(dist.cols), 0));
        for (int r = 0; r < dist.rows; ++r) {
            const float* d = dist.ptr<float>(r);
            const uchar* m = mask.ptr<uchar>(r);
            for (int c = 0; c < dist.cols; ++c) {
                // The relief falls towards the object centres; the background is never flooded.
                ws.grayImg[static_cast<size_t>(r)][static_cast<size_t>(c)] =
                    m[c] ? std::clamp(maxLevel - static_cast<int>(std::lround(d[c])), 0, maxLevel) : maxLevel + 1;
            }
        }
        std::vector<SSG_2DValueI> seeds;
        for (const PeakSummary& p : img.peaks) seeds.push_back({p.col, p.row, 0, p.distance, 0});
        wd_seedWatershed(ws, seeds, maxLevel, 2);
        std::map<int, RegionSummary> regions;
        std::map<int, std::array<int, 5>> acc;  // pixels, left, right, top, bottom
        for (int r = 0; r < ws.height; ++r) {
            for (int c = 0; c < ws.width; ++c) {
                const int label = ws.markerImg[static_cast<size_t>(r)][static_cast<size_t>(c)];
                if (label < 2) continue;
                auto it = acc.find(label);
                if (it == acc.end()) {
                    acc[label] = {1, c, c, r, r};
                } else {
                    std::array<int, 5>& a = it->second;
                    ++a[0];
                    a[1] = std::min(a[1], c);
                    a[2] = std::max(a[2], c);
                    a[3] = std::min(a[3], r);
                    a[4] = std::max(a[4], r);
                }
            }
        }
        for (const auto& [label, a] : acc)
            img.watershedRegions.push_back(regionFromPixels(label, a[0], a[1], a[2], a[3], a[4], img));
    }
    {
        StageTimer t{times, "two-pass labelling"};
        cv::Mat labels;
        std::vector<SSG_Region> regions;
        SG_TwoPassLabel(mask, labels, regions, 8);
        for (const SSG_Region& r : regions) {
            if (r.pixelCnt < 20) continue;  // specks that survived as single blobs
            img.labelledRegions.push_back(
                regionFromPixels(r.labelID, r.pixelCnt, r.left, r.right, r.top, r.bottom, img));
        }
    }
    {
        StageTimer t{times, "clustering"};
        std::vector<SKrNL3DPosition> samples;
        const int s = params.clusterStride;
        for (int r = 0; r < mask.rows; r += s) {
            const uchar* m = mask.ptr<uchar>(r);
            for (int c = 0; c < mask.cols; c += s) {
                if (!m[c]) continue;
                SKrNL3DPosition p;
                p.ptIdx = static_cast<int32_t>(samples.size());
                p.pt3D = {img.xOrigin + (c - img.margin + 0.5) * img.scale,
                          img.yOrigin + (r - img.margin + 0.5) * img.scale, 1.0};
                samples.push_back(p);
            }
        }
        std::vector<std::vector<SKrNL3DPosition>> clusters;
        sg_pointClustering(samples, 1.5 * s * img.scale, clusters);
        int label = 0;
        for (const auto& c : clusters) {
            ++label;
            if (c.size() < 3) continue;
            RegionSummary r;
            r.label = label;
            r.pixels = static_cast<int>(c.size());
            for (const SKrNL3DPosition& p : c) widen(r.box, p.pt3D.x, p.pt3D.y, 0.0);
            img.clusters.push_back(r);
        }
    }
}

}  // namespace

void calibTilt(const SSG_planeCalibPara& para, double& alongXDeg, double& alongYDeg, double& tiltDeg) {
    // planeCalib turns the ground normal n onto (0, 0, -1), so n = R^T (0, 0, -1).
    const double nx = -para.planeCalib[6], ny = -para.planeCalib[7], nz = -para.planeCalib[8];
    // The ground z = a x + b y + c has the normal (a, b, -1).
    alongXDeg = std::atan(nx / -nz) * kRadToDeg;
    alongYDeg = std::atan(ny / -nz) * kRadToDeg;
    tiltDeg = std::acos(std::clamp(std::fabs(nz), 0.0, 1.0)) * kRadToDeg;
}

int noiseFilterParallel(Scan& scan, SSG_outlierFilterParam param, int threads,
                        const std::function<void(int)>& beforeLine) {
    if (scan.empty()) return 0;
    const size_t n = scan[0].size();
    bool equalLines = true;
    for (const Line& l : scan) equalLines = equalLines && l.size() == n;
    auto alongLine = [&](int i) {
        if (beforeLine) beforeLine(i);
        wd_vectorDataRemoveOutlier_overwrite(scan[static_cast<size_t>(i)], param);
    };
    if (threads <= 1 && equalLines) {
        // One sweep, as wd_noiseFilter makes it: each line is filtered along itself just before
        // its points take the next step of their columns.
        lp::detail::filterColumnRuns(scan, param, 0, n, alongLine);
        return 0;
    }
    parallelFor(static_cast<int>(scan.size()), threads, [&](int b, int e) {
        for (int i = b; i < e; ++i) alongLine(i);
    });
    if (!equalLines) return -1000;
    // Across the lines: each thread sweeps the lines for its own range of point indices, with the
    // library's column procedure (the same one wd_noiseFilter runs over all indices at once).
    parallelFor(static_cast<int>(n), threads, [&](int b, int e) {
        lp::detail::filterColumnRuns(scan, param, static_cast<size_t>(b), static_cast<size_t>(e), [](int) {});
    });
    return 0;
}

PipelineResult runPipeline(Scan& scan, const Scan* calibScan, const Params& params,
                           const PipelineOptions& opt, const ProgressFn& progress) {
    PipelineResult res;
    res.lines = static_cast<int>(scan.size());
    for (const Line& l : scan) res.points += static_cast<long long>(l.size());
    const int lines = res.lines;
    const int threads = std::max(1, opt.threads);
    auto note = [&](const std::string& s) { res.notes.push_back(s); };

    // ---- Calibration road ----
    CalibrationResult& cal = res.calib;
    cal.method = opt.haveStoredCalib ? "stored" : calibMethodName(opt.calib);
    if (opt.haveStoredCalib) {
        cal.made = true;
        cal.para = opt.storedCalib;
        cal.groundLevel = opt.storedGroundLevel;
        calibTilt(cal.para, cal.tiltAlongXDeg, cal.tiltAlongYDeg, cal.tiltDeg);
    } else if (opt.calib != CalibMethod::None) {
        StageTimer t{res.times, "ground calibration"};
        Scan copy;
        Scan* target = &scan;
        if (calibScan) {
            copy = *calibScan;  // the calibration operations take the scan by reference
            target = &copy;
        }
        switch (opt.calib) {
            case CalibMethod::Histogram:
                cal.para = sg_getPlaneCalibPara2(*target);
                cal.made = cal.para.planeHeight != -1.0;
                break;
            case CalibMethod::Rois: {
                std::vector<SKrNL3DLaserLine> arr = arrayForm(*target);
                std::vector<SKrNL3DRangeD> rois = opt.calibRois;
                cal.para = sg_getPlaneCalibPara_ROIs(arr.data(), static_cast<int>(arr.size()), rois);
                cal.made = !(isIdentity(cal.para.planeCalib) && cal.para.planeHeight == 0.0);
                break;
            }
            case CalibMethod::Hole:
                cal.para = sg_getHolePlaneCalibPara(*target);
                cal.made = !(isIdentity(cal.para.planeCalib) && cal.para.planeHeight == 0.0);
                // The hole calibration zeroes ptIdx; give the scan its point numbers back.
                if (target == &scan)
                    for (Line& l : scan)
                        for (size_t k = 0; k < l.size(); ++k) l[k].ptIdx = static_cast<int32_t>(k);
                break;
            case CalibMethod::None:
                break;
        }
        if (cal.made) {
            calibTilt(cal.para, cal.tiltAlongXDeg, cal.tiltAlongYDeg, cal.tiltDeg);
            cal.groundLevel = medianValidZ(calibScan ? *calibScan : scan, cal.para.planeCalib);
        } else {
            note("ground calibration found no ground: the scan is not levelled");
        }
    }
    // Measured points per line, counted where a stage has the line at hand: before and after
    // levelling, and after the noise filter (by the line features); the scan is not read again
    // only to count. Neither calibration touches a z, so the count before levelling is the count
    // the scan came with.
    std::vector<long long> validPerLine(static_cast<size_t>(lines), 0);
    std::vector<long long> validFirst(static_cast<size_t>(lines), 0);
    auto sumOf = [](const std::vector<long long>& v) {
        long long n = 0;
        for (long long c : v) n += c;
        return n;
    };
    const bool level = opt.level && cal.made;
    const double* R = cal.para.planeCalib;
    auto levelLine = [&](int i) {
        Line& line = scan[static_cast<size_t>(i)];
        validFirst[static_cast<size_t>(i)] = countValid(line);
        lineDataRT_vector(line, R, 0.0);
        validPerLine[static_cast<size_t>(i)] = countValid(line);
    };
    if (!level) res.validPoints = countValid(scan, threads);
    long long validBeforeFilter = res.validPoints;

    // ---- Feature road ----
    if (opt.noiseFilter) {
        // With levelling, each line is levelled just before the filter reads it, while it is in
        // the cache. The filter reads a line only after its along-line pass, and its column runs
        // change earlier lines only, so this is exactly levelling every line and then filtering.
        const std::string stage = level ? "levelling and noise filter" : "noise filter";
        StageTimer t{res.times, stage};
        std::atomic<long long> done{0};
        std::function<void(int)> beforeLine;
        if (level) {
            beforeLine = [&](int i) {
                levelLine(i);
                const long long now = ++done;
                if (progress && (now % 64 == 0 || now == lines)) progress(stage, now, lines);
            };
        }
        res.noiseStatus = noiseFilterParallel(scan, params.outlier, threads, beforeLine);
        res.noiseFiltered = true;
    } else if (level) {
        StageTimer t{res.times, "levelling"};
        forEachLine(lines, threads, "levelling", progress, [&](int i, Line&) { levelLine(i); });
    }
    if (level) {
        res.levelled = true;
        res.validPoints = sumOf(validFirst);
        validBeforeFilter = sumOf(validPerLine);
    }
    if (res.noiseFiltered && res.noiseStatus != 0)
        note(
            "noise filter: the lines are not all as long as the first; only the along-line pass "
            "ran");

    const double groundZ = cal.made ? cal.groundLevel : medianValidZ(scan);
    const unsigned ex = opt.extractors;
    const bool doCorner = (ex & kCorner) != 0;
    const bool doJump = (ex & kJump) != 0;
    const bool doGap = (ex & kGap) != 0;
    const bool doV = (ex & kVShape) != 0;
    const bool doSemi = (ex & kSemiCircle) != 0;
    const bool doRing = (ex & kRing) != 0;
    const bool doGlove = (ex & kGlove) != 0;
    const bool doRight = (ex & kRightAngle) != 0;
    const bool doFlat = (ex & kFlatPeak) != 0;

    const size_t L = static_cast<size_t>(lines);
    std::vector<SSG_lineFeature> cornerLF(doCorner ? L : 0), vLF(doV ? L : 0), rightLF(doRight ? L : 0);
    std::vector<std::vector<SSG_basicFeature1D>> jumpF(doJump ? L : 0), gloveF(doGlove ? L : 0), flatF(doFlat ? L : 0);
    std::vector<std::vector<SSG_basicFeatureGap>> gapF(doGap ? L : 0);
    std::vector<std::vector<SSG_featureSemiCircle>> semiF(doSemi ? L : 0);
    std::vector<std::vector<SWD_segFeature>> ringF(doRing ? L : 0);
    // The semicircle finder takes the smallest z as the top: it sees the object points as their
    // depth below a level above everything, with the ground and the cuts left unmeasured.
    const double semiTop = groundZ + 1000.0;
    const double semiMin = groundZ + params.objectHeight;
    const cv::Mat noLabels;
    const bool anyFeature = doCorner || doJump || doGap || doV || doSemi || doRing || doGlove || doRight || doFlat;
    if (anyFeature) {
        StageTimer t{res.times, "line features"};
        forEachLine(lines, threads, "line features", progress, [&](int i, Line& scratch) {
            Line& line = scan[static_cast<size_t>(i)];
            const size_t s = static_cast<size_t>(i);
            const int n = static_cast<int>(line.size());
            validPerLine[s] = countValid(line);
            if (doCorner) sg_getLineCornerFeature(line.data(), n, i, params.corner, &cornerLF[s]);
            if (doJump) sg_getLineJumpFeature_cornerMethod(line.data(), n, i, params.jump, jumpF[s]);
            if (doV) {
                // A V is a slope of rising z followed by one of falling z: a groove when z is a
                // distance from the sensor. The extractor sees the line as depths below a level
                // above everything, and its features get their heights back.
                Line& depth = freshCopy(line, scratch);
                for (SKrNL3DPosition& p : depth)
                    if (p.pt3D.z >= kMinValidZ) p.pt3D.z = semiTop - p.pt3D.z;
                vLF[s].lineIdx = i;
                sg_getLineLVFeature(depth.data(), n, i, params.slope, params.vshape, &vLF[s]);
                auto heightBack = [&](std::vector<SSG_basicFeature1D>& v) {
                    for (SSG_basicFeature1D& f : v)
                        if (f.jumpPos2D.y >= 0 && f.jumpPos2D.y < n) f.jumpPos.z = line[static_cast<size_t>(f.jumpPos2D.y)].pt3D.z;
                };
                heightBack(vLF[s].features);
                heightBack(vLF[s].endings);
            }
            if (doRight) {
                rightLF[s].lineIdx = i;
                sg_getLineRigthAngleFeature(line.data(), n, i, params.rightAngle[0], params.rightAngle[1],
                                            params.rightAngle[2], params.rightAngle[3], &rightLF[s]);
            }
            if (doGap) sg_getLineGapFeature(freshCopy(line, scratch), i, params.gap, params.gapRange, gapF[s]);
            if (doRing) wd_getRingArcFeature(freshCopy(line, scratch), i, params.ring, params.ringWidth, ringF[s]);
            if (doGlove) wd_getLineGloveArcs(line, i, params.glove, gloveF[s]);
            if (doFlat)
                sg_getFlatLineLocalPeaks_vector(freshCopy(line, scratch), i, params.flatPeak.slopeLen,
                                                params.flatPeak.jumpTh, params.flatPeak.peakWidth, flatF[s]);
            if (doSemi) {
                Line& depth = freshCopy(line, scratch);
                for (SKrNL3DPosition& p : depth)
                    p.pt3D.z = p.pt3D.z > semiMin ? semiTop - p.pt3D.z : 0.0;
                cv::Mat labels = noLabels;
                sg_getLineUpperSemiCircleFeature(depth.data(), n, i, params.semiCircleWidthScale,
                                                 params.semiCircleSlope, semiF[s], labels);
                // Report the semicircles at their heights again.
                for (SSG_featureSemiCircle& c : semiF[s]) {
                    c.midPt.z = semiTop - c.midPt.z;
                    c.minZ = semiTop - c.minZ;
                }
            }
        });
    }

    if (res.noiseFiltered)
        res.pointsRemoved =
            validBeforeFilter - (anyFeature ? sumOf(validPerLine) : countValid(scan, threads));

    // Growing: each kind in line order; the kinds are independent of one another.
    struct GrowJob {
        Extractor kind;
        std::function<void(KindResult&)> run;
    };
    std::vector<GrowJob> jobs;
    const SSG_treeGrowParam g = params.grow;
    if (doCorner)
        jobs.push_back({kCorner, [&](KindResult& k) {
                            collectLineFeatures(cornerLF, k);
                            std::vector<SSG_featureTree> incremental;
                            if (opt.checkIncremental) {
                                for (int i = 0; i < lines; ++i) {
                                    std::vector<SSG_basicFeature1D> f = cornerLF[static_cast<size_t>(i)].features;
                                    sg_lineFeaturesGrowing(cornerLF[static_cast<size_t>(i)].lineIdx, i + 1 == lines, f,
                                                           incremental, g);
                                }
                            }
                            std::vector<SSG_featureTree> trees = growBatch(cornerLF, g);
                            if (opt.checkIncremental)
                                res.incrementalAgrees = sameTrees(trees, incremental) ? 1 : 0;
                            k.trees = summariseTrees(trees);
                        }});
    auto pointKind = [&](Extractor e, std::vector<SSG_lineFeature>* lf, std::vector<std::vector<SSG_basicFeature1D>>* pf) {
        jobs.push_back({e, [&, lf, pf](KindResult& k) {
                            std::vector<SSG_lineFeature> wrapped;
                            std::vector<SSG_lineFeature>& use = lf ? *lf : (wrapped = asLineFeatures(*pf));
                            collectLineFeatures(use, k);
                            std::vector<SSG_featureTree> trees = growBatch(use, g);
                            k.trees = summariseTrees(trees);
                        }});
    };
    if (doJump) pointKind(kJump, nullptr, &jumpF);
    if (doGap)
        jobs.push_back({kGap, [&](KindResult& k) {
                            collectFeatures(gapF, k);
                            std::vector<SSG_gapFeatureTree> trees;
                            for (int i = 0; i < lines; ++i)
                                sg_lineGapsGrowing(i, i + 1 == lines, gapF[static_cast<size_t>(i)], trees, g);
                            for (const SSG_gapFeatureTree& t : trees)
                                k.trees.push_back(summariseNodes(t.treeType, t.sLineIdx, t.eLineIdx,
                                                                 t.treeNodes));
                        }});
    if (doV) pointKind(kVShape, &vLF, nullptr);
    if (doSemi)
        jobs.push_back({kSemiCircle, [&](KindResult& k) {
                            collectFeatures(semiF, k);
                            std::vector<SSG_semiCircleFeatureTree> open, valid, invalid;
                            for (int i = 0; i < lines; ++i)
                                sg_getFeatureGrowingTrees_semiCircle(semiF[static_cast<size_t>(i)], i, lines, open,
                                                                     valid, invalid, g);
                            for (const SSG_semiCircleFeatureTree& t : valid)
                                k.trees.push_back(summariseNodes(t.treeType, t.sLineIdx, t.eLineIdx,
                                                                 t.treeNodes));
                        }});
    if (doRing)
        jobs.push_back({kRing, [&](KindResult& k) {
                            collectFeatures(ringF, k);
                            std::vector<SWD_segFeatureTree> trees;
                            wd_getSegFeatureGrowingTrees(ringF, trees, g);
                            for (const SWD_segFeatureTree& t : trees)
                                k.trees.push_back(
                                    summariseNodes(0, t.sLineIdx, t.eLineIdx, t.treeNodes));
                        }});
    if (doGlove) pointKind(kGlove, nullptr, &gloveF);
    if (doRight) pointKind(kRightAngle, &rightLF, nullptr);
    if (doFlat) pointKind(kFlatPeak, nullptr, &flatF);

    if (!jobs.empty()) {
        StageTimer t{res.times, "growing"};
        std::vector<KindResult> out(jobs.size());
        parallelFor(static_cast<int>(jobs.size()), threads, [&](int b, int e) {
            for (int j = b; j < e; ++j) {
                out[static_cast<size_t>(j)].kind = extractorName(jobs[static_cast<size_t>(j)].kind);
                jobs[static_cast<size_t>(j)].run(out[static_cast<size_t>(j)]);
            }
        });
        res.kinds = std::move(out);  // the jobs are in pipeline order
    }

    // ---- Image road ----
    if (opt.imageRoad) runImageRoad(scan, groundZ, params, threads, res.image, res.times);
    return res;
}

}  // namespace lp_tool
