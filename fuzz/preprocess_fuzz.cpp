// Outlier removal, smoothing, run segmentation and the two-directional noise filter: lines with
// edge values, counts that disagree with the buffer's sign, thresholds of any sign.
#include <cstdint>
#include <vector>

#include "SG_lineFeature.h"
#include "WD_noiseFilter.h"
#include "fuzz_input.h"

namespace {

// Compares ptIdx by value and only the coordinates by bytes, because the record can have padding
// between the two. The three doubles have none, and bytewise comparison lets an unchanged NaN
// match.
bool samePoint(const SKrNL3DPosition& a, const SKrNL3DPosition& b) {
    return a.ptIdx == b.ptIdx && std::memcmp(&a.pt3D, &b.pt3D, sizeof a.pt3D) == 0;
}

void run(lp_fuzz::Input& in) {
    const uint8_t op = in.byte() % 10;
    // The noise filter needs a whole scan, so it is handled before a single line is drawn. This
    // leaves 8 as the operation that reaches default.
    if (op == 9) {
        std::vector<std::vector<SKrNL3DPosition>> scan = in.scan(48, 256);
        // 12345 is neither accepted status, so a filter that returns without writing its status
        // traps.
        int status = 12345;
        wd_noiseFilter(scan, {in.param(2.0), in.param(5.0)}, &status);
        if (status != 0 && status != -1000) __builtin_trap();
        return;
    }
    std::vector<SKrNL3DPosition> line = in.line();
    const SSG_outlierFilterParam fp{in.param(2.0), in.param(5.0)};
    // A count of 0 or less is an empty line; never more than the buffer holds.
    int count = static_cast<int>(line.size());
    // Only cases 0, 2 and 3 use this count; the others take the vector at its full size.
    if (in.byte() < 24) count = -static_cast<int>(in.range(0, 3));
    SKrNL3DPosition* data = line.empty() ? nullptr : line.data();
    switch (op) {
        case 0: sg_lineDataRemoveOutlier_changeOriginData(data, count, fp); break;
        case 1: wd_vectorDataRemoveOutlier_overwrite(line, fp); break;
        case 2:
        case 3: {
            std::vector<SKrNL3DPosition> out = in.line(8);
            // -7 cannot be a point index, so the loop below can tell preset entries from newly
            // reported ones.
            std::vector<int> removed(in.byte() % 3, -7);
            const std::vector<int> before = removed;
            if (op == 2) sg_lineDataRemoveOutlier(data, count, fp, out, removed);
            else sg_lineDataRemoveOutlier_ptDistMethod(data, count, fp, out, removed);
            lp_fuzz::checkPrefix(before, removed, [](int a, int b) { return a == b; });
            // The output must be replaced, with one point per input point. Clamping first matters:
            // a count of -2 means 0 points, but cast directly to size_t it would be huge.
            if (out.size() != static_cast<size_t>(count > 0 ? count : 0)) __builtin_trap();
            for (int r : removed)
                if (r != -7 && (r < 0 || r >= count)) __builtin_trap();
            break;
        }
        case 4: {
            std::vector<SKrNL3DPosition> out = in.line(8);
            sg_lineDataSmoothing(line, in.anyInt(12), out);
            // Plain smoothing replaces what out held, so the size must equal the line's.
            if (out.size() != line.size()) __builtin_trap();
            break;
        }
        case 5: {
            std::vector<SKrNL3DPosition> out = in.line(8);
            const std::vector<SKrNL3DPosition> before = out;
            sg_lineSegSmoothing(line, in.param(1.0), in.param(1.0), in.anyInt(12), out);
            // Segment smoothing appends instead: 3 earlier points and a line of 10 must give 13,
            // with the first 3 unchanged.
            if (out.size() != before.size() + line.size()) __builtin_trap();
            lp_fuzz::checkPrefix(before, out, samePoint);
            break;
        }
        case 6: {
            std::vector<SSG_RUN> runs(in.byte() % 2, SSG_RUN{1, 2, 3});
            wd_getLineDataIntervals(line, {in.param(1.0), in.param(1.0), in.param(1.0)}, runs);
            // Each run must cover at least one index and end inside the line. The sum is taken in
            // size_t so that two large int32 values cannot overflow. The preset {1, 2, 3} is
            // exempt because it may not fit: on a 2-point line it would end at 3.
            for (const SSG_RUN& r : runs)
                if (r.start < 0 || r.len < 1 || static_cast<size_t>(r.start) + static_cast<size_t>(r.len) > line.size())
                    if (!(r.start == 1 && r.len == 2 && r.value == 3)) __builtin_trap();
            break;
        }
        case 7: {
            // Runs inside the line, as the run segmentation makes them, and now and then not.
            SSG_RUN r{0, static_cast<int32_t>(line.size()), 1};
            // The empty check keeps the upper bound for start from becoming -1.
            if (in.flag() && !line.empty()) {
                r.start = static_cast<int32_t>(in.range(0, static_cast<int64_t>(line.size()) - 1));
                // Limiting the length by the start keeps the run inside: with 10 points and start
                // 7, it is at most 3. A length of 0 is possible.
                r.len = static_cast<int32_t>(in.range(0, static_cast<int64_t>(line.size()) - r.start));
            } else if (in.byte() < 32) {
                // Reached when the flag is clear or the line is empty. If this branch is not taken
                // either, r still covers the whole line.
                r = {in.anyInt(), in.anyInt(), in.anyInt()};
            }
            std::vector<SSG_RUN> pieces;
            split(r, line, in.param(1.0), pieces);
            break;
        }
        default: {
            std::vector<SSG_featureSemiCircle> flattest, others;
            wd_surfaceLineSegment(line, in.anyInt(1000), {in.param(1.0), in.param(50.0)},
                                  {in.param(1.0), in.param(1.0), in.param(1.0)}, flattest, others);
            break;
        }
    }
}

}  // namespace

LP_FUZZ_TARGET(run)
