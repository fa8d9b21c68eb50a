#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "SG_lineFeature.h"
#include "scan_builders.h"

using lp_test::makeLine;

namespace {

// Bumps 6 wide along y (7 points, y step 1) with their top (smallest z) at the centre, each
// followed by `gap` unmeasured points.
std::vector<double> bumps(int count, int gap) {
    std::vector<double> z;
    for (int b = 0; b < count; ++b) {
        for (int d = -3; d <= 3; ++d) z.push_back(50 + std::abs(d));
        for (int g = 0; g < gap; ++g) z.push_back(0);
    }
    return z;
}

std::vector<SSG_featureSemiCircle> semicircles(std::vector<SKrNL3DPosition>& line, int lineIdx,
                                               double widthScale, double maxGapY,
                                               cv::Mat labels = cv::Mat()) {
    std::vector<SSG_featureSemiCircle> out;
    sg_getLineUpperSemiCircleFeature(line.data(), static_cast<int>(line.size()), lineIdx,
                                     widthScale, {3, 99, 99, maxGapY}, out, labels);
    for (const auto& s : out) {
        EXPECT_EQ(s.flag, 0);
        EXPECT_EQ(s.lineIdx, lineIdx);
    }
    return out;
}

}  // namespace

TEST(SemiCircle, SeparateBumps) {
    auto line = makeLine(bumps(3, 4));
    auto found = semicircles(line, 2, 2, 2);  // width limit 8
    ASSERT_EQ(found.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(found[k].startPtIdx, 11 * k);
        EXPECT_EQ(found[k].endPtIdx, 11 * k + 6);
        EXPECT_EQ(found[k].midPtIdx, 11 * k + 3);
        EXPECT_EQ(found[k].midPt.z, 50.0);
        EXPECT_EQ(found[k].width, 6.0);
        EXPECT_EQ(found[k].minZ, 50.0);
    }
    // The peak finder numbered the run's points from the run's start.
    EXPECT_EQ(line[13].ptIdx, 2);

    auto narrow = makeLine(bumps(3, 4));
    EXPECT_TRUE(semicircles(narrow, 2, 1, 2).empty());  // width limit 4
}

TEST(SemiCircle, BridgedGapJoinsRuns) {
    // Two bumps 2 unmeasured points apart (3 along y) merge into one run of width 15.
    auto line = makeLine(bumps(2, 2));
    line.pop_back();
    line.pop_back();
    auto one = semicircles(line, 0, 4, 5);  // limit 16
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].startPtIdx, 0);
    EXPECT_EQ(one[0].endPtIdx, 15);
    EXPECT_EQ(one[0].width, 15.0);
    // The middle y is 7.5, between the unmeasured points 7 and 8: the first of the nearest
    // measured points, 6; the unmeasured z = 0 does not become minZ.
    EXPECT_EQ(one[0].midPtIdx, 6);
    EXPECT_EQ(one[0].minZ, 50.0);
    EXPECT_TRUE(semicircles(line, 0, 3, 5).empty());   // limit 12 < 15
    EXPECT_EQ(semicircles(line, 0, 4, 2).size(), 2u);  // not bridged
}

TEST(SemiCircle, LabelsJoinNeighbours) {
    auto z = bumps(3, 4);
    auto base = makeLine(z);
    const int lineIdx = 1;
    cv::Mat labels = cv::Mat::zeros(static_cast<int>(z.size()), 3, CV_32SC1);
    // The points just outside the first two bumps (7 and 10) carry the same label.
    labels.at<int32_t>(7, lineIdx) = 4;
    labels.at<int32_t>(10, lineIdx) = 4;
    auto line = base;
    auto found = semicircles(line, lineIdx, 2, 2, labels);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].startPtIdx, 0);
    EXPECT_EQ(found[0].endPtIdx, 17);
    EXPECT_EQ(found[0].width, 17.0);
    EXPECT_EQ(found[0].midPtIdx, 6);  // y 8.5: points 7 to 10 are unmeasured
    EXPECT_EQ(found[1].startPtIdx, 22);

    labels.at<int32_t>(10, lineIdx) = 5;  // different labels keep them apart
    line = base;
    EXPECT_EQ(semicircles(line, lineIdx, 2, 2, labels).size(), 3u);
    labels = cv::Mat::zeros(static_cast<int>(z.size()), 3, CV_32SC1);  // label 0 is no label
    line = base;
    EXPECT_EQ(semicircles(line, lineIdx, 2, 2, labels).size(), 3u);
}

TEST(SemiCircle, LabelLookupsNeverLeaveTheImage) {
    auto z = bumps(3, 4);
    struct Case {
        const char* name;
        cv::Mat labels;
        int lineIdx;
    };
    cv::Mat small = cv::Mat::ones(8, 2, CV_32SC1);  // rows 7 inside, row 10 outside
    cv::Mat bytes = cv::Mat::ones(40, 2, CV_8UC1);  // not 32-bit signed
    cv::Mat wide = cv::Mat::ones(40, 2, CV_32SC1);
    const Case cases[] = {
        {"too few rows", small, 1},
        {"wrong type", bytes, 1},
        {"line outside the columns", wide, 5},
        {"negative line index", wide, -1},
        {"empty image", cv::Mat(), 1},
    };
    for (const Case& c : cases) {
        auto line = makeLine(z);
        EXPECT_EQ(semicircles(line, c.lineIdx, 2, 2, c.labels).size(), 3u) << c.name;
    }
}

TEST(SemiCircle, RealisticRowOfRods) {
    // Rods of radius 4 lying side by side on a belt that is not measured, y step 0.25.
    std::vector<double> z;
    for (int rod = 0; rod < 12; ++rod) {
        for (int i = -14; i <= 14; ++i) {
            const double y = i * 0.25;
            z.push_back(200 - std::sqrt(16 - y * y));
        }
        for (int g = 0; g < 6; ++g) z.push_back(0);
    }
    auto line = makeLine(z, 0.25);
    auto found = semicircles(line, 0, 2.5, 0.5, cv::Mat::zeros(int(z.size()), 1, CV_32SC1));
    ASSERT_EQ(found.size(), 12u);
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(found[k].midPtIdx, 35 * k + 14);
        EXPECT_NEAR(found[k].minZ, 196.0, 1e-9);
    }
}

TEST(SemiCircle, NonFiniteAndEmpty) {
    std::vector<SSG_featureSemiCircle> out;
    cv::Mat none;
    sg_getLineUpperSemiCircleFeature(nullptr, 5, 0, 2, {3, 0, 0, 2}, out, none);
    EXPECT_TRUE(out.empty());
    auto z = bumps(3, 4);
    z[2] = std::numeric_limits<double>::quiet_NaN();
    z[14] = std::numeric_limits<double>::infinity();
    auto line = makeLine(z);
    line[25].pt3D.y = std::numeric_limits<double>::quiet_NaN();
    for (const auto& s : semicircles(line, 0, 2, 2)) {
        EXPECT_TRUE(s.startPtIdx >= 0 && s.endPtIdx < int(z.size()));
        EXPECT_TRUE(s.midPtIdx >= s.startPtIdx && s.midPtIdx <= s.endPtIdx);
    }
}
