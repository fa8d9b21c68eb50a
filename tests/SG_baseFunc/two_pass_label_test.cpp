// Two-pass labelling: region numbering, boxes, counts, border rule and the input guards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SG_baseFunc.h"

namespace {

// An image from rows of characters: '.' is 0, '#' is 1, digits are their value.
cv::Mat mask(const std::vector<std::string>& rows) {
    cv::Mat m(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()), CV_8UC1);
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c) {
            const char ch = rows[r][c];
            m.at<uchar>(r, c) = ch == '.' ? 0 : ch == '#' ? 1 : static_cast<uchar>(ch - '0');
        }
    return m;
}

struct Box {
    int left, right, top, bottom, cnt;
};

void expectRegions(const std::vector<SSG_Region>& got, const std::vector<Box>& want,
                   const std::string& name) {
    ASSERT_EQ(got.size(), want.size()) << name;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].labelID, static_cast<int>(i) + 2) << name << " " << i;
        EXPECT_EQ(got[i].left, want[i].left) << name << " " << i;
        EXPECT_EQ(got[i].right, want[i].right) << name << " " << i;
        EXPECT_EQ(got[i].top, want[i].top) << name << " " << i;
        EXPECT_EQ(got[i].bottom, want[i].bottom) << name << " " << i;
        EXPECT_EQ(got[i].pixelCnt, want[i].cnt) << name << " " << i;
    }
}

TEST(TwoPassLabel, RegionsBoxesAndConnectivity) {
    struct Case {
        const char* name;
        std::vector<std::string> img;
        int connectivity;
        std::vector<Box> regions;
    };
    const std::vector<Case> cases{
        {"block", {".....", ".###.", ".###.", ".###.", "....."}, 4, {{1, 3, 1, 3, 9}}},
        {"diagonal4", {"....", ".#..", "..#.", "...."}, 4, {{1, 1, 1, 1, 1}, {2, 2, 2, 2, 1}}},
        {"diagonal8", {"....", ".#..", "..#.", "...."}, 8, {{1, 2, 1, 2, 2}}},
        {"antiDiagonal8", {"....", "..#.", ".#..", "...."}, 8, {{1, 2, 1, 2, 2}}},
        // The arms meet only in the bottom row: one label after the merge.
        {"U", {".......", ".#...#.", ".#...#.", ".#####.", "......."}, 4, {{1, 5, 1, 3, 9}}},
        // A staircase that only 8-connectivity joins, merging three provisional labels.
        {"W8", {".........", ".#...#...", "..#.#.#..", "...#...#.", "........."}, 8,
         {{1, 7, 1, 3, 7}}},
        // Labels follow the first pixel in raster order, not the box corners.
        {"order", {"......", "....#.", ".#..#.", ".####.", "......"}, 4, {{1, 4, 1, 3, 7}}},
        {"twoOrdered", {"......", "....#.", ".#....", ".#..#.", "......"}, 4,
         {{4, 4, 1, 1, 1}, {1, 1, 2, 3, 2}, {4, 4, 3, 3, 1}}},
        // Border pixels are never labelled and do not join interior pixels.
        {"borderBridge", {"#####", "#.#.#", "#####"}, 8, {{2, 2, 1, 1, 1}}},
        {"borderOnly", {"#..#", "....", "#..#"}, 8, {}},
    };
    for (const Case& t : cases) {
        std::vector<SSG_Region> regions{{9, 9, 9, 9, 9, 9}};
        cv::Mat lab;
        SG_TwoPassLabel(mask(t.img), lab, regions, t.connectivity);
        ASSERT_FALSE(regions.empty());
        EXPECT_EQ(regions[0].labelID, 9) << t.name;  // appended, not cleared
        regions.erase(regions.begin());
        expectRegions(regions, t.regions, t.name);
        ASSERT_EQ(lab.type(), CV_32SC1) << t.name;
        // Every pixel of a region carries its label, and the counts add up.
        for (const SSG_Region& g : regions) {
            int n = 0;
            for (int r = 0; r < lab.rows; ++r)
                for (int c = 0; c < lab.cols; ++c) n += lab.at<int>(r, c) == g.labelID;
            EXPECT_EQ(n, g.pixelCnt) << t.name;
        }
    }
}

