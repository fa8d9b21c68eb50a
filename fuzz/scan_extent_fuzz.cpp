// Scan extent, spacing statistics and the top-view projection: ragged scans with empty lines
// and edge values, projection parameters of any sign and size, images of any size and type.
#include <cstdint>
#include <vector>

#include "SG_baseFunc.h"
#include "fuzz_input.h"

namespace {

void run(lp_fuzz::Input& in) {
    std::vector<std::vector<SKrNL3DPosition>> scan = in.scan();
    switch (in.byte() % 4) {
        case 0: {
            std::vector<SKrNL3DLaserLine> lines = lp_fuzz::arrayView(scan);
            // Counts of 0 or less are empty lines, whatever the pointer.
            for (SKrNL3DLaserLine& l : lines)
                if (in.byte() < 16) l.positionCnt = -static_cast<int32_t>(in.range(0, 3));
            const int lineNum = in.flag() ? -static_cast<int>(in.range(0, 2)) : static_cast<int>(lines.size());
            sg_getScanDataROI(lines.empty() ? nullptr : lines.data(), lineNum < 0 || !lines.empty() ? lineNum : 0);
            lp_fuzz::checkHostData(lines);
            break;
        }
        case 1: sg_getScanDataROI_vector(scan); break;
        case 2: wd_getPointCloudPara(scan); break;
        default: {
            SKrNLRangeD xr{in.coord(), in.coord()}, yr{in.coord(), in.coord()};
            if (in.flag()) {
                // Fit the ranges to the data most of the time, so that points land in the image.
                SKrNL3DRangeD roi = sg_getScanDataROI_vector(scan);
                xr = roi.xRange;
                yr = roi.yRange;
            }
            const double scale = in.flag() ? 0.25 * static_cast<double>(in.range(1, 16)) : in.param(1.0);
            const double zCut = in.param(20.0);
            const int margin = in.flag() ? static_cast<int>(in.range(0, 8)) : in.anyInt();
            const double linkDist = in.param(2.0);
            cv::Mat proj = in.image(160, CV_32FC1);
            cv::Mat idx = in.flag() ? cv::Mat(proj.rows, proj.cols, CV_32SC2, cv::Scalar::all(-1)) : in.image(160, CV_32SC2);
            pointClout2DProjection(scan, xr, yr, scale, zCut, margin, linkDist, proj, idx);
            break;
        }
    }
}

}  // namespace

LP_FUZZ_TARGET(run)
