#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "SG_lineFeature.h"
#include "scan_builders.h"

using lp_test::makeLine;
using lp_test::makeLineYZ;

namespace {

// A line with ptIdx cleared: a host index of 16 would act as a jump mark.
std::vector<SKrNL3DPosition> cleanLine(const std::vector<double>& z, double dy = 1.0) {
    auto line = makeLine(z, dy);
    for (auto& p : line) p.ptIdx = 0;
    return line;
}

// z = 10 on y = 0..99, raised to 15 on 50..59.
std::vector<double> slotLine() {
    std::vector<double> z(100, 10.0);
    for (int i = 50; i < 60; ++i) z[i] = 15;
    return z;
}

std::vector<SSG_basicFeature1D> peaks(std::vector<SKrNL3DPosition>& line, double slopeLen,
                                      double jumpTh, double peakWidth) {
    std::vector<SSG_basicFeature1D> out;
    sg_getFlatLineLocalPeaks_vector(line, 8, slopeLen, jumpTh, peakWidth, out);
    for (const auto& f : out) {
        EXPECT_EQ(f.featureType, 13);
        EXPECT_EQ(f.jumpPos2D.x, 8);
        EXPECT_EQ(f.featureValue, 0.0);
    }
    return out;
}

std::vector<int> indices(const std::vector<SSG_basicFeature1D>& f) {
    std::vector<int> idx;
    for (const auto& e : f) idx.push_back(e.jumpPos2D.y);
    return idx;
}

}  // namespace

TEST(FlatLinePeaks, RaisedStepPairMergesWithinPeakWidth) {
    auto line = cleanLine(slotLine());
    auto f = peaks(line, 5, 2, 20);
    ASSERT_EQ(indices(f), std::vector<int>{54});
    EXPECT_DOUBLE_EQ(f[0].jumpPos.y, (49.0 + 60.0) / 2);
    EXPECT_DOUBLE_EQ(f[0].jumpPos.z, 10.0);
    EXPECT_EQ(line[49].ptIdx, 16);
    EXPECT_EQ(line[60].ptIdx, 16);
    EXPECT_EQ(line[54].ptIdx, 13);
    EXPECT_EQ(line[54].pt3D.z, 15.0);  // a measured feature point keeps its coordinates
}

TEST(FlatLinePeaks, StepPairStaysApartBeyondPeakWidth) {
    auto line = cleanLine(slotLine());
    auto f = peaks(line, 5, 2, 5);
    EXPECT_EQ(indices(f), (std::vector<int>{49, 59}));
    EXPECT_DOUBLE_EQ(f[0].jumpPos.z, 12.5);
    EXPECT_EQ(line[49].ptIdx, 13);
    EXPECT_EQ(line[50].ptIdx, 16);
}

TEST(FlatLinePeaks, GapAlongYIsAJump) {
    std::vector<double> y, z;
    for (int i = 0; i < 10; ++i) y.push_back(i), z.push_back(10);
    for (int i = 30; i < 40; ++i) y.push_back(i), z.push_back(10);
    auto line = makeLineYZ(y, z);
    for (auto& p : line) p.ptIdx = 0;
    auto f = peaks(line, 2, 2, 20);
    ASSERT_EQ(indices(f), std::vector<int>{9});
    EXPECT_DOUBLE_EQ(f[0].jumpPos.y, 19.5);
}

TEST(FlatLinePeaks, UnmeasuredMiddleTakesTheAveragedPosition) {
    auto z = slotLine();
    z[54] = 0;
    auto line = cleanLine(z);
    auto f = peaks(line, 5, 2, 20);
    ASSERT_EQ(indices(f), std::vector<int>{54});
    EXPECT_EQ(line[54].ptIdx, 13);
    EXPECT_DOUBLE_EQ(line[54].pt3D.y, 54.5);
    EXPECT_DOUBLE_EQ(line[54].pt3D.z, 10.0);
}

