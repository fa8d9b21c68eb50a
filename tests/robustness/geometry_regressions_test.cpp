// Inputs found by fuzzing the geometry primitives.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "SG_baseFunc.h"

namespace {

// The SVD refuses non-finite design matrices (x non-finite, or x*x overflowing); the fit must
// then report failure instead of solving with singular values that were never computed.
TEST(ParabolaFitRegression, NonFiniteDesignMatrixIsNoFit) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<cv::Point_<double>> pts;
    };
    const Case cases[] = {
        {"NaN x", {{-1, 2}, {nan, 1}, {1, 2}}},
        {"infinite x", {{-1, 2}, {inf, 1}, {1, 2}}},
        {"x squared overflows", {{-1, 2}, {1e200, 1}, {1, 2}}},
    };
    for (const Case& c : cases) {
        double a = 7, b = 7, cc = 7, mse = 7, maxErr = 7;
        EXPECT_FALSE(leastSquareParabolaFitEigen(c.pts, a, b, cc, mse, maxErr)) << c.name;
        EXPECT_EQ(a, 7) << c.name;
        EXPECT_EQ(b, 7) << c.name;
        EXPECT_EQ(cc, 7) << c.name;
        EXPECT_EQ(mse, 7) << c.name;
        EXPECT_EQ(maxErr, 7) << c.name;
    }
}

}  // namespace
