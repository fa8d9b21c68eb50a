#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "SG_lineFeature.h"
#include "scan_builders.h"

using lp_test::makeLine;
using lp_test::makeLineYZ;

namespace {

std::vector<double> zOf(const std::vector<SKrNL3DPosition>& line) {
    std::vector<double> z;
    for (const auto& p : line) z.push_back(p.pt3D.z);
    return z;
}

struct RemovalCase {
    const char* name;
    std::vector<double> z;
    double continuityTh;
    double outlierTh;
    std::vector<int> removed;  // indices set to z = 0, ascending
};

// All three z-jump removals must agree: the copying one reports the indices, the two in-place
// ones zero exactly those points of the caller's line.
void checkRemoval(const RemovalCase& c) {
    SCOPED_TRACE(c.name);
    const SSG_outlierFilterParam param{c.continuityTh, c.outlierTh};
    std::vector<double> expected = c.z;
    for (int i : c.removed) expected[i] = 0.0;

    auto src = makeLine(c.z);
    std::vector<SKrNL3DPosition> out;
    std::vector<int> removed;
    sg_lineDataRemoveOutlier(src.data(), static_cast<int>(src.size()), param, out, removed);
    EXPECT_EQ(removed, c.removed);
    EXPECT_EQ(zOf(out), expected);
    EXPECT_EQ(zOf(src), c.z);  // the input stays as it was

    auto raw = makeLine(c.z);
    sg_lineDataRemoveOutlier_changeOriginData(raw.data(), static_cast<int>(raw.size()), param);
    EXPECT_EQ(zOf(raw), expected);

    auto vec = makeLine(c.z);
    wd_vectorDataRemoveOutlier_overwrite(vec, param);
    EXPECT_EQ(zOf(vec), expected);
}

std::vector<double> flatWithBump(int n, double z, int from, int to, double bump) {
    std::vector<double> v(n, z);
    for (int i = from; i <= to; ++i) v[i] = bump;
    return v;
}

}  // namespace

TEST(OutlierRemoval, RunsAndThresholds) {
    const std::vector<RemovalCase> cases = {
        {"three-point speck in a flat line", flatWithBump(100, 50, 40, 42, 80), 2, 5, {40, 41, 42}},
        // A jump of exactly continuityTh already starts a new run.
        {"jump equal to continuityTh splits", {10, 10, 10, 12, 10, 10, 10}, 2, 2, {3}},
        {"jump just below continuityTh continues", {10, 10, 10, 11.9, 10, 10, 10}, 2, 2, {}},
        // The count is compared strictly with outlierTh.
        {"run as long as outlierTh survives", {10, 10, 10, 30, 30, 30, 10, 10, 10}, 5, 3, {}},
        {"run one shorter is removed", {10, 10, 10, 30, 30, 10, 10, 10}, 5, 3, {3, 4}},
        // Invalid points neither split a run nor count in it, but a removed span covers them.
        {"invalid point inside a removed run", {10, 10, 10, 30, 0, 30, 10, 10, 10}, 5, 3, {3, 4, 5}},
        {"invalid point between equal z keeps one run", {10, 10, 0, 10}, 5, 3, {}},
        {"leading and trailing invalid points stay untouched", {0, 0, 10, 0}, 5, 2, {2}},
        {"z of exactly 1e-4 is not valid", {1e-4, 10, 10, 1e-4}, 5, 2, {}},
        {"no valid point", {0, 0, 0}, 5, 2, {}},
        {"fractional outlierTh", {10, 10, 30, 30, 30, 10, 10}, 5, 2.5, {0, 1, 5, 6}},
    };
    for (const auto& c : cases) checkRemoval(c);
}

TEST(OutlierRemoval, CopyKeepsEveryFieldAndAppendsRemoved) {
    auto src = makeLine({10, 30, 10, 10});
    for (auto& p : src) p.ptIdx += 100;
    std::vector<SKrNL3DPosition> out(7);  // resized to the line, not appended to
    std::vector<int> removed = {-5, -6};
    sg_lineDataRemoveOutlier(src.data(), 4, {5, 2}, out, removed);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(removed, (std::vector<int>{-5, -6, 0, 1}));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i].ptIdx, 100 + i);
        EXPECT_EQ(out[i].pt3D.x, src[i].pt3D.x);
        EXPECT_EQ(out[i].pt3D.y, src[i].pt3D.y);
    }
    EXPECT_EQ(zOf(out), (std::vector<double>{0, 0, 10, 10}));
}

