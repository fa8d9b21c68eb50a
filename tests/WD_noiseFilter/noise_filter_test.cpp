#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "SG_lineFeature.h"
#include "WD_noiseFilter.h"
#include "scan_builders.h"

using lp_test::makeScan;

namespace {

using Scan = std::vector<std::vector<SKrNL3DPosition>>;

std::vector<std::vector<double>> flat(int lines, int points, double z) {
    return std::vector<std::vector<double>>(lines, std::vector<double>(points, z));
}

std::vector<std::vector<double>> zOf(const Scan& scan) {
    std::vector<std::vector<double>> z;
    for (const auto& line : scan) {
        z.emplace_back();
        for (const auto& p : line) z.back().push_back(p.pt3D.z);
    }
    return z;
}

const SSG_outlierFilterParam kParam{1.0, 3.0};  // continuityTh, outlierTh

}  // namespace

TEST(NoiseFilter, SpeckAlongItsLine) {
    auto z = flat(10, 10, 50);
    z[4][5] = 80;
    Scan scan = makeScan(z);
    int status = 7;
    wd_noiseFilter(scan, kParam, &status);
    EXPECT_EQ(status, 0);
    z[4][5] = 0;
    EXPECT_EQ(zOf(scan), z);
    EXPECT_EQ(scan[4][5].pt3D.y, 5.0);
    EXPECT_EQ(scan[4][5].ptIdx, 5);
}

TEST(NoiseFilter, FlatLineCaughtAcrossTheLines) {
    // 37 points per line, so that the columns do not fill whole blocks.
    auto z = flat(10, 37, 50);
    for (double& v : z[4]) v = 80;
    z[7][36] = 0;  // an invalid entry does not split a column run
    Scan scan = makeScan(z);
    int status = 7;
    wd_noiseFilter(scan, kParam, &status);
    EXPECT_EQ(status, 0);
    for (double& v : z[4]) v = 0;
    EXPECT_EQ(zOf(scan), z);
}

TEST(NoiseFilter, ColumnsSeeTheAlongLineResult) {
    // The speck goes along its line first; its column then reads z = 0 there and holds one run.
    // Had the column read the speck, line 0 would be a one-entry run above it and go as well.
    auto z = flat(6, 8, 50);
    z[1][4] = 90;
    Scan scan = makeScan(z);
    int status = 0;
    wd_noiseFilter(scan, kParam, &status);
    z[1][4] = 0;
    EXPECT_EQ(zOf(scan), z);
}

TEST(NoiseFilter, UnequalLinesAndEmptyScans) {
    // Lines of 5, 5 and 4 points: filtered along every line, no column pass, status -1000.
    std::vector<std::vector<double>> z = {{50, 50, 50, 50, 50}, {80, 80, 80, 80, 80},
                                          {50, 50, 50, 90}};
    Scan scan = makeScan(z);
    int status = 0;
    wd_noiseFilter(scan, kParam, &status);
    EXPECT_EQ(status, -1000);
    z[2][3] = 0;  // the speck along line 2 went; line 1 would go in its columns, but stays
    EXPECT_EQ(zOf(scan), z);

    Scan empty;
    status = 5;
    wd_noiseFilter(empty, kParam, &status);
    EXPECT_EQ(status, 0);
    Scan emptyLines(3);
    wd_noiseFilter(emptyLines, kParam, &status);
    EXPECT_EQ(status, 0);
    Scan firstEmpty = {{}, {SKrNL3DPosition{0, {0, 0, 50}}}};
    wd_noiseFilter(firstEmpty, kParam, &status);
    EXPECT_EQ(status, -1000);
    EXPECT_EQ(firstEmpty[1][0].pt3D.z, 0.0);  // a one-point line is a one-point run
}

TEST(NoiseFilter, InvalidColumnAndNoStatusWord) {
    auto z = flat(5, 6, 50);
    for (auto& line : z) line[3] = 0;
    Scan scan = makeScan(z);
    wd_noiseFilter(scan, kParam, nullptr);  // no status word wanted: filters all the same
    EXPECT_EQ(zOf(scan), z);
    z[2][4] = 70;
    Scan speck = makeScan(z);
    wd_noiseFilter(speck, kParam, nullptr);
    EXPECT_EQ(speck[2][4].pt3D.z, 0.0);
}

// The filter reads the scan once, line by line, following every column at the same time. It must
// give exactly what the two passes of its definition give: every line filtered along itself, then
// every column filtered on its own.
TEST(NoiseFilter, OneSweepEqualsLinesThenColumns) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (int trial = 0; trial < 24; ++trial) {
        const int lines = 1 + static_cast<int>(u(rng) * 60);
        const int points = 1 + static_cast<int>(u(rng) * 50);
        // Every other scan has few faults, so that long stretches continue their runs.
        const double faults = trial % 2 == 0 ? 1.0 : 0.05;
        const SSG_outlierFilterParam param{0.5 + 2.0 * u(rng), 1.0 + 6.0 * u(rng)};
        std::vector<std::vector<double>> z(static_cast<size_t>(lines),
                                           std::vector<double>(static_cast<size_t>(points)));
        for (int k = 0; k < lines; ++k)
            for (int j = 0; j < points; ++j) {
                double v = 50.0 + 0.1 * j + 0.05 * k + 0.3 * u(rng);
                const double r = u(rng) / faults;
                if (r < 0.05) v = 0.0;                      // unmeasured
                else if (r < 0.10) v += 10.0 + 30.0 * u(rng);  // speck
                else if (r < 0.11) v = nan;
                else if (r < 0.12) v = inf;
                else if (r < 0.13) v = -4.0;
                z[static_cast<size_t>(k)][static_cast<size_t>(j)] = v;
            }
        // A few whole stretches raised across the lines, so that column runs end and start.
        for (int s = 0; s < 3; ++s) {
            const int k0 = static_cast<int>(u(rng) * lines), j0 = static_cast<int>(u(rng) * points);
            for (int k = k0; k < std::min(lines, k0 + 3); ++k)
                for (int j = j0; j < std::min(points, j0 + 8); ++j)
                    z[static_cast<size_t>(k)][static_cast<size_t>(j)] += 20.0;
        }
        Scan scan = makeScan(z);
        Scan expected = scan;
        for (auto& line : expected) wd_vectorDataRemoveOutlier_overwrite(line, param);
        for (int j = 0; j < points; ++j) {
            std::vector<SKrNL3DPosition> column;
            for (const auto& line : expected) column.push_back(line[static_cast<size_t>(j)]);
            sg_lineDataRemoveOutlier_changeOriginData(column.data(), lines, param);
            for (int k = 0; k < lines; ++k)
                expected[static_cast<size_t>(k)][static_cast<size_t>(j)].pt3D.z =
                    column[static_cast<size_t>(k)].pt3D.z;
        }
        int status = 7;
        wd_noiseFilter(scan, param, &status);
        EXPECT_EQ(status, 0);
        for (int k = 0; k < lines; ++k)
            for (int j = 0; j < points; ++j) {
                const double a = scan[static_cast<size_t>(k)][static_cast<size_t>(j)].pt3D.z;
                const double b = expected[static_cast<size_t>(k)][static_cast<size_t>(j)].pt3D.z;
                EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0)
                    << "trial " << trial << " line " << k << " point " << j << ": " << a << " vs " << b;
            }
    }
}
