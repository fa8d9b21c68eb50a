// The honesty check of the seeded statistics: the spread of a value over the profiles against
// the mean sigma the tool reported, and its bias.
#ifndef LP_TESTS_HONESTY_H
#define LP_TESTS_HONESTY_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "measure_profiles.h"

namespace lp_test {

// Prints the figures of `what` and expects 0.8 <= spread / sigma <= 1.25 and |bias| <= sigma / 4.
inline void expectHonest(const std::string& what, const Spread& s) {
    const double sigma = s.meanSigma();
    std::printf("%s: sd/sigma %.3f bias/sigma %+.3f sigma %.5f\n", what.c_str(), s.sd() / sigma,
                s.bias() / sigma, sigma);
    EXPECT_LE(std::fabs(s.bias()), sigma / 4) << what;
    EXPECT_GE(s.sd() / sigma, 0.8) << what;
    EXPECT_LE(s.sd() / sigma, 1.25) << what;
}

}  // namespace lp_test

#endif  // LP_TESTS_HONESTY_H
