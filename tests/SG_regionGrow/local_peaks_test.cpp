#include <gtest/gtest.h>

#include <vector>

#include "SG_regionGrow.h"
#include "scan_builders.h"

namespace {

TEST(DistTransformPeaks, PlateauReportsLeftmostThenTopmostOnce) {
    cv::Mat img(12, 12, CV_32FC1, cv::Scalar(0.0f));
    // A 2 x 2 plateau of 5 around (row 5..6, column 5..6), seen by several overlapping windows.
    for (int r = 5; r <= 6; ++r)
        for (int c = 5; c <= 6; ++c) img.at<float>(r, c) = 5.0f;
    std::vector<SSG_2DValueI> peaks{{99, 99, 3, 1.0, 4}};
    sg_getLocalPeaks_distTransform(img, peaks, SSG_localPkParam{8, 8});
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_EQ(peaks[0].x, 99);  // existing entries stay
    EXPECT_EQ(peaks[1].x, 5);
    EXPECT_EQ(peaks[1].y, 5);
    EXPECT_EQ(peaks[1].valueD, 5.0);
    EXPECT_EQ(peaks[1].value, 0);
    EXPECT_EQ(peaks[1].tag, 0);
}

TEST(DistTransformPeaks, BorderRuleUsesTheUnclippedWindow) {
    // 4 x 4 windows start at 0, 2, 4, 6. Column 0 is the first column of every window holding
    // it; the last image column 7 is interior to the window 6..9, which the image clips.
    struct Case {
        int row, col;
        bool reported;
    };
    for (Case c : {Case{3, 0, false}, Case{0, 3, false}, Case{3, 7, true}, Case{7, 3, true}}) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.col);
        cv::Mat img(8, 8, CV_32FC1, cv::Scalar(0.0f));
        img.at<float>(c.row, c.col) = 9.0f;
        std::vector<SSG_2DValueI> peaks;
        sg_getLocalPeaks_distTransform(img, peaks, SSG_localPkParam{4, 4});
        ASSERT_EQ(peaks.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(peaks[0].x, c.col);
            EXPECT_EQ(peaks[0].y, c.row);
        }
    }
}

TEST(DistTransformPeaks, BadWindowOrImageAppendsNothing) {
    cv::Mat img(8, 8, CV_32FC1, cv::Scalar(0.0f));
    img.at<float>(4, 4) = 9.0f;
    for (SSG_localPkParam pk :
         {SSG_localPkParam{1, 4}, SSG_localPkParam{4, 0}, SSG_localPkParam{-3, 4}}) {
        std::vector<SSG_2DValueI> peaks;
        sg_getLocalPeaks_distTransform(img, peaks, pk);
        EXPECT_TRUE(peaks.empty());
    }
    cv::Mat img8(8, 8, CV_8UC1, cv::Scalar(0));
    img8.at<uchar>(4, 4) = 9;
    std::vector<SSG_2DValueI> peaks;
    sg_getLocalPeaks_distTransform(img8, peaks, SSG_localPkParam{4, 4});
    EXPECT_TRUE(peaks.empty());
}

// One valid point in an otherwise unmeasured 10-line scan of 9 points: it is reported exactly
// when some window of the origin grid (x origins 0, 2, 4, 6, 8; y origins 0, 3, 6) holds it off
// the window's unclipped border.
TEST(ScanPeaks, OriginGridOfOddWindows) {
    const int xs[] = {0, 2, 4, 6, 8};
    const int ys[] = {0, 3, 6};
    for (int line = 0; line < 10; ++line) {
        for (int pt = 0; pt < 9; ++pt) {
            std::vector<std::vector<double>> z(10, std::vector<double>(9, 0.0));
            z[line][pt] = 5.0;
            auto scan = lp_test::makeScan(z);
            auto lines = lp_test::arrayView(scan);
            std::vector<SSG_2DValueI> peaks;
            sg_getLocalPeaks(lines.data(), 10, peaks, SSG_localPkParam{4, 6});
            bool expected = false;
            for (int ox : xs)
                for (int oy : ys) expected |= ox < line && line < ox + 3 && oy < pt && pt < oy + 5;
            SCOPED_TRACE(testing::Message() << "line " << line << " pt " << pt);
            ASSERT_EQ(peaks.size(), expected ? 1u : 0u);
            if (expected) {
                EXPECT_EQ(peaks[0].x, line);
                EXPECT_EQ(peaks[0].y, pt);
                EXPECT_EQ(peaks[0].valueD, 5.0);
            }
        }
    }
}

TEST(ScanPeaks, SmallestZWinsAndUnmeasuredWindowsReportNothing) {
    std::vector<std::vector<double>> z(6, std::vector<double>(6, 50.0));
    z[2][3] = 10.0;  // nearest the sensor
    z[3][3] = 10.0;  // equal, found later: loses
    auto scan = lp_test::makeScan(z);
    auto lines = lp_test::arrayView(scan);
    std::vector<SSG_2DValueI> peaks;
    sg_getLocalPeaks(lines.data(), 6, peaks, SSG_localPkParam{6, 6});
    ASSERT_EQ(peaks.size(), 1u);
    EXPECT_EQ(peaks[0].x, 2);
    EXPECT_EQ(peaks[0].y, 3);

    std::vector<std::vector<double>> flat(6, std::vector<double>(6, 0.5e-4));
    auto empty = lp_test::makeScan(flat);
    auto emptyLines = lp_test::arrayView(empty);
    peaks.clear();
    sg_getLocalPeaks(emptyLines.data(), 6, peaks, SSG_localPkParam{4, 4});
    EXPECT_TRUE(peaks.empty());
}

TEST(ScanPeaks, ShortLinesAndBadArgumentsAreSafe) {
    std::vector<std::vector<double>> z(6, std::vector<double>(8, 50.0));
    z[2] = {50.0, 50.0};  // shorter than the first line: the rest counts as unmeasured
    z[3][3] = 10.0;
    auto scan = lp_test::makeScan(z);
    auto lines = lp_test::arrayView(scan);
    std::vector<SSG_2DValueI> peaks;
    sg_getLocalPeaks(lines.data(), 6, peaks, SSG_localPkParam{6, 6});
    ASSERT_EQ(peaks.size(), 1u);
    EXPECT_EQ(peaks[0].x, 3);

    peaks.clear();
    sg_getLocalPeaks(lines.data(), 0, peaks, SSG_localPkParam{6, 6});
    sg_getLocalPeaks(lines.data(), 6, peaks, SSG_localPkParam{1, 6});
    sg_getLocalPeaks(nullptr, 6, peaks, SSG_localPkParam{6, 6});
    EXPECT_TRUE(peaks.empty());
}

}  // namespace
