// The labelling agrees with OpenCV's connected components on images with an empty border.
#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <tuple>
#include <vector>

#include "SG_baseFunc.h"

namespace {

using Stat = std::tuple<int, int, int, int, int>;  // left, right, top, bottom, count

cv::Mat randomBlobs(int rows, int cols, double fill, unsigned seed) {
    cv::Mat noise(rows, cols, CV_32F);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::blur(noise, noise, cv::Size(5, 5));
    // reshape shares its pixels with noise, so without the clone the sort would also reorder the
    // image that is thresholded below.
    cv::Mat sorted = noise.reshape(1, 1).clone();
    cv::sort(sorted, sorted, cv::SORT_EVERY_ROW | cv::SORT_ASCENDING);
    const float th = sorted.at<float>(0, static_cast<int>((1.0 - fill) * (sorted.cols - 1)));
    cv::Mat img = noise > th;  // 0 / 255
    img.row(0).setTo(0);
    img.row(rows - 1).setTo(0);
    img.col(0).setTo(0);
    img.col(cols - 1).setTo(0);
    return img;
}

TEST(TwoPassLabelVsOpenCV, SameRegionsOnRandomBlobs) {
    for (int connectivity : {4, 8}) {
        for (double fill : {0.3, 0.5, 0.7}) {
            const cv::Mat img = randomBlobs(157, 203, fill, 7u + static_cast<unsigned>(fill * 10));
            cv::Mat lab;
            std::vector<SSG_Region> regions;
            SG_TwoPassLabel(img, lab, regions, connectivity);

            cv::Mat cvLab, stats, centroids;
            const int n = cv::connectedComponentsWithStats(img, cvLab, stats, centroids,
                                                           connectivity, CV_32S);
            std::vector<Stat> theirs, ours;
            // OpenCV's label 0 is the background, so its regions start at 1. Left plus width minus
            // 1 gives the inclusive right edge that SSG_Region holds.
            for (int i = 1; i < n; ++i) {
                const int* s = stats.ptr<int>(i);
                theirs.emplace_back(s[cv::CC_STAT_LEFT], s[cv::CC_STAT_LEFT] + s[cv::CC_STAT_WIDTH] - 1,
                                    s[cv::CC_STAT_TOP], s[cv::CC_STAT_TOP] + s[cv::CC_STAT_HEIGHT] - 1,
                                    s[cv::CC_STAT_AREA]);
            }
            for (const SSG_Region& g : regions)
                ours.emplace_back(g.left, g.right, g.top, g.bottom, g.pixelCnt);
            ASSERT_GT(theirs.size(), 1u);
            // The two sides may number their regions differently, so both lists are sorted before
            // they are compared.
            std::sort(theirs.begin(), theirs.end());
            std::sort(ours.begin(), ours.end());
            EXPECT_EQ(ours, theirs) << connectivity << " " << fill;

            // Same partition of the pixels: each of our labels maps to exactly one of theirs.
            std::vector<int> map(regions.size() + 2, -1);
            bool consistent = true;
            for (int r = 0; r < img.rows && consistent; ++r)
                for (int c = 0; c < img.cols; ++c) {
                    const int a = lab.at<int>(r, c), b = cvLab.at<int>(r, c);
                    if ((a == 0) != (b == 0)) consistent = false;
                    // Region labels start at 2, hence the two spare slots in map. The check runs
                    // one way only, but together with equal region counts and the same foreground
                    // it rules out two of our labels sharing one of theirs.
                    if (a < 2) continue;
                    if (map[a] == -1) map[a] = b;
                    if (map[a] != b) consistent = false;
                }
            EXPECT_TRUE(consistent) << connectivity << " " << fill;
        }
    }
}

}  // namespace
