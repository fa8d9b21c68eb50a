// The corner detector's stages, where a synthetic input shows a rule more plainly than a whole
// profile would, and findCorners against the plain reference on rough lines.
#include "SG_lineFeature/corner_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "SG_lineFeature.h"
#include "SG_lineFeature/corner_stages.h"
#include "corner_profiles.h"
#include "corner_reference.h"

using namespace lp::detail;
namespace ref = lp_test::corner_ref;

namespace {

// A small seeded generator of numbers in [0, 1), the same on every platform.
struct Uniform {
    uint32_t seed;
    double operator()() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 16777216.0;
    }
};

SSG_pntDirAngle dir(int idx, double cornerAngle) {
    return SSG_pntDirAngle{idx, 0, 0.0, 0.0, cornerAngle, 0.0, 0.0};
}

// A line whose point i lies at y = ys[i], z = zs[i] (1 when not given), and its working list.
struct Listed {
    std::vector<SKrNL3DPosition> line;
    CornerWorkList work;
    explicit Listed(const std::vector<double>& ys, std::vector<double> zs = {}) {
        zs.resize(ys.size(), 1.0);
        line = lp_test::makeLineYZ(ys, zs);
        buildWorkList(line.data(), static_cast<int>(line.size()), WorkListRule{}, work);
    }
    Listed(const Listed&) = delete;
};

std::vector<SSG_pntDirAngle> records(const CornerWorkList& work, const DirectionTable& t) {
    std::vector<SSG_pntDirAngle> out;
    for (int w = 0; w < t.size(); ++w) out.push_back(t.record(work, w));
    return out;
}

// The library's pairing (through the bounded scan where the line allows it), as records.
std::vector<SSG_pntDirAngle> paired(const CornerWorkList& work, const PairingRule& rule,
                                    const std::vector<CornerSegment>* segs = nullptr,
                                    DirectionTable* table = nullptr) {
    DirectionTable own;
    DirectionTable& t = table != nullptr ? *table : own;
    std::vector<int> mx, mn;
    pairAndScanExtrema(work, segs, rule, ExtremumGate::any, 30.0, ExtremesWanted::both, t, mx, mn);
    return records(work, t);
}

// A table with the given corner angles, every record paired with itself (so that record(w)
// keeps pntIdx w) unless its pntIdx is -1.
DirectionTable tableOf(const std::vector<SSG_pntDirAngle>& d) {
    DirectionTable t;
    for (const SSG_pntDirAngle& r : d) {
        const int w = static_cast<int>(t.after.size());
        const int self = r.pntIdx < 0 ? -1 : w;
        t.after.push_back(self);
        t.before.push_back(self);
        t.forward.push_back(0.0);
        t.backward.push_back(0.0);
        t.corner.push_back(r.cornerAngle);
    }
    return t;
}

std::vector<int> indices(const std::vector<SSG_pntDirAngle>& d) {
    std::vector<int> out;
    for (const auto& r : d) out.push_back(r.pntIdx);
    return out;
}

}  // namespace

TEST(CornerDetector, SquaredReachDecidesExactlyAsTheRoot) {
    for (double s : {0.05, 0.1, 0.3, 1.0 / 3.0, 0.7, 2.5, 1e-3, 123.456}) {
        const double t = squaredReach(s);
        EXPECT_GE(std::sqrt(t), s) << s;
        EXPECT_LT(std::sqrt(std::nextafter(t, 0.0)), s) << s;
    }
    EXPECT_EQ(squaredReach(0.0), 0.0);
    EXPECT_EQ(squaredReach(-1.0), 0.0);
    EXPECT_TRUE(std::isnan(squaredReach(std::nan(""))));
    EXPECT_EQ(squaredReach(std::numeric_limits<double>::infinity()),
              std::numeric_limits<double>::infinity());
}

