// The pipeline's own pieces: the threaded noise filter gives what the library's filter gives,
// the tilt read from a levelling rotation is the slope it was made from, and the scene is
// deterministic.
#include "stages/pipeline.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <random>

#include "laserprofile.h"
#include "plate_scene.h"
#include "scene.h"
#include "stages/clean.h"

using namespace lp_tool;

namespace {

bool samePoints(const Scan& a, const Scan& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) return false;
        for (size_t k = 0; k < a[i].size(); ++k)
            if (a[i][k].ptIdx != b[i][k].ptIdx ||
                std::memcmp(&a[i][k].pt3D, &b[i][k].pt3D, sizeof(SKrNL3DPoint)) != 0)
                return false;
    }
    return true;
}

// Points still measured (z >= 1e-4) in a scan.
long long measuredPoints(const Scan& scan) {
    long long n = 0;
    for (const Line& l : scan)
        for (const SKrNL3DPosition& p : l) n += p.pt3D.z >= 1e-4;
    return n;
}

}  // namespace

TEST(NoiseFilterParallel, RemovesExactlyWhatTheLibraryFilterRemoves) {
    const Scan scan = makeScene(plateScene());
    const SSG_outlierFilterParam param{2.0, 5.0};
    Scan expected = scan;
    int status = 1;
    wd_noiseFilter(expected, param, &status);
    ASSERT_EQ(status, 0);
    ASSERT_FALSE(samePoints(expected, scan)) << "the scene has specks to remove";
    for (int threads : {1, 2, 3, 7}) {
        Scan got = scan;
        EXPECT_EQ(noiseFilterParallel(got, param, threads), 0);
        EXPECT_TRUE(samePoints(got, expected)) << threads << " threads";
    }
}

TEST(NoiseFilterParallel, LinesOfUnequalLengthStopAfterTheAlongLinePass) {
    Scan scan = makeScene(plateScene());
    scan[7].resize(scan[7].size() - 3);
    Scan expected = scan;
    int status = 0;
    wd_noiseFilter(expected, {2.0, 5.0}, &status);
    ASSERT_EQ(status, -1000);
    EXPECT_EQ(noiseFilterParallel(scan, {2.0, 5.0}, 4), -1000);
    EXPECT_TRUE(samePoints(scan, expected));
}

TEST(Pipeline, LevellingAndFilteringInOneSweepEqualsTheStagesOneAfterTheOther) {
    // Unequal lines take the stages one after the other, with the filter's status note.
    for (bool unequal : {false, true}) {
        Scan scan = makeScene(plateScene());
        if (unequal) scan[5].resize(scan[5].size() - 4);
        Scan expected = scan;
        const Params params;
        const long long valid = measuredPoints(expected);
        Scan forCalib = expected;
        const SSG_planeCalibPara para = sg_getPlaneCalibPara2(forCalib);
        ASSERT_NE(para.planeHeight, -1.0);
        for (Line& l : expected) lineDataRT_vector(l, para.planeCalib, 0.0);
        const long long levelled = measuredPoints(expected);
        int status = 0;
        wd_noiseFilter(expected, params.outlier, &status);
        const long long filtered = measuredPoints(expected);
        for (int threads : {1, 3}) {
            Scan got = scan;
            PipelineOptions opt;
            opt.threads = threads;
            opt.calib = CalibMethod::Histogram;
            const PipelineResult res = runPipeline(got, nullptr, params, opt);
            EXPECT_TRUE(samePoints(got, expected)) << threads << " threads, unequal " << unequal;
            EXPECT_TRUE(res.levelled && res.noiseFiltered);
            EXPECT_EQ(res.noiseStatus, status);
            EXPECT_EQ(res.notes.size(), unequal ? 1u : 0u);
            EXPECT_EQ(res.validPoints, valid);
            EXPECT_EQ(res.pointsRemoved, levelled - filtered);
            EXPECT_GT(res.pointsRemoved, 0);
        }
    }
}

TEST(CalibTilt, ReadsTheSlopesBackFromALevellingRotation) {
    struct Case {
        double alongX, alongY;
    };
    for (const Case c : {Case{2.0, -1.5}, Case{0.0, 0.0}, Case{-7.5, 3.25}, Case{12.0, 0.0}}) {
        const double a = std::tan(c.alongX * M_PI / 180), b = std::tan(c.alongY * M_PI / 180);
        // The ground z = a x + b y + c has the normal (a, b, -1).
        const SSG_planeCalibPara para = adjustPlaneToXYPlane(a, b, -1.0);
        double x = 0, y = 0, tilt = 0;
        calibTilt(para, x, y, tilt);
        EXPECT_NEAR(x, c.alongX, 1e-9);
        EXPECT_NEAR(y, c.alongY, 1e-9);
        EXPECT_NEAR(tilt, std::acos(1 / std::sqrt(1 + a * a + b * b)) * 180 / M_PI, 1e-9);
    }
}

