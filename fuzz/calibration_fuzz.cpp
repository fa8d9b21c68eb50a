// Ground calibrations: ragged scans, empty lines, z ranges from nothing to huge, boxes of any
// orientation.
#include <cmath>
#include <cstdint>
#include <vector>

#include "SG_baseFunc.h"
#include "fuzz_input.h"

namespace {

// The histogram members keep one bin per unit of z between the lowest and the highest measured
// point, by design: a span of a billion units is a table of gigabytes that the container refuses
// with its own error. Finite heights are kept within a span the fuzzer's memory limit allows;
// NaN, infinities and spans beyond size_t (which the container refuses at once) stay.
void boundHeights(std::vector<std::vector<SKrNL3DPosition>>& scan) {
    for (auto& line : scan)
        for (SKrNL3DPosition& p : line)
            if (std::isfinite(p.pt3D.z) && std::fabs(p.pt3D.z) > 1e5 && std::fabs(p.pt3D.z) < 1e20)
                p.pt3D.z = std::copysign(1e5, p.pt3D.z);
}

void run(lp_fuzz::Input& in) {
    std::vector<std::vector<SKrNL3DPosition>> scan = in.scan(48, 400);
    boundHeights(scan);
    switch (in.byte() % 5) {
        case 0: {
            std::vector<SKrNL3DLaserLine> lines = lp_fuzz::arrayView(scan);
            for (SKrNL3DLaserLine& l : lines)
                if (in.byte() < 16) l.positionCnt = -static_cast<int32_t>(in.range(0, 3));
            sg_getPlaneCalibPara(lines.empty() ? nullptr : lines.data(), static_cast<int>(lines.size()));
            lp_fuzz::checkHostData(lines);
            break;
        }
        case 1: sg_getPlaneCalibPara2(scan); break;
        case 2: {
            std::vector<SKrNL3DLaserLine> lines = lp_fuzz::arrayView(scan);
            std::vector<SKrNL3DRangeD> rois(static_cast<size_t>(in.range(0, 6)));
            const SKrNL3DRangeD all = sg_getScanDataROI_vector(scan);
            for (SKrNL3DRangeD& r : rois) {
                if (in.flag()) {
                    r = all;
                    r.zRange.max = r.zRange.min + in.param(2.0);
                } else {
                    r = {{in.coord(), in.coord()}, {in.coord(), in.coord()}, {in.coord(), in.coord()}};
                }
            }
            const int lineNum = in.byte() < 16 ? -1 : static_cast<int>(lines.size());
            sg_getPlaneCalibPara_ROIs(lines.empty() ? nullptr : lines.data(), lineNum, rois);
            lp_fuzz::checkHostData(lines);
            break;
        }
        case 3: sg_getHolePlaneCalibPara(scan); break;
        default: sg_HCameraVScan_getGroundCalibPara(scan); break;
    }
}

}  // namespace

LP_FUZZ_TARGET(run)