TEST(CornerDetector, PairingTakesTheFirstPointAtScaleOnEachSide) {
    // Point 5 raised by 2: the after point of 3, at distance sqrt(8).
    const Listed w({0, 1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 3, 1});
    const std::vector<SSG_pntDirAngle> dirs = paired(w.work, PairingRule{2.0});
    ASSERT_EQ(dirs.size(), 7u);
    // Points 1 and 6 lack a side at distance >= 2; point 5 reaches both neighbours (sqrt 5).
    EXPECT_EQ(indices(dirs), (std::vector<int>{-1, -1, 2, 3, 4, 5, -1}));
    EXPECT_DOUBLE_EQ(dirs[3].forwardAngle, 45.0);
    EXPECT_DOUBLE_EQ(dirs[3].backwardAngle, 0.0);
    EXPECT_DOUBLE_EQ(dirs[3].cornerAngle, -45.0);
    EXPECT_EQ(dirs[3].forwardZ, 3.0);
    EXPECT_EQ(dirs[3].backwardZ, 1.0);
    // Point 4 reaches point 5 (distance sqrt(5)) going forward, so its direction climbs.
    EXPECT_NEAR(dirs[4].forwardAngle, std::atan(2.0) * 180.0 / 3.141592653589793, 1e-12);
}

// The pairing searches skip candidates by path length; on rough profiles (path much longer
// than the straight distance, back-steps in y, repeated points) they must still find exactly
// the points the reference finds.
TEST(CornerDetector, PairingMatchesThePlainDefinitionOnRoughProfiles) {
    Uniform uniform{7u};
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<double> ys, zs;
        double y = 0.0;
        for (int i = 0; i < 120; ++i) {
            const double r = uniform();
            y += r < 0.1 ? 0.0 : r < 0.2 ? -0.3 : 0.05 + 0.5 * uniform();
            ys.push_back(y);
            zs.push_back(trial % 2 ? 5.0 + 3.0 * uniform() : 5.0 + 0.01 * i);
        }
        const Listed w(ys, zs);
        for (double scale : {0.2, 1.0, 2.5}) {
            for (bool gated : {false, true}) {
                PairingRule rule{scale};
                if (gated) rule.gate = 1.5 * scale;
                const std::vector<CornerSegment> segs{{0, 59, true}, {60, 119, true}};
                DirectionTable t;
                paired(w.work, rule, &segs, &t);
                const ref::Pairs expected = ref::pairs(w.work, &segs, rule);
                for (int i = 0; i < 120; ++i) {
                    EXPECT_EQ(t.after[i], expected.after[i]) << trial << " " << scale << " " << i;
                    if (expected.after[i] >= 0) {
                        EXPECT_EQ(t.before[i], expected.before[i])
                            << trial << " " << scale << " " << i;
                    }
                }
            }
        }
    }
}

TEST(CornerDetector, VerticalFlankGivesNinetyDegrees) {
    const Listed w({0, 3, 3, 6}, {1, 1, 6, 1});  // point 2: same y as point 1, 5 higher
    const std::vector<SSG_pntDirAngle> dirs = paired(w.work, PairingRule{3.0});
    EXPECT_EQ(dirs[1].pntIdx, 1);
    EXPECT_EQ(dirs[1].forwardAngle, 90.0);
    EXPECT_EQ(dirs[2].backwardAngle, 90.0);
}

TEST(CornerDetector, GatedPairingStopsAtAWideHole) {
    // With scale 2 and gate 8, a hole of 10 stops every search that reaches it: the first point
    // at distance >= 2 is beyond the gate, so that side is missing instead of reaching further.
    PairingRule gated{2.0};
    gated.gate = 8.0;
    const Listed wide({0, 1, 2, 3, 13, 14, 15, 16});
    EXPECT_EQ(indices(paired(wide.work, gated)), std::vector<int>(8, -1));
    EXPECT_EQ(indices(paired(wide.work, PairingRule{2.0})),
              (std::vector<int>{-1, -1, 2, 3, 4, 5, -1, -1}));
    // A hole of 7.99: the points beside it pair across, those one further in reach 8.99.
    const Listed narrow({0, 1, 2, 3, 10.99, 11.99, 12.99, 13.99});
    EXPECT_EQ(indices(paired(narrow.work, gated)),
              (std::vector<int>{-1, -1, -1, 3, 4, -1, -1, -1}));
}

