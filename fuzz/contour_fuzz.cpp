// Peak contour scans and contour point selection: grid scans whose ptIdx carry random edge codes
// and boundary marks, label images of any size and type, peaks anywhere; contour lists with
// labels inside and outside the announced range.
#include <cstdint>
#include <vector>

#include "SG_regionGrow.h"
#include "fuzz_input.h"

namespace {

SSG_contourPtInfo contourPoint(lp_fuzz::Input& in, int maxLabel) {
    SSG_contourPtInfo p;
    p.lineIdx = static_cast<int32_t>(in.range(0, 50));
    p.ptIdx = static_cast<int32_t>(in.range(0, 50));
    p.edgeType = static_cast<int32_t>(in.range(0, 15));
    // Region labels index a table by design (labels come from a labelling: small and dense), so
    // the labels present stay below 65536; the announced largest label may be anything.
    p.label = in.byte() < 230 ? static_cast<int32_t>(in.range(0, maxLabel < 0 ? 0 : maxLabel))
                              : static_cast<int32_t>(in.range(-3, 65535));
    p.dirFlag = static_cast<int32_t>(in.range(-1, 2));
    p.dist = in.param(5.0);
    p.pt = in.point();
    return p;
}

void scanFromPeak(lp_fuzz::Input& in) {
    std::vector<std::vector<SKrNL3DPosition>> scan = in.scan(40, 64);
    for (auto& line : scan)
        for (SKrNL3DPosition& p : line) {
            const uint8_t b = in.byte();
            // Edge codes in bits 0-3 and 4-7, a boundary mark in bits 8-15.
            p.ptIdx = b < 160 ? 0 : static_cast<int32_t>((b & 0x0F) | (in.byte() & 0xF0) | (b >= 250 ? 0x100 : 0));
        }
    std::vector<SKrNL3DLaserLine> lines = lp_fuzz::arrayView(scan);
    if (lines.empty()) return;
    const int ptNum = lines[0].positionCnt > 0 ? lines[0].positionCnt : 0;
    const int lineNum = static_cast<int>(lines.size());
    cv::Mat labels;
    if (in.byte() < 220) {
        labels.create(in.flag() ? ptNum : static_cast<int>(in.range(0, 64)),
                      in.flag() ? lineNum : static_cast<int>(in.range(0, 48)), CV_32SC4);
        for (int r = 0; r < labels.rows; ++r)
            for (int c = 0; c < labels.cols; ++c) {
                cv::Vec4i& v = labels.at<cv::Vec4i>(r, c);
                v = {static_cast<int>(in.range(-1, 12)), 0, 0, in.byte() < 200 ? 1 : 0};
            }
    } else {
        labels = in.image(48);
    }
    SSG_2DValueI peak{static_cast<int32_t>(in.range(0, lineNum)), static_cast<int32_t>(in.range(0, ptNum)), 0,
                      in.param(4.0), 0};
    if (in.byte() < 24) peak.x = in.anyInt(80);
    if (in.byte() < 24) peak.y = in.anyInt(80);
    SSG_treeGrowParam gp{in.param(), in.param(), static_cast<int32_t>(in.range(0, 5)), in.param(), in.param(), in.param()};
    SSG_bagParam bag{in.param(40.0), in.param(60.0), in.param(10.0)};
    std::vector<SSG_lineConotours> up(in.byte() % 2), down, left, right;
    int mu = -9, md = -9, ml = -9, mr = -9;
    sg_peakXYScan(lines.data(), lineNum, labels, peak, gp, bag, in.flag(), up, down, left, right, &mu, &md, &ml, &mr);
    lp_fuzz::checkHostData(lines);

    // The walks feed the selection, as the host would use them.
    std::vector<SSG_2DValueI> out;
    int facing = -1;
    sg_getContourPts(up, static_cast<int>(in.range(-1, 12)), out, &facing);
    std::vector<SSG_contourPtInfo> flat;
    for (const auto& w : down) flat.insert(flat.end(), w.contourPts.begin(), w.contourPts.end());
    int maxLabel = md;
    for (const SSG_contourPtInfo& p : flat)
        if (p.label > maxLabel) maxLabel = p.label;
    sg_contourPostProc(flat, maxLabel, in.param(5.0), out, 3, &facing);
}

void selection(lp_fuzz::Input& in) {
    std::vector<SSG_2DValueI> out(in.byte() % 3);
    int facing = -1;
    switch (in.byte() % 3) {
        case 0: {
            std::vector<SSG_lineConotours> contours(static_cast<size_t>(in.range(0, 8)));
            for (auto& c : contours) {
                c.scanIdx = static_cast<int32_t>(in.range(0, 50));
                c.contourPts.resize(static_cast<size_t>(in.range(0, 12)));
                for (auto& p : c.contourPts) p = contourPoint(in, 12);
            }
            sg_getContourPts(contours, in.anyInt(12), out, &facing);
            break;
        }
        case 1: {
            // The announced largest label is usually right, and sometimes too small or negative.
            std::vector<SSG_contourPtInfo> pts(static_cast<size_t>(in.range(0, 64)));
            const int maxLabel = static_cast<int>(in.range(0, 20));
            for (auto& p : pts) p = contourPoint(in, maxLabel);
            const int announced = in.byte() < 220 ? maxLabel : in.anyInt(20);
            sg_contourPostProc(pts, announced, in.param(5.0), out, in.anyInt(), &facing);
            break;
        }
        default: {
            std::vector<SSG_conotourPair> pairs(static_cast<size_t>(in.range(0, 32)));
            for (auto& p : pairs) {
                p = {in.anyInt(), static_cast<int32_t>(in.range(0, 6)), static_cast<int32_t>(in.range(0, 6)),
                     in.anyInt(), in.param(), contourPoint(in, 6), contourPoint(in, 6)};
            }
            std::vector<SSG_intPair> ids(static_cast<size_t>(in.range(0, 8)));
            for (auto& id : ids) id = {static_cast<int32_t>(in.range(0, 6)), static_cast<int32_t>(in.range(0, 6)), in.anyInt()};
            std::vector<SSG_conotourPair> valid;
            int fa = -1, fb = -1;
            sg_getPairingContourPts(pairs, ids, valid, {in.coord(), in.coord()}, in.flag(), &fa, &fb);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lp_fuzz::Input in(data, size);
    lp_fuzz::call([&] {
        if (in.flag()) scanFromPeak(in);
        else selection(in);
    });
    return 0;
}
