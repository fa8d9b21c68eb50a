// Every variant of the corner kernels against its scalar twin, bit for bit, on random lines and
// on special values (NaN, infinities, 1e-4 and its neighbours, signed zeros), unaligned arrays
// and every length from 0 to 67.
#include "kernels/corner_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernels/dispatch.h"

namespace {

using namespace lp::kernels;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kLongest = 67;

const std::vector<double>& specials() {
    // 1e-4 itself tells a strict comparison from an inclusive one, and its neighbours on either
    // side show a limit that is off by a single last place.
    static const std::vector<double> v = {
        std::nan(""), kInf, -kInf, 1e-4, std::nextafter(1e-4, 0.0), std::nextafter(1e-4, 1.0),
        0.0,          -0.0, -1e-4, 1e300};
    return v;
}

// The vector forms this processor runs (the three kernels have the same sets).
std::vector<Isa> variants() {
    std::vector<Isa> v;
    for (int k = static_cast<int>(Isa::sse2); k <= static_cast<int>(processorIsa()); ++k)
        if (kCornerCopyForms.at(static_cast<Isa>(k)) != nullptr) v.push_back(static_cast<Isa>(k));
    return v;
}

// Equal bits, except that a NaN matches any NaN: which operand's NaN an addition passes on
// (and so its sign) depends on the order the compiler gives the operands, and no kernel result
// reads it (a NaN path length or coordinate compares false whatever its bits).
bool sameBits(const double* a, const double* b, int n) {
    for (int k = 0; k < n; ++k) {
        if (std::isnan(a[k]) && std::isnan(b[k])) continue;
        // Comparing bytes instead of using == keeps 0.0 and -0.0 apart. A NaN on one side only
        // also ends up here and fails.
        if (std::memcmp(a + k, b + k, sizeof(double)) != 0) return false;
    }
    return true;
}

// A random line of n points: mostly smooth, with special values mixed in when wild.
struct Line {
    std::vector<int> pos;
    std::vector<double> y;
    std::vector<double> z;
};

// The running y and z stay finite: special values go only into the copies yy and zz, so a NaN at
// one point does not spread to all the points after it.
Line randomLine(std::mt19937& rng, int n, bool wild) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Line l;
    int p = 0;
    double y = 0.0, z = 50.0;
    for (int i = 0; i < n; ++i) {
        // Positions strictly increase, and a step of 2 leaves one out: 4 followed by 6 is a hole
        // at 5.
        p += u(rng) < 0.1 ? 2 : 1;  // holes
        // About one step in twenty goes backwards, which gives the yDescents count of the measure
        // test something to count.
        y += u(rng) < 0.05 ? -0.05 : 0.05;
        // Most z steps stay within 0.005 either way. About one in twenty is a jump of up to 1.5,
        // so that the cuts at z steps have steps to find.
        z += u(rng) < 0.05 ? 3.0 * (u(rng) - 0.5) : 0.01 * (u(rng) - 0.5);
        double yy = y, zz = z;
        // With wild false the draw is skipped altogether, so tame and wild lines consume different
        // amounts of the generator's sequence.
        if (wild && u(rng) < 0.2) zz = specials()[rng() % specials().size()];
        if (wild && u(rng) < 0.1) yy = specials()[rng() % specials().size()];
        l.pos.push_back(p);
        l.y.push_back(yy);
        l.z.push_back(zz);
    }
    return l;
}

// Arrays offset by one element from their allocation, so that none is 16-byte aligned.
template <typename T>
struct Unaligned {
    // The extra element is the one in front of data(), so n elements remain usable. With n = 0,
    // data() points one past the end and must not be read or written. Comparing store instead of
    // data() also covers that front element, which shows a write just before the array.
    std::vector<T> store;
    explicit Unaligned(std::size_t n, T fill = T{}) : store(n + 1, fill) {}
    T* data() { return store.data() + 1; }
};

using CopyFn = std::size_t (*)(const SKrNL3DPosition*, int, const CornerCopyForm&, int*, double*,
                               double*, int32_t*);
using MeasureFn = CornerPath (*)(const int*, const double*, const double*, int,
                                 const CornerCutRule&, double*, int*);
using SearchFn = void (*)(const CornerSearch&);

CopyFn copyOf(Isa isa) { return kCornerCopyForms.at(isa); }
MeasureFn measureOf(Isa isa) { return kCornerMeasureForms.at(isa); }
SearchFn searchOf(Isa isa) { return kCornerSearchForms.at(isa); }

}  // namespace