TEST(CornerDetector, SegmentPairingStaysInsideAndMayBeOneSided) {
    const Listed w({0, 1, 2, 3, 4, 5, 6, 7}, {1, 1, 1, 1, 1, 1, 2, 3});
    const std::vector<CornerSegment> segs{{0, 4, true}, {5, 7, true}};
    EXPECT_EQ(indices(paired(w.work, PairingRule{2.0}, &segs)),
              (std::vector<int>{-1, -1, 2, -1, -1, -1, -1, -1}));
    PairingRule oneSided{2.0};
    oneSided.sides = PairSides::oneSidedToo;
    const std::vector<SSG_pntDirAngle> dirs = paired(w.work, oneSided, &segs);
    // Point 6 reaches nothing at distance 2 inside its segment.
    EXPECT_EQ(indices(dirs), (std::vector<int>{0, 1, 2, 3, 4, 5, -1, 7}));
    // Point 5 has only its after point (7, distance sqrt(8)): no turn is measured.
    EXPECT_DOUBLE_EQ(dirs[5].forwardAngle, 45.0);
    EXPECT_EQ(dirs[5].backwardAngle, 0.0);
    EXPECT_EQ(dirs[5].cornerAngle, 0.0);
    EXPECT_EQ(dirs[4].forwardAngle, 0.0);
    EXPECT_EQ(dirs[4].cornerAngle, 0.0);
}

TEST(CornerDetector, ExtremumScanRules) {
    struct Case {
        const char* name;
        std::vector<SSG_pntDirAngle> dirs;
        bool gated;
        std::vector<int> maxima;
        std::vector<int> minima;
    };
    const std::vector<Case> cases = {
        {"plateau at a maximum yields its last point",
         {dir(0, 0), dir(1, 5), dir(2, 5), dir(3, 5), dir(4, 1), dir(5, 3)},
         false,
         {3},
         {4}},
        {"records without a pair are skipped",
         {dir(0, 0), dir(-1, 0), dir(2, 4), dir(-1, 0), dir(4, 1), dir(5, 2)},
         false,
         {2},
         {4}},
        {"an unpaired last record closes a rising run",
         {dir(0, 0), dir(1, 2), dir(2, 3), dir(-1, 0)},
         false,
         {2},
         {}},
        {"an unpaired last record closes a falling run",
         {dir(0, 0), dir(1, -2), dir(-1, 0)},
         false,
         {},
         {1}},
        {"a paired last record closes nothing", {dir(0, 0), dir(1, 2), dir(2, 3)}, false, {}, {}},
        {"equal angles from the start leave the state at none",
         {dir(0, 1), dir(1, 1), dir(2, 1), dir(-1, 0)},
         false,
         {},
         {}},
        {"sign gate drops a negative maximum and a positive minimum",
         {dir(0, -9), dir(1, -2), dir(2, -5), dir(3, 4), dir(4, 1), dir(5, 7)},
         true,
         {3},
         {2}},
        {"sign gate is not applied when closing",
         {dir(0, -9), dir(1, -2), dir(2, -1), dir(-1, 0)},
         true,
         {2},
         {}},
    };
    for (const Case& c : cases) {
        const ExtremumGate gate = c.gated ? ExtremumGate::signMatches : ExtremumGate::any;
        std::vector<int> maxima, minima;
        const DirectionTable t = tableOf(c.dirs);
        scanTableExtrema(t, t.corner.data(), gate, maxima, minima);
        EXPECT_EQ(maxima, c.maxima) << c.name;
        EXPECT_EQ(minima, c.minima) << c.name;
        const ref::Extremes plain = ref::extremes(c.dirs, gate);
        EXPECT_EQ(plain.maxima, c.maxima) << c.name;
        EXPECT_EQ(plain.minima, c.minima) << c.name;
    }
}

