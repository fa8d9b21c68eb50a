// Gaps between neighbouring concave corners.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "SG_lineFeature.h"
#include "corner_profiles.h"

using lp_test::cornerParam;
using lp_test::makeLevels;

namespace {

// The ptIdx values can be read as array positions because the gap search renumbers the line it is
// given.
std::vector<std::pair<int, int>> gapEnds(const std::vector<SSG_basicFeatureGap>& gaps) {
    std::vector<std::pair<int, int>> out;
    for (const auto& g : gaps) out.emplace_back(g.gapStart.ptIdx, g.gapEnd.ptIdx);
    return out;
}

}  // namespace

// A gap needs two neighbouring concave corners in one segment, with a width strictly between the
// two ends of the range. A jumpHeight of 100 is far above the groove's depth of 10 and keeps the
// line whole; exactly 10 cuts it at both flanks, so no pair is left.
TEST(GapFeatures, GroovesAndTheirLimits) {
    using Ends = std::vector<std::pair<int, int>>;
    struct Case {
        const char* name;
        std::vector<SKrNL3DPosition> line;
        double jumpHeight;
        SKrNLRangeD range;
        Ends gaps;
    };
    // A groove whose concave corners (its floor's first and last point) lie 9 apart.
    const auto groove = makeLevels({{10, 20.0}, {10, 10.0}, {10, 20.0}});
    // The top's corners 10 and 19 are 9 apart and would fit the range 8 to 10, but they are
    // convex. The feet at 9 and 20 are 11 apart, which is too wide.
    const auto box = makeLevels({{10, 10.0}, {10, 20.0}, {10, 10.0}});
    // Two grooves: concave corners P = 10, Q = 19, R = 30, S = 39, 9, 11 and 9 apart.
    const auto twoGrooves =
        makeLevels({{10, 20.0}, {10, 10.0}, {10, 20.0}, {10, 10.0}, {10, 20.0}});
    const std::vector<Case> cases = {
        {"a groove inside the range", groove, 100, {8, 10}, {{10, 19}}},
        {"a width of exactly the minimum is outside", groove, 100, {9, 12}, {}},
        {"a width of exactly the maximum is outside", groove, 100, {6, 9}, {}},
        {"a consumed corner does not open the next gap",
         twoGrooves,
         100,
         {8, 12},
         {{10, 19}, {30, 39}}},
        {"convex corners never take part", box, 100, {8, 10}, {}},
        {"a step of exactly jumpHeight splits the segment", groove, 10, {8, 10}, {}},
        {"a step just below jumpHeight stays in the segment", groove, 10.5, {8, 10}, {{10, 19}}},
    };
    for (const Case& c : cases) {
        // The search writes ptIdx into its line, so each case works on a copy.
        std::vector<SKrNL3DPosition> line = c.line;
        std::vector<SSG_basicFeatureGap> gaps;
        sg_getLineGapFeature(line, 3, cornerParam(0, c.jumpHeight, 3, 30), c.range, gaps);
        EXPECT_EQ(gapEnds(gaps), c.gaps) << c.name;
    }
}

TEST(GapFeatures, RenumbersTheLineAndFillsTheRecord) {
    std::vector<SKrNL3DPosition> line = makeLevels({{10, 20.0}, {10, 10.0}, {10, 20.0}});
    for (auto& p : line) p.ptIdx = 77;
    // These two points lie outside the floor (10 to 19), so the gap stays the same, but they still
    // have to be counted in the numbering.
    line[2].pt3D.z = 0.0;
    line[25].pt3D.z = 0.0;
    std::vector<SSG_basicFeatureGap> gaps(1);
    // The marker shows that the existing record is kept and the new gap is appended after it.
    gaps[0].lineIdx = -5;
    sg_getLineGapFeature(line, 3, cornerParam(0, 100, 3, 30), SKrNLRangeD{8, 10}, gaps);
    for (size_t i = 0; i < line.size(); ++i) EXPECT_EQ(line[i].ptIdx, static_cast<int>(i));
    ASSERT_EQ(gaps.size(), 2u);
    EXPECT_EQ(gaps[0].lineIdx, -5);
    const SSG_basicFeatureGap& g = gaps[1];
    EXPECT_EQ(g.lineIdx, 3);
    EXPECT_EQ(g.gapStart.pt3D.y, 10.0);
    EXPECT_EQ(g.gapEnd.pt3D.y, 19.0);
    EXPECT_EQ(g.gapEnd.pt3D.z, 10.0);
    for (double r : g.reserved0) EXPECT_EQ(r, 0.0);
    for (double r : g.reserved1) EXPECT_EQ(r, 0.0);

    std::vector<SKrNL3DPosition> empty;
    // An empty line leaves the two records from before in place.
    sg_getLineGapFeature(empty, 3, cornerParam(0, 100, 3, 30), SKrNLRangeD{8, 10}, gaps);
    EXPECT_EQ(gaps.size(), 2u);
}