TEST(CornerKernels, CopyVariantsMatchTheScalarTwin) {
    std::mt19937 rng(1);
    for (Isa isa : variants())
        for (int n = 0; n <= kLongest; ++n)
            for (int trial = 0; trial < 4; ++trial) {
                const Line l = randomLine(rng, n, trial % 2 == 1);
                std::vector<SKrNL3DPosition> line;
                for (int i = 0; i < n; ++i)
                    line.push_back({static_cast<int32_t>(rng() % 3), {l.y[i], l.y[i], l.z[i]}});
                for (CopyPtIdx keep : {CopyPtIdx::no, CopyPtIdx::yes})
                    for (CopyMask mask : {CopyMask::all, CopyMask::onlyMaskValue}) {
                        const CornerCopyForm form{keep, mask, 1};
                        const std::size_t cap = static_cast<std::size_t>(n);
                        Unaligned<int> p0(cap), p1(cap);
                        Unaligned<double> y0(cap), y1(cap), z0(cap), z1(cap);
                        Unaligned<int32_t> i0(cap), i1(cap);
                        const std::size_t m0 = scalar::cornerCopy(line.data(), n, form, p0.data(),
                                                                  y0.data(), z0.data(), i0.data());
                        const std::size_t m1 = copyOf(isa)(line.data(), n, form, p1.data(),
                                                           y1.data(), z1.data(), i1.data());
                        const std::string at = std::string(isaName(isa)) + " n " +
                                               std::to_string(n) + " trial " +
                                               std::to_string(trial);
                        ASSERT_EQ(m0, m1) << at;
                        const int m = static_cast<int>(m0);
                        EXPECT_TRUE(std::equal(p0.data(), p0.data() + m, p1.data())) << at;
                        EXPECT_TRUE(sameBits(y0.data(), y1.data(), m)) << at;
                        EXPECT_TRUE(sameBits(z0.data(), z1.data(), m)) << at;
                        if (keep == CopyPtIdx::yes) {
                            EXPECT_TRUE(std::equal(i0.data(), i0.data() + m, i1.data())) << at;
                        }
                    }
            }
}

TEST(CornerKernels, MeasureVariantsMatchTheScalarTwin) {
    std::mt19937 rng(2);
    const double heights[] = {1e-4, std::nextafter(1e-4, 0.0), 0.5, 0.0, kInf, std::nan("")};
    for (Isa isa : variants())
        for (int n = 1; n <= kLongest; ++n)
            for (int trial = 0; trial < 6; ++trial) {
                const Line l = randomLine(rng, n, trial % 2 == 1);
                for (CornerCut cut : {CornerCut::none, CornerCut::holes, CornerCut::steps,
                                      CornerCut::stepsAndGaps}) {
                    const CornerCutRule rule{cut, heights[trial], heights[(trial + 2) % 6]};
                    const std::size_t cap = static_cast<std::size_t>(n);
                    Unaligned<double> a0(cap), a1(cap);
                    Unaligned<int> s0(cap, -7), s1(cap, -7);
                    const CornerPath r0 = scalar::cornerMeasure(
                        l.pos.data(), l.y.data(), l.z.data(), n, rule, a0.data(), s0.data());
                    const CornerPath r1 = measureOf(isa)(l.pos.data(), l.y.data(), l.z.data(), n,
                                                         rule, a1.data(), s1.data());
                    const std::string at = std::string(isaName(isa)) + " n " + std::to_string(n) +
                                           " trial " + std::to_string(trial);
                    EXPECT_TRUE(sameBits(a0.data(), a1.data(), n)) << at;
                    EXPECT_TRUE(sameBits(&r0.length, &r1.length, 1)) << at;
                    EXPECT_EQ(r0.yDescents, r1.yDescents) << at;
                    ASSERT_EQ(r0.cuts, r1.cuts) << at;
                    EXPECT_TRUE(std::equal(s0.data(), s0.data() + r0.cuts, s1.data())) << at;
                }
            }
}

