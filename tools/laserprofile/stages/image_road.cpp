#include "stages/image_road.h"

#include <cmath>

#include "laserprofile.h"
#include "stages/parallel.h"
#include "stages/stage_timer.h"

namespace lp_tool {
namespace {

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

}  // namespace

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
        img.objectMask = proj > kMinValidZ;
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
        ws.grayImg.assign(static_cast<size_t>(dist.rows),
                          std::vector<int32_t>(static_cast<size_t>(dist.cols)));
        ws.markerImg.assign(static_cast<size_t>(dist.rows),
                            std::vector<int32_t>(static_cast<size_t>(dist.cols), 0));
        for (int r = 0; r < dist.rows; ++r) {
            const float* d = dist.ptr<float>(r);
            const uchar* m = mask.ptr<uchar>(r);
            for (int c = 0; c < dist.cols; ++c) {
                // The relief falls towards the object centres; the background is never flooded.
                ws.grayImg[static_cast<size_t>(r)][static_cast<size_t>(c)] =
                    m[c] ? std::clamp(maxLevel - static_cast<int>(std::lround(d[c])), 0, maxLevel)
                         : maxLevel + 1;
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
            img.watershedRegions.push_back(
                regionFromPixels(label, a[0], a[1], a[2], a[3], a[4], img));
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

}  // namespace lp_tool