TEST(CornerDetector, SuppressionRules) {
    struct Case {
        const char* name;
        std::vector<double> y;
        std::vector<double> angle;
        SuppressMode mode;
        double t;
        std::vector<int> kept;
    };
    // Window W = 4 (+-2 in y) throughout.
    const std::vector<Case> cases = {
        {"equal angles inside one window are both kept",
         {0, 1},
         {30, 30},
         SuppressMode::signedAngle,
         10,
         {0, 1}},
        {"a weaker corner inside the window is dropped",
         {0, 1.5, 5},
         {30, 40, 20},
         SuppressMode::signedAngle,
         10,
         {1, 2}},
        {"the window edge is inclusive: 2 away still compares",
         {0, 2, 4.0001},
         {30, 40, 30},
         SuppressMode::signedAngle,
         10,
         {1, 2}},
        {"the threshold is inclusive", {0, 10}, {10, 9.999}, SuppressMode::signedAngle, 10, {0}},
        {"a candidate below the threshold still suppresses",
         {0, 1},
         {9, 8},
         SuppressMode::signedAngle,
         8,
         {0}},
        {"a dropped candidate still suppresses",
         {0, 1.5, 3},
         {30, 40, 35},
         SuppressMode::signedAngle,
         10,
         {1}},
        {"absolute mode compares magnitudes",
         {0, 1, 9},
         {-30, 20, -15},
         SuppressMode::absoluteAngle,
         10,
         {0, 2}},
        {"mirrored mode keeps the most negative",
         {0, 1, 9, 20},
         {-30, -40, -9.5, -10},
         SuppressMode::mirrored,
         10,
         {1, 3}},
    };
    for (const Case& c : cases) {
        const Listed w(c.y);
        std::vector<SSG_pntDirAngle> cand, kept;
        std::vector<int> all;
        for (size_t i = 0; i < c.y.size(); ++i) {
            cand.push_back(dir(static_cast<int>(i), c.angle[i]));
            all.push_back(static_cast<int>(i));
        }
        suppressNeighbours(all, ExtremeSide::maxima, tableOf(cand), w.work, c.t, c.mode, 4.0, kept);
        EXPECT_EQ(indices(kept), c.kept) << c.name;
        EXPECT_EQ(ref::suppress(cand, all, c.y, c.t, c.mode, 4.0), c.kept) << c.name;
    }
}

TEST(CornerDetector, Classifications) {
    auto fb = [](double f, double b) { return SSG_pntDirAngle{0, 0, f, b, b - f, 0, 0}; };
    // Steep 60, flat 20.
    EXPECT_EQ(classifyCornerSlope(fb(-10, 70), 60, 20), 1);
    EXPECT_EQ(classifyCornerSlope(fb(-70, 10), 60, 20), 2);
    EXPECT_EQ(classifyCornerSlope(fb(-70, 70), 60, 20), 15);
    EXPECT_EQ(classifyCornerSlope(fb(-20, 70), 60, 20), 15);  // f = -flat is not above it
    EXPECT_EQ(classifyCornerSlope(fb(-10, 60), 60, 20), 15);  // b = steep is not above it

    EXPECT_EQ(classifyGentleSide(fb(-70, 10), 60, 20), GentleSide::incoming);
    EXPECT_EQ(classifyGentleSide(fb(10, -70), 60, 20), GentleSide::outgoing);
    EXPECT_EQ(classifyGentleSide(fb(30, 30), 60, 20), GentleSide::incoming);  // tested first
    EXPECT_EQ(classifyGentleSide(fb(10, 10), 60, 20), GentleSide::none);
    EXPECT_EQ(classifyGentleSide(fb(70, 70), 60, 20), GentleSide::none);
    EXPECT_EQ(classifyGentleSide(fb(20, 10), 60, 20),
              GentleSide::none);  // |f| = flat is not above it

    EXPECT_EQ(classifyNotSteepSide(fb(10, 59), 60), 1);
    EXPECT_EQ(classifyNotSteepSide(fb(-59, 60), 60), 2);
    EXPECT_EQ(classifyNotSteepSide(fb(60, -70), 60), 0);
}

TEST(CornerDetector, SegmentationAndJoining) {
    // y = 0..7 with a hole (array position 3 unmeasured) and a step of 5 before position 6.
    std::vector<SKrNL3DPosition> line = lp_test::makeLine({1, 1, 1, 0, 1, 1, 6, 6});
    CornerWorkList w;
    std::vector<CornerSegment> segs;
    auto cut = [&](const SegmentRule& r) {
        WorkListRule list;
        list.segments = r;
        buildWorkList(line.data(), 8, list, w, &segs);
        EXPECT_EQ(std::vector<int>(w.pos.begin(), w.pos.end()),
                  (std::vector<int>{0, 1, 2, 4, 5, 6, 7}));
    };
    cut({SegmentCut::holes, 5.0, 0.0});  // |dz| <= 5 continues
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[0].last, 2);
    cut({SegmentCut::steps, 5.0, 0.0});  // |dz| >= 5 splits
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[1].first, 5);
    cut({SegmentCut::stepsAndGaps, 10.0, 2.0});  // the hole is a y gap of 2
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[1].first, 3);

    // Three segments, the gaps between them 2 and then 1 in y: joining chains.
    segs = {{0, 1, true}, {2, 3, true}, {4, 6, true}};
    std::vector<SKrNL3DPosition> flat =
        lp_test::makeLineYZ({0, 1, 3, 4, 5, 6, 7}, {1, 1, 1, 1, 1, 1, 1});
    buildWorkList(flat.data(), 7, WorkListRule{}, w);
    joinSegments(w, 2.0, 1.0, segs);  // 2 is not below jumpWidth: first pair stays apart
    EXPECT_TRUE(segs[0].kept);
    EXPECT_FALSE(segs[1].kept);
    EXPECT_EQ(segs[2].first, 2);
    joinSegments(w, 2.5, 1.0, segs);
    EXPECT_FALSE(segs[0].kept);
    EXPECT_EQ(segs[1].first, 0);
}

