// Seeded Monte Carlo of the uncertainties on the surfaces parts have: walls that fall anywhere
// between two samples (a fresh sampling phase per profile), holes, groove bottoms, one-sided
// spikes, noise along z only and a correlated ripple. Honest: the spread of the errors over the
// profiles is 0.8 to 1.25 times the mean reported sigma and the bias within a quarter of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "LP_measure.h"
#include "measure_profiles.h"

namespace {

using lp_test::Spread;

constexpr int kProfiles = 1000;
constexpr double kLift = 10.0;  // every shape sits on this height, above the unmeasured level

using Shape = std::function<double(double)>;  // height at y; NaN for no return

// One profile: n samples from y = phase * pitch on, white noise along z and, optionally, an
// exponentially correlated part (amplitude ripple, correlation length rippleLength).
struct Sampler {
    double pitch, noise, ripple = 0, rippleLength = 1;
    int n;
    std::vector<SKrNL3DPosition> operator()(const Shape& shape, std::mt19937& rng) const {
        std::uniform_real_distribution<double> phase(0.0, 1.0);
        std::normal_distribution<double> g(0.0, 1.0);
        const double y0 = phase(rng) * pitch, rho = std::exp(-pitch / rippleLength);
        double slow = ripple * g(rng);
        std::vector<SKrNL3DPosition> line(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            const double y = y0 + i * pitch, v = shape(y);
            slow = rho * slow + std::sqrt(1 - rho * rho) * ripple * g(rng);
            const double z = std::isnan(v) ? 0.0 : kLift + v + noise * g(rng) + slow;
            line[static_cast<size_t>(i)] = {i, {0, y, z}};
        }
        return line;
    }
};

void expectHonest(const char* what, const Spread& s) {
    const double ratio = s.sd() / s.meanSigma(), bias = s.bias() / s.meanSigma();
    std::printf("%-48s spread/sigma %.3f bias/sigma %+.3f sigma %.5f\n", what, ratio, bias,
                s.meanSigma());
    EXPECT_GE(ratio, 0.8) << what;
    EXPECT_LE(ratio, 1.25) << what;
    EXPECT_LE(std::fabs(bias), 0.25) << what;
}

// A slow ripple of twice the white noise: with the model the angle is honest, without it every
// line says its sigma cannot be trusted (and a white line almost never does).
TEST(Honesty, LineUnderACorrelatedRipple) {
    const Sampler ripple{0.02, 0.005, 0.01, 1.0, 400};
    const Sampler white{0.02, 0.005, 0, 1.0, 400};
    const double slope = 0.05;
    const Shape tilted = [slope](double y) { return slope * y; };
    const double truth = std::atan(slope) * 180 / lp_test::kPi;
    lp::FitOptions model;
    model.noiseSigma = 0.005;
    model.correlatedSigma = 0.01;
    model.correlationLength = 1.0;
    std::mt19937 rng(11);
    Spread angle;
    int flagged = 0, whiteFlagged = 0;
    for (int k = 0; k < kProfiles; ++k) {
        const auto line = ripple(tilted, rng);
        const lp::LineFit f = lp::fitLine(line.data(), 400, {-1, 100}, model);
        ASSERT_EQ(f.status, lp::Status::ok);
        EXPECT_FALSE(f.correlated);
        angle.add(f.angleDeg.value - truth, f.angleDeg.sigma);
        flagged += lp::fitLine(line.data(), 400, {-1, 100}).correlated;
        const auto clean = white(tilted, rng);
        whiteFlagged += lp::fitLine(clean.data(), 400, {-1, 100}).correlated;
    }
    expectHonest("line angle, ripple, with the noise model", angle);
    EXPECT_GE(flagged, kProfiles * 95 / 100);
    EXPECT_LE(whiteFlagged, kProfiles / 100);
}

// The feature tools under the same ripple: with the model their sigmas follow it and are
// honest; without it the residuals say they are correlated on most lines. A white model of the
// true noise gives about the sigma the residuals do.
TEST(Honesty, FeatureToolsUnderACorrelatedRipple) {
    const Sampler ripple{0.02, 0.005, 0.01, 1.0, 2000};
    const Sampler white{0.02, 0.005, 0, 1.0, 2000};
    lp::FitOptions model, whiteModel;
    model.noiseSigma = 0.005;
    model.correlatedSigma = 0.01;
    model.correlationLength = 1.0;
    whiteModel.noiseSigma = 0.005;
    // A hump at 5 and a dip at 15 (box, position), a bead between plates at 22 to 26, a flat
    // that rounds (radius 1) into a wall falling at 60 degrees at 32.
    const double kTopEnd = 32, kArcEnd = kTopEnd + std::sqrt(3.0) / 2;
    const Shape part = [=](double y) {
        if (y < 10) return 1.0 - 0.2 * (y - 5) * (y - 5) > 0 ? 1.0 - 0.2 * (y - 5) * (y - 5) : 0.0;
        if (y < 20) return std::min(0.0, -1.0 + 0.2 * (y - 15) * (y - 15));
        if (y < 22 || (y > 26 && y <= kTopEnd)) return 0.0;
        if (y <= 26)
            return std::min({(y - 22) * 0.7, (26 - y) * 1.2, 0.6 - 0.1 * (y - 23.8) * (y - 23.8)});
        if (y <= kArcEnd) return -1.0 + std::sqrt(1 - (y - kTopEnd) * (y - kTopEnd));
        return -0.5 - (y - kArcEnd) * std::sqrt(3.0);
    };
    auto cleanPart = [&](double y) { return std::max(part(y), -3.0); };
    const Shape shape = cleanPart;
    // The golden profile: the part without noise, sampled finely.
    const Sampler fine{0.002, 0, 0, 1.0, 20000};
    std::mt19937 rng(29);
    const auto goldenLine = fine(shape, rng);
    lp::ProfileTemplate golden;
    ASSERT_EQ(lp::makeTemplate(goldenLine.data(), 20000, {1, 19}, 0.01, golden), lp::Status::ok);
    const double beadTop = 0.6;  // the cap's vertex over the plates' line at 0

    Spread top, topY, height, radius, bead, area, shift;
    int flagged[5] = {}, total = 0;
    double whiteRatio[5] = {}, modelRatio = 0;
    for (int k = 0; k < kProfiles; ++k) {
        const auto line = ripple(shape, rng);
        const int n = ripple.n;
        lp::PositionOptions po;
        po.fit = model;
        const lp::PositionResult p = lp::measurePosition(line.data(), n, {2, 8}, po);
        ASSERT_EQ(p.status, lp::Status::ok);
        top.add(p.z.value - kLift - 1.0, p.z.sigma);
        topY.add(p.y.value - 5.0, p.y.sigma);
        lp::BoxOptions bo;
        bo.peakHalfWidth = 1.0;
        bo.fit = model;
        const lp::BoundingBoxResult b = lp::measureBoundingBox(line.data(), n, {2, 18}, bo);
        ASSERT_EQ(b.status, lp::Status::ok);
        height.add(b.height.value - 2.0, b.height.sigma);
        const lp::RoundCornerResult rc = lp::measureRoundCorner(
            line.data(), n, {27, kTopEnd - 0.3}, {kArcEnd + 0.1, kArcEnd + 1.2}, {0, model});
        ASSERT_EQ(rc.status, lp::Status::ok);
        radius.add(rc.radius.value - 1.0, rc.radius.sigma);
        lp::BeadOptions be;
        be.fit = model;
        const lp::BeadResult bd = lp::measureBead(line.data(), n, {20.5, 21.8}, {26.2, 27.5}, be);
        ASSERT_EQ(bd.status, lp::Status::ok);
        bead.add(bd.height.value - beadTop, bd.height.sigma);
        lp::TemplateOptions to;
        to.fit = model;
        const lp::TemplateResult t = lp::compareTemplate(line.data(), 1000, golden, to);
        ASSERT_EQ(t.status, lp::Status::ok);
        shift.add(t.shiftZ.value, t.shiftZ.sigma);
        EXPECT_FALSE(p.correlated || b.correlated || rc.correlated || bd.correlated ||
                     t.correlated);

        // Without the model: flagged.
        lp::BoxOptions bn;
        bn.peakHalfWidth = 1.0;
        const lp::PositionResult pn = lp::measurePosition(line.data(), n, {2, 8});
        const lp::BoundingBoxResult bx = lp::measureBoundingBox(line.data(), n, {2, 18}, bn);
        const lp::RoundCornerResult rn = lp::measureRoundCorner(line.data(), n, {27, kTopEnd - 0.3},
                                                                {kArcEnd + 0.1, kArcEnd + 1.2});
        const lp::BeadResult bdn = lp::measureBead(line.data(), n, {20.5, 21.8}, {26.2, 27.5});
        const lp::TemplateResult tn = lp::compareTemplate(line.data(), 1000, golden);
        const bool f[5] = {pn.correlated, bx.correlated, rn.correlated, bdn.correlated,
                           tn.correlated};
        for (int i = 0; i < 5; ++i) flagged[i] += f[i];
        modelRatio += t.shiftZ.sigma / tn.shiftZ.sigma;

        // A white line: the white model's sigmas near the residuals' own.
        if (k % 10 != 0) continue;
        const auto w = white(shape, rng);
        lp::PositionOptions pw;
        pw.fit = whiteModel;
        lp::BoxOptions bw = bn;
        bw.fit = whiteModel;
        lp::BeadOptions bew;
        bew.fit = whiteModel;
        lp::TemplateOptions tw;
        tw.fit = whiteModel;
        const double ratios[5] = {
            lp::measurePosition(w.data(), n, {2, 8}, pw).z.sigma /
                lp::measurePosition(w.data(), n, {2, 8}).z.sigma,
            lp::measureBoundingBox(w.data(), n, {2, 18}, bw).height.sigma /
                lp::measureBoundingBox(w.data(), n, {2, 18}, bn).height.sigma,
            lp::measureRoundCorner(w.data(), n, {27, kTopEnd - 0.3}, {kArcEnd + 0.1, kArcEnd + 1.2},
                                   {0, whiteModel})
                    .radius.sigma /
                lp::measureRoundCorner(w.data(), n, {27, kTopEnd - 0.3},
                                       {kArcEnd + 0.1, kArcEnd + 1.2})
                    .radius.sigma,
            lp::measureBead(w.data(), n, {20.5, 21.8}, {26.2, 27.5}, bew).area.sigma /
                lp::measureBead(w.data(), n, {20.5, 21.8}, {26.2, 27.5}).area.sigma,
            lp::compareTemplate(w.data(), 1000, golden, tw).shiftZ.sigma /
                lp::compareTemplate(w.data(), 1000, golden).shiftZ.sigma};
        for (int i = 0; i < 5; ++i) whiteRatio[i] += ratios[i];
        ++total;
    }
    expectHonest("position top z, ripple, with the noise model", top);
    expectHonest("position top y, ripple, with the noise model", topY);
    expectHonest("box height, ripple, with the noise model", height);
    expectHonest("round corner radius, ripple, with the noise model", radius);
    expectHonest("bead height, ripple, with the noise model", bead);
    expectHonest("template shift z, ripple, with the noise model", shift);
    // A top's parabola or a bead's cap over a stretch shorter than the ripple takes it up, and
    // their residuals cannot show it: those sigmas need the model (the README says so).
    const char* names[5] = {"position", "box", "round corner", "bead", "template"};
    const bool seen[5] = {false, false, true, false, true};
    for (int i = 0; i < 5; ++i) {
        std::printf("%-12s flagged without the model %d / %d, white model / residuals %.3f\n",
                    names[i], flagged[i], kProfiles, whiteRatio[i] / total);
        if (seen[i]) {
            EXPECT_GE(flagged[i], kProfiles * 95 / 100) << names[i];
        }
        EXPECT_NEAR(whiteRatio[i] / total, 1.0, 0.1) << names[i];
    }
    // The ripple does not average out over the template's length as white noise would.
    EXPECT_GT(modelRatio / kProfiles, 2.0);
}

// Panels at 0 (left) and 0.3 (right) with vertical walls near 10 and 13, each anywhere within a
// pitch (parts differ), a floor 2 below or no return at all between them; one missing point
// beside each wall, if asked.
struct GapCase {
    double pitch, noise;
    bool dark, holes;
};

TEST(Honesty, GapsWithUnresolvedWallsHolesAndNoReturn) {
    constexpr double kFlush = 0.3;
    const GapCase cases[] = {
        {0.1, 0.005, false, false}, {0.1, 0.05, false, false}, {0.5, 0.005, false, false},
        {0.5, 0.05, false, false},  {0.1, 0.005, true, false}, {0.5, 0.05, true, false},
        {0.1, 0.005, false, true},  {0.5, 0.05, false, true},
    };
    for (const GapCase& c : cases) {
        const Sampler sample{c.pitch, c.noise, 0, 1, static_cast<int>(30 / c.pitch)};
        const lp::EdgeOptions opt{std::max(0.1, 8 * c.noise), {}};
        std::mt19937 rng(13);
        std::uniform_int_distribution<int> side(-2, 1);
        std::uniform_real_distribution<double> within(0.0, c.pitch);
        Spread gap, flush;
        for (int k = 0; k < kProfiles; ++k) {
            const double wl = 10.0 + within(rng), wr = 13.0 + within(rng);
            const bool dark = c.dark;
            const Shape panels = [=](double y) {
                if (y < wl) return 0.0;
                if (y >= wr) return kFlush;
                return dark ? std::nan("") : -2.0;
            };
            auto line = sample(panels, rng);
            if (c.holes)
                for (double wall : {wl, wr}) {
                    const int first = static_cast<int>(std::ceil((wall - line[0].pt3D.y) / c.pitch));
                    line[static_cast<size_t>(first + side(rng))].pt3D.z = 0.0;
                }
            // A dark gap's windows reach its walls: each walk runs into no return up to the other.
            const lp::Window left{2, c.dark ? wl : 9.0}, right{c.dark ? wr : 14.0, 28};
            const lp::GapFlushResult g = lp::measureGapFlush(line.data(), sample.n, left, right, opt);
            ASSERT_EQ(g.status, lp::Status::ok);
            gap.add(g.gap.value - (wr - wl), g.gap.sigma);
            flush.add(g.flush.value - kFlush, g.flush.sigma);
        }
        char what[96];
        std::snprintf(what, sizeof what, "gap pitch %.1f noise %.3f%s%s", c.pitch, c.noise,
                      c.dark ? " dark" : "", c.holes ? " holes" : "");
        expectHonest(what, gap);
        std::snprintf(what, sizeof what, "flush pitch %.1f noise %.3f%s%s", c.pitch, c.noise,
                      c.dark ? " dark" : "", c.holes ? " holes" : "");
        expectHonest(what, flush);
    }
}

// Edges that bend before their wall: rounded (radius 1) or a 45-degree chamfer 1 wide, then a
// vertical wall down to the floor 2 below. The truth is where the surface itself lies at the
// level, a fixed inset from the edge's start; the samples fall anywhere on it.
struct BentEdge {
    bool rounded;
    double below(double u) const {  // depth below the top, u past the edge's start (0 to 1)
        return rounded ? 1.0 - std::sqrt(1.0 - u * u) : u;
    }
    double inset(double level) const {
        return rounded ? std::sqrt(2 * level - level * level) : level;
    }
    const char* name() const { return rounded ? "rounded" : "chamfered"; }
};

struct BentCase {
    BentEdge edge;
    double pitch, noise;
};

const BentCase kBentCases[] = {
    {{true}, 0.1, 0.005},  {{true}, 0.1, 0.05},  {{true}, 0.5, 0.005},  {{true}, 0.5, 0.05},
    {{false}, 0.1, 0.005}, {{false}, 0.1, 0.05}, {{false}, 0.5, 0.005}, {{false}, 0.5, 0.05},
};

// Panels at 0 and 0.3 whose edges start near 9 and 14; a U groove 4 wide between shoulders at 0
// whose top edges start near 13 and 17.
TEST(Honesty, RoundedAndChamferedEdges) {
    constexpr double kFlush = 0.3, kFloor = -2.0;
    for (const BentCase& c : kBentCases) {
        const Sampler sample{c.pitch, c.noise, 0, 1, static_cast<int>(30 / c.pitch)};
        const double level = std::max(0.1, 8 * c.noise);
        const BentEdge e = c.edge;
        std::mt19937 rng(13);
        std::uniform_real_distribution<double> within(0.0, c.pitch);
        // Top 0 left of a and right of b, bending down from a and from b (inwards) to 1 below,
        // then the floor.
        auto between = [e, kFloor](double a, double b, double top) {
            return [=](double y) {
                if (y < a || y > b + 2) return top;
                if (y < a + 1) return top - e.below(y - a);
                if (y > b + 1) return top - e.below(b + 2 - y);
                return kFloor;
            };
        };
        Spread gap, width;
        for (int k = 0; k < kProfiles; ++k) {
            const double a = 9.0 + within(rng), b = 13.0 + within(rng);
            const auto left = between(a, b, 0.0), right = between(a, b, kFlush);
            const Shape panels = [=](double y) { return y < 11.5 ? left(y) : right(y); };
            const auto line = sample(panels, rng);
            const lp::GapFlushResult g =
                lp::measureGapFlush(line.data(), sample.n, {2, 8.5}, {15.5, 28}, {level, {}});
            ASSERT_EQ(g.status, lp::Status::ok) << e.name();
            gap.add(g.gap.value - (b + 2 - a - 2 * e.inset(level)), g.gap.sigma);

            const double gl = 12.0 + within(rng), gr = 16.0 + within(rng);
            const auto groove = sample(between(gl, gr, 0.0), rng);
            const lp::GrooveResult u = lp::measureGroove(groove.data(), sample.n, {2, 11.5},
                                                         {19.5, 28}, {level, 0, {}});
            ASSERT_EQ(u.status, lp::Status::ok) << e.name();
            width.add(u.width.value - (gr + 2 - gl - 2 * e.inset(level)), u.width.sigma);
        }
        char what[96];
        std::snprintf(what, sizeof what, "gap, %s edges, pitch %.1f noise %.3f", e.name(),
                      c.pitch, c.noise);
        expectHonest(what, gap);
        std::snprintf(what, sizeof what, "groove width, %s edges, pitch %.1f noise %.3f",
                      e.name(), c.pitch, c.noise);
        expectHonest(what, width);
    }
}

// V grooves 2 deep with walls at 30 and 80 degrees, and a flat U groove with vertical walls
// 4 apart, between shoulders at 0.
struct GrooveCase {
    const char* what;
    double wallDeg, pitch, noise;  // wallDeg 90: the U
};

TEST(Honesty, GrooveBottomsAndUnresolvedWalls) {
    constexpr double kDepth = 2.0, kCentre = 15.0;
    const GrooveCase cases[] = {
        {"V 30", 30, 0.1, 0.005}, {"V 30", 30, 0.5, 0.05}, {"V 30", 30, 0.1, 0.05},
        {"V 80", 80, 0.1, 0.005}, {"V 80", 80, 0.1, 0.05}, {"U", 90, 0.1, 0.005},
        {"U", 90, 0.5, 0.05},     {"U", 90, 0.5, 0.005},
    };
    for (const GrooveCase& c : cases) {
        const Sampler sample{c.pitch, c.noise, 0, 1, static_cast<int>(30 / c.pitch)};
        const lp::GrooveOptions opt{std::max(0.1, 8 * c.noise), 0, {}};
        std::mt19937 rng(9);
        std::uniform_real_distribution<double> within(0.0, c.pitch);
        Spread depth, width;
        const bool u = c.wallDeg == 90;
        const double slope = u ? 0 : std::tan(c.wallDeg * lp_test::kPi / 180);
        for (int k = 0; k < kProfiles; ++k) {
            const double l = kCentre - 2 + within(rng), r = kCentre + 2 + within(rng);
            const double v = kCentre + within(rng);
            const Shape groove = [=](double y) {
                if (u) return y >= l && y < r ? -kDepth : 0.0;
                return std::min(0.0, -kDepth + slope * std::fabs(y - v));
            };
            const auto line = sample(groove, rng);
            const lp::GrooveResult g =
                lp::measureGroove(line.data(), sample.n, {2, kCentre - 5}, {kCentre + 5, 28}, opt);
            ASSERT_EQ(g.status, lp::Status::ok) << c.what;
            depth.add(g.depth.value - kDepth, g.depth.sigma);
            if (u) width.add(g.width.value - (r - l), g.width.sigma);
        }
        char what[96];
        std::snprintf(what, sizeof what, "%s depth pitch %.1f noise %.3f", c.what, c.pitch, c.noise);
        expectHonest(what, depth);
        if (!u) continue;
        std::snprintf(what, sizeof what, "%s width pitch %.1f noise %.3f", c.what, c.pitch, c.noise);
        expectHonest(what, width);
    }
}

// A step of 0.5 with 5 and 10 % one-sided spikes of 20 sigma in both windows.
TEST(Honesty, RobustStepsUnderOneSidedSpikes) {
    constexpr double kNoise = 0.005, kStep = 0.5;
    const Sampler sample{0.02, kNoise, 0, 1, 1200};
    const Shape step = [](double y) { return y < 12 ? 0.0 : kStep; };
    for (double share : {0.05, 0.10}) {
        std::mt19937 rng(3);
        std::bernoulli_distribution spike(share);
        Spread height;
        for (int k = 0; k < kProfiles; ++k) {
            auto line = sample(step, rng);
            for (auto& p : line)
                if (spike(rng)) p.pt3D.z += 20 * kNoise;
            const lp::StepResult r =
                lp::measureStep(line.data(), 1200, {2, 11}, {13, 22}, {3.0, 10});
            ASSERT_EQ(r.status, lp::Status::ok);
            height.add(r.height.value - kStep, r.height.sigma);
        }
        char what[64];
        std::snprintf(what, sizeof what, "robust step, %.0f %% one-sided spikes", share * 100);
        expectHonest(what, height);
    }
}

// Arcs of 60, 120 and 180 degrees of a circle of radius 5 with noise along z only.
TEST(Honesty, CirclesWithNoiseAlongZ) {
    constexpr double kR = 5.0, kYc = 15.0, kZc = 0.0, kNoise = 0.01;
    for (double arcDeg : {60.0, 120.0, 180.0}) {
        const double half = kR * std::sin(arcDeg / 2 * lp_test::kPi / 180);
        const Sampler sample{0.02, kNoise, 0, 1, 1500};
        const Shape arc = [](double y) {
            const double x = y - kYc;
            return std::fabs(x) < kR ? kZc + std::sqrt(kR * kR - x * x) : std::nan("");
        };
        std::mt19937 rng(21);
        Spread yc, zc, radius;
        for (int k = 0; k < kProfiles; ++k) {
            const auto line = sample(arc, rng);
            const lp::CircleFit f = lp::fitCircle(line.data(), 1500, {kYc - half, kYc + half});
            ASSERT_EQ(f.status, lp::Status::ok);
            yc.add(f.yc.value - kYc, f.yc.sigma);
            zc.add(f.zc.value - (kZc + kLift), f.zc.sigma);
            radius.add(f.radius.value - kR, f.radius.sigma);
        }
        char what[64];
        for (const auto& v : {std::make_pair("yc", &yc), std::make_pair("zc", &zc),
                              std::make_pair("radius", &radius)}) {
            std::snprintf(what, sizeof what, "circle %.0f deg, z noise: %s", arcDeg, v.first);
            expectHonest(what, *v.second);
        }
    }
}

// A plateau 0.5 high on [9, 11] with ramps down to the base at 8 and 12 (and its mirror below
// the base); the area from the window's first to its last point, and its centroid, against the
// base fitted on [2, 7]. And the
// crossing of two lines on the walls of a 30-degree V, far from either window.
TEST(Honesty, AreaAndIntersectionEstimates) {
    const Sampler sample{0.02, 0.005, 0, 1, 1000};
    // The plateau, and the same shape 0.5 below the base six further on.
    const Shape bump = [](double y) {
        auto plateau = [](double u) { return 0.5 * std::max(0.0, std::min(1.0, std::min(u - 8.0, 12.0 - u))); };
        return plateau(y) - plateau(y - 6.0);
    };
    const double slope = std::tan(30 * lp_test::kPi / 180);
    const Shape vee = [slope](double y) { return slope * std::fabs(y - 15.0); };
    std::mt19937 rng(17);
    Spread above, below, cy, cz, dipY, dipZ, xy, xz;
    for (int k = 0; k < kProfiles; ++k) {
        const auto line = sample(bump, rng);
        const lp::LineFit base = lp::fitLine(line.data(), sample.n, {2, 7});
        const lp::AreaResult r = lp::measureArea(line.data(), sample.n, {8.5, 11.5}, base);
        ASSERT_EQ(r.status, lp::Status::ok);
        const double y0 = line[static_cast<size_t>(std::ceil((8.5 - line[0].pt3D.y) / 0.02))].pt3D.y;
        const double y1 = line[static_cast<size_t>((11.5 - line[0].pt3D.y) / 0.02)].pt3D.y;
        double area = 0, my = 0, mz = 0;
        constexpr int kSteps = 20000;
        for (int i = 0; i < kSteps; ++i) {
            const double y = y0 + (i + 0.5) * (y1 - y0) / kSteps, h = bump(y) * (y1 - y0) / kSteps;
            area += h;
            my += y * h;
            mz += 0.5 * bump(y) * h;
        }
        above.add(r.above.value - area, r.above.sigma);
        const lp::AreaResult d = lp::measureArea(line.data(), sample.n, {14.5, 17.5}, base);
        ASSERT_EQ(d.status, lp::Status::ok);
        below.add(d.below.value - area, d.below.sigma);  // the same stretch of samples, mirrored
        dipY.add(d.centroidY.value - (my / area + 6), d.centroidY.sigma);
        dipZ.add(d.centroidZ.value - (kLift - mz / area), d.centroidZ.sigma);
        cy.add(r.centroidY.value - my / area, r.centroidY.sigma);
        cz.add(r.centroidZ.value - (kLift + mz / area), r.centroidZ.sigma);

        const auto v = sample(vee, rng);
        const lp::IntersectResult x = lp::intersect(lp::fitLine(v.data(), sample.n, {9, 12}),
                                                    lp::fitLine(v.data(), sample.n, {18, 19}));
        ASSERT_EQ(x.status, lp::Status::ok);
        xy.add(x.y.value - 15.0, x.y.sigma);
        xz.add(x.z.value - kLift, x.z.sigma);
    }
    expectHonest("area above", above);
    expectHonest("area below", below);
    expectHonest("area centroid y", cy);
    expectHonest("area centroid z", cz);
    expectHonest("area centroid y, below the base", dipY);
    expectHonest("area centroid z, below the base", dipZ);
    expectHonest("intersect y", xy);
    expectHonest("intersect z", xz);
}

}  // namespace
