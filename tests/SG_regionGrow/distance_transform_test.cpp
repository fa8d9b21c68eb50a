/*
 * Checks the two-pass distance transform on float images that are 0 at one source pixel and 1000
 * elsewhere. The tests pin the diagonal cost per metric code, the zero frame around the result,
 * and what happens to the source and destination images.
 */
#include <gtest/gtest.h>

#include "SG_regionGrow.h"

namespace {

cv::Mat singleSource(int rows, int cols, int r, int c) {
    cv::Mat m(rows, cols, CV_32FC1, cv::Scalar(1000.0f));
    m.at<float>(r, c) = 0.0f;
    return m;
}

TEST(DistanceTrans, CentreNeighboursPerMetric) {
    struct Case {
        int code;
        float diagonal;
    };
    // Code 7 expects the same diagonal cost as code 2.
    for (Case c : {Case{0, 1.4142135f}, Case{1, 2.0f}, Case{2, 1.0f}, Case{7, 1.0f}}) {
        SCOPED_TRACE(c.code);
        cv::Mat src = singleSource(5, 5, 2, 2);
        cv::Mat before = src.clone();
        cv::Mat dst;
        sg_distanceTrans(src, dst, c.code);
        ASSERT_EQ(dst.type(), CV_32FC1);
        ASSERT_EQ(dst.size(), src.size());
        EXPECT_NE(dst.data, src.data);
        EXPECT_EQ(cv::norm(src, before, cv::NORM_INF), 0.0);
        EXPECT_EQ(dst.at<float>(2, 2), 0.0f);
        for (auto [r, col] : {std::pair{1, 2}, {3, 2}, {2, 1}, {2, 3}})
            EXPECT_EQ(dst.at<float>(r, col), 1.0f);
        for (auto [r, col] : {std::pair{1, 1}, {1, 3}, {3, 1}, {3, 3}})
            EXPECT_EQ(dst.at<float>(r, col), c.diagonal);
        // The outermost rows and columns read 0, although they are at least 2 from the source.
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(dst.at<float>(0, i), 0.0f);
            EXPECT_EQ(dst.at<float>(4, i), 0.0f);
            EXPECT_EQ(dst.at<float>(i, 0), 0.0f);
            EXPECT_EQ(dst.at<float>(i, 4), 0.0f);
        }
    }
}

TEST(DistanceTrans, PassNeighbourhoodsAreAsymmetric) {
    cv::Mat dst;
    sg_distanceTrans(singleSource(9, 9, 4, 4), dst, 0);
    // Two diagonal steps reach (2, 2). Its mirror image (2, 6) costs one diagonal and two straight
    // steps, 1.414 + 2, and (1, 6) one more straight step.
    EXPECT_NEAR(dst.at<float>(2, 2), 2.8284271f, 1e-5);
    EXPECT_NEAR(dst.at<float>(2, 6), 3.4142135f, 1e-5);
    EXPECT_NEAR(dst.at<float>(1, 6), 4.4142135f, 1e-5);
}

// With two rows every pixel belongs to the frame, so the result is all zero.
TEST(DistanceTrans, TwoRowImageIsOnlyFramed) {
    cv::Mat src(2, 6, CV_32FC1, cv::Scalar(1000.0f));
    cv::Mat dst;
    sg_distanceTrans(src, dst, 0);
    ASSERT_EQ(dst.size(), src.size());
    EXPECT_EQ(cv::countNonZero(dst), 0);
}

TEST(DistanceTrans, NonFloatSourceLeavesDestination) {
    cv::Mat src(5, 5, CV_8UC1, cv::Scalar(200));
    cv::Mat dst(3, 3, CV_32FC1, cv::Scalar(7.0f));
    const uchar* data = dst.data;
    sg_distanceTrans(src, dst, 0);
    // The same buffer and old value show that the destination was neither reallocated nor written.
    EXPECT_EQ(dst.data, data);
    EXPECT_EQ(dst.at<float>(1, 1), 7.0f);
}

}  // namespace
