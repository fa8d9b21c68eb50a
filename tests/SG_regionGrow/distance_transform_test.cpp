#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "SG_regionGrow.h"
#include "distance_reference.h"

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

// Sources, far values, and the values that make minima order-sensitive: NaN, infinities, -0.
cv::Mat mixedImage(int rows, int cols, unsigned seed) {
    cv::Mat m(rows, cols, CV_32FC1);
    std::mt19937 rng(seed);
    const float special[] = {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), -3.5f, 1e30f};
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const unsigned r = rng() % 100;
            m.at<float>(y, x) = r < 10  ? special[rng() % 7]
                                : r < 20 ? 0.0f
                                         : float(rng() % 100000) * 0.37f;
        }
    return m;
}

bool sameBits(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    for (int y = 0; y < a.rows; ++y)
        if (std::memcmp(a.ptr(y), b.ptr(y), a.cols * a.elemSize()) != 0) return false;
    return true;
}

// Sizes around the number of rows swept together and the short-row fallback, sources that are
// views into a larger image, and each metric.
TEST(DistanceTrans, BitIdenticalToPixelByPixelPasses) {
    const cv::Size sizes[] = {{1, 1}, {3, 3}, {4, 7},   {8, 5},   {9, 9},    {9, 10},
                              {10, 9}, {17, 12}, {33, 19}, {64, 64}, {130, 41}};
    unsigned seed = 1;
    for (cv::Size s : sizes)
        for (bool view : {false, true})
            for (int code : {0, 1, 2}) {
                SCOPED_TRACE(testing::Message() << s << " view " << view << " code " << code);
                const cv::Mat whole = mixedImage(s.height + 3, s.width + 5, seed++);
                const cv::Mat src = view ? whole(cv::Rect(2, 1, s.width, s.height))
                                         : whole(cv::Rect(0, 0, s.width, s.height)).clone();
                cv::Mat dst;
                sg_distanceTrans(src, dst, code);
                EXPECT_TRUE(sameBits(dst, lp_test::distance_ref::transform(src, code)));
            }
}

// A destination of the right shape that only the caller holds is written in place; one that
// another header shares, or that is the source itself, is left to its other holders.
TEST(DistanceTrans, DestinationBufferReusedOnlyWhenPrivate) {
    const cv::Mat src = mixedImage(40, 50, 7);
    const cv::Mat expected = lp_test::distance_ref::transform(src, 1);

    cv::Mat own(40, 50, CV_32FC1, cv::Scalar(5.0f));
    const uchar* ownData = own.data;
    sg_distanceTrans(src, own, 1);
    EXPECT_EQ(own.data, ownData);
    EXPECT_TRUE(sameBits(own, expected));

    cv::Mat shared(40, 50, CV_32FC1, cv::Scalar(5.0f));
    const cv::Mat other = shared;
    sg_distanceTrans(src, shared, 1);
    EXPECT_NE(shared.data, other.data);
    EXPECT_TRUE(sameBits(shared, expected));
    EXPECT_EQ(cv::countNonZero(other != 5.0f), 0);

    cv::Mat self = src.clone();
    const cv::Mat selfBefore = self;
    sg_distanceTrans(self, self, 1);
    EXPECT_TRUE(sameBits(self, expected));
    EXPECT_TRUE(sameBits(selfBefore, src));
}

}  // namespace