TEST(TwoPassLabel, LabelImageValuesAndNonBinaryInput) {
    // 255 is what hosts usually have in masks; any non-zero value is foreground, and the label
    // table is never indexed by a raw pixel value.
    const cv::Mat img = mask({"9.....", ".99.7.", "..9.7.", "......"});
    cv::Mat lab;
    std::vector<SSG_Region> regions;
    SG_TwoPassLabel(img * 255 / 9, lab, regions, 4);
    ASSERT_EQ(regions.size(), 2u);
    const int expected[4][6] = {{1, 0, 0, 0, 0, 0}, {0, 2, 2, 0, 3, 0}, {0, 0, 2, 0, 3, 0},
                                {0, 0, 0, 0, 0, 0}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c) EXPECT_EQ(lab.at<int>(r, c), expected[r][c]) << r << "," << c;
}

TEST(TwoPassLabel, ThinImagesGiveTheConvertedInputAndNoRegion) {
    for (const cv::Mat& img : {mask({"#.#", "###"}), mask({"##", "##", "##", "#."}), cv::Mat(0, 5, CV_8UC1)}) {
        cv::Mat lab;
        std::vector<SSG_Region> regions;
        SG_TwoPassLabel(img, lab, regions, 8);
        EXPECT_TRUE(regions.empty());
        ASSERT_EQ(lab.size(), img.size());
        for (int r = 0; r < img.rows; ++r)
            for (int c = 0; c < img.cols; ++c)
                EXPECT_EQ(lab.at<int>(r, c), img.at<uchar>(r, c) != 0 ? 1 : 0);
    }
}

TEST(TwoPassLabel, WrongTypeLeavesBothOutputsUnchanged) {
    cv::Mat lab = cv::Mat::ones(2, 2, CV_8UC1);
    std::vector<SSG_Region> regions{{1, 2, 3, 4, 5, 6}};
    const cv::Mat before = lab.clone();
    for (int type : {CV_16UC1, CV_8UC3, CV_32SC1, CV_32FC1}) {
        SG_TwoPassLabel(cv::Mat::ones(5, 5, type), lab, regions, 8);
        EXPECT_EQ(lab.type(), CV_8UC1);
        EXPECT_EQ(cv::countNonZero(lab != before), 0);
        EXPECT_EQ(regions.size(), 1u);
    }
}

TEST(TwoPassLabel, RegionOfInterestAndOutputSharingTheInputObject) {
    // A view into a larger image (rows not contiguous) and labelImg being the input object itself.
    cv::Mat big = cv::Mat::zeros(10, 12, CV_8UC1);
    big(cv::Rect(3, 3, 3, 2)).setTo(1);
    cv::Mat view = big(cv::Rect(2, 2, 6, 5));
    std::vector<SSG_Region> regions;
    SG_TwoPassLabel(view, view, regions, 4);
    ASSERT_EQ(regions.size(), 1u);
    expectRegions(regions, {{1, 3, 1, 2, 6}}, "roi");
    EXPECT_EQ(view.type(), CV_32SC1);
    EXPECT_EQ(big.at<uchar>(3, 3), 1);  // the host's image is not overwritten
}

TEST(TwoPassLabel, CheckerboardFillsTheWorstCaseLabelTable) {
    // Every other interior pixel starts a new label with 4-connectivity: the most labels an image
    // can need. Checked under the sanitizers for table bounds.
    const int n = 41;
    cv::Mat img = cv::Mat::zeros(n, n, CV_8UC1);
    for (int r = 1; r < n - 1; ++r)
        for (int c = 1; c < n - 1; ++c) img.at<uchar>(r, c) = (r + c) % 2 == 0;
    cv::Mat lab;
    std::vector<SSG_Region> regions;
    SG_TwoPassLabel(img, lab, regions, 4);
    EXPECT_EQ(regions.size(), static_cast<size_t>(((n - 2) * (n - 2) + 1) / 2));
    regions.clear();
    SG_TwoPassLabel(img, lab, regions, 8);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].pixelCnt, ((n - 2) * (n - 2) + 1) / 2);
}

}  // namespace
