/*
 * Checks two searches along a single scan line: down jumps, where z rises by more than a threshold
 * from one measured point to the next, and local extremes of z, thinned out by a window in y.
 * Hand-made profiles of a few points pin down the thresholds and the handling of unmeasured
 * points, longer ones imitate real scans, and the last test feeds in NaN and infinity. Results are
 * mostly compared as lists of array positions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "SG_lineFeature.h"
#include "extractor_profiles.h"
#include "scan_builders.h"

using lp_test::makeLine;
using lp_test::makeLineYZ;

namespace {

// The position within the line is stored in jumpPos2D.y; jumpPos2D.x holds the line index.
std::vector<int> pointIndices(const std::vector<SSG_basicFeature1D>& f) {
    std::vector<int> idx;
    for (const auto& e : f) idx.push_back(e.jumpPos2D.y);
    return idx;
}

}  // namespace

// A down jump is marked on the last measured point before the rise, so {10, 0, 0, 20} gives point
// 0 and not point 2. The rise must exceed the threshold of 5: from 10 to 15 is not enough, from 1
// to 7 is.
TEST(DownJumps, Cases) {
    struct Case {
        const char* name;
        std::vector<double> z;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"step up", {10, 10, 20, 20}, {1}},
        {"fall", {20, 10}, {}},
        {"rise of exactly the threshold", {10, 15}, {}},
        {"rise across a gap", {10, 0, 0, 20}, {0}},
        {"z exactly 1e-4 is measured", {1e-4, 10}, {0}},
        {"two rises", {1, 7, 7, 13}, {0, 2}},
    };
    for (const Case& c : cases) {
        auto line = makeLine(c.z);
        // The search has to overwrite this value with the array position on every point, the
        // unmeasured ones included.
        for (auto& p : line) p.ptIdx = -7;
        std::vector<SSG_basicFeature1D> jumps;
        sg_getLineDownJumps(line.data(), static_cast<int>(line.size()), 3, 5.0, jumps);
        EXPECT_EQ(pointIndices(jumps), c.expected) << c.name;
        for (size_t i = 0; i < line.size(); ++i) EXPECT_EQ(line[i].ptIdx, int(i)) << c.name;
        for (const auto& f : jumps) {
            EXPECT_EQ(f.featureType, 1);
            EXPECT_EQ(f.jumpPos2D.x, 3);
            // The stored position is that of the low point before the rise, not of the point it
            // rises to.
            EXPECT_EQ(f.jumpPos.z, line[f.jumpPos2D.y].pt3D.z);
            EXPECT_EQ(f.featureValue, 0.0);
        }
    }
}

TEST(DownJumps, AppendsAndIgnoresSinglePoint) {
    std::vector<SSG_basicFeature1D> jumps(2);
    auto line = makeLine({10});
    line[0].ptIdx = 42;
    // With a single point the search ends before it renumbers, so ptIdx keeps its 42.
    sg_getLineDownJumps(line.data(), 1, 0, 5.0, jumps);
    EXPECT_EQ(jumps.size(), 2u);
    EXPECT_EQ(line[0].ptIdx, 42);
    line = makeLine({10, 30});
    sg_getLineDownJumps(line.data(), 2, 0, 5.0, jumps);
    EXPECT_EQ(jumps.size(), 3u);
}

TEST(DownJumps, RealisticSteppedProfile) {
    // Raised steps of 30 from every 160th point of each 256-point block, with grooves rising by
    // 0.5 per point that stay below the threshold. Unmeasured points right before two of the
    // steps move those features back to the last measured point.
    auto line = lp_test::stepsAndGrooves(1024);
    line[159].pt3D.z = 0;
    line[670].pt3D.z = 0;
    line[671].pt3D.z = 0;
    std::vector<SSG_basicFeature1D> jumps;
    sg_getLineDownJumps(line.data(), 1024, 0, 5.0, jumps);
    // The steps begin at 160, 416, 672 and 928, so the features belong one point earlier. Point
    // 159 is unmeasured and moves the first back to 158; 670 and 671 move the third back to 669.
    EXPECT_EQ(pointIndices(jumps), (std::vector<int>{158, 415, 669, 927}));
}

TEST(LocalPeaks, Cases) {
    struct Case {
        const char* name;
        std::vector<double> y, z;
        double winY;
        std::vector<int> minima, maxima;
    };
    // An extreme needs a change of trend. In {3, 4, 5} the line ends while still rising and gives
    // nothing, while a trailing unmeasured point closes the trend and makes the 5 a maximum. In
    // the window cases the minima 3 and 3.5 are 2 apart in y: a window of 1 keeps both, a window
    // of 3 drops the shallower one.
    const Case cases[] = {
        {"one valley in z", {0, 1, 2, 3, 4}, {5, 4, 3, 4, 5}, 10, {2}, {}},
        {"plateau keeps its last point", {0, 1, 2, 3, 4}, {5, 4, 3, 3, 4}, 10, {3}, {}},
        {"invalid last point closes the trend", {0, 1, 2, 3}, {3, 4, 5, 0}, 10, {}, {2}},
        {"measured last point leaves it open", {0, 1, 2}, {3, 4, 5}, 10, {}, {}},
        {"narrow window keeps both minima", {0, 1, 2, 3, 4}, {5, 3, 5, 3.5, 5}, 1, {1, 3}, {2}},
        {"wide window keeps the deeper", {0, 1, 2, 3, 4}, {5, 3, 5, 3.5, 5}, 3, {1}, {2}},
        {"equal minima do not drop each other", {0, 1, 2, 3, 4}, {5, 3, 5, 3, 5}, 10, {1, 3}, {2}},
        {"invalid points in between are skipped", {0, 1, 2, 3, 4}, {5, 0, 3, 0, 5}, 10, {2}, {}},
    };
    for (const Case& c : cases) {
        auto line = makeLineYZ(c.y, c.z);
        std::vector<SSG_basicFeature1D> valleys, peaks;
        sg_getLineLocalPeaks(line.data(), static_cast<int>(line.size()), 4, c.winY, valleys, peaks);
        // The names follow the distance to the sensor: a minimum of z goes into peaks with type
        // 13, a maximum into valleys with type 14. The valleys come first in the call, so the two
        // are easy to swap.
        EXPECT_EQ(pointIndices(peaks), c.minima) << c.name;
        EXPECT_EQ(pointIndices(valleys), c.maxima) << c.name;
        for (const auto& f : peaks) EXPECT_EQ(f.featureType, 13) << c.name;
        for (const auto& f : valleys) EXPECT_EQ(f.featureType, 14) << c.name;
    }
}

TEST(LocalPeaks, SinglePointWritesNothing) {
    auto line = makeLine({5});
    line[0].ptIdx = 99;
    std::vector<SSG_basicFeature1D> valleys, peaks;
    sg_getLineLocalPeaks(line.data(), 1, 0, 1.0, valleys, peaks);
    EXPECT_EQ(line[0].ptIdx, 99);
    EXPECT_TRUE(valleys.empty());
    EXPECT_TRUE(peaks.empty());
}

TEST(LocalPeaks, RealisticProfileWithBumps) {
    // Flat at z = 100 with three dips towards the sensor (smaller z) 40 points apart.
    std::vector<double> z(200, 100.0);
    // Each dip reaches z = 90 at its centre. The centres are 40 points, or 20 in y, apart, well
    // beyond the window of 5, so no dip displaces another.
    for (int c : {40, 80, 120}) {
        for (int d = -5; d <= 5; ++d) z[c + d] = 100.0 - (5 - std::abs(d)) * 2.0;
    }
    z[0] = 102.0;  // starts above, so the first trend falls into the first dip
    auto line = makeLine(z, 0.5);
    std::vector<SSG_basicFeature1D> valleys, peaks;
    sg_getLineLocalPeaks(line.data(), static_cast<int>(line.size()), 1, 5.0, valleys, peaks);
    EXPECT_EQ(pointIndices(peaks), (std::vector<int>{40, 80, 120}));
}

TEST(LocalPeaks, NonFiniteHeightsDoNotBreakTheWalk) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto line = makeLineYZ({0, 1, nan, 3, 4, 5}, {5, 3, nan, inf, 2, 5});
    std::vector<SSG_basicFeature1D> valleys, peaks;
    // The window is NaN as well. The loops below only require positions before the end of the six
    // points, not particular extremes.
    sg_getLineLocalPeaks(line.data(), static_cast<int>(line.size()), 0, nan, valleys, peaks);
    for (const auto& f : peaks) EXPECT_LT(f.jumpPos2D.y, 6);
    for (const auto& f : valleys) EXPECT_LT(f.jumpPos2D.y, 6);
    std::vector<SSG_basicFeature1D> jumps;
    sg_getLineDownJumps(line.data(), static_cast<int>(line.size()), 0, 1.0, jumps);
    for (const auto& f : jumps) EXPECT_LT(f.jumpPos2D.y, 6);
}
