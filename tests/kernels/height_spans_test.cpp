// Every form of the block spans against its scalar twin, bit for bit: random and special heights,
// lengths 0 to 67 (partial blocks), arrays at and 8 bytes off a 16-byte boundary.
#include "kernels/height_spans.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "kernel_variants.h"

namespace {

using lp::kernels::BlockSummary;
using Spans = void (*)(const SKrNL3DPosition*, int, BlockSummary*);

std::vector<lp_test::KernelVariant<Spans>> variants() {
    return lp_test::kernelVariants<Spans>(lp::kernels::kHeightSpansForms, lp::kernels::heightSpans);
}

}  // namespace

TEST(HeightSpansKernel, EveryVariantMatchesTheScalarTwinBitForBit) {
    std::mt19937_64 rng(16);
    const std::vector<double> special = lp_test::specialValues({-5.0});
    std::uniform_int_distribution<size_t> pick(0, special.size() - 1);
    std::uniform_real_distribution<double> h(0.0, 500.0);
    std::uniform_int_distribution<int> coin(0, 9);
    for (const auto& v : variants()) {
        SCOPED_TRACE(v.name);
        for (int n = 0; n <= 67; ++n)
            for (size_t offset : {0, 8})
                for (int mode = 0; mode < 3; ++mode) {
                    std::vector<unsigned char> bytes(n * sizeof(SKrNL3DPosition) + 32);
                    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(bytes.data());
                    auto* pts = reinterpret_cast<SKrNL3DPosition*>((base + 15) / 16 * 16 + offset);
                    for (int i = 0; i < n; ++i) {
                        const double z =
                            mode == 2 ? special[pick(rng)]
                                      : (mode == 1 && coin(rng) < 4 ? special[pick(rng)] : h(rng));
                        std::memcpy(&pts[i].pt3D.z, &z, sizeof z);
                    }
                    const size_t blocks = static_cast<size_t>((n + lp::kernels::kScanBlock - 1) /
                                                              lp::kernels::kScanBlock);
                    std::vector<BlockSummary> want(blocks + 1), got(blocks + 1);
                    std::memset(want.data(), 0x5a, want.size() * sizeof(BlockSummary));
                    std::memset(got.data(), 0x5a, got.size() * sizeof(BlockSummary));
                    lp::kernels::scalar::heightSpans(pts, n, want.data());
                    v.fn(pts, n, got.data());
                    for (size_t b = 0; b <= blocks; ++b) {
                        ASSERT_EQ(
                            std::memcmp(&want[b].span.lo, &got[b].span.lo, 2 * sizeof(double)), 0)
                            << "n " << n << " mode " << mode << " block " << b;
                        ASSERT_EQ(want[b].span.count, got[b].span.count);
                    }
                }
    }
}
