// Clustering: loose points with edge coordinates and preset taken marks; feature grids whose rows
// differ in length from each other and from the point grid, seeds anywhere, radii of any sign.
#include <cstdint>
#include <vector>

#include "SG_clustering.h"
#include "fuzz_input.h"

namespace {

// The first byte picks the path: below 80 clusters loose points, otherwise one of the two grid
// functions runs. A failed check traps, which the fuzzer records as a crash.
void run(lp_fuzz::Input& in) {
    if (in.byte() < 80) {
        std::vector<SKrNL3DPosition> pts(static_cast<size_t>(in.range(0, 300)));
        for (size_t i = 0; i < pts.size(); ++i) {
            pts[i].ptIdx = in.byte() < 16 ? -1 : static_cast<int32_t>(i);
            // Half-unit steps from 0 to 20 make duplicate points and exactly equal distances
            // common.
            pts[i].pt3D = in.flag() ? SKrNL3DPoint{in.range(0, 40) * 0.5, in.range(0, 40) * 0.5, 1.0} : in.point();
        }
        // The list may already hold one empty cluster, so only clusters from index before onwards
        // are counted.
        std::vector<std::vector<SKrNL3DPosition>> clusters(in.byte() % 2);
        const size_t before = clusters.size();
        size_t total = 0;
        const size_t n = pts.size();
        sg_pointClustering(pts, in.param(1.0), clusters);
        // The call must use up its input, which is why n was saved beforehand. The new clusters
        // may hold fewer points than n, but not more.
        if (!pts.empty()) __builtin_trap();
        for (size_t k = before; k < clusters.size(); ++k) total += clusters[k].size();
        if (total > n) __builtin_trap();
        return;
    }
    const int rows = static_cast<int>(in.range(0, 24)), cols = static_cast<int>(in.range(0, 24));
    const bool ragged = in.byte() < 48;
    std::vector<std::vector<SSG_featureClusteringInfo>> info(static_cast<size_t>(rows));
    std::vector<std::vector<SKrNL3DPoint>> pts(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        const int ci = ragged && in.byte() < 64 ? static_cast<int>(in.range(0, cols + 2)) : cols;
        // Without its own draw, a point row copies the length of its info row.
        const int cp = ragged && in.byte() < 64 ? static_cast<int>(in.range(0, cols + 2)) : ci;
        info[r].resize(static_cast<size_t>(ci));
        pts[r].resize(static_cast<size_t>(cp));
        for (auto& cell : info[r]) {
            const uint8_t b = in.byte();
            // b = 100 sets only the first field, 247 only the fifth, and 252 draws the fourth from
            // -1 to 3.
            cell = {b < 140 ? 1 : 0, 0x1111, 0x2222, b >= 250 ? static_cast<int32_t>(in.range(-1, 3)) : 0,
                    b >= 245 && b < 250 ? 1 : 0, 0x3333, 0x4444};
        }
        for (size_t c = 0; c < pts[r].size(); ++c)
            pts[r][c] = in.byte() < 230 ? SKrNL3DPoint{r * 0.5, c * 0.5, 10.0 + in.range(0, 4) * 0.5} : in.point();
    }
    // Drops trailing point rows or adds one empty row, while info keeps its row count.
    if (ragged && in.flag()) pts.resize(static_cast<size_t>(in.range(0, rows + 1)));
    std::vector<SKrNL2DPoint> members(static_cast<size_t>(in.range(0, 3)));
    for (SKrNL2DPoint& m : members) {
        m = {static_cast<int32_t>(in.range(0, rows > 0 ? rows - 1 : 0)), static_cast<int32_t>(in.range(0, cols > 0 ? cols - 1 : 0))};
        if (in.byte() < 32) m = {in.anyInt(30), in.anyInt(30)};
        // x selects the row. The bounds test is needed because a seed may lie outside the grid or
        // beyond a short row.
        if (m.x >= 0 && m.x < rows && m.y >= 0 && static_cast<size_t>(m.y) < info[m.x].size() && in.flag())
            info[m.x][m.y].flag = 1;
    }
    const int clusterID = in.byte() < 220 ? static_cast<int>(in.range(1, 9)) : in.anyInt();
    if (in.flag()) {
        SSG_treeGrowParam gp{in.param(1.0), in.param(1.0), 0, in.param(1.0), 0, 0};
        const int radius = in.byte() < 220 ? static_cast<int>(in.range(-1, 4)) : in.anyInt(8);
        // Each range starts inverted, with 0 before -1, so it encloses nothing.
        SKrNL3DRangeD roi{{0, -1}, {0, -1}, {0, -1}};
        wd_gridPointClustering(info, pts, radius, gp, clusterID, members, roi);
    } else {
        SKrNLRect rect{0, 0, 0, 0};
        wd_gridPointClustering_labelling(info, pts, clusterID, members, rect);
    }
    // Neither grid function may change the four host fields, whatever the seeds or radius.
    for (const auto& row : info)
        for (const auto& cell : row)
            if (cell.hostData0 != 0x1111 || cell.hostData1 != 0x2222 || cell.hostData2 != 0x3333 ||
                cell.hostData3 != 0x4444)
                __builtin_trap();
}

}  // namespace

LP_FUZZ_TARGET(run)
