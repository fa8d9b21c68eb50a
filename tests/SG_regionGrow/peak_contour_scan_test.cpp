#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "SG_regionGrow.h"
#include "SG_regionGrow/peak_contour_scan.h"
#include "scan_builders.h"

namespace {

// A grid scan of lineNum lines of ptNum points at x = line, y = point, z = 10, with edge codes
// packed into ptIdx and a CV_32SC4 label image (channel 3 = 1: every peak may be scanned).
struct ContourGrid {
    std::vector<std::vector<SKrNL3DPosition>> scan;
    std::vector<SKrNL3DLaserLine> lines;
    cv::Mat labels;

    ContourGrid(int lineNum, int ptNum, int label = 20) {
        scan = lp_test::makeScan(std::vector<std::vector<double>>(lineNum,
                                                                  std::vector<double>(ptNum, 10.0)));
        for (auto& l : scan)
            for (auto& p : l) p.ptIdx = 0;
        lines = lp_test::arrayView(scan);
        labels = cv::Mat(ptNum, lineNum, CV_32SC4, cv::Scalar(label, 0, 0, 1));
    }
    void code(int line, int pt, int vertical, int horizontal, int mark = 0) {
        scan[line][pt].ptIdx = vertical | (horizontal << 4) | (mark << 8);
    }
    void label(int line, int pt, int value) { labels.at<cv::Vec4i>(pt, line)[0] = value; }
    int lineNum() const { return int(scan.size()); }
};

// (walk index, edgeType, label, dirFlag) of each record.
using Rec = std::tuple<int, int, int, int>;

struct WalkResult {
    std::vector<Rec> recs;
    bool stop;
};

WalkResult walkVertical(ContourGrid& g, int line, int from, bool up, double maxDist = 100.0,
                        bool useMark = true) {
    std::vector<SSG_contourPtInfo> pts;
    bool stop = true;
    lp::detail::_searchUpDownEdgePts(g.lines.data(), g.lineNum(), g.labels,
                                     SSG_2DValueI{line, from, 0, 0.0, 0}, line, useMark, maxDist,
                                     up, pts, &stop);
    WalkResult r{{}, stop};
    for (auto& p : pts) {
        EXPECT_EQ(p.lineIdx, line);
        EXPECT_EQ(p.dist, std::abs(p.ptIdx - from));
        r.recs.emplace_back(p.ptIdx, p.edgeType, p.label, p.dirFlag);
    }
    return r;
}

WalkResult walkHorizontal(ContourGrid& g, int pt, int from, bool left, double maxDist = 100.0,
                          bool useMark = true) {
    std::vector<SSG_contourPtInfo> pts;
    bool stop = true;
    lp::detail::_searchLeftRightEdgePts(g.lines.data(), g.lineNum(), g.labels,
                                        SSG_2DValueI{from, pt, 0, 0.0, 0}, pt, useMark, maxDist,
                                        left, pts, &stop);
    WalkResult r{{}, stop};
    for (auto& p : pts) {
        EXPECT_EQ(p.ptIdx, pt);
        r.recs.emplace_back(p.lineIdx, p.edgeType, p.label, p.dirFlag);
    }
    return r;
}

TEST(PeakWalk, VerticalDecisions) {
    using R = std::vector<Rec>;
    {
        SCOPED_TRACE("slope recorded, step final");
        ContourGrid g(1, 12, 12);
        g.code(0, 3, 3, 0);
        g.code(0, 5, 1, 0);
        g.code(0, 8, 2, 0);
        WalkResult w = walkVertical(g, 0, 0, false);
        EXPECT_EQ(w.recs, (R{{3, 3, 12, 0}, {5, 1, 12, 0}}));
        EXPECT_FALSE(w.stop);
    }
    {
        SCOPED_TRACE("facing codes on a down walk");
        ContourGrid g(1, 12);
        g.code(0, 3, 4, 0);
        g.code(0, 6, 2, 0);
        EXPECT_EQ(walkVertical(g, 0, 0, false).recs, (R{{3, 4, 20, 1}, {6, 2, 20, 1}}));
    }
    {
        SCOPED_TRACE("edge next to the peak ends the walk without a record");
        ContourGrid g(1, 12);
        g.code(0, 5, 1, 0);
        g.code(0, 2, 1, 0);
        EXPECT_TRUE(walkVertical(g, 0, 6, true).recs.empty());
        EXPECT_EQ(walkVertical(g, 0, 7, true).recs, (R{{5, 1, 20, 1}}));
    }
    {
        SCOPED_TRACE("slope at the start point");
        ContourGrid g(1, 12);
        g.code(0, 4, 3, 0);
        g.code(0, 8, 3, 0);
        EXPECT_TRUE(walkVertical(g, 0, 4, false).recs.empty());
    }
    {
        SCOPED_TRACE("step without a region, slope without a region, reserved label");
        ContourGrid g(1, 12);
        g.code(0, 3, 3, 0);
        g.label(0, 3, 0);  // passed over
        g.code(0, 5, 4, 0);
        g.label(0, 5, 6);  // reserved for vertical walks: final
        g.code(0, 8, 1, 0);
        EXPECT_EQ(walkVertical(g, 0, 0, false).recs, (R{{5, 4, 6, 1}}));
        g.label(0, 5, 20);
        g.label(0, 8, 0);  // a step outside any region ends the walk unrecorded
        g.code(0, 10, 3, 0);
        EXPECT_EQ(walkVertical(g, 0, 0, false).recs, (R{{5, 4, 20, 1}}));
    }
    {
        SCOPED_TRACE("slopes only: recorded up to maxDist");
        ContourGrid g(1, 12);
        for (int p = 3; p < 12; p += 2) g.code(0, p, 3, 0);
        EXPECT_EQ(walkVertical(g, 0, 0, false).recs.size(), 5u);
        EXPECT_EQ(walkVertical(g, 0, 0, false, 7.0).recs,
                  (R{{3, 3, 20, 0}, {5, 3, 20, 0}, {7, 3, 20, 0}}));
    }
    {
        SCOPED_TRACE("marked end point");
        ContourGrid g(1, 8);
        g.code(0, 7, 0, 0, 1);
        EXPECT_EQ(walkVertical(g, 0, 2, false).recs, (R{{7, 8, 6, 0}}));
        EXPECT_TRUE(walkVertical(g, 0, 2, false, 100.0, false).recs.empty());
    }
}

TEST(PeakWalk, ReservedLabelsDependOnTheWalkKind) {
    using R = std::vector<Rec>;
    ContourGrid v(1, 12);
    v.code(0, 4, 4, 4);
    v.label(0, 4, 5);
    v.code(0, 8, 4, 4);
    EXPECT_EQ(walkVertical(v, 0, 0, false).recs, (R{{4, 4, 5, 1}}));

    ContourGrid h(12, 1);
    h.code(4, 0, 4, 4);
    h.label(4, 0, 5);
    h.code(8, 0, 4, 4);
    EXPECT_EQ(walkHorizontal(h, 0, 0, false).recs, (R{{4, 4, 5, 1}, {8, 4, 20, 1}}));
}

TEST(PeakWalk, BoundaryMarkOnALeftWalk) {
    using R = std::vector<Rec>;
    ContourGrid g(12, 1);
    g.code(4, 0, 0, 0, 3);
    g.code(2, 0, 0, 1);
    EXPECT_EQ(walkHorizontal(g, 0, 9, true).recs, (R{{4, 8, 7, 0}}));
    EXPECT_EQ(walkHorizontal(g, 0, 9, true, 100.0, false).recs, (R{{2, 1, 20, 1}}));
}

TEST(PeakWalk, CrossingStepRequestsAStop) {
    struct Case {
        const char* name;
        int ownAt;  // own-direction code placed this many points after the crossing step; 0 none
        bool stop;
    };
    for (Case c : {Case{"clear ahead", 0, true}, Case{"edge four ahead", 4, false},
                   Case{"edge five ahead", 5, true}}) {
        SCOPED_TRACE(c.name);
        ContourGrid g(1, 16);
        g.code(0, 5, 0, 2);
        if (c.ownAt) g.code(0, 5 + c.ownAt, 3, 0);
        WalkResult w = walkVertical(g, 0, 0, false);
        EXPECT_EQ(w.stop, c.stop);
        if (c.stop) {
            EXPECT_TRUE(w.recs.empty());
        }
    }
    // The range end counts as clear ahead.
    ContourGrid g(1, 8);
    g.code(0, 5, 0, 1);
    EXPECT_TRUE(walkVertical(g, 0, 0, false).stop);
}

TEST(PeakWalk, ShortLineEndsTheWalk) {
    ContourGrid g(3, 12);
    g.scan[1].resize(5);  // shorter than the first line
    g.lines = lp_test::arrayView(g.scan);
    g.code(0, 9, 1, 0);
    std::vector<SSG_contourPtInfo> pts;
    bool stop = true;
    lp::detail::_searchUpDownEdgePts(g.lines.data(), 3, g.labels, SSG_2DValueI{0, 2, 0, 0.0, 0},
                                     1, true, 100.0, false, pts, &stop);
    EXPECT_TRUE(pts.empty());
    EXPECT_FALSE(stop);
    lp::detail::_searchLeftRightEdgePts(g.lines.data(), 3, g.labels,
                                        SSG_2DValueI{0, 8, 0, 0.0, 0}, 8, true, 100.0, false, pts,
                                        &stop);
    EXPECT_TRUE(pts.empty());
}

// A 9 x 9 object: every line has a down step (code 1) at point 1 and a code 2 at point 7; every
// point index has a horizontal code 1 at line 1 and 2 at line 7. Labels: up 11, down 12, left
// 13, right 14.
ContourGrid boxScene() {
    ContourGrid g(9, 9);
    for (int k = 0; k < 9; ++k) {
        g.code(k, 1, 1, 0);
        g.label(k, 1, 11);
        g.code(k, 7, 2, 0);
        g.label(k, 7, 12);
    }
    for (int j = 0; j < 9; ++j) {
        g.scan[1][j].ptIdx |= 1 << 4;
        g.scan[7][j].ptIdx |= 2 << 4;
        if (j != 1 && j != 7) {
            g.label(1, j, 13);
            g.label(7, j, 14);
        }
    }
    return g;
}

struct ScanOut {
    std::vector<SSG_lineConotours> up, down, left, right;
    int maxUp = 99, maxDown = 99, maxLeft = 99, maxRight = 99;
};

void runScan(ContourGrid& g, SSG_2DValueI peak, double bagWidth, ScanOut& o) {
    sg_peakXYScan(g.lines.data(), g.lineNum(), g.labels, peak, SSG_treeGrowParam{},
                  SSG_bagParam{bagWidth, 0.0, 0.0}, true, o.up, o.down, o.left, o.right, &o.maxUp,
                  &o.maxDown, &o.maxLeft, &o.maxRight);
}

std::vector<int> scanIdx(const std::vector<SSG_lineConotours>& v) {
    std::vector<int> out;
    for (auto& c : v) out.push_back(c.scanIdx);
    return out;
}

TEST(PeakXYScan, WalksAllFourWaysInIndexOrder) {
    ContourGrid g = boxScene();
    ScanOut o;
    o.up.push_back(SSG_lineConotours{-7, {}});  // an entry already there ends up in the middle
    // bagWidth 4.5, peak size 1: lines and points within 4 of the peak (4, 4) are walked.
    runScan(g, SSG_2DValueI{4, 4, 0, 1.0, 0}, 4.5, o);
    // Lines 1 and 7 carry horizontal codes only on their own points 1 and 7, which are coded;
    // the horizontal steps there would only stop a pass from a plain point.
    EXPECT_EQ(scanIdx(o.up), (std::vector<int>{0, 1, 2, 3, 4, -7, 5, 6, 7, 8}));
    EXPECT_EQ(scanIdx(o.down), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(o.maxUp, 11);
    EXPECT_EQ(o.maxDown, 12);
    EXPECT_EQ(o.maxLeft, 13);
    EXPECT_EQ(o.maxRight, 14);
    ASSERT_EQ(o.up[0].contourPts.size(), 1u);
    EXPECT_EQ(o.up[0].contourPts[0].ptIdx, 1);
    EXPECT_EQ(o.up[0].contourPts[0].dirFlag, 1);
    EXPECT_EQ(o.up[0].contourPts[0].dist, 3.0);
    EXPECT_EQ(o.down[8].contourPts[0].ptIdx, 7);
    // At point indices 1 and 7 the horizontal walks meet coded points labelled 11 and 12.
    EXPECT_EQ(scanIdx(o.left), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(scanIdx(o.right), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(o.left[1].contourPts[0].label, 11);
}

TEST(PeakXYScan, StopEndsOneSideAndDropsBothWalksOfThatLine) {
    ContourGrid g = boxScene();
    // Line 2 loses its lower edge and gets a crossing step at point 5 with nothing coded ahead:
    // its down walk requests a stop, so its up walk's record is dropped too and the descending
    // pass ends; the ascending pass still runs.
    g.code(2, 7, 0, 0);
    g.code(2, 5, 0, 2);
    ScanOut o;
    runScan(g, SSG_2DValueI{4, 4, 0, 1.0, 0}, 4.5, o);
    EXPECT_EQ(scanIdx(o.up), (std::vector<int>{3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(scanIdx(o.down), (std::vector<int>{3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(o.maxUp, 11);

    // The edges lie 3 from the peak: a scan distance of 2 records nothing.
    ContourGrid near = boxScene();
    ScanOut n;
    runScan(near, SSG_2DValueI{4, 4, 0, 1.0, 0}, 2.5, n);
    EXPECT_TRUE(n.up.empty() && n.down.empty() && n.left.empty() && n.right.empty());
    EXPECT_EQ(n.maxUp, 0);
}

TEST(PeakXYScan, UntouchedOutputs) {
    struct Case {
        const char* name;
        SSG_2DValueI peak;
        int labelType;
        int labelRows;
        bool scannable;
    };
    const Case cases[] = {
        {"channel 3 clear", {4, 4, 0, 1.0, 0}, CV_32SC4, 9, false},
        {"peak beyond the lines", {9, 4, 0, 1.0, 0}, CV_32SC4, 9, true},
        {"peak beyond the points", {4, -1, 0, 1.0, 0}, CV_32SC4, 9, true},
        {"label image of another type", {4, 4, 0, 1.0, 0}, CV_32SC1, 9, true},
        {"label image too small", {4, 4, 0, 1.0, 0}, CV_32SC4, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContourGrid g = boxScene();
        if (!c.scannable) g.labels.at<cv::Vec4i>(4, 4)[3] = 0;
        if (c.labelType != CV_32SC4 || c.labelRows != 9)
            g.labels = cv::Mat(c.labelRows, 9, c.labelType, cv::Scalar::all(1));
        ScanOut o;
        runScan(g, c.peak, 10.0, o);
        EXPECT_TRUE(o.up.empty() && o.down.empty() && o.left.empty() && o.right.empty());
        EXPECT_EQ(o.maxUp, 99);
        EXPECT_EQ(o.maxRight, 99);
    }
    // A negative scan distance walks nothing but does reset the counters.
    ContourGrid g = boxScene();
    ScanOut o;
    runScan(g, SSG_2DValueI{4, 4, 0, 10.0, 0}, 2.0, o);
    EXPECT_TRUE(o.up.empty() && o.down.empty() && o.left.empty() && o.right.empty());
    EXPECT_EQ(o.maxUp + o.maxDown + o.maxLeft + o.maxRight, 0);
}

}  // namespace
