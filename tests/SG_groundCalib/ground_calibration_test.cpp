#include "SG_groundCalib/ground_calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "SG_baseFunc.h"
#include "ground_histogram_reference.h"
#include "scan_builders.h"

using lp_test::arrayView;
using lp_test::hostDataIntact;
using lp_test::makeScan;

namespace {

using Scan = std::vector<std::vector<SKrNL3DPosition>>;
using HeightFn = std::function<double(double x, double y)>;

// Line k at x = k, point i at y = i * dy.
Scan scanOf(int lines, int points, const HeightFn& z, double dy = 1.0) {
    std::vector<std::vector<double>> zs(lines, std::vector<double>(points));
    for (int k = 0; k < lines; ++k)
        for (int i = 0; i < points; ++i) zs[k][i] = z(k, i * dy);
    return makeScan(zs, 1.0, dy);
}

bool sameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

void expectMatrix(const double* got, const double* want, double tol) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(got[i], want[i], tol) << "element " << i;
}

void expectNoCalibration(const SSG_planeCalibPara& r) {
    expectMatrix(r.planeCalib, kIdentity, 0.0);
    expectMatrix(r.invRMatrix, kIdentity, 0.0);
    EXPECT_EQ(r.planeHeight, -1.0);
}

void expectIdentityAtZero(const SSG_planeCalibPara& r) {
    expectMatrix(r.planeCalib, kIdentity, 0.0);
    expectMatrix(r.invRMatrix, kIdentity, 0.0);
    EXPECT_EQ(r.planeHeight, 0.0);
}

// R * v for a row-major matrix.
SKrNL3DPoint apply(const double* R, const SKrNL3DPoint& v) {
    return {R[0] * v.x + R[1] * v.y + R[2] * v.z, R[3] * v.x + R[4] * v.y + R[5] * v.z,
            R[6] * v.x + R[7] * v.y + R[8] * v.z};
}

// The calibration levels the plane z = a*x + b*y + c: its normal goes onto -z, the two matrices
// are inverse rotations.
void expectLevels(const SSG_planeCalibPara& r, double a, double b, double tol) {
    const double len = std::sqrt(a * a + b * b + 1.0);
    const SKrNL3DPoint n = apply(r.planeCalib, {a / len, b / len, -1.0 / len});
    EXPECT_NEAR(n.x, 0.0, tol);
    EXPECT_NEAR(n.y, 0.0, tol);
    EXPECT_NEAR(n.z, -1.0, tol);
    for (const SKrNL3DPoint& e :
         {SKrNL3DPoint{1, 0, 0}, SKrNL3DPoint{0, 1, 0}, SKrNL3DPoint{0, 0, 1}}) {
        const SKrNL3DPoint back = apply(r.invRMatrix, apply(r.planeCalib, e));
        EXPECT_NEAR(back.x, e.x, 1e-12);
        EXPECT_NEAR(back.y, e.y, 1e-12);
        EXPECT_NEAR(back.z, e.z, 1e-12);
    }
}

// Both histogram members, on the vector form and on an array view of the same scan, must agree.
SSG_planeCalibPara histogramBothForms(Scan& scan) {
    const Scan before = scan;
    const SSG_planeCalibPara v = sg_getPlaneCalibPara2(scan);
    auto lines = arrayView(scan);
    const SSG_planeCalibPara a = sg_getPlaneCalibPara(lines.data(), static_cast<int>(lines.size()));
    expectMatrix(a.planeCalib, v.planeCalib, 0.0);
    expectMatrix(a.invRMatrix, v.invRMatrix, 0.0);
    EXPECT_EQ(a.planeHeight, v.planeHeight);
    for (const auto& l : lines) EXPECT_TRUE(hostDataIntact(l));
    for (size_t k = 0; k < scan.size(); ++k)
        for (size_t i = 0; i < scan[k].size(); ++i) {
            EXPECT_EQ(scan[k][i].ptIdx, before[k][i].ptIdx);
            EXPECT_TRUE(sameValue(scan[k][i].pt3D.z, before[k][i].pt3D.z));
        }
    return v;
}

}  // namespace

// ---- histogram procedures -----------------------------------------------------------------

