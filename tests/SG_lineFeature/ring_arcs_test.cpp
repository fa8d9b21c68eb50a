// Ring cross-sections between segment ends and concave corners.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "SG_lineFeature.h"
#include "corner_profiles.h"

using lp_test::cornerParam;
using lp_test::makeLine;

namespace {

using Ends = std::vector<std::pair<int, int>>;

// z values: `lead` unmeasured points, then the given profile, then `tail` unmeasured points.
std::vector<double> padded(int lead, std::vector<double> z, int tail) {
    z.insert(z.begin(), static_cast<size_t>(lead), 0.0);
    z.insert(z.end(), static_cast<size_t>(tail), 0.0);
    return z;
}

std::vector<double> flat(int n, double z) { return std::vector<double>(static_cast<size_t>(n), z); }

std::vector<double> concat(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Ends sections(const std::vector<SWD_segFeature>& segs) {
    Ends out;
    for (const auto& s : segs) out.emplace_back(s.startPtIdx, s.endPtIdx);
    return out;
}

}  // namespace

TEST(RingArcs, SectionRules) {
    struct Case {
        const char* name;
        std::vector<double> z;
        double ringWidth;
        double minCornerAngle;
        Ends expected;
    };
    std::vector<double> bump = padded(10, flat(11, 5.0), 10);  // 10 wide, points 10..20
    std::vector<double> withBump = bump;
    withBump[15] = 8.0;
    // Rising gently (26.6 degrees, 2.5 in z) to the segment end after a flat floor: the concave
    // corner at the foot has a gentle incoming side (code 2), so it may close but never opens.
    std::vector<double> rampEnd = padded(5, concat(flat(5, 10.0), {10.5, 11, 11.5, 12, 12.5}), 5);
    const std::vector<Case> cases = {
        {"a flat segment of exactly half the ring width",
         padded(10, flat(5, 5.0), 10),
         8,
         30,
         {{10, 14}}},
        {"a flat segment of exactly 1.25 ring widths", padded(10, flat(11, 5.0), 10), 8, 30, {}},
        {"a segment just under 1.25 ring widths", padded(10, flat(10, 5.0), 10), 8, 30, {{10, 19}}},
        {"ends differing in z by half the ring width",
         padded(10, {5, 5.8, 6.6, 7.4, 8.2, 9.0}, 10),
         8,
         30,
         {}},
        {"ends differing in z by a little less",
         padded(10, {5, 5.8, 6.6, 7.4, 8.2, 8.99}, 10),
         8,
         30,
         {{10, 15}}},
        {"a flat segment of suitable width", bump, 10, 30, {{10, 20}}},
        {"a convex corner inside the segment breaks it", withBump, 10, 30, {}},
        {"a concave corner after a drop opens a section to the segment end",
         padded(5, concat(flat(5, 20.0), flat(7, 10.0)), 5),
         8,
         30,
         {{10, 16}}},
        {"a concave corner with a gentle incoming side cannot open", rampEnd, 8, 20, {{5, 9}}},
    };
    for (const Case& c : cases) {
        std::vector<SKrNL3DPosition> line = makeLine(c.z);
        std::vector<SWD_segFeature> segs;
        wd_getRingArcFeature(line, 2, cornerParam(0, 100, 2, c.minCornerAngle), c.ringWidth, segs);
        EXPECT_EQ(sections(segs), c.expected) << c.name;
    }
}

TEST(RingArcs, GrooveFloorBetweenTwoConcaveCorners) {
    // The floor of a groove, 8 wide, between the concave foot of its falling flank (code 1) and
    // that of its rising flank (code 2).
    std::vector<SKrNL3DPosition> line =
        makeLine(concat(concat(flat(10, 20.0), flat(9, 10.0)), flat(10, 20.0)));
    for (auto& p : line) p.ptIdx = -9;
    std::vector<SWD_segFeature> segs;
    wd_getRingArcFeature(line, 2, cornerParam(0, 100, 2, 30), 8.0, segs);
    ASSERT_EQ(sections(segs), (Ends{{10, 18}}));
    EXPECT_EQ(segs[0].lineIdx, 2);
    EXPECT_EQ(segs[0].startPt.y, 10.0);
    EXPECT_EQ(segs[0].endPt.y, 18.0);
    for (size_t i = 0; i < line.size(); ++i) EXPECT_EQ(line[i].ptIdx, static_cast<int>(i));
    // A groove twice as wide gives no section; neither does an empty line.
    std::vector<SKrNL3DPosition> wide =
        makeLine(concat(concat(flat(10, 20.0), flat(18, 10.0)), flat(10, 20.0)));
    std::vector<SKrNL3DPosition> empty;
    segs.clear();
    wd_getRingArcFeature(wide, 2, cornerParam(0, 100, 2, 30), 8.0, segs);
    wd_getRingArcFeature(empty, 2, cornerParam(0, 100, 2, 30), 8.0, segs);
    EXPECT_TRUE(segs.empty());
}
