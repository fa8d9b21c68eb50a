// Single-linkage clustering of loose points by their distance in the x-y plane.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "SG_clustering.h"
#include "SG_clustering/point_clustering_internal.h"

namespace {

// Points bucketed into square cells at least as wide as the clustering distance, so that every
// point closer than that distance lies in the same or an adjacent cell. Each cell holds the x, y
// and input position of its free points in input order (CSR layout), so that the search reads
// memory sequentially; a point leaves its cell when it is taken.
struct CellGrid {
    struct Entry {
        double x, y;
        uint32_t idx;  // position in the input
        int32_t cell;
    };
    int nx = 1;
    int ny = 1;
    std::vector<int32_t> cellOf;  // cell of each point, -1 for points without finite x and y
    // Entries of a cell: first, and one past the last free one; side by side so that a row of
    // neighbouring cells shares cache lines.
    struct Span {
        uint32_t first;
        uint32_t live;
    };
    std::vector<Span> span;
    std::vector<Entry> entries;

    CellGrid(const std::vector<SKrNL3DPosition>& pts, const std::vector<uint8_t>& taken,
             double clusterDist) {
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
        std::vector<uint32_t> first(cells + 1, 0);
        for (size_t i = 0; i < n; ++i) {
            const SKrNL3DPoint& p = pts[i].pt3D;
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
            int cx = 0, cy = 0;
            if (finiteExtent) {
                cx = std::min(nx - 1, int((p.x - xmin) / cell));
                cy = std::min(ny - 1, int((p.y - ymin) / cell));
            }
            cellOf[i] = cy * nx + cx;
            if (!taken[i]) ++first[size_t(cellOf[i]) + 1];
        }
        for (size_t c = 0; c < cells; ++c) first[c + 1] += first[c];
        span.resize(cells);
        for (size_t c = 0; c < cells; ++c) span[c] = Span{first[c], first[c]};
        entries.resize(first.back());
        for (size_t i = 0; i < n; ++i)
            if (cellOf[i] >= 0 && !taken[i]) {
                const SKrNL3DPoint& p = pts[i].pt3D;
                entries[span[size_t(cellOf[i])].live++] = Entry{p.x, p.y, uint32_t(i), cellOf[i]};
            }
    }

    // Takes point idx out of its cell (a cluster's first member).
    void remove(uint32_t idx) {
        const int32_t c = cellOf[idx];
        if (c < 0) return;
        Entry* b = entries.data() + span[size_t(c)].first;
        Entry* e = entries.data() + span[size_t(c)].live;
        Entry* it = std::find_if(b, e, [&](const Entry& x) { return x.idx == idx; });
        if (it == e) return;
        std::copy(it + 1, e, it);
        --span[size_t(c)].live;
    }

    // Grows the cluster of `seed` (already out of its cell) breadth-first: for each member in
    // turn, every free point closer than clusterDist joins and leaves its cell, the joiners of
    // one member in input order when inputOrder is set. visit(entry) sees each member in order,
    // the seed first.
    template <class Visit>
    void grow(const Entry& seed, double clusterDist, bool inputOrder, Visit visit) {
        queue.assign(1, seed);
        for (size_t m = 0; m < queue.size(); ++m) {
            const Entry member = queue[m];
            visit(member);
            if (member.cell < 0) continue;  // without finite x and y nothing is close to it
            const int cx = member.cell % nx, cy = member.cell / nx;
            const size_t before = queue.size();
            for (int y = std::max(0, cy - 1); y <= std::min(ny - 1, cy + 1); ++y) {
                for (int x = std::max(0, cx - 1); x <= std::min(nx - 1, cx + 1); ++x) {
                    const size_t c = size_t(y) * nx + x;
                    Span& sp = span[c];
                    uint32_t keep = sp.first;
                    for (uint32_t r = sp.first; r < sp.live; ++r) {
                        const Entry& e = entries[r];
                        if (lp::detail::closerThanXY(e.x, e.y, member.x, member.y, clusterDist))
                            queue.push_back(e);
                        else
                            entries[keep++] = e;
                    }
                    sp.live = keep;
                }
            }
            // The plain form visits the remaining points in input order; so do the joiners.
            if (inputOrder)
                std::sort(queue.begin() + std::ptrdiff_t(before), queue.end(),
                          [](const Entry& a, const Entry& b) { return a.idx < b.idx; });
        }
    }

    std::vector<Entry> queue;  // scratch of grow
};

}  // namespace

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

    // Clusters start from the first free point in input order, as in the plain form.
    CellGrid grid(points, taken, clusterDist);
    size_t next = 0;
    while (true) {
        while (next < n && taken[next]) ++next;
        if (next == n) break;
        const uint32_t seed = uint32_t(next);
        grid.remove(seed);
        std::vector<SKrNL3DPosition> cluster;
        grid.grow(CellGrid::Entry{points[seed].pt3D.x, points[seed].pt3D.y, seed, grid.cellOf[seed]}, clusterDist, true,
                  [&](const CellGrid::Entry& m) {
                      taken[m.idx] = 1;
                      cluster.push_back(points[m.idx]);
                  });
        clusters.push_back(std::move(cluster));
    }
    points.clear();
}