namespace {

void expectSameRecords(const std::vector<SSG_pntDirAngle>& got,
                       const std::vector<SSG_pntDirAngle>& want, const char* what, int trial) {
    ASSERT_EQ(indices(got), indices(want)) << what << " " << trial;
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].cornerAngle, want[k].cornerAngle) << what << " " << trial;
        EXPECT_EQ(got[k].forwardAngle, want[k].forwardAngle) << what << " " << trial;
        EXPECT_EQ(got[k].backwardAngle, want[k].backwardAngle) << what << " " << trial;
        EXPECT_EQ(got[k].forwardZ, want[k].forwardZ) << what << " " << trial;
        EXPECT_EQ(got[k].backwardZ, want[k].backwardZ) << what << " " << trial;
    }
}

// Every rule findCorners is asked for, over the line with and without segments.
void expectReferenceCorners(const CornerWorkList& work, const std::vector<CornerSegment>& segs,
                            double gate, const std::vector<double>& thresholds, double window2,
                            int trial) {
    const SuppressMode modes[] = {SuppressMode::none, SuppressMode::signedAngle,
                                  SuppressMode::absoluteAngle, SuppressMode::mirrored};
    for (bool inSegments : {false, true})
        for (ExtremumGate eg : {ExtremumGate::any, ExtremumGate::signMatches})
            for (double t : thresholds)
                for (SuppressMode maxMode : modes)
                    for (SuppressMode minMode : modes) {
                        CornerRule rule;
                        rule.pairing = PairingRule{0.5};
                        rule.pairing.gate = gate;
                        rule.pairing.sides = inSegments ? PairSides::oneSidedToo : PairSides::both;
                        rule.gate = eg;
                        rule.minAngle = t;
                        rule.maxima = {maxMode, window2};
                        rule.minima = {minMode, window2};
                        const std::vector<CornerSegment>* s = inSegments ? &segs : nullptr;
                        CornerResult got;
                        findCorners(work, s, rule, got);
                        const ref::Corners want = ref::corners(work, s, rule);
                        expectSameRecords(got.maxima, want.maxima, "maxima", trial);
                        expectSameRecords(got.minima, want.minima, "minima", trial);
                        // record() holds for every point, also where no angle was needed.
                        expectSameRecords(records(work, got.dirs),
                                          ref::records(work, s, rule.pairing), "records", trial);
                    }
}

}  // namespace

// On rough profiles (repeated heights that make plateaus and ties, unpaired and one-sided
// points, gaps) findCorners keeps exactly the records the reference keeps.
TEST(CornerDetector, FindCornersMatchesTheReferenceOnRoughProfiles) {
    Uniform uniform{11u};
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<double> ys, zs;
        double y = 0.0;
        double z = 5.0;
        for (int i = 0; i < 150; ++i) {
            const double r = uniform();
            y += r < 0.05 ? 0.0 : r < 0.1 ? 1.5 : 0.1 + 0.2 * uniform();
            if (uniform() < 0.15) z = 5.0 + std::floor(uniform() * 4.0) * 0.5;  // few levels
            ys.push_back(y);
            zs.push_back(trial % 3 ? z : z + 0.05 * uniform());
        }
        const Listed w(ys, zs);
        const std::vector<CornerSegment> segs =
            ref::segments(w.work, SegmentRule{SegmentCut::stepsAndGaps, 1.2, 1.0});
        expectReferenceCorners(w.work, segs, std::numeric_limits<double>::infinity(), {0.0, 20.0},
                               1.0, trial);
    }
}

