// Steps found as pairs of corners.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "SG_lineFeature.h"
#include "corner_profiles.h"

using lp_test::cornerParam;
using lp_test::makeLevels;
using lp_test::typesAt;
using Typed = std::vector<std::pair<int, int>>;

// Each case compares the full result as pairs of feature type and array position. Type 1 is a rise
// along the line, type 2 a fall, and both sit on the corner with the larger z: the fall from 20 to
// 10 between points 9 and 10 gives {2, 9}.
TEST(CornerJumps, StepsBlocksAndThresholds) {
    struct Case {
        const char* name;
        std::vector<SKrNL3DPosition> line;
        SSG_cornerParam param;
        Typed jumps;
    };
    const auto up = makeLevels({{10, 10.0}, {10, 20.0}});
    const auto down = makeLevels({{10, 20.0}, {10, 10.0}});
    const auto block = makeLevels({{10, 10.0}, {10, 20.0}, {10, 10.0}});
    // A rise spread over four points (68 degrees) between two levels.
    const auto ramp = lp_test::makePolyline({{0, 10}, {10, 10}, {14, 20}, {24, 20}});
    // The limits are strict. The spread rise has corners at y = 10 and 14, so a jumpWidth of 6
    // accepts it and exactly 4 does not. Seen over the scale of 3, the sharp step is about atan(10
    // / 3) = 73 degrees steep, below the 85 of the last two cases.
    const std::vector<Case> cases = {
        {"a rise is reported at its top corner", up, cornerParam(3, 5, 3, 30), {{1, 10}}},
        {"a fall is reported at its top corner", down, cornerParam(3, 5, 3, 30), {{2, 9}}},
        {"a raised block gives both flanks, not the top",
         block,
         cornerParam(3, 5, 3, 30),
         {{1, 10}, {2, 19}}},
        {"a rise spread over several points", ramp, cornerParam(6, 5, 3, 30), {{1, 14}}},
        {"the spread rise is wider than jumpWidth", ramp, cornerParam(4, 5, 3, 30), {}},
        {"a level change of exactly jumpHeight is not a jump", up, cornerParam(3, 10, 3, 30), {}},
        {"corners exactly jumpWidth apart are not a jump", up, cornerParam(1, 5, 3, 30), {}},
        {"just inside jumpWidth", up, cornerParam(1.0001, 5, 3, 30), {{1, 10}}},
        {"corners weaker than minCornerAngle", up, cornerParam(3, 5, 3, 85), {}},
        {"a flank within flatAngle labels neither corner",
         up,
         cornerParam(3, 5, 3, 30, 60, 85),
         {}},
    };
    for (const Case& c : cases) {
        std::vector<SKrNL3DPosition> line = c.line;
        std::vector<SSG_basicFeature1D> jumps;
        sg_getLineJumpFeature_cornerMethod(line.data(), static_cast<int>(line.size()), 5, c.param,
                                           jumps);
        EXPECT_EQ(typesAt(jumps), c.jumps) << c.name;
    }
}

TEST(CornerJumps, RecordFieldsAppendingAndEmptyCounts) {
    std::vector<SKrNL3DPosition> line = makeLevels({{10, 10.0}, {10, 20.0}, {10, 10.0}});
    // No point has position 77, so a result taken from ptIdx would fail below.
    for (auto& p : line) p.ptIdx = 77;
    // A slightly tilted top, so that the value (z scale outside the step) differs from the
    // corner's own z.
    for (int i = 10; i < 20; ++i) line[i].pt3D.z = 20.0 + 0.1 * (i - 10);
    // This entry must stay first; the block then adds its rise and its fall, which makes three.
    std::vector<SSG_basicFeature1D> jumps{lp_test::makeFeature(42, 0, 0, 0, 0, 0)};
    sg_getLineJumpFeature_cornerMethod(line.data(), 30, 5, cornerParam(3, 5, 3, 30), jumps);
    ASSERT_EQ(jumps.size(), 3u);
    EXPECT_EQ(jumps[0].featureType, 42);
    EXPECT_EQ(jumps[1].jumpPos2D.x, 5);
    EXPECT_EQ(jumps[1].jumpPos2D.y, 10);  // array position, not the host's ptIdx
    EXPECT_EQ(jumps[1].jumpPos.z, 20.0);
    // Corner 10 plus the scale of 3 is point 13, with z = 20.3 against the corner's 20.0. For the
    // fall it is 19 - 3 = 16, with 20.6 against 20.9.
    EXPECT_DOUBLE_EQ(jumps[1].featureValue, line[13].pt3D.z);  // scale after the top corner
    EXPECT_EQ(jumps[2].jumpPos2D.y, 19);
    EXPECT_DOUBLE_EQ(jumps[2].featureValue, line[16].pt3D.z);  // scale before the falling top
    std::vector<SSG_basicFeature1D> none;
    // A zero or negative count adds nothing, although the pointer leads to real points.
    sg_getLineJumpFeature_cornerMethod(line.data(), 0, 5, cornerParam(3, 5, 3, 30), none);
    sg_getLineJumpFeature_cornerMethod(line.data(), -3, 5, cornerParam(3, 5, 3, 30), none);
    EXPECT_TRUE(none.empty());
}
