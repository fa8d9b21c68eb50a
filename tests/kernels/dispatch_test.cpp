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
    } else if (asked == "avx") {
        EXPECT_EQ(static_cast<int>(active), std::min(supported, static_cast<int>(Isa::avx)));
    } else {
        EXPECT_EQ(static_cast<int>(active), supported);
    }
    EXPECT_LE(supported, static_cast<int>(lp::kernels::processorIsa()));
}

namespace {
int form0() { return 0; }
int form1() { return 1; }
int form2() { return 2; }
}  // namespace

// A kernel without a form for a set runs its widest form below it, never one above.
TEST(KernelDispatch, AMissingFormFallsToTheNextBelow) {
    using Forms = lp::kernels::KernelForms<int (*)()>;
    struct Case {
        Forms forms;
        int expected[lp::kernels::kIsaCount];  // by Isa, scalar .. avx2
    };
    const Case cases[] = {
        {Forms{form0}, {0, 0, 0, 0}},
        {Forms{form0, form1}, {0, 1, 1, 1}},
        {Forms{form0, form1, form2}, {0, 1, 2, 2}},
        {Forms{form0, form1, nullptr, form2}, {0, 1, 1, 2}},
    };
    for (const Case& c : cases)
        for (int k = 0; k < lp::kernels::kIsaCount; ++k)
            EXPECT_EQ(c.forms.upTo(static_cast<Isa>(k))(), c.expected[k]) << "level " << k;
}