namespace {

// The path of a line as the list builder measures it, with its end mark.
std::vector<double> pathOf(const Line& l) {
    const int n = static_cast<int>(l.y.size());
    std::vector<double> arc(static_cast<std::size_t>(n) + 1);
    std::vector<int> starts(static_cast<std::size_t>(n));
    scalar::cornerMeasure(l.pos.data(), l.y.data(), l.z.data(), n, CornerCutRule{}, arc.data(),
                          starts.data());
    arc[static_cast<std::size_t>(n)] = kInf;
    return arc;
}

// Every form of the search of lo .. hi against the scalar twin, in every gate, side and bound.
void expectSearchesMatch(Isa isa, const Line& l, int lo, int hi, double scale, double tq,
                         double tqNeg, const std::string& at) {
    const std::vector<double> arc = pathOf(l);
    const std::size_t cap = l.y.size();
    const double length = arc[cap > 0 ? cap - 1 : 0];
    for (SearchGate gate : {SearchGate::open, SearchGate::gated})
        for (SearchSides sides : {SearchSides::both, SearchSides::oneSidedToo})
            for (SearchBound bound :
                 {SearchBound::none, SearchBound::below, SearchBound::belowOrNegative}) {
                Unaligned<int> r0(cap, -5), r1(cap, -5), f0(cap, -5), f1(cap, -5), b0(cap, -5),
                    b1(cap, -5);
                Unaligned<uint8_t> st0(cap, 9), st1(cap, 9);
                CornerSearch s{};
                s.y = l.y.data();
                s.z = l.z.data();
                s.arc = arc.data();
                s.lo = lo;
                s.hi = hi;
                s.reach2 = scale * scale;
                s.gate2 = 9.0 * scale * scale;
                s.skipBelow = scale - 1e-9 * (std::fabs(length) + scale);
                s.tq = tq;
                s.tqNeg = tqNeg;
                s.gate = gate;
                s.sides = sides;
                s.bound = bound;
                CornerSearch t = s;
                s.reachFrom = r0.data();
                s.after = f0.data();
                s.before = b0.data();
                s.state = st0.data();
                t.reachFrom = r1.data();
                t.after = f1.data();
                t.before = b1.data();
                t.state = st1.data();
                scalar::cornerSearch(s);
                searchOf(isa)(t);
                EXPECT_EQ(f0.store, f1.store) << at;
                EXPECT_EQ(b0.store, b1.store) << at;
                EXPECT_EQ(st0.store, st1.store) << at;
                EXPECT_EQ(r0.store, r1.store) << at;
            }
}

}  // namespace

TEST(CornerKernels, SearchVariantsMatchTheScalarTwin) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (Isa isa : variants())
        for (int n = 1; n <= kLongest; ++n)
            for (int trial = 0; trial < 6; ++trial) {
                const Line l = randomLine(rng, n, trial % 3 == 2);
                const int lo = static_cast<int>(rng() % static_cast<unsigned>(n));
                const int hi = lo + static_cast<int>(rng() % static_cast<unsigned>(n - lo));
                const double scale = trial == 0 ? 1e-4 : 0.02 + 0.3 * u(rng);
                expectSearchesMatch(isa, l, lo, hi, scale, std::tan(0.3), std::tan(0.35),
                                    std::string(isaName(isa)) + " n " + std::to_string(n) +
                                        " trial " + std::to_string(trial));
            }
}

// Long evenly sampled lines, where the wide forms take several points at once: a noisy plate with
// a bar, a hole, a densely sampled stretch and a spike (no NaN: it turns the skip off), at scales
// of one to a dozen spacings and thresholds at the noise's turns, so that the points fall on both
// sides of them and of the gate.
TEST(CornerKernels, SearchVariantsMatchOnLongEvenLines) {
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 0.01);
    constexpr int kPoints = 700;
    Line l;
    double y = 0.0;
    for (int i = 0; i < kPoints; ++i) {
        const bool bar = i > 200 && i < 260;
        const int past = i > 400 ? 20 : 0;  // the points of a hole missing
        // A stretch sampled ten times as densely: the reach of its points passes few later ones.
        y += i == 401 ? 10.5 : i > 300 && i < 340 ? 0.05 : 0.5;
        l.pos.push_back(i + past);
        l.y.push_back(y);
        l.z.push_back(i == 555 ? 500.0 : 50.0 + (bar ? 5.0 : 0.0) + noise(rng));
    }
    // And a line whose spacing changes at every point, between a tenth and twice the plate's.
    Line uneven = l;
    std::uniform_real_distribution<double> step(0.05, 1.0);
    for (std::size_t i = 1; i < uneven.y.size(); ++i) uneven.y[i] = uneven.y[i - 1] + step(rng);
    for (Isa isa : variants())
        for (const Line* line : {&l, &uneven})
            for (double scale : {0.5, 1.0, 2.0, 6.0})
                for (double tq : {0.002, 0.01, 0.6})
                    expectSearchesMatch(isa, *line, 0, kPoints - 1, scale, tq, 2.0 * tq,
                                        std::string(isaName(isa)) + " scale " +
                                            std::to_string(scale) + " tq " + std::to_string(tq));
}

// The dispatching forms take the active variant: the same results as the scalar twin.
TEST(CornerKernels, DispatchingFormsGiveTheScalarResults) {
    std::mt19937 rng(4);
    const Line l = randomLine(rng, kLongest, true);
    const CornerCutRule rule{CornerCut::holes, 0.5, 0.0};
    std::vector<double> a0(kLongest), a1(kLongest);
    std::vector<int> s0(kLongest), s1(kLongest);
    const CornerPath r0 = scalar::cornerMeasure(l.pos.data(), l.y.data(), l.z.data(), kLongest,
                                                rule, a0.data(), s0.data());
    const CornerPath r1 =
        cornerMeasure(l.pos.data(), l.y.data(), l.z.data(), kLongest, rule, a1.data(), s1.data());
    EXPECT_TRUE(sameBits(a0.data(), a1.data(), kLongest));
    EXPECT_EQ(r0.cuts, r1.cuts);
    EXPECT_EQ(s0, s1);
}
