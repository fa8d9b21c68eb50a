// Single-linkage clustering of loose points by their distance in the x-y plane.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "SG_clustering.h"
#include "SG_clustering/point_clustering_internal.h"

namespace {

// Points bucketed into square cells at least as wide as the clustering distance, so that every
// point closer than that distance lies in the same or an adjacent cell. Cells list their points
// in input order (CSR layout); taken points are dropped lazily when a cell is next visited.
struct CellGrid {
    int nx = 1;
    int ny = 1;
    std::vector<int32_t> cellOf;   // cell of each point, -1 for points without finite x and y
    std::vector<uint32_t> first;   // first entry of each cell
    std::vector<uint32_t> live;    // one past the last entry still worth visiting
    std::vector<uint32_t> entries;

    CellGrid(const std::vector<SKrNL3DPosition>& pts, double clusterDist) {
        const size_t n = pts.size();
        cellOf.assign(n, -1);
        double xmin = HUGE_VAL, xmax = -HUGE_VAL, ymin = HUGE_VAL, ymax = -HUGE_VAL;
        for (const SKrNL3DPosition& p : pts) {
            if (!std::isfinite(p.pt3D.x) || !std::isfinite(p.pt3D.y)) continue;
            xmin = std::min(xmin, p.pt3D.x);
            xmax = std::max(xmax, p.pt3D.x);
            ymin = std::min(ymin, p.pt3D.y);
            ymax = std::max(ymax, p.pt3D.y);
        }
        double w = xmax - xmin, h = ymax - ymin;
        if (!(w >= 0.0) || !(h >= 0.0)) w = h = 0.0;  // no finite point at all
        // The margin keeps rounding in the cell index from separating a close pair by two cells.
        double cell = clusterDist * 1.0001;
        const bool finiteExtent = std::isfinite(w) && std::isfinite(h);
        if (finiteExtent) {
            // Wider cells stay correct; they only bound the table for sparse or tiny distances.
            const double cap = 2.0 * double(n) + 64.0;
            while ((std::floor(w / cell) + 1.0) * (std::floor(h / cell) + 1.0) > cap) cell *= 2.0;
            nx = int(std::floor(w / cell)) + 1;
            ny = int(std::floor(h / cell)) + 1;
        }
        const size_t cells = size_t(nx) * size_t(ny);
        first.assign(cells + 1, 0);
        for (size_t i = 0; i < n; ++i) {
            const SKrNL3DPoint& p = pts[i].pt3D;
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
            int cx = 0, cy = 0;
            if (finiteExtent) {
                cx = std::min(nx - 1, int((p.x - xmin) / cell));
                cy = std::min(ny - 1, int((p.y - ymin) / cell));
            }
            cellOf[i] = cy * nx + cx;
            ++first[size_t(cellOf[i]) + 1];
        }
        for (size_t c = 0; c < cells; ++c) first[c + 1] += first[c];
        live.assign(first.begin(), first.end() - 1);
        entries.resize(first.back());
        for (size_t i = 0; i < n; ++i)
            if (cellOf[i] >= 0) entries[live[size_t(cellOf[i])]++] = uint32_t(i);
    }
};

}  // namespace

namespace lp::detail {

void _seedClustering(std::vector<SKrNL3DPosition>& cluster, std::vector<SKrNL3DPosition>& points,
                     double clusterDist) {
    for (size_t m = 0; m < cluster.size(); ++m) {
        const SKrNL3DPoint member = cluster[m].pt3D;
        for (SKrNL3DPosition& e : points) {
            if (e.ptIdx < 0 || !closerThan(e.pt3D, member, clusterDist)) continue;
            cluster.push_back(e);
            e.ptIdx = -1;
        }
    }
}

}  // namespace lp::detail

void sg_pointClustering(std::vector<SKrNL3DPosition>& points, double clusterDist,
                        std::vector<std::vector<SKrNL3DPosition>>& clusters) {
    const size_t n = points.size();
    if (n == 0) return;
    // An entry that came in with a negative ptIdx counts as taken: it never joins a cluster and
    // is dropped with the first one, except the very first entry, which still starts it.
    std::vector<uint8_t> taken(n, 0);
    for (size_t i = 1; i < n; ++i) taken[i] = points[i].ptIdx < 0;

    if (!(clusterDist > 0.0)) {
        for (size_t i = 0; i < n; ++i)
            if (!taken[i]) clusters.push_back({points[i]});
        points.clear();
        return;
    }

    CellGrid grid(points, clusterDist);
    std::vector<uint32_t> members, candidates;
    size_t next = 0;
    while (true) {
        while (next < n && taken[next]) ++next;
        if (next == n) break;
        const size_t seed = next;
        taken[seed] = 1;
        members.assign(1, uint32_t(seed));
        std::vector<SKrNL3DPosition> cluster{points[seed]};
        for (size_t m = 0; m < members.size(); ++m) {
            const uint32_t i = members[m];
            const int32_t cell = grid.cellOf[i];
            if (cell < 0) continue;  // without finite x and y nothing is closer than any distance
            const SKrNL3DPoint p = points[i].pt3D;
            const int cx = cell % grid.nx, cy = cell / grid.nx;
            candidates.clear();
            for (int y = std::max(0, cy - 1); y <= std::min(grid.ny - 1, cy + 1); ++y) {
                for (int x = std::max(0, cx - 1); x <= std::min(grid.nx - 1, cx + 1); ++x) {
                    const size_t c = size_t(y) * grid.nx + x;
                    uint32_t keep = grid.first[c];
                    for (uint32_t r = grid.first[c]; r < grid.live[c]; ++r) {
                        const uint32_t j = grid.entries[r];
                        if (taken[j]) continue;
                        grid.entries[keep++] = j;
                        if (lp::detail::closerThan(points[j].pt3D, p, clusterDist))
                            candidates.push_back(j);
                    }
                    grid.live[c] = keep;
                }
            }
            // The plain form visits the remaining points in input order; so do the candidates.
            std::sort(candidates.begin(), candidates.end());
            for (uint32_t j : candidates) {
                taken[j] = 1;
                members.push_back(j);
                cluster.push_back(points[j]);
            }
        }
        clusters.push_back(std::move(cluster));
    }
    points.clear();
}
