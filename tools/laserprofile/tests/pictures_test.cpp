// What the pictures must show: every part of the scene inside the top view's colour range.
#include <gtest/gtest.h>

#include <algorithm>

#include "outputs/picture.h"
#include "scene.h"

using namespace lp_tool;

TEST(Pictures, TheTopViewColoursSpanEveryPartButNotTheSpecks) {
    // A large plate makes the parts a small share of the points: the cuts under 1 % of them.
    SceneSpec s;
    s.lines = 2000;
    s.points = 2048;
    s.tiltAlongXDeg = s.tiltAlongYDeg = 0;  // level as read: the truth's heights are the scan's
    const SceneTruth truth = sceneTruth(s);
    const auto [lo, hi] = topViewColourRange(makeScene(s));
    double lowest = 0, highest = 0;
    for (const SceneObject& o : truth.objects) {
        lowest = std::min(lowest, o.height);
        highest = std::max(highest, o.height);
    }
    ASSERT_LT(lowest, -5);  // the slot
    EXPECT_LE(lo, s.baseHeight + lowest + 0.5);
    EXPECT_GE(hi, s.baseHeight + highest - 0.5);
    // Specks reach far beyond the parts; they stay out of the range.
    EXPECT_GT(lo, s.baseHeight + lowest - 5);
    EXPECT_LT(hi, s.baseHeight + highest + 5);
}