TEST(Scene, IsDeterministicAndCarriesWhatItPromises) {
    SceneSpec setup;
    const Scan a = makeScene(setup), b = makeScene(setup);
    EXPECT_TRUE(samePoints(a, b));
    ASSERT_EQ(a.size(), 1000u);
    long long missing = 0;
    for (const Line& l : a) {
        ASSERT_EQ(l.size(), 1024u);
        for (const SKrNL3DPosition& p : l) missing += p.pt3D.z < 1e-4;
    }
    EXPECT_GT(missing, 1000);
    EXPECT_LT(missing, 10000);
    // The plate carries the objects, and the bare plate does not.
    EXPECT_NEAR(sceneRelief(80, 80), 40.0, 1e-12);  // box
    EXPECT_LT(sceneRelief(300, 166), 0.0);          // slot
    EXPECT_GT(sceneRelief(300, 285), 5.0);          // ridge crest
    EXPECT_NEAR(sceneRelief(300, 320), 4.0, 1e-12);  // bead top
    EXPECT_NEAR(sceneRelief(300, 355), 10.0, 1e-12); // block
    setup.objects = false;
    EXPECT_TRUE(sceneTruth(setup).objects.empty());
    EXPECT_NEAR(sceneTruth(setup).tiltDeg,
                std::acos(1 / std::sqrt(1 + std::pow(std::tan(2.0 * M_PI / 180), 2) +
                                        std::pow(std::tan(1.5 * M_PI / 180), 2))) *
                    180 / M_PI,
                1e-12);
}

namespace {

// A scan of the surface z(x, y): `lines` lines at x = i, `points` points at y = k * 0.5.
template <class Z>
Scan surface(int lines, int points, Z z) {
    Scan s(static_cast<size_t>(lines), Line(static_cast<size_t>(points)));
    uint64_t state = 12345;
    for (int i = 0; i < lines; ++i)
        for (int k = 0; k < points; ++k) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const double noise =
                (static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5) * 0.02;
            SKrNL3DPosition& p = s[static_cast<size_t>(i)][static_cast<size_t>(k)];
            p.ptIdx = k;
            p.pt3D = {static_cast<double>(i), k * 0.5, z(i, k * 0.5) + noise};
        }
    return s;
}

PipelineOptions calibOnly(CalibMethod m) {
    PipelineOptions o;
    o.calib = m;
    o.extractors = 0;
    o.noiseFilter = false;
    o.threads = 2;
    return o;
}

}  // namespace

TEST(Calibration, TheDefaultPlaneFindsTheGroundWhereTheHistogramDoesNot) {
    constexpr double kDeg = M_PI / 180;
    struct Case {
        const char* what;
        Scan scan;
        double groundZ0;  // ground height at x = y = 0
        double tiltDeg;
    };
    // A level plate; a part whose top covers most of the scan above a lower ground; a long
    // scan tilted along x.
    const Case cases[] = {
        {"level plate", surface(200, 300, [](double, double) { return 50.0; }), 50.0, 0.0},
        {"large part on a lower ground",
         surface(200, 300,
                 [](double x, double y) {
                     return x > 30 && x < 180 && y > 20 && y < 130 ? 70.0 : 50.0;
                 }),
         50.0, 0.0},
        {"long tilted scan",
         surface(3000, 200, [&](double x, double) { return 50.0 + std::tan(2.0 * kDeg) * x; }),
         50.0, 2.0},
    };
    for (const Case& c : cases) {
        Scan scan = c.scan;
        const PipelineResult r =
            runPipeline(scan, nullptr, Params{}, calibOnly(CalibMethod::Plane));
        ASSERT_TRUE(r.calib.made) << c.what;
        EXPECT_NEAR(r.calib.tiltDeg, c.tiltDeg, 0.02) << c.what;
        // The levelled ground: the plane through the ground points, at the ground's height.
        EXPECT_NEAR(r.calib.groundLevel, c.groundZ0 * std::cos(c.tiltDeg * kDeg), 0.05) << c.what;
        EXPECT_TRUE(r.notes.empty()) << c.what << ": " << r.notes[0];
    }
    // The demo's part scan, its slot and groove cut into the ground: the plate's own tilt.
    SceneSpec sceneSpec = plateScene();
    Scan part = makeScene(sceneSpec);
    const PipelineResult p = runPipeline(part, nullptr, Params{}, calibOnly(CalibMethod::Plane));
    ASSERT_TRUE(p.calib.made);
    EXPECT_NEAR(p.calib.tiltAlongXDeg, sceneSpec.tiltAlongXDeg, 0.01);
    EXPECT_NEAR(p.calib.tiltAlongYDeg, sceneSpec.tiltAlongYDeg, 0.01);
    // The histogram on the level plate finds nothing, and says what would suit.
    Scan plate = cases[0].scan;
    const PipelineResult h =
        runPipeline(plate, nullptr, Params{}, calibOnly(CalibMethod::Histogram));
    ASSERT_FALSE(h.calib.made);
    ASSERT_EQ(h.notes.size(), 1u);
    EXPECT_NE(h.notes[0].find("found no ground"), std::string::npos);
    EXPECT_NE(h.notes[0].find("--calib plane"), std::string::npos);
    EXPECT_NE(h.notes[0].find("--calib-scan"), std::string::npos);
    EXPECT_EQ(h.notes[0].find("--calib histogram"), std::string::npos);
}