TEST(GroundHistogram, PeaksAndValleys) {
    struct Case {
        const char* name;
        std::vector<int> s;
        std::vector<int> peaks, valleys;  // bins
    };
    const std::vector<Case> cases = {
        {"single mode", {0, 3, 9, 3, 0}, {2}, {4}},
        // The fall that follows is entered only at the last bin: no valley there.
        {"plateau recorded at its last bin", {1, 2, 2, 2, 1}, {3}, {}},
        {"rising to the end", {1, 2, 3}, {2}, {}},
        {"valley plateau", {5, 1, 1, 4, 2}, {3}, {2}},
        {"state entered at the last bin records nothing", {5, 5, 5, 6}, {}, {}},
        {"two modes", {1, 4, 1, 2, 6, 2, 1}, {1, 4}, {2, 6}},
        {"single bin", {7}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SSG_intPair> peaks, valleys;
        std::vector<int> valleyAt;
        lp_test::histogramPeaksValleys(c.s, peaks, valleys, valleyAt);
        std::vector<int> pk, vl;
        for (const auto& p : peaks) {
            pk.push_back(p.first);
            EXPECT_EQ(p.second, c.s[p.first]);
            EXPECT_EQ(p.third, 0);
        }
        for (const auto& v : valleys) vl.push_back(v.first);
        EXPECT_EQ(pk, c.peaks);
        EXPECT_EQ(vl, c.valleys);
        ASSERT_EQ(valleyAt.size(), c.s.size());
        for (size_t b = 0; b < c.s.size(); ++b) {
            const int want = static_cast<int>(
                std::find(c.valleys.begin(), c.valleys.end(), static_cast<int>(b)) -
                c.valleys.begin());
            EXPECT_EQ(valleyAt[b], want < static_cast<int>(c.valleys.size()) ? want : -1);
        }
    }
}

TEST(GroundHistogram, SmoothingWindowAndFlatFallback) {
    std::vector<int> raw(14, 0);
    raw[0] = 1;
    raw[7] = 10;
    raw[13] = 100;
    const std::vector<int> want = {1, 1, 11, 11, 11, 11, 10, 10, 110, 110, 110, 110, 110, 100};
    EXPECT_EQ(lp_test::smoothHistogram(raw), want);
    // Every smoothed count equal (the window spans all bins): the raw counts are used.
    EXPECT_EQ(lp_test::smoothHistogram({1, 2, 3}), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(lp_test::smoothHistogram({4}), (std::vector<int>{4}));
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expectSameWindow(const lp::detail::GroundWindow& got, const lp::detail::GroundWindow& want) {
    ASSERT_EQ(got.found, want.found);
    if (!want.found) return;
    EXPECT_TRUE(sameBits(got.zLow, want.zLow)) << got.zLow << " vs " << want.zLow;
    EXPECT_TRUE(sameBits(got.zHigh, want.zHigh)) << got.zHigh << " vs " << want.zHigh;
}

// Non-empty bins of a dense table, as the calibration hands them over.
std::vector<lp::detail::HeightBin> nonEmpty(const std::vector<int>& raw) {
    std::vector<lp::detail::HeightBin> bins;
    for (size_t i = 0; i < raw.size(); ++i)
        if (raw[i] != 0) bins.push_back({static_cast<double>(i), raw[i]});
    return bins;
}

// Random tables of modes and gaps (first and last bin non-empty, as a histogram has them): the
// stretches and the dense table choose the same window.
TEST(GroundHistogram, StretchesAgreeWithTheDenseTable) {
    std::mt19937 rng(16);
    std::uniform_int_distribution<int> gap(0, 30), width(1, 25), height(1, 60), kind(0, 5);
    for (int trial = 0; trial < 3000; ++trial) {
        std::vector<int> raw;
        const int modes = 1 + trial % 6;
        for (int m = 0; m < modes; ++m) {
            if (!raw.empty()) raw.resize(raw.size() + static_cast<size_t>(gap(rng)), 0);
            const int w = width(rng), top = height(rng) * (kind(rng) == 0 ? 20 : 1);
            for (int i = 0; i < w; ++i) {
                const int c = kind(rng) == 1 ? 0 : std::max(1, top - std::abs(2 * i - w) * top / w);
                raw.push_back(c);
            }
        }
        raw.front() = std::max(raw.front(), 1);
        raw.back() = std::max(raw.back(), 1);
        if (trial % 50 == 0) raw.assign(1 + trial % 7, 3);  // flat: the raw counts are scanned
        if (trial % 50 == 1) {                              // period 11: smoothed counts all equal
            raw.assign(45, 0);
            for (size_t i = 0; i < raw.size(); i += 11) raw[i] = 2;
            raw.back() = 2;
        }
        const double zmin = 20.0 + 0.37 * trial,
                     zmax = zmin + static_cast<double>(raw.size() - 1) + 0.5;
        SCOPED_TRACE(trial);
        expectSameWindow(lp::detail::histogramWindow(nonEmpty(raw), zmin, zmax),
                         lp_test::denseHistogramWindow(raw, zmin, zmax));
    }
}

// ---- histogram members --------------------------------------------------------------------

TEST(GroundCalibration, TiltedPlate) {
    const double a = 0.2, b = -0.15;
    Scan scan = scanOf(40, 60, [=](double x, double y) { return 100.0 + a * x + b * y; });
    const SSG_planeCalibPara r = histogramBothForms(scan);
    expectLevels(r, a, b, 1e-6);
    // Every levelled plate point sits at the ground height.
    for (const auto& line : scan)
        for (const auto& p : line) EXPECT_NEAR(apply(r.planeCalib, p.pt3D).z, r.planeHeight, 1e-3);
}

TEST(GroundCalibration, PlateWithBoxTakesTheLowestStrongMode) {
    // The plate spans about 20 units of z, so its mode rises clear of the first bins.
    const double a = 0.3, b = 0.2;
    auto plate = [=](double x, double y) { return 100.0 + a * x + b * y; };
    auto inBox = [](double x, double y) { return x >= 10 && x < 30 && y >= 10 && y < 40; };
    // A box standing on the plate: its top (30 % of the points) is the higher mode.
    Scan box =
        scanOf(40, 50, [&](double x, double y) { return plate(x, y) + (inBox(x, y) ? 40 : 0); });
    SSG_planeCalibPara r = histogramBothForms(box);
    expectLevels(r, a, b, 1e-6);
    EXPECT_NEAR(r.planeHeight, apply(r.planeCalib, {0, 0, plate(0, 0)}).z, 1e-3);

    // A pit instead: its floor is the lower mode, holds more than a tenth, and is taken alone.
    Scan pit =
        scanOf(40, 50, [&](double x, double y) { return plate(x, y) - (inBox(x, y) ? 40 : 0); });
    r = histogramBothForms(pit);
    expectLevels(r, a, b, 1e-6);
    EXPECT_NEAR(r.planeHeight, apply(r.planeCalib, {0, 0, plate(0, 0) - 40}).z, 1e-3);

    // A small pit (2 % of the points) is not strong enough: the plate is taken, and the valley
    // between them keeps the pit out of the window.
    auto small = [](double x, double y) { return x >= 10 && x < 14 && y >= 10 && y < 20; };
    Scan dent =
        scanOf(40, 50, [&](double x, double y) { return plate(x, y) - (small(x, y) ? 40 : 0); });
    r = histogramBothForms(dent);
    expectLevels(r, a, b, 1e-6);
    EXPECT_NEAR(r.planeHeight, apply(r.planeCalib, {0, 0, plate(0, 0)}).z, 1e-3);
}

TEST(GroundCalibration, ModeInTheFirstBinsIsNotAPeak) {
    // 80 points at the lowest z: their smoothed counts never rise, so they make no peak. The
    // patch 20 units higher is the first peak above a tenth of the points.
    auto build = [](int patchPoints) {
        Scan scan = scanOf(8, 10, [](double, double) { return 10.0; });
        scan.push_back({});
        for (int i = 0; i < patchPoints; ++i)
            scan.back().push_back({i, {100.0 + i % 5, static_cast<double>(i / 5), 30.0}});
        return scan;
    };
    Scan strong = build(20);
    SSG_planeCalibPara r = histogramBothForms(strong);
    expectMatrix(r.planeCalib, kIdentity, 1e-12);
    EXPECT_NEAR(r.planeHeight, 30.0, 1e-6);
    Scan weak = build(8);  // 8 of 88 points: not above 88 / 10 = 8
    expectNoCalibration(histogramBothForms(weak));
}

TEST(GroundCalibration, HistogramSentinels) {
    Scan none;
    expectNoCalibration(sg_getPlaneCalibPara2(none));
    expectNoCalibration(sg_getPlaneCalibPara(nullptr, 0));
    Scan plate = scanOf(3, 3, [](double, double) { return 50.0; });
    auto lines = arrayView(plate);
    expectNoCalibration(sg_getPlaneCalibPara(lines.data(), -2));
    Scan unmeasured = scanOf(4, 4, [](double, double) { return 0.5e-4; });
    expectNoCalibration(histogramBothForms(unmeasured));
    // All points within one bin: nothing rises or falls, so there is no peak.
    Scan level = scanOf(10, 10, [](double x, double y) { return 50.0 + 0.01 * (x + y); });
    expectNoCalibration(histogramBothForms(level));
    // Lines without points (empty vectors, non-positive counts) add nothing.
    Scan sparse = scanOf(20, 20, [](double x, double y) { return 70.0 + 0.1 * x + 0.05 * y; });
    const SSG_planeCalibPara ref = sg_getPlaneCalibPara2(sparse);
    Scan extra = sparse;
    extra.insert(extra.begin() + 3, std::vector<SKrNL3DPosition>{});
    const auto stray = scanOf(1, 20, [](double, double) { return 999.0; })[0];
    extra.insert(extra.begin() + 5, stray);
    extra.insert(extra.begin() + 7, stray);
    auto view = arrayView(extra);
    view[5].positionCnt = -4;
    view[7].positions = nullptr;  // a missing line with a count adds nothing either
    const SSG_planeCalibPara got = sg_getPlaneCalibPara(view.data(), static_cast<int>(view.size()));
    expectMatrix(got.planeCalib, ref.planeCalib, 0.0);
    EXPECT_EQ(got.planeHeight, ref.planeHeight);
}

TEST(GroundCalibration, NonFiniteHeightsAreUnmeasured) {
    Scan clean = scanOf(30, 40, [](double x, double y) { return 100.0 + 0.1 * x - 0.2 * y; });
    const SSG_planeCalibPara ref = sg_getPlaneCalibPara2(clean);
    Scan dirty = clean;
    dirty[3][4].pt3D.z = std::numeric_limits<double>::infinity();
    dirty[10][0].pt3D.z = std::numeric_limits<double>::quiet_NaN();
    dirty[0][0].pt3D.z = -std::numeric_limits<double>::infinity();
    clean[3][4].pt3D.z = 0.0;
    clean[10][0].pt3D.z = 0.0;
    clean[0][0].pt3D.z = 0.0;
    const SSG_planeCalibPara want = sg_getPlaneCalibPara2(clean);
    const SSG_planeCalibPara got = histogramBothForms(dirty);
    expectMatrix(got.planeCalib, want.planeCalib, 0.0);
    EXPECT_EQ(got.planeHeight, want.planeHeight);
    expectLevels(ref, 0.1, -0.2, 1e-6);
}

// The levelled height of one point as the calibration defines it: float coordinates, the last
// matrix row in double, the sum rounded to float.
double levelledHeight(const double* R, const SKrNL3DPoint& p) {
    volatile float x = static_cast<float>(p.x), y = static_cast<float>(p.y),
                   z = static_cast<float>(p.z);
    volatile float h =
        static_cast<float>(R[6] * static_cast<double>(x) + R[7] * static_cast<double>(y) +
                           R[8] * static_cast<double>(z));
    return h;
}

TEST(GroundCalibration, HeightIsTheLowestLevelledWindowPoint) {
    // Lines of uneven length, a ramp in x that spreads the heights evenly over a dozen bins (no
    // valley below half the peak, so the window holds every measured point), noise, and
    // unmeasured points. The deepest points sit at a line's end, across a boundary of 16
    // points, and amid a line; the height must be the smallest of all, to the bit.
    Scan scan;
    unsigned state = 12345u;
    auto noise = [&state] {
        state = state * 1103515245u + 12345u;
        return ((state >> 8) % 1000u) / 1000.0 * 0.6 - 0.3;
    };
    for (int k = 0; k < 40; ++k) {
        const int points = 20 + (k * 7) % 45;
        std::vector<SKrNL3DPosition> line;
        for (int i = 0; i < points; ++i) {
            double z = 100.0 + 0.3 * k + 0.02 * i + noise();
            if (i % 13 == 5) z = 0.0;
            if (k == 3 && i == 40) z = std::numeric_limits<double>::quiet_NaN();
            line.push_back({i, {static_cast<double>(k), i * 0.5, z}});
        }
        scan.push_back(line);
    }
    const std::vector<std::pair<int, int>> deep = {
        {7, 20 + (7 * 7) % 45 - 1}, {12, 15}, {12, 16}, {25, 9}};
    std::vector<SSG_planeCalibPara> results;
    for (size_t d = 0; d <= deep.size(); ++d) {
        Scan variant = scan;
        if (d < deep.size()) variant[deep[d].first][deep[d].second].pt3D.z -= 0.45;
        const SSG_planeCalibPara r = histogramBothForms(variant);
        ASSERT_NE(r.planeHeight, -1.0);
        double lowest = std::numeric_limits<double>::infinity();
        for (const auto& line : variant)
            for (const auto& p : line)
                if (p.pt3D.z >= 1e-4 && std::isfinite(p.pt3D.z))
                    lowest = std::min(lowest, levelledHeight(r.planeCalib, p.pt3D));
        EXPECT_EQ(r.planeHeight, lowest) << "deep point " << d;
        expectLevels(r, 0.3, 0.04, 0.01);
    }
}

TEST(GroundCalibration, PeakCountWithModesMixedWithinLines) {
    // As ModeInTheFirstBinsIsNotAPeak, with the patch points spread among the ground points of
    // the lines, so that runs of neighbouring points cross many bins.
    auto build = [](int patchPoints) {
        Scan scan = scanOf(8, 10, [](double, double) { return 10.0; });
        for (int p = 0; p < patchPoints; ++p) {
            auto& line = scan[static_cast<size_t>(p % 8)];
            const double y = 20.0 + p;
            line.insert(line.begin() + 1 + (p * 3) % 9,
                        SKrNL3DPosition{p, {static_cast<double>(p % 8), y, 30.0}});
        }
        return scan;
    };
    Scan strong = build(9);  // 9 of 89 points: above 89 / 10 = 8
    SSG_planeCalibPara r = histogramBothForms(strong);
    expectMatrix(r.planeCalib, kIdentity, 1e-12);
    EXPECT_NEAR(r.planeHeight, 30.0, 1e-6);
    Scan weak = build(8);  // 8 of 88 points: not above 88 / 10 = 8
    expectNoCalibration(histogramBothForms(weak));
}

// ---- box members --------------------------------------------------------------------------

TEST(GroundCalibration, BoxesGatherEachPointOnce) {
    // A curved floor, so that a point counted twice would move the fitted plane.
    Scan scan =
        scanOf(30, 30, [](double x, double y) { return 50.0 + 0.01 * x * x + 0.02 * y * y; });
    scan[5][5].pt3D.z = 0.0;  // unmeasured points are never gathered, whatever the box
    const SKrNL3DRangeD a{{0, 15}, {0, 15}, {0, 1000}};
    const SKrNL3DRangeD b{{10, 25}, {10, 25}, {0, 1000}};
    std::vector<cv::Point3_<float>> once;
    for (const auto& line : scan)
        for (const auto& p : line) {
            const auto& q = p.pt3D;
            const bool inA = q.x <= 15 && q.y <= 15,
                       inB = q.x >= 10 && q.x <= 25 && q.y >= 10 && q.y <= 25;
            if (q.z >= 1e-4 && (inA || inB))
                once.emplace_back(static_cast<float>(q.x), static_cast<float>(q.y),
                                  static_cast<float>(q.z));
        }
    std::vector<double> plane;
    krCaculateLaserPlane(once, plane);
    const SSG_planeCalibPara want = adjustPlaneToXYPlane(plane[0], plane[1], plane[2]);

    auto lines = arrayView(scan);
    std::vector<SKrNL3DRangeD> rois = {a, b};
    const SSG_planeCalibPara got = sg_getPlaneCalibPara_ROIs(lines.data(), 30, rois);
    expectMatrix(got.planeCalib, want.planeCalib, 1e-15);
    expectMatrix(got.invRMatrix, want.invRMatrix, 1e-15);
    double lowest = 1e300;
    for (const auto& p : once)
        lowest = std::min(lowest, static_cast<double>(static_cast<float>(got.planeCalib[6] * p.x +
                                                                         got.planeCalib[7] * p.y +
                                                                         got.planeCalib[8] * p.z)));
    EXPECT_EQ(got.planeHeight, lowest);
    for (const auto& l : lines) EXPECT_TRUE(hostDataIntact(l));

    // One box on the vector form is the same as a list of that box.
    rois = {a};
    const SSG_planeCalibPara one = sg_getPlaneCalibPara_ROIs(lines.data(), 30, rois);
    const SSG_planeCalibPara internal = lp::detail::sg_getPlaneCalibPara2_ROI(scan, a);
    expectMatrix(internal.planeCalib, one.planeCalib, 0.0);
    EXPECT_EQ(internal.planeHeight, one.planeHeight);
}

TEST(GroundCalibration, BoxBoundsAndEmptySelections) {
    // Box bounds are inclusive; z of exactly 1e-4 is measured here.
    Scan scan = {{{0, {1.0, 2.0, 1e-4}}, {1, {1.0, 3.0, 0.5e-4}}}};
    auto lines = arrayView(scan);
    std::vector<SKrNL3DRangeD> rois = {{{1, 1}, {2, 3}, {1e-4, 1}}};
    SSG_planeCalibPara r = sg_getPlaneCalibPara_ROIs(lines.data(), 1, rois);
    expectMatrix(r.planeCalib, kIdentity, 0.0);  // one point: the singular fit is level
    EXPECT_EQ(r.planeHeight, static_cast<double>(static_cast<float>(1e-4)));

    std::vector<SKrNL3DRangeD> noBoxes;
    expectIdentityAtZero(sg_getPlaneCalibPara_ROIs(lines.data(), 1, noBoxes));
    expectIdentityAtZero(sg_getPlaneCalibPara_ROIs(lines.data(), 0, rois));
    expectIdentityAtZero(sg_getPlaneCalibPara_ROIs(nullptr, 0, rois));
    std::vector<SKrNL3DRangeD> far = {{{50, 60}, {0, 10}, {0, 10}}};
    expectIdentityAtZero(sg_getPlaneCalibPara_ROIs(lines.data(), 1, far));
}

// ---- uninterrupted lines ------------------------------------------------------------------

TEST(GroundCalibration, HoleMemberUsesUninterruptedLines) {
    const double a = 0.05, b = 0.1;
    // Points 0.4 apart: one invalid point leaves a gap of 0.8 in y, below the run limit of 1.
    Scan scan = scanOf(
        20, 30, [=](double x, double y) { return 40.0 + a * x + b * y; }, 0.4);
    // Lines 4 and 9 are broken into two runs (a gap of 1.2 in y, a step of 5 in z); they would
    // tilt the fit if used. An invalid point alone does not break a line.
    for (int i = 10; i < 12; ++i) scan[4][i].pt3D.z = 0.0;
    for (int i = 15; i < 30; ++i) scan[9][i].pt3D.z += 5.0;
    scan[12][7].pt3D.z = 0.0;
    scan[13][3].pt3D.z = 1e-4;  // gathered (not below 1e-4), though not valid for the runs
    const SSG_planeCalibPara r = sg_getHolePlaneCalibPara(scan);
    for (const auto& line : scan)
        for (const auto& p : line) EXPECT_EQ(p.ptIdx, 0);

    std::vector<cv::Point3_<float>> kept;
    for (int k = 0; k < 20; ++k) {
        if (k == 4 || k == 9) continue;
        for (const auto& p : scan[k])
            if (p.pt3D.z >= 1e-4)
                kept.emplace_back(static_cast<float>(p.pt3D.x), static_cast<float>(p.pt3D.y),
                                  static_cast<float>(p.pt3D.z));
    }
    std::vector<double> plane;
    krCaculateLaserPlane(kept, plane);
    const SSG_planeCalibPara want = adjustPlaneToXYPlane(plane[0], plane[1], plane[2]);
    expectMatrix(r.planeCalib, want.planeCalib, 1e-15);
    double sum = 0.0;
    for (const auto& p : kept)
        sum += static_cast<float>(r.planeCalib[6] * p.x + r.planeCalib[7] * p.y +
                                  r.planeCalib[8] * p.z);
    EXPECT_DOUBLE_EQ(r.planeHeight, sum / kept.size());

    Scan none;
    expectIdentityAtZero(sg_getHolePlaneCalibPara(none));
    Scan broken = {{{0, {0, 0, 10}}, {1, {0, 5, 10}}}};
    expectIdentityAtZero(sg_getHolePlaneCalibPara(broken));
}

// ---- horizontal camera --------------------------------------------------------------------

namespace {

// A line seen by a horizontally mounted scanner: a flat stretch, then the ground falling by 3 per
// unit of y (steeper than 60 degrees); both rise by 0.1 per unit of the line's x.
std::vector<SKrNL3DPosition> hcameraLine(double x, bool falling) {
    std::vector<SKrNL3DPosition> line;
    for (int i = 0; i < 20; ++i) line.push_back({i, {x, static_cast<double>(i), 80.0 + 0.1 * x}});
    for (int i = 1; i <= 15; ++i) {
        const double dz = 3.0 * i;
        line.push_back({20 + i, {x, 19.0 + i, falling ? 80.0 - dz + 0.1 * x : 80.0 + dz}});
    }
    return line;
}

}  // namespace

TEST(GroundCalibration, HorizontalCameraTakesSteepLineEnds) {
    Scan scan;
    for (int k = 0; k < 12; ++k) scan.push_back(hcameraLine(k, k != 5));  // line 5 rises
    scan[7][27].pt3D.z = 1e-4;  // not measured for this member
    const SSG_planeCalibPara r = sg_HCameraVScan_getGroundCalibPara(scan);

    std::vector<cv::Point3_<float>> ground;
    for (int k = 0; k < 12; ++k)
        for (int i = 0; i < static_cast<int>(scan[k].size()); ++i) {
            const auto& p = scan[k][i];
            const bool want = k != 5 && i >= 19 && !(k == 7 && i == 27);
            EXPECT_EQ(p.ptIdx, want ? 1 : 0) << "line " << k << " point " << i;
            if (want)
                ground.emplace_back(static_cast<float>(p.pt3D.x), static_cast<float>(p.pt3D.y),
                                    static_cast<float>(p.pt3D.z));
        }
    // The ground plane z = 0.1 x - 3 y + c has normal (0.1, -3, -1); it is turned onto +y or
    // -y, whichever leaves the levelled ground at a non-negative mean height.
    const double len = std::sqrt(0.01 + 9.0 + 1.0);
    const SKrNL3DPoint n = apply(r.planeCalib, {0.1 / len, -3.0 / len, -1.0 / len});
    EXPECT_NEAR(n.x, 0.0, 1e-6);
    EXPECT_NEAR(std::fabs(n.y), 1.0, 1e-6);
    EXPECT_NEAR(n.z, 0.0, 1e-6);
    EXPECT_GE(r.planeHeight, 0.0);
    double sum = 0.0;
    for (const auto& p : ground)
        sum += static_cast<float>(r.planeCalib[3] * p.x + r.planeCalib[4] * p.y +
                                  r.planeCalib[5] * p.z);
    EXPECT_NEAR(r.planeHeight, sum / ground.size(), 1e-9);
    const SKrNL3DPoint back = apply(r.invRMatrix, apply(r.planeCalib, {1, 2, 3}));
    EXPECT_NEAR(back.x, 1, 1e-12);
    EXPECT_NEAR(back.y, 2, 1e-12);
    EXPECT_NEAR(back.z, 3, 1e-12);
}

TEST(GroundCalibration, HorizontalCameraWithoutGround) {
    // Nothing gathered: the fit of no point is the plane z = 0, whose normal -z is turned onto +y.
    const double quarter[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    for (Scan scan : {Scan{}, Scan{hcameraLine(0, false)}, Scan{{}}}) {
        const SSG_planeCalibPara r = sg_HCameraVScan_getGroundCalibPara(scan);
        expectMatrix(r.planeCalib, quarter, 1e-12);
        EXPECT_EQ(r.planeHeight, 0.0);
        const SKrNL3DPoint down = apply(r.planeCalib, {0, 0, -1});
        EXPECT_NEAR(down.y, 1.0, 1e-12);
    }
}

// The calibration of a scan is the box calibration of the window the dense table chooses from
// its measured heights, or the no-calibration value without a window.
void expectDenseSelection(Scan& scan) {
    double zmin = std::numeric_limits<double>::infinity(), zmax = -zmin;
    for (const auto& line : scan)
        for (const auto& p : line)
            if (p.pt3D.z >= 1e-4 && std::isfinite(p.pt3D.z)) {
                zmin = std::min(zmin, p.pt3D.z);
                zmax = std::max(zmax, p.pt3D.z);
            }
    std::vector<int> raw(static_cast<size_t>(std::trunc(zmax - zmin)) + 1, 0);
    for (const auto& line : scan)
        for (const auto& p : line)
            if (p.pt3D.z >= 1e-4 && std::isfinite(p.pt3D.z))
                ++raw[static_cast<size_t>(std::trunc(p.pt3D.z - zmin))];
    const lp::detail::GroundWindow w = lp_test::denseHistogramWindow(raw, zmin, zmax);
    const SSG_planeCalibPara got = histogramBothForms(scan);
    if (!w.found) return expectNoCalibration(got);
    const double inf = std::numeric_limits<double>::infinity();
    const SSG_planeCalibPara want = lp::detail::sg_getPlaneCalibPara2_ROI(
        scan, SKrNL3DRangeD{{-inf, inf}, {-inf, inf}, {w.zLow, w.zHigh}});
    for (int i = 0; i < 9; ++i) {
        EXPECT_TRUE(sameBits(got.planeCalib[i], want.planeCalib[i])) << i;
        EXPECT_TRUE(sameBits(got.invRMatrix[i], want.invRMatrix[i])) << i;
    }
    EXPECT_TRUE(sameBits(got.planeHeight, want.planeHeight));
}

// Random tilted plates with boxes on them and stray points: narrow spans count in one table, wide
// spans over few points collect and sort their bins; both select as the dense table does.
TEST(GroundCalibration, HistogramSelectionAgreesWithTheDenseTable) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int trial = 0; trial < 40; ++trial) {
        const int lines = 5 + trial % 20, points = 8 + (trial * 7) % 50;
        const double a = u(rng) - 0.5, b = u(rng) - 0.5, base = 10.0 + 500.0 * u(rng);
        const double spread = trial % 3 == 0 ? 20000.0 : 40.0;
        Scan scan = scanOf(lines, points, [&](double x, double y) {
            const double r = u(rng);
            if (r < 0.03) return 0.0;
            if (r < 0.06) return base + spread * u(rng);
            if (r < 0.3) return base + 15.0 + a * x + b * y;
            return base + a * x + b * y + 0.3 * u(rng);
        });
        SCOPED_TRACE(trial);
        expectDenseSelection(scan);
    }
}

// One stray point far above a plate: the table no longer follows the span. The window ends at
// the last empty bin below the stray point's stretch, so up to 1e12 the result is that of a stray
// point just above the plate; from about 1e17 on, zmin + that bin rounds to the stray height
// itself, and the rules then gather the stray point with the plate.
TEST(GroundCalibration, StrayPointFarAboveCostsNothing) {
    Scan near = scanOf(40, 60, [](double x, double y) { return 100.0 + 0.3 * x + 0.2 * y; });
    near[17][33].pt3D.z = 1000.0;
    const SSG_planeCalibPara want = histogramBothForms(near);
    ASSERT_NE(want.planeHeight, -1.0);
    const double inf = std::numeric_limits<double>::infinity();
    for (double far : {1e8, 1e12, 1e30}) {
        SCOPED_TRACE(far);
        Scan scan = near;
        scan[17][33].pt3D.z = far;
        const SSG_planeCalibPara got = histogramBothForms(scan);
        const SSG_planeCalibPara same =
            far < 1e17 ? want
                       : lp::detail::sg_getPlaneCalibPara2_ROI(
                             scan, SKrNL3DRangeD{{-inf, inf}, {-inf, inf}, {0.0, inf}});
        for (int i = 0; i < 9; ++i) EXPECT_TRUE(sameBits(got.planeCalib[i], same.planeCalib[i]));
        EXPECT_TRUE(sameBits(got.planeHeight, same.planeHeight));
    }
    // Half the points 7e29 above the rest: the only peak is that far mode, and its window holds
    // just its own points.
    Scan strays = scanOf(10, 10, [](double x, double) { return x < 5 ? 1e12 + 0.5 * x : 7e29; });
    const SSG_planeCalibPara got = histogramBothForms(strays);
    const SSG_planeCalibPara far = lp::detail::sg_getPlaneCalibPara2_ROI(
        strays, SKrNL3DRangeD{{-inf, inf}, {-inf, inf}, {1e29, inf}});
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(sameBits(got.planeCalib[i], far.planeCalib[i]));
    EXPECT_TRUE(sameBits(got.planeHeight, far.planeHeight));
}
