// The per-thread working arrays of the corner family: a line's results do not depend on the
// lines the thread handled before (longer, shorter, other operations), and threads do not share.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "SG_lineFeature.h"

namespace {

std::vector<SKrNL3DPosition> profile(int n, int seed) {
    std::vector<SKrNL3DPosition> line(static_cast<std::size_t>(n));
    uint32_t s = static_cast<uint32_t>(seed);
    for (int i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        const double noise = 0.05 * (static_cast<double>(s >> 8) / 16777216.0 - 0.5);
        const double z = (i % 10 == 3) ? 0.0 : 50.0 + ((i / 40 + seed) % 3) * 4.0 + noise;
        line[static_cast<std::size_t>(i)] = {i, {0.0, i * 0.05, z}};
    }
    return line;
}

// Every operation of the family on one line, as comparable numbers.
std::vector<double> allCorners(int n, int seed) {
    const SSG_cornerParam p{0.5, 1.0, 0.5, 20.0, 60.0, 20.0};
    std::vector<double> out;
    auto add = [&](const std::vector<SSG_basicFeature1D>& f) {
        for (const auto& c : f)
            out.insert(out.end(), {double(c.featureType), double(c.jumpPos2D.y), c.featureValue});
        out.push_back(-1);
    };
    std::vector<SKrNL3DPosition> line = profile(n, seed);
    SSG_lineFeature lf;
    sg_getLineCornerFeature(line.data(), n, 0, p, &lf);
    add(lf.features), add(lf.endings);
    line = profile(n, seed);
    SSG_lineFeature psm;
    wd_getLineCornerFeature_PSM(line.data(), n, 0, 1000.0, p, &psm);
    add(psm.features), add(psm.endings);
    std::vector<SSG_basicFeature1D> f;
    line = profile(n, seed);
    sg_maskData_getLineCornerFeature(line, 0, 0, p, f);  // only the points whose ptIdx is 0
    add(f), f.clear();
    sg_getLineJumpFeature_cornerMethod(line.data(), n, 0, p, f);
    add(f), f.clear();
    sg_getLineCornerFeature_BQ(line.data(), n, 0, 50.0, p, f);
    add(f), f.clear();
    line = profile(n, seed);
    sg_getLineContourCornerFeature_groundMask_BQ(line, std::vector<int>(n, 1), 0, 0.5, p, f);
    add(f);
    std::vector<SSG_basicFeatureGap> gaps;
    sg_getLineGapFeature(line, 0, p, SKrNLRangeD{0.1, 10.0}, gaps);
    for (const auto& g : gaps)
        out.insert(out.end(), {double(g.gapStart.ptIdx), double(g.gapEnd.ptIdx)});
    std::vector<SWD_segFeature> rings;
    wd_getRingArcFeature(line, 0, p, 2.0, rings);
    for (const auto& r : rings) out.insert(out.end(), {double(r.startPtIdx), double(r.endPtIdx)});
    return out;
}

}  // namespace

TEST(CornerScratch, ResultsDoNotDependOnEarlierLinesOrOtherThreads) {
    const int lengths[] = {3000, 40, 0, 1, 700, 5000, 2};
    // Each length on a fresh thread: nothing left over from another line.
    std::vector<std::vector<double>> fresh;
    for (int k = 0; k < 7; ++k) {
        std::thread t([&] { fresh.push_back(allCorners(lengths[k], k)); });
        t.join();
    }
    EXPECT_FALSE(fresh[0].empty());
    // The same lines one after another on this thread, twice, and on four threads at once.
    for (int round = 0; round < 2; ++round)
        for (int k = 0; k < 7; ++k) EXPECT_EQ(allCorners(lengths[k], k), fresh[k]) << k;
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int id = 0; id < 4; ++id)
        threads.emplace_back([&, id] {
            for (int round = 0; round < 3; ++round)
                for (int k = 0; k < 7; ++k) {
                    const int j = (k + id) % 7;
                    wrong[id] += allCorners(lengths[j], j) != fresh[j];
                }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}