TEST(FlatLinePeaks, RisingSlopes) {
    // Flat at 10, a ramp of 1 per point from y = 50, then (optionally) a plateau and a ramp
    // down far away.
    auto ramp = [](bool plateau) {
        std::vector<double> z(50, 10.0);
        for (int i = 1; i <= 20; ++i) z.push_back(10 + i);
        if (plateau) {
            for (int i = 0; i < 60; ++i) z.push_back(30);
            for (int i = 1; i <= 20; ++i) z.push_back(30 - i);
            for (int i = 0; i < 30; ++i) z.push_back(10);
        }
        return z;
    };
    // A rising slope that is the last entry of the merged list: nothing.
    auto last = cleanLine(ramp(false));
    EXPECT_TRUE(peaks(last, 5, 10, 10).empty());

    // Followed by a plateau: the rise leads up to something, the fall comes down from it.
    auto mesa = cleanLine(ramp(true));
    auto f = peaks(mesa, 5, 10, 10);
    ASSERT_EQ(f.size(), 2u);
    for (const auto& e : f) {
        EXPECT_EQ(e.jumpPos.z, 30.0);
        EXPECT_EQ(mesa[e.jumpPos2D.y].ptIdx, 13);
    }

    // A jump mark already on the line ahead of the rise blocks its forward walk.
    auto marked = cleanLine(ramp(true));
    marked[60].ptIdx = 16;  // inside the rise's forward neighbourhood
    auto g = peaks(marked, 5, 10, 10);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].jumpPos2D.y, f[1].jumpPos2D.y);
}

TEST(FlatLinePeaks, RealisticProfile) {
    // 2048 points at z = 100 (y step 0.1): triangular ridges, a raised slot and a bump.
    std::vector<double> z(2048, 100.0);
    for (int c : {300, 900}) {
        for (int d = -20; d <= 20; ++d) z[c + d] = 100 + (20 - std::abs(d)) * 0.1;
    }
    for (int i = 1400; i < 1420; ++i) z[i] = 103;
    for (int d = -15; d <= 15; ++d) z[1800 + d] = 100 + 2.0 * std::cos(d / 15.0 * 1.5707963);
    auto line = cleanLine(z, 0.1);
    auto f = peaks(line, 0.5, 1.0, 4.0);
    ASSERT_EQ(f.size(), 4u);
    const int centres[] = {300, 900, 1409, 1800};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(f[k].jumpPos2D.y, centres[k], 10) << k;  // inside the feature
}

TEST(FlatLinePeaks, TooFewPointsLeaveTheLineAlone) {
    for (const auto& z : std::vector<std::vector<double>>{{}, {10}, {0, 0, 10, 0}}) {
        auto line = makeLine(z);
        const auto before = line;
        EXPECT_TRUE(peaks(line, 1, 1, 1).empty());
        for (size_t i = 0; i < line.size(); ++i) EXPECT_EQ(line[i].ptIdx, before[i].ptIdx);
    }
}

TEST(FlatLinePeaks, NonFiniteCoordinates) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto z = slotLine();
    z[20] = nan;
    z[55] = std::numeric_limits<double>::infinity();
    auto line = cleanLine(z);
    line[70].pt3D.y = nan;
    for (const auto& f : peaks(line, 5, 2, 20))
        EXPECT_TRUE(f.jumpPos2D.y >= 0 && f.jumpPos2D.y < 100);
    auto line2 = cleanLine(slotLine());
    for (const auto& f : peaks(line2, nan, nan, nan))
        EXPECT_TRUE(f.jumpPos2D.y >= 0 && f.jumpPos2D.y < 100);
}

TEST(FlatLinePeaks, JumpPartners) {
    struct Case {
        const char* name;
        std::vector<double> y, z;
        int idx;
        double y0, z0;  // the averaged position
    };
    std::vector<Case> cases;
    {
        // Up by a jump, down by a slope that starts within peakWidth: one feature over both.
        Case c{"rise then falling slope", {}, {}, 56, 56.5, 10};
        for (int i = 0; i < 100; ++i) {
            c.y.push_back(i);
            c.z.push_back(i < 50 ? 10 : i < 60 ? 15 : i < 65 ? 74 - i : 10);
        }
        cases.push_back(c);
    }
    {
        // A jump made by a y step alone takes the next jump as its partner.
        Case c{"y step then rise", {}, {}, 14, 19.5, 15};
        for (int i = 0; i < 40; ++i) {
            c.y.push_back(i < 10 ? i : i + 10);
            c.z.push_back(i < 20 ? 10 : 20);
        }
        cases.push_back(c);
    }
    for (Case& c : cases) {
        auto line = makeLineYZ(c.y, c.z);
        for (auto& p : line) p.ptIdx = 0;
        auto f = peaks(line, 5, 2, 20);
        ASSERT_EQ(f.size(), 1u) << c.name;
        EXPECT_EQ(f[0].jumpPos2D.y, c.idx) << c.name;
        EXPECT_DOUBLE_EQ(f[0].jumpPos.y, c.y0) << c.name;
        EXPECT_DOUBLE_EQ(f[0].jumpPos.z, c.z0) << c.name;
    }
}
