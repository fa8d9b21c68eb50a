#include <gtest/gtest.h>

#include <vector>

#include "SG_baseFunc.h"

namespace {

using Pts = std::vector<cv::Point3_<float>>;

void expectPlane(const std::vector<double>& got, size_t at, const std::vector<double>& want,
                 double tol) {
    ASSERT_EQ(got.size(), at + 4);
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[at + i], want[i], tol) << "coefficient " << i;
    EXPECT_EQ(got[at + 2], -1.0);
}

}  // namespace

TEST(LaserPlane, FitsHeightAsPlaneOfXY) {
    // z = 2x - y + 1.
    std::vector<double> plane;
    krCaculateLaserPlane({{0, 0, 1}, {1, 0, 3}, {0, 1, 0}, {1, 1, 2}}, plane);
    expectPlane(plane, 0, {2, -1, -1, 1}, 1e-12);

    // A tilted plate given in float: fitted in double, so the coefficients come
    // out to double rounding of the float inputs, which are exact here.
    Pts plate;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 30; ++j) {
            const float x = 10.0f + i * 0.5f;
            const float y = -20.0f + j * 0.25f;
            plate.push_back({x, y, 0.125f * x - 0.0625f * y + 40.0f});
        }
    const Pts copy = plate;
    plane = {9, 8};  // appended to, not cleared
    krCaculateLaserPlane(plate, plane);
    EXPECT_EQ(plane[0], 9);
    EXPECT_EQ(plane[1], 8);
    expectPlane(plane, 2, {0.125, -0.0625, -1, 40}, 1e-10);
    EXPECT_EQ(plate, copy);
}

TEST(LaserPlane, SingularSystemsGiveTheHorizontalPlane) {
    const std::vector<Pts> cases = {
        {},                                       // no point: zero matrix
        {{1, 2, 5}},                              // one point
        {{0, 0, 1}, {1, 1, 4}, {2, 2, 9}},        // collinear in x-y
    };
    for (const auto& pts : cases) {
        std::vector<double> plane;
        krCaculateLaserPlane(pts, plane);
        ASSERT_EQ(plane.size(), 4u);
        EXPECT_EQ(plane, (std::vector<double>{0, 0, -1, 0})) << pts.size() << " points";
    }
}
