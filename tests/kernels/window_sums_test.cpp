// Every form of the window sums against its scalar twin, bit for bit: random and special
// coordinates, windows that cut blocks, lengths 0 to 67 (partial blocks), arrays at and 8 bytes
// off a 16-byte boundary.
#include "kernels/window_sums.h"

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
using lp::kernels::WindowSums;
using Gather = void (*)(const SKrNL3DPosition*, int, double, double, BlockSummary*, WindowSums&);

std::vector<lp_test::KernelVariant<Gather>> variants() {
    return lp_test::kernelVariants<Gather>(lp::kernels::kWindowSumsForms, lp::kernels::windowSums);
}

const double kInf = std::numeric_limits<double>::infinity();
// One fixed NaN that canonical puts in place of any other, so their bits compare equal.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The spans the calibration gives the kernel: measured heights (not below 1e-4, finite).
void spansOf(const SKrNL3DPosition* pts, int n, std::vector<BlockSummary>& out) {
    out.clear();
    // One summary is made for each kScanBlock points, the last taking the remainder; n = 0 leaves
    // the list empty.
    for (int s = 0; s < n; s += lp::kernels::kScanBlock) {
        BlockSummary b;
        // A block without measured heights keeps lo at +infinity, hi at -infinity and count 0;
        // otherwise the first measured height replaces both limits.
        b.span = {kInf, -kInf, 0};
        for (int i = s; i < std::min(n, s + lp::kernels::kScanBlock); ++i) {
            const double z = pts[i].pt3D.z;
            // A NaN height is not below 1e-4 by comparison, so the second test is needed to skip
            // it, as it is for +infinity.
            if (z < 1e-4 || !std::isfinite(z)) continue;
            b.span.lo = std::min(b.span.lo, z);
            b.span.hi = std::max(b.span.hi, z);
            ++b.span.count;
        }
        out.push_back(b);
    }
}

// A NaN sum (a NaN coordinate in the window) may carry either NaN; every other bit must agree.
std::vector<double> canonical(const WindowSums& s) {
    // The count joins the sums as a double so that a single memcmp covers all nine values.
    std::vector<double> v = {
        s.sx, s.sy, s.sz, s.sxx, s.syy, s.sxy, s.sxz, s.syz, static_cast<double>(s.n)};
    for (double& d : v)
        if (std::isnan(d)) d = kNaN;
    return v;
}

}  // namespace

TEST(WindowSumsKernel, EveryVariantMatchesTheScalarTwinBitForBit) {
    std::mt19937_64 rng(16);
    std::uniform_real_distribution<double> u(-300.0, 300.0), h(0.0, 60.0);
    std::uniform_int_distribution<int> coin(0, 9);
    const std::vector<double> special =
        lp_test::specialValues({3.4e38, 1e-40, 30.0, std::nextafter(30.0, 0.0)});
    std::uniform_int_distribution<size_t> pick(0, special.size() - 1);
    const double windows[][2] = {
        {1e-4, 60.0}, {10.0, 30.0}, {30.0, 30.0}, {std::nextafter(1e-4, 1.0), 20.0}};
    for (const auto& v : variants()) {
        SCOPED_TRACE(v.name);
        for (int n = 0; n <= 67; ++n)
            for (size_t offset : {0, 8})
                for (int mode = 0; mode < 2; ++mode)
                    for (const auto& w : windows) {
                        std::vector<unsigned char> bytes(n * sizeof(SKrNL3DPosition) + 32);
                        const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(bytes.data());
                        auto* pts =
                            reinterpret_cast<SKrNL3DPosition*>((base + 15) / 16 * 16 + offset);
                        for (int i = 0; i < n; ++i) {
                            SKrNL3DPoint p{u(rng), u(rng), h(rng)};
                            for (double* c : {&p.x, &p.y, &p.z})
                                if (mode == 1 && coin(rng) < 3) *c = special[pick(rng)];
                            std::memcpy(&pts[i].pt3D, &p, sizeof p);
                        }
                        std::vector<BlockSummary> want, got;
                        spansOf(pts, n, want);
                        got = want;
                        WindowSums ws, gs;
                        ws.sx = gs.sx = 1.5;  // sums carried in from earlier lines
                        ws.n = gs.n = 7;
                        lp::kernels::scalar::windowSums(pts, n, w[0], w[1], want.data(), ws);
                        v.fn(pts, n, w[0], w[1], got.data(), gs);
                        const std::vector<double> a = canonical(ws), b = canonical(gs);
                        ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0)
                            << "n " << n << " mode " << mode;
                        for (size_t b = 0; b < want.size(); ++b)
                            ASSERT_EQ(
                                std::memcmp(&want[b].bounds, &got[b].bounds, sizeof want[b].bounds),
                                0)
                                << "n " << n << " block " << b;
                    }
    }
}
