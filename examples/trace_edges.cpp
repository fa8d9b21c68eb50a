// Traces the edges of a raised strip across the lines of a scan.
//
//   1. build the scan: a flat plate at height 10 crossed by a strip 6 mm wide and 4 mm high that
//      runs obliquely over the lines, so its edges move along y from line to line;
//   2. find the corners of every line with sg_getLineCornerFeature;
//   3. link them into trees with sg_getFeatureGrowingTrees (all lines at once) and again with
//      sg_lineFeaturesGrowing (line by line, as a scanner delivers them), and check both agree.
#include <laserprofile.h>

#include <cstdio>
#include <vector>

int main() {
    const int lines = 200, points = 400;
    const double step = 0.2;  // mm between lines and between points
    std::vector<std::vector<SKrNL3DPosition>> scan(lines);
    for (int i = 0; i < lines; ++i) {
        const double x = i * step;
        const double stripStart = 20.0 + 0.3 * x;  // the strip drifts 0.3 mm along y per mm of x
        for (int k = 0; k < points; ++k) {
            const double y = k * step;
            const double z = (y >= stripStart && y < stripStart + 6.0) ? 14.0 : 10.0;
            scan[i].push_back(SKrNL3DPosition{k, {x, y, z}});
        }
    }

    // Corners seen over 1 mm; steps higher than 1 mm end a segment.
    const SSG_cornerParam corner{1.0, 1.0, 1.0, 30.0, 60.0, 20.0};
    std::vector<SSG_lineFeature> features(lines);
    for (int i = 0; i < lines; ++i)
        sg_getLineCornerFeature(scan[i].data(), points, i, corner, &features[i]);

    // A feature joins a tree when it lies within 1 mm in y and z of the tree's last node.
    const SSG_treeGrowParam grow{1.0, 1.0, 3, 1.0, 5.0, 5.0};
    std::vector<SSG_featureTree> batch;
    sg_getFeatureGrowingTrees(features, batch, grow);

    std::vector<SSG_featureTree> incremental;
    for (int i = 0; i < lines; ++i)
        sg_lineFeaturesGrowing(i, i + 1 == lines, features[i].features, incremental, grow);

    std::printf("%zu edges traced across %d lines\n", batch.size(), lines);
    for (const SSG_featureTree& t : batch) {
        const SSG_basicFeature1D& first = t.treeNodes.front();
        const SSG_basicFeature1D& last = t.treeNodes.back();
        std::printf("  type %d: %zu nodes, lines %d-%d, from (%.1f, %.1f) to (%.1f, %.1f)\n", t.treeType,
                    t.treeNodes.size(), t.sLineIdx, t.eLineIdx, first.jumpPos.x, first.jumpPos.y,
                    last.jumpPos.x, last.jumpPos.y);
    }
    bool same = incremental.size() == batch.size();
    for (size_t t = 0; same && t < batch.size(); ++t)
        same = incremental[t].treeNodes.size() == batch[t].treeNodes.size() &&
               incremental[t].sLineIdx == batch[t].sLineIdx && incremental[t].eLineIdx == batch[t].eLineIdx;
    std::printf("line-by-line growing: %zu trees (%s)\n", incremental.size(), same ? "agrees" : "differs");
    return same && !batch.empty() ? 0 : 1;
}
