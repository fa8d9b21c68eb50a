/*
 * Checks how contour points are picked out of peak walks by label, by distance and by label pair.
 * The builders give each point its own line number where the choice matters, and lines() reads
 * these back, so one list comparison pins both the selection and its order. The facing flags
 * follow one rule throughout: 1 only if more than half of the output faces the walk.
 */
#include <gtest/gtest.h>

#include <vector>

#include "SG_regionGrow.h"

namespace {

// Edge type 3 and z 7.5 are fixed so that a test can recognise them in value and valueD of the
// output. Line and point number double as x and y.
SSG_contourPtInfo cp(int label, double dist, int dirFlag = 0, int line = 0, int pt = 0) {
    return SSG_contourPtInfo{line, pt, 3, label, dirFlag, dist, {double(line), double(pt), 7.5}};
}

std::vector<int> lines(const std::vector<SSG_2DValueI>& v) {
    std::vector<int> out;
    for (auto& p : v) out.push_back(p.x);
    return out;
}

TEST(ContourPts, CollectsOneLabelAcrossWalks) {
    std::vector<SSG_lineConotours> walks{
        {3, {cp(4, 1.0, 1, 0, 5), cp(6, 1.0, 0, 1), cp(4, 2.0, 1, 2, 6)}},
        {4, {cp(4, 1.0, 0, 3)}},
    };
    std::vector<SSG_2DValueI> out;
    int flag = -1;
    sg_getContourPts(walks, 4, out, &flag);
    EXPECT_EQ(lines(out), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(out[0].y, 5);
    EXPECT_EQ(out[0].value, 3);
    EXPECT_EQ(out[0].valueD, 7.5);
    EXPECT_EQ(out[0].tag, 0);
    EXPECT_EQ(flag, 1);  // 2 of 3 face the walk

    // The facing share is taken of the whole output, earlier entries included.
    std::vector<SSG_2DValueI> longer(3, SSG_2DValueI{});
    // Three blank entries plus three new ones make 2 facing of 6, which is not more than half.
    sg_getContourPts(walks, 4, longer, &flag);
    EXPECT_EQ(longer.size(), 6u);
    EXPECT_EQ(flag, 0);

    std::vector<SSG_2DValueI> none;
    // Starting from -1 shows that the flag is written even when no point carries the label.
    flag = -1;
    sg_getContourPts(walks, 9, none, &flag);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(flag, 0);
}

// Ten points: label 7 (4 points, mean 12), label 9 (5 points, mean 10), label 2 (1 point).
std::vector<SSG_contourPtInfo> tenPoints() {
    return {cp(7, 11, 1, 0), cp(9, 10, 0, 1), cp(7, 13, 1, 2), cp(2, 1, 1, 3), cp(9, 9, 0, 4),
            cp(7, 12, 1, 5), cp(9, 11, 0, 6), cp(9, 10, 0, 7), cp(7, 12, 1, 8), cp(9, 10, 0, 9)};
}

TEST(ContourPostProc, CandidatesByShareAndDistance) {
    struct Case {
        const char* name;
        double distRange;
        std::vector<int> lines;
        int facing;
    };
    // Label 2 has the smallest mean, 1, but is just 1 point of 10 and never comes out. The means
    // of labels 7 and 9 are 2 apart: a range of 3 takes both, a range of 2 drops label 7 since the
    // limit is exclusive, and a range of 0 drops even the best. With both taken, 4 of 9 points
    // face the walk, so the flag is 0. Output is grouped by label, not in input order.
    const Case cases[] = {
        {"both labels, label 7 first", 3.0, {0, 2, 5, 8, 1, 4, 6, 7, 9}, 0},
        {"only the best", 2.0, {1, 4, 6, 7, 9}, 0},
        {"zero range", 0.0, {}, 0},
        {"negative range", -1.0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pts = tenPoints();
        std::vector<SSG_2DValueI> out;
        int flag = -1;
        sg_contourPostProc(pts, 9, c.distRange, out, 42, &flag);
        EXPECT_EQ(lines(out), c.lines);
        EXPECT_EQ(flag, c.facing);
        for (auto& p : out) EXPECT_EQ(p.tag, 42);
    }
}

TEST(ContourPostProc, FacingShareOfTheWholeOutput) {
    std::vector<SSG_contourPtInfo> pts{cp(3, 5, 1, 0), cp(4, 6, 0, 1), cp(3, 5, 1, 2),
                                       cp(4, 6, 0, 3)};
    std::vector<SSG_2DValueI> out;
    int flag = 0;
    // The means are 5 and 6, so a range of 0.5 leaves label 3 alone, and both of its points face
    // the walk.
    sg_contourPostProc(pts, 4, 0.5, out, 0, &flag);
    EXPECT_EQ(lines(out), (std::vector<int>{0, 2}));
    EXPECT_EQ(flag, 1);
    std::vector<SSG_2DValueI> longer(3, SSG_2DValueI{});
    // With the three blank entries the same two points are 2 of 5, and the flag drops to 0.
    sg_contourPostProc(pts, 4, 0.5, longer, 0, &flag);
    EXPECT_EQ(longer.size(), 5u);
    EXPECT_EQ(flag, 0);
}

// The second argument is the largest valid label. Labels 50 and -2 fall outside 0 to 1 and must
// not be counted or used as an index, though their distance of 1 would beat label 1's mean of 4. A
// largest label of -1 leaves no valid label at all.
TEST(ContourPostProc, LabelsOutsideTheTableAreIgnored) {
    std::vector<SSG_contourPtInfo> pts{cp(50, 1, 0, 0), cp(-2, 1, 0, 1), cp(1, 4, 0, 2),
                                       cp(1, 4, 0, 3), cp(50, 1, 0, 4)};
    std::vector<SSG_2DValueI> out;
    int flag = 0;
    sg_contourPostProc(pts, 1, 10.0, out, 0, &flag);
    EXPECT_EQ(lines(out), (std::vector<int>{2, 3}));
    out.clear();
    sg_contourPostProc(pts, -1, 10.0, out, 0, &flag);
    EXPECT_TRUE(out.empty());
}

// y is the negated x, so a window that accepts a pair on x rejects it on y, which shows which
// coordinate was read.
SSG_conotourPair pair(int idA, int idB, double a, double b, int dirA = 0, int dirB = 0) {
    SSG_conotourPair p{};
    p.idA = idA;
    p.idB = idB;
    p.ptA = SSG_contourPtInfo{0, 0, 0, idA, dirA, 0.0, {a, -a, 0.0}};
    p.ptB = SSG_contourPtInfo{0, 0, 0, idB, dirB, 0.0, {b, -b, 0.0}};
    return p;
}

TEST(PairingContourPts, LabelPairsAndOpenWindow) {
    std::vector<SSG_conotourPair> pairs{
        pair(1, 2, 5, 6, 1, 0),  // valid
        pair(2, 1, 5, 6, 1, 1),  // reversed: no entry (2, 1)
        pair(1, 2, 0, 6, 1, 1),  // ptA on range.min
        pair(1, 2, 5, 10, 1, 1), // ptB on range.max
        pair(3, 4, 2, 3, 1, 1),  // valid
        pair(1, 2, 9, 1, 0, 1),  // valid
    };
    // The third member differs between the entries, 99 and 0, yet both match: only the two ids
    // count, and in this order.
    std::vector<SSG_intPair> ids{{1, 2, 99}, {3, 4, 0}};
    std::vector<SSG_conotourPair> valid;
    int fa = -1, fb = -1;
    sg_getPairingContourPts(pairs, ids, valid, SKrNLRangeD{0.0, 10.0}, true, &fa, &fb);
    ASSERT_EQ(valid.size(), 3u);
    EXPECT_EQ(valid[1].idA, 3);
    EXPECT_EQ(fa, 1);  // 2 facing of 3: more than half (1)
    EXPECT_EQ(fb, 1);

    // checkX false reads y, here the negated x: no pair lies in (0, 10).
    valid.clear();
    sg_getPairingContourPts(pairs, ids, valid, SKrNLRangeD{0.0, 10.0}, false, &fa, &fb);
    EXPECT_TRUE(valid.empty());
    EXPECT_EQ(fa, 0);

    std::vector<SSG_intPair> noIds;
    // Both flags are reset to -1 so that the zeros below must come from this call, not from the
    // one before.
    fa = fb = -1;
    sg_getPairingContourPts(pairs, noIds, valid, SKrNLRangeD{0.0, 10.0}, true, &fa, &fb);
    EXPECT_TRUE(valid.empty());
    EXPECT_EQ(fa, 0);
    EXPECT_EQ(fb, 0);
}

}  // namespace
