#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <random>
#include <vector>

#include "WD_watershed.h"
#include "WD_watershed/watershed_internal.h"
#include "watershed_reference.h"

namespace {

using Grid = std::vector<std::vector<int32_t>>;

SWD_waterShedImage makeImage(const Grid& gray, const Grid* labels = nullptr) {
    SWD_waterShedImage img;
    img.height = static_cast<int32_t>(gray.size());
    img.width = gray.empty() ? 0 : static_cast<int32_t>(gray[0].size());
    img.grayImg = gray;
    img.markerImg = labels ? *labels : Grid(gray.size(), std::vector<int32_t>(img.width, 0));
    return img;
}

Grid filled(int rows, int cols, int32_t v) { return Grid(rows, std::vector<int32_t>(cols, v)); }

TEST(FindMinima, FlatMinimumOfTwoPixelsIsOneMarker) {
    Grid gray = filled(16, 16, 0);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            gray[r][c] = 50 + std::max(std::abs(r - 8), std::min(std::abs(c - 8), std::abs(c - 9)));
    gray[8][8] = gray[8][9] = 0;
    SWD_waterShedImage img = makeImage(gray);
    int labelNum = 0;
    lp::detail::findMinima(img, labelNum);
    EXPECT_EQ(labelNum, 2);
    EXPECT_EQ(img.markerImg[8][8], 2);
    EXPECT_EQ(img.markerImg[8][9], 2);
    int marked = 0;
    for (auto& row : img.markerImg)
        for (int32_t l : row) marked += l != 0;
    EXPECT_EQ(marked, 2);
}

TEST(FindMinima, MatchesPixelByPixelWindowOnRandomReliefs) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 40; ++trial) {
        // Some wider than one strip of columns slid at once.
        const int rows = 1 + int(rng() % 40), cols = 1 + int(rng() % (trial % 4 == 3 ? 150 : 40));
        const int levels = trial % 2 == 0 ? 1 + int(rng() % 6) : 200;
        Grid gray = filled(rows, cols, 0), labels = filled(rows, cols, 0);
        for (auto& row : gray)
            for (auto& v : row) v = int(rng() % levels) - 1;
        for (auto& row : labels)
            for (auto& v : row) v = rng() % 10 == 0 ? 1 : 0;  // some reserved pixels
        SWD_waterShedImage ours = makeImage(gray, &labels), ref = ours;
        int nOurs = 0, nRef = 0;
        lp::detail::findMinima(ours, nOurs);
        lp_test::watershed_ref::minima(ref, nRef);
        SCOPED_TRACE(trial);
        ASSERT_EQ(nOurs, nRef);
        ASSERT_EQ(ours.markerImg, ref.markerImg);
    }
}

// Random reliefs of few levels (long plateaus) and of many, with preset labels among them (the
// reserved 1, boundaries, other negatives, the largest label), against the pixel-by-pixel
// definition; a span too wide to bucket takes the other sort.
TEST(Watershed, MatchesThePixelByPixelDefinition) {
    std::mt19937 rng(11);
    const int32_t presets[] = {1, -1, -7, 2, 5, INT_MAX};
    for (int trial = 0; trial < 60; ++trial) {
        const int rows = 1 + int(rng() % 48), cols = 1 + int(rng() % (trial % 5 == 4 ? 140 : 48));
        const int32_t levels = trial % 3 == 0 ? 3 : (trial % 3 == 1 ? 200 : 2000000000);
        Grid gray = filled(rows, cols, 0), labels = filled(rows, cols, 0);
        for (auto& row : gray)
            for (auto& v : row) v = int32_t(rng() % uint32_t(levels)) - levels / 2;
        for (auto& row : labels)
            for (auto& v : row) v = rng() % 12 == 0 ? presets[rng() % 6] : 0;
        SWD_waterShedImage ours = makeImage(gray, &labels), ref = ours;
        watershed(ours);
        lp_test::watershed_ref::watershed(ref);
        SCOPED_TRACE(trial);
        ASSERT_EQ(ours.markerImg, ref.markerImg);
    }
}

