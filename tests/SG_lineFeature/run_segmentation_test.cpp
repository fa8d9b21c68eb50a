#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "SG_lineFeature.h"
#include "scan_builders.h"

using lp_test::makeLine;
using lp_test::makeLineYZ;

namespace {

bool sameRun(const SSG_RUN& a, const SSG_RUN& b) {
    return a.start == b.start && a.len == b.len && a.value == b.value;
}

::testing::AssertionResult runsAre(const std::vector<SSG_RUN>& got,
                                   const std::vector<SSG_RUN>& want) {
    bool ok = got.size() == want.size();
    for (size_t i = 0; ok && i < got.size(); ++i) ok = sameRun(got[i], want[i]);
    if (ok) return ::testing::AssertionSuccess();
    auto r = ::testing::AssertionFailure() << "got";
    for (const auto& g : got) r << " {" << g.start << "," << g.len << "," << g.value << "}";
    return r;
}

std::vector<double> vShape(int n, int bend) {
    std::vector<double> z(n);
    for (int i = 0; i < n; ++i) z[i] = 10.0 + std::abs(i - bend);
    return z;
}

// Pieces of one run come in line order and overlap at most in a shared split point.
void expectOrderedPieces(const std::vector<SSG_RUN>& pieces, const SSG_RUN& run, int maxLen) {
    int prevEnd = run.start;
    for (const auto& p : pieces) {
        ASSERT_GE(p.len, 3);
        ASSERT_LE(p.len, maxLen);
        ASSERT_EQ(p.value, 0);
        ASSERT_GE(p.start, prevEnd);
        prevEnd = p.start + p.len - 1;
    }
    ASSERT_LE(prevEnd, run.start + run.len - 1);
}

}  // namespace

TEST(LineIntervals, RunsAcrossGapsAndAtJumps) {
    std::vector<double> z(20, 30.0);
    for (int i = 10; i < 15; ++i) z[i] = 0.0;
    auto line = makeLine(z);
    std::vector<SSG_RUN> runs;
    wd_getLineDataIntervals(line, {2.0 * 6, 1.0, 0.0}, runs);  // invalid points do not cut
    EXPECT_TRUE(runsAre(runs, {{0, 20, 1}}));
    for (const auto& p : line) EXPECT_EQ(p.ptIdx, 0);

    // A z jump of exactly zContinuityTh cuts; a non-empty output is appended to, numbered from 1.
    for (int i = 15; i < 20; ++i) line[i].pt3D.z = 31.0;
    wd_getLineDataIntervals(line, {12.0, 1.0, 0.0}, runs);
    EXPECT_TRUE(runsAre(runs, {{0, 20, 1}, {0, 10, 1}, {15, 5, 2}}));

    // A y gap of exactly yContinuityTh cuts too (the gap of invalid points spans 6 in y).
    runs.clear();
    wd_getLineDataIntervals(line, {6.0, 5.0, 0.0}, runs);
    EXPECT_TRUE(runsAre(runs, {{0, 10, 1}, {15, 5, 2}}));

    // Runs start and end on valid points; 1e-4 is not valid here.
    auto edges = makeLine({0, 1e-4, 5, 5, 0, 1e-4});
    runs.clear();
    wd_getLineDataIntervals(edges, {5.0, 5.0, 0.0}, runs);
    EXPECT_TRUE(runsAre(runs, {{2, 2, 1}}));

    std::vector<SKrNL3DPosition> empty;
    wd_getLineDataIntervals(empty, {5.0, 5.0, 0.0}, runs);
    EXPECT_EQ(runs.size(), 1u);
}