TEST(Pipeline, AScanShorterThanTheRunLengthKeepsItsPointsWithANote) {
    // One profile with a 20-high step: the across-lines pass would remove every point.
    Scan scan = surface(1, 1024, [](double, double y) { return y < 256 ? 10.0 : 30.0; });
    PipelineOptions o = calibOnly(CalibMethod::None);
    o.noiseFilter = true;
    o.extractors = kCorner;
    const PipelineResult r = runPipeline(scan, nullptr, Params{}, o);
    EXPECT_EQ(measuredPoints(scan), 1024);
    EXPECT_EQ(r.pointsRemoved, 0);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_NE(r.notes[0].find("fewer than the run length"), std::string::npos) << r.notes[0];
    ASSERT_EQ(r.kinds.size(), 1u);
    EXPECT_GT(r.kinds[0].features, 0);
}

TEST(Pipeline, LevellingCountsThePointsItPushesBelowTheMeasuredRangeAndTheOffsetCuresIt) {
    // A plate rising along y with a 1-deep cut on its high side: levelled, the cut lies below 0.
    auto z = [](double, double y) { return 0.5 + 0.05 * y - (y > 120 && y < 130 ? 1.0 : 0.0); };
    const long long cut = 200 * 19;  // y = 120.5 .. 129.5 on every line
    for (double offset : {0.0, 2.0}) {
        Scan scan = surface(200, 300, z);
        PipelineOptions o = calibOnly(CalibMethod::Plane);
        o.levelOffset = offset;
        const PipelineResult r = runPipeline(scan, nullptr, Params{}, o);
        ASSERT_TRUE(r.calib.made);
        if (offset == 0) {
            EXPECT_EQ(r.pushedBelow, cut);
            ASSERT_EQ(r.notes.size(), 1u);
            EXPECT_NE(r.notes[0].find(std::to_string(cut) + " measured points below 1e-4"),
                      std::string::npos);
            EXPECT_NE(r.notes[0].find("--level-offset"), std::string::npos);
        } else {
            EXPECT_EQ(r.pushedBelow, 0);
            EXPECT_TRUE(r.notes.empty());
            EXPECT_EQ(measuredPoints(scan), 200 * 300);
        }
    }
}

// The live filter against the stored-scan filter and against the plain rule for when a line may
// leave: once `delay` later lines came in and no open run of fewer than outlierTh points, which
// may still close as an outlier, began at or before it. Columns lose their points for 1 to 30
// lines and carry specks, so that short runs wait across unmeasured stretches.
TEST(DelayedNoiseFilter, LeavesWhenNoUndecidedRunCoversTheLineAndRemovesWhatTheScanFilterRemoves) {
    constexpr int kLines = 400, kPoints = 64;
    const SSG_outlierFilterParam param{2.0, 5.0};
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Scan scan(kLines, Line(kPoints));
    std::vector<int> gapLeft(kPoints, 0);
    for (int i = 0; i < kLines; ++i)
        for (int j = 0; j < kPoints; ++j) {
            if (gapLeft[j] == 0 && u(rng) < 0.02) gapLeft[j] = 1 + static_cast<int>(rng() % 30);
            const bool gap = gapLeft[j] > 0;
            gapLeft[j] -= gap ? 1 : 0;
            const double z = gap ? 0.0 : 50.0 + (u(rng) < 0.03 ? 9.0 : 0.0) + 0.1 * u(rng);
            scan[i][j] = {j, {i * 0.5, j * 0.5, z}};
        }
    Scan expected = scan;
    wd_noiseFilter(expected, param, nullptr);

    DelayedNoiseFilter live(param, true);
    std::vector<std::pair<int, Line>> out;
    // The plain rule, from the open run of every column over the lines filtered along themselves.
    struct Run {
        bool open = false;
        int first = 0, count = 0;
        double prevZ = 0;
    };
    std::vector<Run> runs(kPoints);
    int released = 0;
    for (int k = 0; k < kLines; ++k) {
        Line along = scan[k];
        filterAlongLine(along, param);
        int undecided = INT_MAX;
        for (int j = 0; j < kPoints; ++j) {
            Run& r = runs[j];
            const double z = along[j].pt3D.z;
            if (z > 1e-4) {
                if (r.open && std::fabs(z - r.prevZ) < param.continuityTh) {
                    ++r.count;
                } else {
                    r = {true, k, 1, z};
                }
                r.prevZ = z;
            }
            if (r.open && r.count < param.outlierTh) undecided = std::min(undecided, r.first);
        }
        released = std::max(released, std::min(undecided, k + 1 - live.delay()));
        live.push(k, scan[k], out);
        ASSERT_EQ(static_cast<int>(out.size()), released) << "after line " << k;
    }
    live.finish(out);
    ASSERT_EQ(out.size(), expected.size());
    for (int k = 0; k < kLines; ++k) {
        EXPECT_EQ(out[k].first, k);
        EXPECT_TRUE(samePoints({out[k].second}, {expected[k]})) << "line " << k;
    }
}