TEST(Watershed, BoundaryBetweenPresetRegions) {
    // Two rows: no minimum markers, the preset labels flood.
    Grid gray = {{0, 1, 2, 3, 2, 1, 0}, {0, 1, 2, 3, 2, 1, 0}};
    Grid labels = {{2, 0, 0, 0, 0, 0, 3}, {0, 0, 0, 0, 0, 0, 0}};
    SWD_waterShedImage img = makeImage(gray, &labels);
    watershed(img);
    Grid expected = {{2, 2, 2, -1, 3, 3, 3}, {2, 2, 2, -1, 3, 3, 3}};
    EXPECT_EQ(img.markerImg, expected);
}

TEST(Watershed, EqualReliefRunsRowThenColumnInOnePass) {
    Grid gray = filled(2, 4, 0);
    Grid labels = {{0, 0, 0, 0}, {0, 0, 0, 2}};
    SWD_waterShedImage img = makeImage(gray, &labels);
    watershed(img);
    // (0,0) and (0,1) had no labelled neighbour at their turn and keep 0 for good; column-first
    // order would also leave (1,1) unlabelled.
    Grid expected = {{0, 0, 2, 2}, {0, 2, 2, 2}};
    EXPECT_EQ(img.markerImg, expected);
}

TEST(Watershed, TwoValleysMeetOnTheirRidge) {
    // The same relief in small steps and in steps of a million (a span too wide to bucket).
    for (int32_t scale : {1, 1000000}) {
        SCOPED_TRACE(scale);
        Grid gray = filled(20, 41, 0);
        for (auto& row : gray)
            for (int c = 0; c < 41; ++c)
                row[c] = scale * std::min(std::abs(c - 10), std::abs(c - 30)) - 7;
        SWD_waterShedImage img = makeImage(gray);
        watershed(img);
        for (int r = 0; r < 20; ++r) {
            SCOPED_TRACE(r);
            for (int c = 0; c < 41; ++c) {
                const int32_t want = c < 20 ? 2 : (c > 20 ? 3 : -1);
                ASSERT_EQ(img.markerImg[r][c], want) << "column " << c;
            }
        }
    }
}

TEST(Watershed, MismatchedGridsAreLeftUnchanged) {
    SWD_waterShedImage img = makeImage(filled(20, 20, 0));
    img.grayImg[5].pop_back();
    const Grid before = img.markerImg;
    watershed(img);
    EXPECT_EQ(img.markerImg, before);
    std::vector<SSG_2DValueI> seeds{{3, 3, 0, 0.0, 0}};
    wd_seedWatershed(img, seeds, 10, 2);
    EXPECT_EQ(img.markerImg, before);
    EXPECT_EQ(seeds[0].value, 0);

    SWD_waterShedImage wrongSize = makeImage(filled(4, 4, 0));
    wrongSize.width = 5;
    const Grid before2 = wrongSize.markerImg;
    watershed(wrongSize);
    EXPECT_EQ(wrongSize.markerImg, before2);
}

// Random reliefs with seeds, preset labels and relief outside 0 .. maxGrayLevel against the
// plain sweeps (the seed step is the library's own in both).
TEST(SeedWatershed, SweepsMatchThePlainDefinition) {
    std::mt19937 rng(13);
    const int32_t presets[] = {1, -1, -7, 2, 5};
    for (int trial = 0; trial < 60; ++trial) {
        const int rows = 1 + int(rng() % 40), cols = 1 + int(rng() % 40);
        const int levels = trial % 2 == 0 ? 4 : 60;
        Grid gray = filled(rows, cols, 0), labels = filled(rows, cols, 0);
        for (auto& row : gray)
            for (auto& v : row) v = int(rng() % levels) - 2;
        for (auto& row : labels)
            for (auto& v : row) v = rng() % 15 == 0 ? presets[rng() % 5] : 0;
        std::vector<SSG_2DValueI> seeds;
        for (int k = 0; k < 1 + int(rng() % 6); ++k)
            seeds.push_back(SSG_2DValueI{int(rng() % cols), int(rng() % rows), 0, 0.0, 0});
        const int maxGray = int(rng() % levels);
        SWD_waterShedImage ours = makeImage(gray, &labels), ref = ours;
        std::vector<SSG_2DValueI> refSeeds = seeds;
        wd_seedWatershed(ours, seeds, maxGray, 10);
        wd_seedWatershed(ref, refSeeds, -1, 10);  // the seed step alone
        lp_test::watershed_ref::seedSweeps(ref, maxGray);
        SCOPED_TRACE(trial);
        ASSERT_EQ(ours.markerImg, ref.markerImg);
    }
}