TEST(RunSplit, SplitsAtTheFarthestPoint) {
    auto three = makeLine({10, 11, 10});
    std::vector<SSG_RUN> pieces;
    split({0, 3, 7}, three, 2.0, pieces);  // 1 unit off the chord, below distTh: unchanged
    EXPECT_TRUE(runsAre(pieces, {{0, 3, 7}}));
    pieces.clear();
    split({0, 3, 7}, three, 1.0, pieces);  // distTh equal to the distance splits
    EXPECT_TRUE(runsAre(pieces, {}));      // into two two-point pieces, which vanish

    auto v = makeLine(vShape(21, 10));
    pieces = {{99, 99, 99}};
    split({0, 21, 1}, v, 0.5, pieces);
    EXPECT_TRUE(runsAre(pieces, {{99, 99, 99}, {0, 11, 0}, {10, 11, 0}}));

    // Ties keep the earliest point: a flat run with two equal bumps splits at the first bump.
    auto bumps = makeLine({10, 10, 12, 10, 10, 12, 10, 10});
    pieces.clear();
    split({0, 8, 1}, bumps, 1.0, pieces);
    // Split at 2 first; splitting at 5 first would give {2, 3} in place of {3, 3}.
    EXPECT_TRUE(runsAre(pieces, {{0, 3, 0}, {3, 3, 0}, {5, 3, 0}}));

    // Invalid points are not candidates; an invalid end point gives nothing at all.
    auto hole = makeLine({10, 0, 10, 10});
    pieces.clear();
    split({0, 4, 1}, hole, 0.5, pieces);
    EXPECT_TRUE(runsAre(pieces, {{0, 4, 1}}));
    auto openEnd = makeLine({10, 12, 10, 0});
    pieces.clear();
    split({0, 4, 1}, openEnd, 0.5, pieces);
    split({0, 2, 1}, openEnd, 0.5, pieces);
    EXPECT_TRUE(runsAre(pieces, {}));
}

TEST(RunSplit, NonPositiveThresholdEnds) {
    // With distTh <= 0 a straight piece would be "split" at its own end point for ever.
    auto flat = makeLine(std::vector<double>(50, 20.0));
    for (double th : {0.0, -1.0}) {
        std::vector<SSG_RUN> pieces;
        split({0, 50, 3}, flat, th, pieces);
        EXPECT_TRUE(runsAre(pieces, {{0, 50, 3}})) << "distTh " << th;
    }
    auto v = makeLine(vShape(21, 10));
    std::vector<SSG_RUN> pieces;
    split({0, 21, 1}, v, 0.0, pieces);
    expectOrderedPieces(pieces, {0, 21, 1}, 21);
}

TEST(RunSplit, RunOutsideTheLineGivesNothing) {
    auto line = makeLine({10, 12, 10, 10});
    std::vector<SSG_RUN> pieces;
    split({2, 10, 1}, line, 0.5, pieces);
    split({-1, 4, 1}, line, 0.5, pieces);
    split({1, 0x7fffffff, 1}, line, 0.5, pieces);
    EXPECT_TRUE(pieces.empty());
}

TEST(RunSplit, MillionPointRunSplitNearlyEverywhere) {
    // Points evenly spaced on a circular arc: every piece splits at its middle until a few points
    // are left, whose sagitta (0.4e-6 for three points) lies around distTh; the rounding of the
    // chord far from the origin decides between three and five.
    const int n = 1000000;
    const double radius = 1e5;
    const double step = 160.0 / n * 0.017453292519943295;
    std::vector<SKrNL3DPosition> line(n);
    for (int i = 0; i < n; ++i) {
        const double t = (i - n / 2) * step;
        line[i].pt3D = {0.0, radius * std::sin(t), 2.0 * radius - radius * std::cos(t)};
    }
    std::vector<SSG_RUN> pieces;
    split({0, n, 1}, line, 0.8e-6, pieces);
    EXPECT_GT(pieces.size(), static_cast<size_t>(n / 4));
    expectOrderedPieces(pieces, {0, n, 1}, 8);
}

TEST(RunSplit, DeepOneSidedSplitting) {
    // A zigzag splits one point off its left end at a time: as many nested pieces as points.
    const int n = 20001;
    std::vector<double> z(n);
    for (int i = 0; i < n; ++i) z[i] = (i % 2) ? 20.0 : 10.0;
    auto line = makeLine(z);
    std::vector<SSG_RUN> pieces;
    split({0, n, 1}, line, 0.5, pieces);
    EXPECT_TRUE(pieces.empty());  // every piece ends as two points
}

namespace {

struct MidCase {
    const char* name;
    std::vector<int> invalid;  // indices of an 11-point flat run set to z = 0
    int mid;                   // expected representative, -1 for no segment
};

}  // namespace