TEST(OutlierRemoval, EmptyOrNegativeCountLeavesEverything) {
    auto src = makeLine({10, 10});
    for (int count : {0, -3}) {
        std::vector<SKrNL3DPosition> out(3);
        std::vector<int> removed = {7};
        sg_lineDataRemoveOutlier(src.data(), count, {5, 2}, out, removed);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(removed, std::vector<int>{7});
        sg_lineDataRemoveOutlier_ptDistMethod(src.data(), count, {5, 2}, out, removed);
        EXPECT_TRUE(out.empty());
        sg_lineDataRemoveOutlier_changeOriginData(src.data(), count, {5, 5});
        EXPECT_EQ(zOf(src), (std::vector<double>{10, 10}));
    }
    std::vector<SKrNL3DPosition> empty;
    wd_vectorDataRemoveOutlier_overwrite(empty, {5, 2});
    EXPECT_TRUE(empty.empty());
    // A missing line with a count is an empty line, not a read through a null pointer.
    std::vector<SKrNL3DPosition> out(2);
    std::vector<int> removed;
    sg_lineDataRemoveOutlier(nullptr, 5, {5, 2}, out, removed);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(removed.empty());
    sg_lineDataRemoveOutlier_changeOriginData(nullptr, 5, {5, 2});
}

// Long lines of plateaus, holes, NaN and jumps right at the threshold, so that runs start, end
// and continue at every place within and across the in-place removals' blocks of eight: both
// in-place forms zero exactly what the copying one, stepping entry by entry, reports.
TEST(OutlierRemoval, InPlaceFormsAgreeWithTheCopyOnLongLines) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 300; ++trial) {
        const SSG_outlierFilterParam param{2.0, 2.5 + static_cast<double>(rng() % 24)};
        std::vector<double> z;
        const int n = 1 + static_cast<int>(rng() % 200);
        double level = 50.0;
        while (static_cast<int>(z.size()) < n) {
            const int len = 1 + static_cast<int>(rng() % 30);
            const unsigned kind = rng() % 10;
            level += kind < 2 ? 2.0 : kind < 4 ? 1.99 : kind < 6 ? 7.0 : 0.0;
            for (int k = 0; k < len; ++k)
                z.push_back(kind == 6 ? 0.0 : kind == 7 && k == 0 ? std::nan("") : level);
        }
        z.resize(static_cast<size_t>(n));
        SCOPED_TRACE(trial);
        auto src = makeLine(z);
        std::vector<SKrNL3DPosition> copy;
        std::vector<int> removed;
        sg_lineDataRemoveOutlier(src.data(), n, param, copy, removed);
        const std::vector<double> expected = zOf(copy);
        auto vec = makeLine(z);
        wd_vectorDataRemoveOutlier_overwrite(vec, param);
        auto raw = makeLine(z);
        sg_lineDataRemoveOutlier_changeOriginData(raw.data(), n, param);
        for (const auto& got : {zOf(vec), zOf(raw)})
            EXPECT_EQ(std::memcmp(got.data(), expected.data(), expected.size() * sizeof(double)), 0);
    }
}

TEST(OutlierRemoval, DistanceMethodMeasuresTheStepIn3D) {
    // Equal z everywhere, but y leaps by 10 between points 2 and 3: only the 3D jump sees it.
    auto src = makeLineYZ({0, 1, 2, 12, 13, 14, 15}, {20, 20, 20, 20, 20, 20, 20});
    std::vector<SKrNL3DPosition> out;
    std::vector<int> removed;
    sg_lineDataRemoveOutlier_ptDistMethod(src.data(), 7, {5, 4}, out, removed);
    EXPECT_EQ(removed, (std::vector<int>{0, 1, 2}));
    removed.clear();
    sg_lineDataRemoveOutlier(src.data(), 7, {5, 4}, out, removed);
    EXPECT_TRUE(removed.empty());
    // Steps of 1 in y and 1 in z are 1.414 apart: below 1.5, not below 1.4.
    auto diag = makeLineYZ({0, 1, 2}, {10, 11, 12});
    removed.clear();
    sg_lineDataRemoveOutlier_ptDistMethod(diag.data(), 3, {1.5, 2}, out, removed);
    EXPECT_TRUE(removed.empty());
    sg_lineDataRemoveOutlier_ptDistMethod(diag.data(), 3, {1.4, 2}, out, removed);
    EXPECT_EQ(removed, (std::vector<int>{0, 1, 2}));
}

