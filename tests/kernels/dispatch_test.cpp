#include "kernels/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

using lp::kernels::Isa;

// The environment lowers the choice and never raises it past what the processor and build allow;
// the CI run with LP_SIMD=scalar relies on this.
TEST(KernelDispatch, EnvironmentLowersTheChoice) {
    const Isa active = lp::kernels::activeIsa();
    const int supported = static_cast<int>(lp::kernels::supportedIsa());
    EXPECT_LE(static_cast<int>(active), supported);
    EXPECT_EQ(lp::kernels::activeIsa(), active);
    const char* env = std::getenv("LP_SIMD");
    const std::string asked = env == nullptr ? "" : env;
    if (asked == "scalar") {
        EXPECT_EQ(active, Isa::scalar);
    } else if (asked == "sse2") {
        EXPECT_EQ(static_cast<int>(active), std::min(supported, static_cast<int>(Isa::sse2)));
    } else if (asked != "avx") {
        EXPECT_EQ(static_cast<int>(active), supported);
    }
}