// Where the slopes alone bound the turn below t, the pairing skips the arc tangents and the
// scan works on states. On flat noisy stretches (slopes of both signs), steep straight flanks,
// plateaus of equal angles, vertical flanks and lines whose y steps back (where a missing weak
// extreme could have ended a walk), findCorners still keeps what the reference keeps.
TEST(CornerDetector, BoundedScanKeepsWhatTheReferenceKeeps) {
    Uniform uniform{11u};
    int reduced = 0;
    for (int trial = 0; trial < 150; ++trial) {
        std::vector<double> ys, zs;
        double y = 0.0;
        double z = 5.0;
        for (int i = 0; i < 60; ++i) {
            const double r = uniform();
            const bool backStep = trial % 5 == 4 && r < 0.05;
            y += backStep ? -0.2 : r < 0.08 ? 0.0 : 0.1;
            if (uniform() < 0.1) z += 0.6 * (uniform() - 0.5);  // bends of any angle
            if (trial % 4 == 1) z += 0.3;                       // steep flank
            const double noise = trial % 3 == 0 ? 0.0 : 0.01 * (uniform() - 0.5);
            ys.push_back(y);
            zs.push_back(trial % 4 == 2 ? std::round((z + noise) * 20.0) / 20.0 : z + noise);
        }
        const Listed w(ys, zs);
        const std::vector<CornerSegment> segs =
            ref::segments(w.work, SegmentRule{SegmentCut::stepsAndGaps, 1.5, 0.5});
        const double gate = trial % 2 ? 1.5 : std::numeric_limits<double>::infinity();
        expectReferenceCorners(w.work, segs, gate, {5.0, 30.0}, 1.0, trial);
        DirectionTable t;
        paired(w.work, PairingRule{0.5}, nullptr, &t);
        reduced += t.reduced;
    }
    EXPECT_GT(reduced, 100);
}

// A levelled scan line: raised and sunken blocks with vertical flanks (several points at one y),
// noise, then a small tilt in the y-z plane, so that y steps back along every flank that rises
// against the tilt. sg_getLineCornerFeature must report exactly the corners of the reference.
TEST(CornerDetector, LevelledLinesWhoseYStepsBackGiveTheReferenceCorners) {
    Uniform uniform{7u};
    int steppingBack = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const double tilt =
            (trial % 2 ? 1.0 : -1.0) * (0.3 + 2.0 * uniform()) * 3.141592653589793 / 180.0;
        std::vector<double> ys, zs;
        double z = 100.0;
        for (int i = 0; i < 400; ++i) {
            if (i % 60 == 30) {
                const double to = 100.0 + std::floor(uniform() * 5.0 - 2.0) * 10.0;
                for (int k = 1; k < 6; ++k) {  // the flank: five points at this y
                    ys.push_back(i * 0.5);
                    zs.push_back(z + (to - z) * k / 6.0);
                }
                z = to;
            }
            ys.push_back(i * 0.5);
            zs.push_back(z + 0.1 * (uniform() - 0.5));
        }
        std::vector<double> ty(ys.size()), tz(zs.size());
        for (size_t k = 0; k < ys.size(); ++k) {
            ty[k] = std::cos(tilt) * ys[k] - std::sin(tilt) * zs[k];
            tz[k] = std::sin(tilt) * ys[k] + std::cos(tilt) * zs[k];
        }
        const Listed w(ty, tz);
        steppingBack += w.work.yDescents > 0;
        SSG_cornerParam param{2.0, 2.0, 1.0 + trial % 4, 10.0 + 10.0 * (trial % 3), 60.0, 20.0};
        CornerRule rule;
        rule.pairing = PairingRule{param.scale};
        rule.minAngle = param.minCornerAngle;
        rule.maxima = {SuppressMode::signedAngle, 4.0 * param.scale * param.scale};
        std::vector<int> expected;
        for (const SSG_pntDirAngle& k : ref::corners(w.work, nullptr, rule).maxima)
            expected.push_back(w.work.pos[k.pntIdx]);

        std::vector<SKrNL3DPosition> line = w.line;
        SSG_lineFeature lf;
        sg_getLineCornerFeature(line.data(), static_cast<int>(line.size()), 0, param, &lf);
        std::vector<int> got;
        for (const SSG_basicFeature1D& f : lf.features) got.push_back(f.jumpPos2D.y);
        ASSERT_EQ(got, expected) << trial;
    }
    EXPECT_GT(steppingBack, 30);
}