TEST(LineSmoothing, WindowMeansOverValidInputValues) {
    const auto line = makeLine({10, 20, 30, 40, 50});
    std::vector<SKrNL3DPosition> in = line;
    std::vector<SKrNL3DPosition> out;
    for (int w : {0, 1}) {
        sg_lineDataSmoothing(in, w, out);
        EXPECT_EQ(zOf(out), zOf(line)) << "winSize " << w;
    }
    // The window is clipped at the ends; an even size acts as the next odd one.
    const std::vector<double> win5 = {20, 25, 30, 35, 40};
    for (int w : {4, 5}) {
        sg_lineDataSmoothing(in, w, out);
        EXPECT_EQ(zOf(out), win5) << "winSize " << w;
    }
    // Invalid neighbours do not count; an invalid point keeps its value; a point with no valid
    // neighbour keeps its z.
    std::vector<SKrNL3DPosition> gaps = makeLine({10, 0, 30, 0, 0, 0, 70});
    gaps[1].pt3D.z = 1e-4;
    sg_lineDataSmoothing(gaps, 3, out);
    EXPECT_EQ(zOf(out), (std::vector<double>{10, 1e-4, 30, 0, 0, 0, 70}));
    sg_lineDataSmoothing(gaps, 5, out);
    EXPECT_EQ(zOf(out), (std::vector<double>{20, 1e-4, 20, 0, 0, 0, 70}));
    ASSERT_EQ(out.size(), gaps.size());
    EXPECT_EQ(out[2].ptIdx, 2);
    EXPECT_EQ(out[2].pt3D.y, 2.0);
}

TEST(LineSmoothing, BadWindowAndInPlaceCall) {
    // A negative window smooths nothing instead of dividing by an empty count.
    std::vector<SKrNL3DPosition> in = makeLine({10, 20, 30});
    std::vector<SKrNL3DPosition> out;
    sg_lineDataSmoothing(in, -3, out);
    EXPECT_EQ(zOf(out), (std::vector<double>{10, 20, 30}));
    // Smoothing a line onto itself still averages the unsmoothed values.
    sg_lineDataSmoothing(in, 3, in);
    EXPECT_EQ(zOf(in), (std::vector<double>{15, 20, 25}));
    std::vector<SKrNL3DPosition> seg = makeLine({10, 20, 30});
    sg_lineSegSmoothing(seg, 5, 50, 3, seg);
    EXPECT_EQ(zOf(seg), (std::vector<double>{10, 20, 30, 15, 20, 25}));
}

TEST(LineSegSmoothing, StepsCutTheWindow) {
    // A step of 10 between two flat parts: each part keeps exactly its own height.
    std::vector<SKrNL3DPosition> step = makeLine({5, 5, 5, 5, 15, 15, 15, 15});
    std::vector<SKrNL3DPosition> out;
    sg_lineSegSmoothing(step, 2, 1, 5, out);
    EXPECT_EQ(zOf(out), zOf(step));
    sg_lineDataSmoothing(step, 5, out);  // the plain smoothing blurs the step
    EXPECT_NE(out[3].pt3D.z, 5.0);

    // Appends: twice called, the line is there twice, in input order with all fields.
    std::vector<SKrNL3DPosition> twice;
    sg_lineSegSmoothing(step, 2, 1, 5, twice);
    sg_lineSegSmoothing(step, 2, 1, 5, twice);
    ASSERT_EQ(twice.size(), 16u);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(twice[i].ptIdx, static_cast<int>(i % 8));

    // The point before a valid one may be invalid: its stored z (0) is what the step is measured
    // against, so the valid point after a gap starts a new segment here.
    std::vector<SKrNL3DPosition> gap = makeLine({10, 12, 0, 14, 16});
    out.clear();
    sg_lineSegSmoothing(gap, 5, 5, 3, out);
    EXPECT_EQ(zOf(out), (std::vector<double>{11, 11, 0, 15, 15}));
    // Leading invalid points belong to the first segment with the first valid point.
    std::vector<SKrNL3DPosition> lead = makeLine({0, 0, 40, 42});
    out.clear();
    sg_lineSegSmoothing(lead, 5, 5, 3, out);
    EXPECT_EQ(zOf(out), (std::vector<double>{0, 0, 41, 41}));
    // A y leap cuts too.
    std::vector<SKrNL3DPosition> leap = makeLineYZ({0, 1, 9, 10}, {10, 12, 14, 16});
    out.clear();
    sg_lineSegSmoothing(leap, 2, 5, 3, out);
    EXPECT_EQ(zOf(out), (std::vector<double>{11, 11, 15, 15}));
}
