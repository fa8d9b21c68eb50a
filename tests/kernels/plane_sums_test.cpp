// Every form of the plane sums against its scalar twin, bit for bit: points near and off a
// plane mixed with special coordinates, each dropped axis with and without a roi, sums carried in
// from an earlier line, lengths 0 to 67, arrays at and 8 bytes off a 16-byte boundary.
#include "kernels/plane_sums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "kernel_variants.h"

namespace {

using lp::kernels::BandPass;
using lp::kernels::BandRoi;
using lp::kernels::BandSums;
using lp::kernels::DroppedAxis;
using lp::kernels::PlaneCoefficients;
using Count = long long (*)(const double*, const double*, const double*, std::size_t,
                            const PlaneCoefficients&, double);
using Band = void (*)(const SKrNL3DPosition*, std::size_t, const BandPass&, BandSums&);

const double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTol = 0.3;

// A tilted plane through (1, 2, 50); the points lie within 2 * kTol of it, so about half are in
// the band; mode 1 replaces a third of the coordinates by special values.
class Points {
  public:
    explicit Points(std::uint64_t seed) : rng_(seed) {}
    SKrNL3DPoint next(int mode) {
        SKrNL3DPoint p{u_(rng_), u_(rng_), 0.0};
        p.z = 50.0 - (kPlane.nx * (p.x - 1.0) + kPlane.ny * (p.y - 2.0)) / kPlane.nz + off_(rng_);
        for (double* c : {&p.x, &p.y, &p.z})
            if (mode == 1 && coin_(rng_) < 3) *c = special_[pick_(rng_)];
        return p;
    }
    static constexpr PlaneCoefficients kPlane{0.6, 0.0, 0.8, 0.0};

  private:
    std::mt19937_64 rng_;
    std::uniform_real_distribution<double> u_{-40.0, 40.0}, off_{-2 * kTol, 2 * kTol};
    std::uniform_int_distribution<int> coin_{0, 9};
    std::vector<double> special_ =
        lp_test::specialValues({kTol, -kTol, 1e140, 50.0, std::nextafter(50.0, 0.0)});
    std::uniform_int_distribution<std::size_t> pick_{0, special_.size() - 1};
};

// 16-byte aligned storage, moved by `offset` bytes.
template <class T>
T* placed(std::vector<unsigned char>& bytes, std::size_t n, std::size_t offset) {
    bytes = std::vector<unsigned char>(n * sizeof(T) + 32);
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(bytes.data());
    return reinterpret_cast<T*>((base + 15) / 16 * 16 + offset);
}

// A NaN sum may carry either NaN; every other bit must agree.
std::vector<double> canonical(const BandSums& s) {
    std::vector<double> v(&s.s[0][0], &s.s[0][0] + 2 * lp::kernels::kBandSums);
    v.push_back(s.count[0]);
    v.push_back(s.count[1]);
    for (double& d : v)
        if (std::isnan(d)) d = kNaN;
    return v;
}

}  // namespace

TEST(PlaneSumsKernel, EveryCountVariantMatchesTheScalarTwin) {
    const auto variants = lp_test::kernelVariants<Count>(lp::kernels::kCountPlaneInliersForms,
                                                         lp::kernels::countPlaneInliers);
    // The plane as the fit sees it: relative to a point of the sample, so d is small.
    const PlaneCoefficients plane{0.6, 0.0, 0.8, -0.6 * 1.0 - 0.8 * 50.0};
    for (const auto& v : variants) {
        SCOPED_TRACE(v.name);
        Points points(7);
        for (std::size_t n = 0; n <= 67; ++n)
            for (std::size_t offset : {0, 8})
                for (int mode = 0; mode < 2; ++mode) {
                    std::vector<unsigned char> bx, by, bz;
                    double* x = placed<double>(bx, n, offset);
                    double* y = placed<double>(by, n, offset);
                    double* z = placed<double>(bz, n, offset);
                    for (std::size_t i = 0; i < n; ++i) {
                        const SKrNL3DPoint p = points.next(mode);
                        x[i] = p.x;
                        y[i] = p.y;
                        z[i] = p.z;
                    }
                    ASSERT_EQ(v.fn(x, y, z, n, plane, kTol),
                              lp::kernels::scalar::countPlaneInliers(x, y, z, n, plane, kTol))
                        << "n " << n << " mode " << mode;
                }
    }
}

TEST(PlaneSumsKernel, EveryBandVariantMatchesTheScalarTwinBitForBit) {
    const auto variants =
        lp_test::kernelVariants<Band>(lp::kernels::kPlaneBandSumsForms, lp::kernels::planeBandSums);
    const SKrNL3DRangeD roi{{-20.0, 30.0}, {-35.0, 10.0}, {40.0, 50.0}};
    for (const auto& v : variants) {
        SCOPED_TRACE(v.name);
        Points points(11);
        for (DroppedAxis drop : {DroppedAxis::x, DroppedAxis::y, DroppedAxis::z})
            for (BandRoi useRoi : {BandRoi::off, BandRoi::on})
                for (std::size_t n = 0; n <= 67; ++n)
                    for (std::size_t offset : {0, 8})
                        for (int mode = 0; mode < 2; ++mode) {
                            std::vector<unsigned char> bytes;
                            SKrNL3DPosition* pts = placed<SKrNL3DPosition>(bytes, n, offset);
                            for (std::size_t i = 0; i < n; ++i) {
                                const SKrNL3DPoint p = points.next(mode);
                                std::memcpy(&pts[i].pt3D, &p, sizeof p);
                            }
                            const BandPass pass{1.0,  2.0,  50.0,   Points::kPlane,
                                                kTol, drop, useRoi, roi};
                            BandSums want, got;
                            // Sums carried in from an earlier line, different in each lane.
                            want.s[lp::kernels::kU][0] = got.s[lp::kernels::kU][0] = 1.5;
                            want.s[lp::kernels::kWW][1] = got.s[lp::kernels::kWW][1] = 0.25;
                            want.count[1] = got.count[1] = 3.0;
                            lp::kernels::scalar::planeBandSums(pts, n, pass, want);
                            v.fn(pts, n, pass, got);
                            const std::vector<double> a = canonical(want), b = canonical(got);
                            ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0)
                                << "n " << n << " mode " << mode << " drop "
                                << static_cast<int>(drop) << " roi " << static_cast<int>(useRoi);
                        }
    }
}