TEST(SurfaceSegments, RepresentativePoint) {
    const std::vector<MidCase> cases = {
        {"middle valid", {}, 5},
        {"right side first", {5}, 6},
        {"then left", {5, 6}, 4},
        {"nearest at distance two", {4, 5, 6}, 7},
        {"far out but interior", {2, 3, 4, 5, 6, 7, 8}, 9},
        {"no interior point left", {1, 2, 3, 4, 5, 6, 7, 8, 9}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto line = makeLine(std::vector<double>(11, 10.0));
        for (int i : c.invalid) line[i].pt3D.z = 0.0;
        std::vector<SSG_featureSemiCircle> flat, others;
        wd_surfaceLineSegment(line, 4, {0.0, 100.0}, {20.0, 5.0, 1.0}, flat, others);
        EXPECT_TRUE(others.empty());
        if (c.mid < 0) {
            EXPECT_TRUE(flat.empty());
            continue;
        }
        ASSERT_EQ(flat.size(), 1u);
        EXPECT_EQ(flat[0].midPtIdx, c.mid);
        EXPECT_EQ(flat[0].midPt.y, static_cast<double>(c.mid));
    }
    // A middle point at exactly 1e-4 counts as measured here.
    auto line = makeLine(std::vector<double>(11, 10.0));
    line[5].pt3D.z = 1e-4;
    std::vector<SSG_featureSemiCircle> flat, others;
    wd_surfaceLineSegment(line, 0, {0.0, 100.0}, {20.0, 5.0, 1.0}, flat, others);
    ASSERT_EQ(flat.size(), 1u);
    EXPECT_EQ(flat[0].midPtIdx, 5);
}

TEST(SurfaceSegments, FlattestPerRunAndLengthWindow) {
    // Run 1: a rise of slope 1 (0-10) and a gentle fall of slope 0.2 (10-20); run 2 (after a
    // z jump): flat, 9 points.
    std::vector<double> z;
    for (int i = 0; i <= 10; ++i) z.push_back(10.0 + i);
    for (int i = 11; i <= 20; ++i) z.push_back(20.0 - 0.2 * (i - 10));
    for (int i = 0; i < 9; ++i) z.push_back(50.0);
    auto line = makeLine(z);
    for (auto& p : line) p.ptIdx = 77;
    std::vector<SSG_featureSemiCircle> flat = {SSG_featureSemiCircle{}}, others;
    wd_surfaceLineSegment(line, 6, {0.0, 100.0}, {5.0, 5.0, 0.5}, flat, others);
    ASSERT_EQ(flat.size(), 3u);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(flat[1].startPtIdx, 10);
    EXPECT_EQ(flat[1].endPtIdx, 20);
    EXPECT_EQ(flat[1].midPtIdx, 15);
    EXPECT_EQ(flat[2].startPtIdx, 21);
    EXPECT_EQ(flat[2].endPtIdx, 29);
    EXPECT_EQ(flat[2].midPtIdx, 25);
    EXPECT_EQ(others[0].startPtIdx, 0);
    EXPECT_EQ(others[0].endPtIdx, 10);
    for (const auto* s : {&flat[1], &flat[2], &others[0]}) {
        EXPECT_EQ(s->flag, 0);
        EXPECT_EQ(s->lineIdx, 6);
        EXPECT_EQ(s->width, 0.0);
        EXPECT_EQ(s->minZ, 0.0);
        EXPECT_EQ(s->midPt.z, line[s->midPtIdx].pt3D.z);
    }
    for (const auto& p : line) EXPECT_EQ(p.ptIdx, 0);

    // The length window drops the pieces it does not hold: the rise is 14.1 long, the fall 10.2,
    // the flat run 8.
    flat.clear();
    others.clear();
    wd_surfaceLineSegment(line, 6, {9.0, 12.0}, {5.0, 5.0, 0.5}, flat, others);
    ASSERT_EQ(flat.size(), 1u);
    EXPECT_EQ(flat[0].startPtIdx, 10);
    EXPECT_TRUE(others.empty());
    flat.clear();
    wd_surfaceLineSegment(line, 6, {20.0, 30.0}, {5.0, 5.0, 0.5}, flat, others);
    EXPECT_TRUE(flat.empty());
    EXPECT_TRUE(others.empty());
}

TEST(SurfaceSegments, EqualSlopesKeepTheEarlier) {
    auto line = makeLine(vShape(21, 10));
    std::vector<SSG_featureSemiCircle> flat, others;
    wd_surfaceLineSegment(line, 0, {0.0, 100.0}, {5.0, 5.0, 0.5}, flat, others);
    ASSERT_EQ(flat.size(), 1u);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(flat[0].startPtIdx, 0);
    EXPECT_EQ(others[0].startPtIdx, 10);
}
