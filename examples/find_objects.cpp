// Finds the objects lying on a plate from the top view of a scan.
//
//   1. build the scan: a level plate at height 50 with two boxes and a round bar on it;
//   2. project the points standing more than 2 mm above the plate into a top-view mask with
//      pointClout2DProjection;
//   3. measure every mask pixel's distance to the background with sg_distanceTrans, take the
//      object centres as its local peaks (sg_getLocalPeaks_distTransform), split touching objects
//      with a watershed seeded at the peaks (wd_seedWatershed), and label the mask's regions with
//      SG_TwoPassLabel.
#include <laserprofile.h>

#include <cmath>
#include <cstdio>
#include <vector>

int main() {
    const int lines = 240, points = 200;
    const double step = 0.5, plate = 50.0;
    auto height = [](double x, double y) {
        if (x >= 10 && x < 40 && y >= 10 && y < 40) return 20.0;  // box 30 x 30
        if (x >= 60 && x < 80 && y >= 50 && y < 90) return 10.0;  // box 20 x 40
        const double dy = y - 25.0;                               // bar along x, radius 8
        if (x >= 55 && x < 110 && std::fabs(dy) < 8) return 8.0 + std::sqrt(64.0 - dy * dy);
        return 0.0;
    };
    std::vector<std::vector<SKrNL3DPosition>> objects(lines);
    for (int i = 0; i < lines; ++i)
        for (int k = 0; k < points; ++k) {
            const double x = i * step, y = k * step, h = height(x, y);
            // Only the points clearly above the plate go into the top view.
            objects[i].push_back(SKrNL3DPosition{k, {x, y, h > 2.0 ? plate + h : 0.0}});
        }

    const double scale = step;  // one pixel per point
    const int margin = 2;
    const int cols = static_cast<int>((lines - 1) * step / scale) + 2 * margin + 1;
    const int rows = static_cast<int>((points - 1) * step / scale) + 2 * margin + 1;
    cv::Mat mask = cv::Mat::zeros(rows, cols, CV_32FC1), index = cv::Mat::zeros(rows, cols, CV_32SC2);
    pointClout2DProjection(objects, {0.0, (lines - 1) * step}, {0.0, (points - 1) * step}, scale, 0.0, margin,
                           3.5 * scale, mask, index);

    // The mask holds 0 on the background and 1e6 on the objects: the source of a distance map.
    cv::Mat dist;
    sg_distanceTrans(mask, dist, 0);
    std::vector<SSG_2DValueI> peaks;
    sg_getLocalPeaks_distTransform(dist, peaks, {40, 40});

    SWD_waterShedImage relief;
    relief.width = cols;
    relief.height = rows;
    relief.grayImg.assign(rows, std::vector<int32_t>(cols));
    relief.markerImg.assign(rows, std::vector<int32_t>(cols, 0));
    const int top = 100;  // relief level of the background, never flooded
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            relief.grayImg[r][c] = mask.at<float>(r, c) > 0 ? std::max(0, 99 - static_cast<int>(dist.at<float>(r, c))) : top;
    wd_seedWatershed(relief, peaks, top - 1, 2);

    cv::Mat bw, labels;
    mask.convertTo(bw, CV_8UC1, 1.0 / 1000000.0);
    std::vector<SSG_Region> regions;
    SG_TwoPassLabel(bw, labels, regions, 8);

    std::printf("%zu object centres (distance peaks):\n", peaks.size());
    for (const SSG_2DValueI& p : peaks) {
        int area = 0;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) area += relief.markerImg[r][c] == p.value;
        std::printf("  at x %.1f, y %.1f: %.1f mm from the edge, watershed region %d of %d pixels\n",
                    (p.x - margin) * scale, (p.y - margin) * scale, p.valueD * scale, p.value, area);
    }
    std::printf("%zu connected regions in the mask:\n", regions.size());
    for (const SSG_Region& g : regions)
        std::printf("  label %d: %d pixels, x %.1f..%.1f, y %.1f..%.1f\n", g.labelID, g.pixelCnt,
                    (g.left - margin) * scale, (g.right - margin) * scale, (g.top - margin) * scale,
                    (g.bottom - margin) * scale);
    return peaks.empty() ? 1 : 0;
}
