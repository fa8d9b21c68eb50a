// Image operations: two-pass labelling, distance transform and the two peak searches. Images
// from 0 x 0 to 1 x N and a few dozen pixels a side, of the expected and of wrong element types,
// views with their own row step; grid scans with ragged lines; windows of any size.
#include <cstdint>
#include <vector>

#include "SG_baseFunc.h"
#include "SG_regionGrow.h"
#include "fuzz_input.h"

namespace {

SSG_localPkParam window(lp_fuzz::Input& in) {
    if (in.byte() < 200) return {static_cast<int32_t>(in.range(2, 12)), static_cast<int32_t>(in.range(2, 12))};
    return {in.anyInt(), in.anyInt()};
}

void run(lp_fuzz::Input& in) {
    switch (in.byte() % 4) {
        case 0: {
            cv::Mat bw = in.image(64, in.byte() < 220 ? CV_8UC1 : -1);
            // Binary images as the labelling expects them, unless the bytes say otherwise.
            if (bw.type() == CV_8UC1 && in.byte() < 200)
                for (int r = 0; r < bw.rows; ++r)
                    for (int c = 0; c < bw.cols; ++c) bw.ptr<uint8_t>(r)[c] = bw.ptr<uint8_t>(r)[c] ? 1 : 0;
            cv::Mat labels = in.flag() ? cv::Mat() : in.image(8);
            std::vector<SSG_Region> regions(in.byte() % 2);
            const int connectivity = in.flag() ? 8 : in.anyInt();
            SG_TwoPassLabel(bw, labels, regions, connectivity);
            break;
        }
        case 1: {
            cv::Mat src = in.image(64, in.byte() < 220 ? CV_32FC1 : -1);
            if (src.type() == CV_32FC1 && in.byte() < 160)
                for (int r = 0; r < src.rows; ++r)
                    for (int c = 0; c < src.cols; ++c) {
                        float& v = src.ptr<float>(r)[c];
                        if (v == v) v = v > 0 ? 1e6f : 0.0f;  // sources and far pixels; NaN stays
                    }
            cv::Mat dst = in.flag() ? cv::Mat() : in.image(8);
            sg_distanceTrans(src, dst, in.flag() ? static_cast<int>(in.range(0, 2)) : in.anyInt());
            if (in.flag() && dst.type() == CV_32FC1) {
                std::vector<SSG_2DValueI> peaks;
                sg_getLocalPeaks_distTransform(dst, peaks, window(in));
            }
            break;
        }
        case 2: {
            cv::Mat dist = in.image(64, in.byte() < 220 ? CV_32FC1 : -1);
            std::vector<SSG_2DValueI> peaks(in.byte() % 2);
            sg_getLocalPeaks_distTransform(dist, peaks, window(in));
            break;
        }
        default: {
            std::vector<std::vector<SKrNL3DPosition>> scan = in.scan(48, 96);
            std::vector<SKrNL3DLaserLine> lines = lp_fuzz::arrayView(scan);
            for (SKrNL3DLaserLine& l : lines)
                if (in.byte() < 8) l.positionCnt = -static_cast<int32_t>(in.range(0, 3));
            std::vector<SSG_2DValueI> peaks;
            const int lineNum = in.byte() < 16 ? -static_cast<int>(in.range(0, 2)) : static_cast<int>(lines.size());
            if (lines.empty()) break;  // no scan to point at
            sg_getLocalPeaks(lines.data(), lineNum, peaks, window(in));
            lp_fuzz::checkHostData(lines);
            break;
        }
    }
}

}  // namespace

LP_FUZZ_TARGET(run)
