// Every form of the line rotation against its scalar twin, bit for bit: random and special
// coordinates, every cut, lengths 0 to 67, arrays at 16-byte boundaries and 8 bytes off them.
#include "kernels/rotate_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "kernel_variants.h"

namespace {

using lp::kernels::LineCut;
using RotateLine = void (*)(SKrNL3DPosition*, std::size_t, const double*, LineCut, double);

std::vector<lp_test::KernelVariant<RotateLine>> variants() {
    return lp_test::kernelVariants<RotateLine>(lp::kernels::kRotateLineForms,
                                               lp::kernels::rotateLine);
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

class Points {
  public:
    // n points starting `offset` bytes past a 16-byte boundary, guard bytes on both sides.
    Points(std::size_t n, std::size_t offset)
        : bytes_(kGuard + offset + n * sizeof(SKrNL3DPosition) + kGuard) {
        std::uintptr_t at = reinterpret_cast<std::uintptr_t>(bytes_.data()) + kGuard;
        at = (at + 15) / 16 * 16 + offset;
        begin_ = static_cast<std::size_t>(at - reinterpret_cast<std::uintptr_t>(bytes_.data()));
        bytes_.resize(begin_ + n * sizeof(SKrNL3DPosition) + kGuard);
        n_ = n;
    }
    SKrNL3DPosition* data() { return reinterpret_cast<SKrNL3DPosition*>(bytes_.data() + begin_); }
    std::size_t size() const { return n_; }
    std::vector<unsigned char>& bytes() { return bytes_; }

  private:
    static constexpr std::size_t kGuard = 48;
    std::vector<unsigned char> bytes_;
    std::size_t begin_ = 0, n_ = 0;
};

void fill(Points& pts, std::mt19937_64& rng, int mode) {
    std::uniform_int_distribution<int> byte(0, 255);
    for (unsigned char& b : pts.bytes()) b = static_cast<unsigned char>(byte(rng));
    const std::vector<double> special = lp_test::specialValues(
        {1000.0, std::nextafter(1000.0, kInf), std::nextafter(1000.0, 0.0), 50.0, -3.5});
    std::uniform_int_distribution<std::size_t> pick(0, special.size() - 1);
    std::uniform_real_distribution<double> u(-200.0, 1200.0);
    std::uniform_int_distribution<int> coin(0, 9);
    for (std::size_t i = 0; i < pts.size(); ++i) {
        SKrNL3DPoint p{u(rng), u(rng), u(rng)};
        double* c[3] = {&p.x, &p.y, &p.z};
        for (double* v : c)
            if (mode == 1 ? coin(rng) < 3 : coin(rng) == 0) *v = special[pick(rng)];
        if (mode == 2) p.z = 50.0 + u(rng) * 1e-3;  // all measured: the vector steps throughout
        std::memcpy(&pts.data()[i].pt3D, &p, sizeof p);
    }
}

// Which NaN a sum of two different NaNs gives depends on the order of its operands, which the
// compiler picks for the scalar twin as for the vector forms; every other bit must agree.
void canonicalNaNs(Points& pts) {
    for (std::size_t i = 0; i < pts.size(); ++i) {
        SKrNL3DPoint& p = pts.data()[i].pt3D;
        for (double* v : {&p.x, &p.y, &p.z})
            if (std::isnan(*v)) *v = kNaN;
    }
}

void randomRotation(std::mt19937_64& rng, double R[9]) {
    std::uniform_real_distribution<double> a(-3.2, 3.2);
    const double y = a(rng), p = a(rng), r = a(rng);
    const double cy = std::cos(y), sy = std::sin(y), cp = std::cos(p), sp = std::sin(p),
                 cr = std::cos(r), sr = std::sin(r);
    const double m[9] = {cy * cp,
                         cy * sp * sr - sy * cr,
                         cy * sp * cr + sy * sr,
                         sy * cp,
                         sy * sp * sr + cy * cr,
                         sy * sp * cr - cy * sr,
                         -sp,
                         cp * sr,
                         cp * cr};
    std::memcpy(R, m, sizeof m);
}

}  // namespace

TEST(RotateLineKernel, EveryVariantMatchesTheScalarTwinBitForBit) {
    std::mt19937_64 rng(16);
    const LineCut cuts[] = {LineCut::none, LineCut::zAbove, LineCut::yAtOrAbove};
    const double cutValues[] = {1000.0, 1e-4, 50.0, kInf, -5.0, kNaN, 0.0};
    for (const auto& v : variants()) {
        SCOPED_TRACE(v.name);
        for (std::size_t n = 0; n <= 67; ++n)
            for (std::size_t offset : {0, 8})
                for (int mode = 0; mode < 3; ++mode)
                    for (LineCut cut : cuts) {
                        double R[9];
                        randomRotation(rng, R);
                        if (mode == 1 && n % 5 == 0) R[n % 9] = n % 2 == 0 ? kNaN : kInf;
                        const double cutValue = cutValues[(n + static_cast<std::size_t>(mode)) % 7];
                        Points want(n, offset), got(n, offset);
                        std::mt19937_64 same = rng;
                        fill(want, rng, mode);
                        fill(got, same, mode);
                        lp::kernels::scalar::rotateLine(want.data(), n, R, cut, cutValue);
                        v.fn(got.data(), n, R, cut, cutValue);
                        canonicalNaNs(want);
                        canonicalNaNs(got);
                        ASSERT_EQ(want.bytes().size(), got.bytes().size());
                        ASSERT_EQ(std::memcmp(want.bytes().data(), got.bytes().data(),
                                              want.bytes().size()),
                                  0)
                            << "n " << n << " offset " << offset << " mode " << mode << " cut "
                            << static_cast<int>(cut) << " at " << cutValue;
                    }
    }
}

// The scalar twin is the per-point rule: unmeasured points (z below 1e-4, a NaN measured) stay
// as they are, and a cut point keeps x and y with z = 0.
TEST(RotateLineKernel, ScalarTwinFollowsThePointRule) {
    const double swap[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};  // x and y exchanged
    std::vector<SKrNL3DPosition> pts = {{1, {1, 2, std::nextafter(1e-4, 0.0)}},
                                        {2, {1, 2, 1e-4}},
                                        {3, {1, 2, 2000.0}},
                                        {4, {1, 2, kNaN}}};
    lp::kernels::scalar::rotateLine(pts.data(), pts.size(), swap, LineCut::zAbove, 1000.0);
    EXPECT_EQ(pts[0].pt3D.x, 1.0);
    EXPECT_EQ(pts[1].pt3D.x, 2.0);
    EXPECT_EQ(pts[1].pt3D.z, 1e-4);
    EXPECT_EQ(pts[2].pt3D.y, 1.0);
    EXPECT_EQ(pts[2].pt3D.z, 0.0);
    EXPECT_TRUE(std::isnan(pts[3].pt3D.x) && std::isnan(pts[3].pt3D.z));
    EXPECT_EQ(pts[3].ptIdx, 4);
}