TEST(SeedWatershed, SeedFloodsItsPlateauAndLabelsCountFromStart) {
    // Plateau of relief 2 in the left half, relief 1 on the right; seed 10 on the plateau.
    Grid gray = {{2, 2, 2, 1, 1, 1}, {2, 2, 2, 1, 1, 1}, {2, 5, 5, 1, 1, 1}};
    SWD_waterShedImage img = makeImage(gray);
    std::vector<SSG_2DValueI> seeds{{0, 0, 0, 0.0, 0}, {5, 0, 0, 0.0, 0}, {1, 2, 0, 0.0, 0}};
    wd_seedWatershed(img, seeds, 5, 10);
    EXPECT_EQ(seeds[0].value, 10);
    EXPECT_EQ(seeds[1].value, 11);
    EXPECT_EQ(seeds[2].value, 12);
    // Every seed labels its whole four-connected plateau in the seed step, before any level is
    // swept: the relief-1 half belongs to seed 11 entirely, none of it becomes boundary.
    Grid expected = {{10, 10, 10, 11, 11, 11}, {10, 10, 10, 11, 11, 11}, {10, 12, 12, 11, 11, 11}};
    EXPECT_EQ(img.markerImg, expected);
}

TEST(SeedWatershed, LowPixelReachedThroughHigherLevelInSecondSweep) {
    Grid gray = filled(5, 5, 7);
    gray[0][0] = 0;
    gray[2][2] = 3;
    SWD_waterShedImage img = makeImage(gray);
    std::vector<SSG_2DValueI> seeds{{0, 0, 0, 0.0, 0}};
    wd_seedWatershed(img, seeds, 7, 4);
    for (auto& row : img.markerImg)
        for (int32_t l : row) EXPECT_EQ(l, 4);
}

TEST(SeedWatershed, UnreachablePartEndsTheSweepsAndStaysUnlabelled) {
    // A wall of relief 9, above maxGrayLevel, cuts the right part off from the only seed.
    Grid gray = filled(5, 7, 2);
    for (auto& row : gray) row[3] = 9;
    gray[0][0] = 0;
    SWD_waterShedImage img = makeImage(gray);
    std::vector<SSG_2DValueI> seeds{{0, 0, 0, 0.0, 0}};
    wd_seedWatershed(img, seeds, 7, 2);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 7; ++c) EXPECT_EQ(img.markerImg[r][c], c < 3 ? 2 : 0) << r << "," << c;
}

TEST(SeedWatershed, BadSeedsNegativeReliefAndHugeLevelsAreSafe) {
    Grid gray = filled(4, 4, 1);
    gray[3][3] = -5;  // negative relief: never bucketed, never flooded
    SWD_waterShedImage img = makeImage(gray);
    std::vector<SSG_2DValueI> seeds{{-1, 0, 9, 0.0, 0}, {4, 0, 9, 0.0, 0}, {0, 1, 9, 0.0, 0}};
    wd_seedWatershed(img, seeds, INT_MAX, 20);
    EXPECT_EQ(seeds[0].value, 0);
    EXPECT_EQ(seeds[1].value, 0);
    EXPECT_EQ(seeds[2].value, 22);  // labels keep their vector positions
    EXPECT_EQ(img.markerImg[0][0], 22);
    EXPECT_EQ(img.markerImg[3][3], 0);

    // A seed whose label comes out as 0 cannot flood (its flood would never end).
    SWD_waterShedImage zero = makeImage(filled(4, 4, 1));
    std::vector<SSG_2DValueI> zeroSeed{{1, 1, 0, 0.0, 0}};
    wd_seedWatershed(zero, zeroSeed, 3, 0);
    EXPECT_EQ(zeroSeed[0].value, 0);
    EXPECT_EQ(zero.markerImg, filled(4, 4, 0));
}

}  // namespace
