// Every form of the circle sums against its scalar twin, bit for bit: points around a trial
// circle mixed with special coordinates and points on its centre, sums carried in from an
// earlier call, counts 0 to 41 (the vector forms end all but multiples of four point by point),
// arrays at and 8 bytes off a 16-byte boundary.
#include "kernels/circle_sums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "kernel_variants.h"

namespace {

using lp::kernels::CircleSums;
using lp::kernels::CircleTrial;
using Sums = void (*)(const double*, const double*, std::size_t, const CircleTrial&, CircleSums&);

constexpr CircleTrial kTrial{0.3, -0.2, 5.0};

// A NaN sum may carry either NaN; every other bit must agree.
std::vector<double> canonical(const CircleSums& s) {
    std::vector<double> v(&s.s[0][0],
                          &s.s[0][0] + lp::kernels::kCircleLanes * lp::kernels::kCircleSums);
    for (double& d : v)
        if (std::isnan(d)) d = std::numeric_limits<double>::quiet_NaN();
    return v;
}

}  // namespace

TEST(CircleSumsKernel, EveryVariantMatchesTheScalarTwinBitForBit) {
    const auto variants =
        lp_test::kernelVariants<Sums>(lp::kernels::kCircleSumsForms, lp::kernels::circleSums);
    const std::vector<double> special = lp_test::specialValues({kTrial.uc, -1e200, 1e200});
    for (const auto& v : variants) {
        SCOPED_TRACE(v.name);
        std::mt19937_64 rng(5);
        std::uniform_real_distribution<double> angle(0.0, 6.3), noise(-0.05, 0.05);
        std::uniform_int_distribution<int> coin(0, 9);
        std::uniform_int_distribution<std::size_t> pick(0, special.size() - 1);
        for (std::size_t n = 0; n <= 41; ++n)
            for (std::size_t offset : {0, 8})
                for (int mode = 0; mode < 3; ++mode) {
                    std::vector<unsigned char> bu(n * 8 + 32), bv(n * 8 + 32);
                    auto place = [offset](std::vector<unsigned char>& b) {
                        const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(b.data());
                        return reinterpret_cast<double*>((base + 15) / 16 * 16 + offset);
                    };
                    double* u = place(bu);
                    double* w = place(bv);
                    for (std::size_t i = 0; i < n; ++i) {
                        const double a = angle(rng), r = kTrial.r + noise(rng);
                        u[i] = kTrial.uc + r * std::cos(a);
                        w[i] = kTrial.vc + r * std::sin(a);
                        // Mode 1: special coordinates; mode 2: points on the centre (d = 0).
                        if (mode == 1 && coin(rng) < 3) u[i] = special[pick(rng)];
                        if (mode == 1 && coin(rng) < 3) w[i] = special[pick(rng)];
                        if (mode == 2 && coin(rng) < 3) {
                            u[i] = kTrial.uc;
                            w[i] = kTrial.vc;
                        }
                    }
                    CircleSums want, got;
                    want.s[lp::kernels::kJ00][1] = got.s[lp::kernels::kJ00][1] = 2.5;
                    want.s[lp::kernels::kGR][0] = got.s[lp::kernels::kGR][0] = -0.75;
                    want.s[lp::kernels::kCost][3] = got.s[lp::kernels::kCost][3] = 0.125;
                    lp::kernels::scalar::circleSums(u, w, n, kTrial, want);
                    v.fn(u, w, n, kTrial, got);
                    const std::vector<double> a = canonical(want), b = canonical(got);
                    ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0)
                        << "n " << n << " mode " << mode << " offset " << offset;
                }
    }
}
