// The corner family: corners, the height-limited and masked variants, jumps by the corner method,
// gaps, ring arcs, and the reference-height and ground-mask corners. ptIdx values come as indices,
// small mask values or with preset mark bits, because several of these operations read them.
#include <cstdint>
#include <vector>

#include "SG_lineFeature.h"
#include "fuzz_input.h"

namespace {

bool sameFeature(const SSG_basicFeature1D& a, const SSG_basicFeature1D& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

SSG_cornerParam cornerParam(lp_fuzz::Input& in) {
    if (in.byte() < 200)  // the usual magnitudes, so that corners are actually found
        return {in.param(2.0), in.param(2.0), 0.25 * static_cast<double>(in.range(1, 16)), in.param(15.0),
                in.param(60.0), in.param(20.0)};
    return {in.param(2.0), in.param(2.0), in.param(1.0), in.param(15.0), in.param(60.0), in.param(20.0)};
}

void run(lp_fuzz::Input& in) {
    const uint8_t op = in.byte() % 8;
    std::vector<SKrNL3DPosition> line = in.line();
    int count = static_cast<int>(line.size());
    if (in.byte() < 24) count = -static_cast<int>(in.range(0, 3));
    SKrNL3DPosition* data = line.empty() ? nullptr : line.data();
    const int lineIdx = in.flag() ? static_cast<int>(in.range(0, 100)) : in.anyInt();
    const SSG_cornerParam cp = cornerParam(in);
    switch (op) {
        case 0:
        case 1: {
            SSG_lineFeature lf;
            lf.lineIdx = -5;
            lf.features.resize(in.byte() % 2);
            lf.endings.resize(in.byte() % 2);
            const auto fb = lf.features, eb = lf.endings;
            if (op == 0) sg_getLineCornerFeature(data, count, lineIdx, cp, &lf);
            else wd_getLineCornerFeature_PSM(data, count, lineIdx, in.param(30.0), cp, &lf);
            if (lf.lineIdx != lineIdx) __builtin_trap();
            lp_fuzz::checkPrefix(fb, lf.features, sameFeature);
            lp_fuzz::checkPrefix(eb, lf.endings, sameFeature);
            if ((lf.endings.size() - eb.size()) % 2 != 0) __builtin_trap();
            break;
        }
        case 2: {
            std::vector<SSG_basicFeature1D> corners;
            const int mask = in.flag() ? static_cast<int>(in.range(0, 3)) : in.anyInt();
            sg_maskData_getLineCornerFeature(line, lineIdx, mask, cp, corners);
            break;
        }
        case 3: {
            std::vector<SSG_basicFeature1D> jumps;
            sg_getLineJumpFeature_cornerMethod(data, count, lineIdx, cp, jumps);
            break;
        }
        case 4: {
            std::vector<SSG_basicFeatureGap> gaps;
            sg_getLineGapFeature(line, lineIdx, cp, {in.param(1.0), in.param(10.0)}, gaps);
            for (size_t i = 0; i < line.size(); ++i)
                if (line[i].ptIdx != static_cast<int32_t>(i)) __builtin_trap();
            break;
        }
        case 5: {
            std::vector<SWD_segFeature> segs;
            wd_getRingArcFeature(line, lineIdx, cp, in.param(10.0), segs);
            for (size_t i = 0; i < line.size(); ++i)
                if (line[i].ptIdx != static_cast<int32_t>(i)) __builtin_trap();
            break;
        }
        case 6: {
            std::vector<SSG_basicFeature1D> corners;
            sg_getLineCornerFeature_BQ(data, count, lineIdx, in.param(20.0), cp, corners);
            break;
        }
        default: {
            // The mask is indexed by ptIdx; it may be shorter than the line or empty.
            std::vector<int> mask(static_cast<size_t>(in.flag() ? line.size() : in.range(0, 64)));
            for (int& m : mask) m = in.byte() < 64 ? 1 : 0;
            std::vector<SSG_basicFeature1D> corners;
            sg_getLineContourCornerFeature_groundMask_BQ(line, mask, lineIdx, in.param(5.0), cp, corners);
            break;
        }
    }
}

}  // namespace

LP_FUZZ_TARGET(run)
