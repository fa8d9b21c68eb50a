// Layout of the records the host hands across the boundary as raw memory.
#include <gtest/gtest.h>

#include <cstddef>

#include "laserprofile.h"

// The 16 bytes after the pointer are four for positionCnt and twelve for hostData. With 8-byte
// pointers that makes 24 bytes, a multiple of 8, so an array of lines has no tail padding and
// steps by 24. Widening or adding a field breaks the last check even if the first three still
// hold.
TEST(Records, LaserLineLayoutIsPointerCountAndTwelveHostBytes) {
    EXPECT_EQ(offsetof(SKrNL3DLaserLine, positions), 0u);
    EXPECT_EQ(offsetof(SKrNL3DLaserLine, positionCnt), sizeof(void*));
    EXPECT_EQ(sizeof(SKrNL3DLaserLine::hostData), 12u);
    EXPECT_EQ(sizeof(SKrNL3DLaserLine), sizeof(void*) + 16);
}

// EXPECT_LT compares order alone, not distances, so padding between the fields may differ between
// targets without failing here.
TEST(Records, FeatureFieldsKeepTheirOrder) {
    EXPECT_LT(offsetof(SSG_basicFeature1D, featureType), offsetof(SSG_basicFeature1D, jumpPos2D));
    EXPECT_LT(offsetof(SSG_basicFeature1D, jumpPos2D), offsetof(SSG_basicFeature1D, jumpPos));
    EXPECT_LT(offsetof(SSG_basicFeature1D, jumpPos), offsetof(SSG_basicFeature1D, featureValue));
    EXPECT_LT(offsetof(SSG_2DValueI, valueD), offsetof(SSG_2DValueI, tag));
}

TEST(Records, ResultRecordsOfTheBaseOperationsArePacked) {
    // Hosts read these as plain arrays of fields (six int32 of a region, 9 + 1 + 9 doubles of a
    // calibration), so there is no padding and the order is the documented one.
    EXPECT_EQ(sizeof(SSG_Region), 6 * sizeof(int32_t));
    // With four-byte fields, offset 4 is the second field and offset 20 the sixth and last, which
    // ends at byte 24, the size checked above.
    EXPECT_EQ(offsetof(SSG_Region, right), 4u);
    EXPECT_EQ(offsetof(SSG_Region, labelID), 20u);
    EXPECT_EQ(offsetof(SSG_planeCalibPara, planeHeight), 9 * sizeof(double));
    // Nine doubles of planeCalib take bytes 0 to 71, planeHeight starts at 72 and invRMatrix at
    // 80.
    EXPECT_EQ(offsetof(SSG_planeCalibPara, invRMatrix), 10 * sizeof(double));
    EXPECT_EQ(offsetof(SSG_EulerAngles, yaw), 2 * sizeof(double));
    EXPECT_EQ(offsetof(SWD_pointCloudPara, lineSpacing), sizeof(SKrNL3DRangeD));
    EXPECT_EQ(offsetof(SKrNL3DPosition, pt3D), alignof(SKrNL3DPoint));  // int32, then padding
}

// Hosts store and compare these numbers, so the names must keep the values of the contract.
TEST(Records, NamedCodesKeepTheirNumbers) {
    // Brace initialisation rejects narrowing, so a constant that does not fit int32_t stops the
    // build instead of being cut to a matching value.
    struct Code {
        const char* name;
        int32_t value, expected;
    };
    // Numbers are unique within a family, not across the table: 1 is rise, growing and gap tree
    // alike. Feature codes skip 8, and the count, 16, is one past the corner code. 0xF shifted by
    // 16 is 0xF0000, which ends just below the segment mark 0x100000, so these bits do not
    // overlap.
    const Code codes[] = {
        {"rise", lp::kFeatureRise, 1},
        {"fall", lp::kFeatureFall, 2},
        {"slope rise", lp::kFeatureSlopeRise, 3},
        {"slope fall", lp::kFeatureSlopeFall, 4},
        {"V bottom", lp::kFeatureVBottom, 5},
        {"range first", lp::kFeatureRangeFirst, 6},
        {"range last", lp::kFeatureRangeLast, 7},
        {"wall ahead falls", lp::kFeatureWallAheadFalls, 9},
        {"wall ahead rises", lp::kFeatureWallAheadRises, 10},
        {"wall behind falls", lp::kFeatureWallBehindFalls, 11},
        {"wall behind rises", lp::kFeatureWallBehindRises, 12},
        {"peak", lp::kFeaturePeak, 13},
        {"valley", lp::kFeatureValley, 14},
        {"corner", lp::kFeatureCorner, 15},
        {"code count", lp::kFeatureCodeCount, 16},
        {"growing", lp::kTreeGrowing, 1},
        {"ended", lp::kTreeEnded, 2},
        {"gap tree", lp::kGapTreeType, 1},
        {"segment tree", lp::kSegmentTreeType, 0},
        {"boundary edge", lp::kEdgeBoundaryMarked, 8},
        {"up label", lp::kUpWalkLabel, 5},
        {"down label", lp::kDownWalkLabel, 6},
        {"left label", lp::kLeftWalkLabel, 7},
        {"right label", lp::kRightWalkLabel, 8},
        {"semicircle ordinary", lp::kSemiCircleOrdinary, 0},
        {"semicircle alone", lp::kSemiCircleAloneA, 1},
        {"semicircle closing", lp::kSemiCircleClosingA, 2},
        {"semicircle alone too", lp::kSemiCircleAloneB, 3},
        {"semicircle closing too", lp::kSemiCircleClosingB, 4},
        {"semicircle used", lp::kSemiCircleUsed, 5},
        {"jump mark", lp::kJumpMark, 16},
        {"feature mark", lp::kFeatureMark, 13},
        {"corner mark shift", lp::kCornerMarkShift, 16},
        {"corner mark bits", lp::kCornerMarkBits, 0xF},
        {"segment first mark", lp::kSegmentFirstMark, 0x100000},
        {"segment last mark", lp::kSegmentLastMark, 0x200000},
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run names each
    // constant that moved.
    for (const Code& c : codes) EXPECT_EQ(c.value, c.expected) << c.name;
}
