// Scan extent, mean spacings and the top-view projection.
#include <gtest/gtest.h>

#include <vector>

#include "SG_baseFunc.h"
#include "scan_builders.h"

namespace {

using Scan = std::vector<std::vector<SKrNL3DPosition>>;

void expectEmpty(const SKrNLRangeD& r) {
    EXPECT_EQ(r.min, 0.0);
    EXPECT_EQ(r.max, -1.0);
}

TEST(ScanExtent, BoxOfMeasuredPointsInBothForms) {
    // Line k at x = 2k; y = point index. z = 1e-4 counts as measured, below it does not.
    Scan scan = lp_test::makeScan({{0, 5, 1e-4}, {}, {9e-5, 3, 7}}, 2.0, 1.0);
    scan[0][0].pt3D.y = -50;  // unmeasured: must not widen y
    auto lines = lp_test::arrayView(scan);
    for (const SKrNL3DRangeD& box :
         {sg_getScanDataROI(lines.data(), static_cast<int>(lines.size())),
          sg_getScanDataROI_vector(scan)}) {
        EXPECT_EQ(box.xRange.min, 0.0);
        EXPECT_EQ(box.xRange.max, 4.0);
        EXPECT_EQ(box.yRange.min, 1.0);
        EXPECT_EQ(box.yRange.max, 2.0);
        EXPECT_EQ(box.zRange.min, 1e-4);
        EXPECT_EQ(box.zRange.max, 7.0);
    }
    for (const auto& l : lines) EXPECT_TRUE(lp_test::hostDataIntact(l));

    // A negative count is an empty line, and no lines or no measured point give empty ranges.
    lines[2].positionCnt = -5;
    EXPECT_EQ(sg_getScanDataROI(lines.data(), 3).zRange.max, 5.0);
    const SKrNL3DRangeD none = sg_getScanDataROI(lines.data(), 0);
    expectEmpty(none.xRange);
    Scan blank = lp_test::makeScan({{0, 0}, {0}});
    const SKrNL3DRangeD b = sg_getScanDataROI_vector(blank);
    expectEmpty(b.xRange);
    expectEmpty(b.yRange);
    expectEmpty(b.zRange);
    expectEmpty(sg_getScanDataROI(nullptr, 4).yRange);
}

TEST(PointCloudPara, SpacingsAndTheirDifferentValidityTests) {
    // One line, y = 0, 1, 3, 10. The point at z = 1e-4 is measured as the visited point (pair
    // 1-2 counts) but not as the neighbour (pair 2-3 does not): samples 1 and 2.
    Scan line = {lp_test::makeLineYZ({0, 1, 3, 10}, {1, 1, 1e-4, 1})};
    const SWD_pointCloudPara p = wd_getPointCloudPara(line);
    EXPECT_DOUBLE_EQ(p.pointSpacing, 1.5);
    EXPECT_EQ(p.lineSpacing, -1.0);
    EXPECT_EQ(p.roi.zRange.min, 1e-4);
    EXPECT_EQ(p.roi.yRange.max, 10.0);

    // Line spacing: same-index points of consecutive lines, the earlier one above 1e-4. Line 1
    // is longer: its last point has no counterpart. Samples |3 - 0| and |1 - 0|.
    Scan uneven = lp_test::makeScan({{1, 1e-4, 1}, {1, 1, 1, 1}}, 1.0, 1.0);
    uneven[1][0].pt3D.x = 3.0;
    uneven[1][3].pt3D.x = 50.0;
    EXPECT_DOUBLE_EQ(wd_getPointCloudPara(uneven).lineSpacing, 2.0);

    Scan blank = lp_test::makeScan({{0, 0}, {0, 0}});
    const SWD_pointCloudPara n = wd_getPointCloudPara(blank);
    EXPECT_EQ(n.lineSpacing, -1.0);
    EXPECT_EQ(n.pointSpacing, -1.0);
    expectEmpty(n.roi.xRange);
    Scan empty;
    EXPECT_EQ(wd_getPointCloudPara(empty).pointSpacing, -1.0);
}

struct Images {
    cv::Mat proj;
    cv::Mat idx;
    Images(int rows, int cols)
        : proj(cv::Mat::zeros(rows, cols, CV_32FC1)), idx(cv::Mat(rows, cols, CV_32SC2, cv::Scalar(-1, -1))) {}
    bool occ(int r, int c) const { return proj.at<float>(r, c) > 1e-4f; }
};

Scan pointsScan(const std::vector<std::vector<SKrNL3DPoint>>& lines) {
    Scan scan;
    for (const auto& l : lines) {
        std::vector<SKrNL3DPosition> line;
        for (const auto& p : l) line.push_back({static_cast<int>(line.size()), p});
        scan.push_back(line);
    }
    return scan;
}

TEST(Projection, PixelOfAPointAndItsIndex) {
    Images im(10, 10);
    Scan scan = pointsScan({{}, {{1.2, 0.7, 5}}});
    pointClout2DProjection(scan, {0, 99}, {0, 99}, 0.5, 0, 2, 1.0, im.proj, im.idx);
    EXPECT_EQ(im.proj.at<float>(3, 4), 1000000.0f);
    EXPECT_EQ(im.idx.at<cv::Vec2i>(3, 4), cv::Vec2i(1, 0));
    EXPECT_EQ(cv::countNonZero(im.proj), 1);
}

TEST(Projection, LinksFiltersAndGapClosing) {
    struct Case {
        const char* name;
        std::vector<std::vector<SKrNL3DPoint>> lines;
        double zCut, maxLinkDist;
        std::vector<std::pair<int, int>> occupied;  // (row, col), all others empty
    };
    const std::vector<Case> cases{
        // Two points of a line 3 pixels apart (scale 1): a chain of four when close enough.
        {"linked", {{{1, 1, 1}, {1, 4, 1}}}, 0, 3.5, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {"tooFar", {{{1, 1, 1}, {1, 4, 1}}}, 0, 3.0, {{1, 1}, {4, 1}}},
        // A skipped (too high) point does not break the link between its neighbours.
        {"zCutSkips", {{{1, 1, 1}, {1, 2, 50}, {1, 3, 1}}}, 10, 2.5, {{1, 1}, {2, 1}, {3, 1}}},
        {"zCutOff", {{{1, 1, 1}, {1, 2, 50}}}, -1, 0.5, {{1, 1}, {2, 1}}},
        // Row gaps close when 1 < j - o < h, h = trunc(maxLinkDist / scale) = 5.
        {"gapClosed", {{{10, 0, 1}}, {{14, 0, 1}}}, 0, 5.5, {{0, 10}, {0, 11}, {0, 12}, {0, 13}, {0, 14}}},
        {"gapOpen", {{{10, 0, 1}}, {{15, 0, 1}}}, 0, 5.5, {{0, 10}, {0, 15}}},
        {"adjacent", {{{10, 0, 1}}, {{11, 0, 1}}}, 0, 5.5, {{0, 10}, {0, 11}}},
    };
    for (const Case& t : cases) {
        Images im(8, 20);
        Scan scan = pointsScan(t.lines);
        pointClout2DProjection(scan, {0, 0}, {0, 0}, 1.0, t.zCut, 0, t.maxLinkDist, im.proj, im.idx);
        cv::Mat expected = cv::Mat::zeros(8, 20, CV_8U);
        for (auto [r, c] : t.occupied) expected.at<uchar>(r, c) = 1;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 20; ++c)
                EXPECT_EQ(im.occ(r, c), expected.at<uchar>(r, c) == 1) << t.name << " " << r << "," << c;
    }
}

TEST(Projection, LinkPixelsCarryNoIndexAndHostPixelsJoinGapClosing) {
    Images im(6, 12);
    im.proj.at<float>(2, 9) = 5.0f;  // the host's own mark
    Scan scan = pointsScan({{{1, 0, 1}, {1, 2, 1}}, {{6, 2, 1}}});
    pointClout2DProjection(scan, {0, 0}, {0, 0}, 1.0, 0, 0, 4.5, im.proj, im.idx);
    EXPECT_EQ(im.idx.at<cv::Vec2i>(1, 1), cv::Vec2i(-1, -1));  // link pixel
    EXPECT_EQ(im.idx.at<cv::Vec2i>(2, 1), cv::Vec2i(0, 1));
    EXPECT_EQ(im.idx.at<cv::Vec2i>(2, 6), cv::Vec2i(1, 0));
    // Row 2: 1 -> 6 is a gap of 5 (not < h = 4), 6 -> 9 is one of 3: closed.
    EXPECT_FALSE(im.occ(2, 3));
    EXPECT_TRUE(im.occ(2, 7));
    EXPECT_TRUE(im.occ(2, 8));
    EXPECT_EQ(im.proj.at<float>(2, 9), 5.0f);
}

TEST(Projection, NeverWritesOutsideTheImages) {
    // Points left of, right of and far below the image; a link from inside to far outside is
    // drawn up to the border only. Under ASan any stray write would be reported.
    Images im(5, 5);
    Scan scan = pointsScan({{{2, 2, 1}, {2, 1e9, 1}}, {{-3, 1, 1}, {40, 1, 1}}, {{1e300, -1e300, 1}}});
    pointClout2DProjection(scan, {0, 0}, {0, 0}, 1.0, 0, 0, 1e12, im.proj, im.idx);
    for (int r = 2; r < 5; ++r) EXPECT_TRUE(im.occ(r, 2)) << r;
    for (int c = 0; c < 5; ++c) EXPECT_TRUE(im.occ(1, c)) << c;  // the clipped horizontal link
    EXPECT_EQ(im.idx.at<cv::Vec2i>(2, 2), cv::Vec2i(0, 0));

    // Pixel columns of -1e308 and +1e308: their difference overflows to infinity, yet the link
    // between them still crosses the image along its row.
    Images wide(3, 6);
    Scan far = pointsScan({{{-1e8, 0, 1}, {1e8, 0, 1}}});
    pointClout2DProjection(far, {0, 0}, {0, 0}, 1e-300, 0, 0, 1e9, wide.proj, wide.idx);
    for (int c = 0; c < 6; ++c) EXPECT_TRUE(wide.occ(0, c)) << c;
    EXPECT_EQ(cv::countNonZero(wide.proj), 6);

    // Both ends outside on a diagonal: only the diagonal of the image is drawn.
    Images diag(5, 5);
    Scan d = pointsScan({{{-10, -10, 1}, {20, 20, 1}}});
    pointClout2DProjection(d, {0, 0}, {0, 0}, 1.0, 0, 0, 100, diag.proj, diag.idx);
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(diag.occ(k, k)) << k;
    EXPECT_EQ(cv::countNonZero(diag.proj), 5);

    // A zero scale puts every pixel at infinity: nothing is drawn, nothing crashes.
    Images z(4, 4);
    Scan s = pointsScan({{{1, 1, 1}, {1, 2, 1}}});
    pointClout2DProjection(s, {0, 0}, {0, 0}, 0.0, 0, 0, 5, z.proj, z.idx);
    EXPECT_EQ(cv::countNonZero(z.proj), 0);
}

TEST(Projection, WrongImagesOrNoLinesAreLeftUntouched) {
    Scan scan = pointsScan({{{1, 1, 1}}});
    struct Case {
        const char* name;
        cv::Mat proj, idx;
    };
    const std::vector<Case> cases{
        {"projType", cv::Mat::zeros(4, 4, CV_64FC1), cv::Mat::zeros(4, 4, CV_32SC2)},
        {"idxType", cv::Mat::zeros(4, 4, CV_32FC1), cv::Mat::zeros(4, 4, CV_32SC1)},
        {"sizes", cv::Mat::zeros(4, 4, CV_32FC1), cv::Mat::zeros(4, 5, CV_32SC2)},
    };
    for (const Case& t : cases) {
        cv::Mat proj = t.proj.clone(), idx = t.idx.clone();
        pointClout2DProjection(scan, {0, 0}, {0, 0}, 1.0, 0, 0, 5, proj, idx);
        EXPECT_EQ(cv::countNonZero(proj.reshape(1)), 0) << t.name;
        EXPECT_EQ(cv::countNonZero(idx.reshape(1)), 0) << t.name;
    }
    Images im(4, 4);
    im.proj.at<float>(0, 0) = 1;
    im.proj.at<float>(0, 2) = 1;
    Scan none;
    pointClout2DProjection(none, {0, 0}, {0, 0}, 1.0, 0, 0, 5, im.proj, im.idx);
    EXPECT_FALSE(im.occ(0, 1));  // no gap closing either
}

}  // namespace
