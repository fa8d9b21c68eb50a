// Inputs found by fuzzing the contour operations.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "SG_regionGrow.h"

namespace {

SSG_contourPtInfo point(int label, double dist) {
    SSG_contourPtInfo p{};
    p.label = label;
    p.dist = dist;
    p.pt = {1.0, 2.0, 3.0};
    return p;
}

// The per-label table was sized by the announced largest label: INT_MAX asked for 128 GB. It
// is sized by the labels present, and the selection is the same as with the exact maxLabel.
TEST(ContourPostProcRegression, HugeAnnouncedLabelSelectsAsTheExactOne) {
    std::vector<SSG_contourPtInfo> pts = {point(3, 1.0), point(3, 1.0), point(3, 1.0), point(5, 9.0)};
    std::vector<SSG_2DValueI> exact, huge;
    int facingExact = -1, facingHuge = -1;
    sg_contourPostProc(pts, 5, 2.0, exact, 7, &facingExact);
    sg_contourPostProc(pts, INT_MAX, 2.0, huge, 7, &facingHuge);
    ASSERT_EQ(exact.size(), 3u);
    ASSERT_EQ(huge.size(), exact.size());
    for (size_t i = 0; i < exact.size(); ++i) {
        EXPECT_EQ(huge[i].x, exact[i].x);
        EXPECT_EQ(huge[i].tag, 7);
    }
    EXPECT_EQ(facingHuge, facingExact);
}

}  // namespace
