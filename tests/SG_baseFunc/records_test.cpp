// Layout of the records the host hands across the boundary as raw memory.
#include <gtest/gtest.h>

#include <cstddef>

#include "laserprofile.h"

TEST(Records, LaserLineLayoutIsPointerCountAndTwelveHostBytes) {
    EXPECT_EQ(offsetof(SKrNL3DLaserLine, positions), 0u);
    EXPECT_EQ(offsetof(SKrNL3DLaserLine, positionCnt), sizeof(void*));
    EXPECT_EQ(sizeof(SKrNL3DLaserLine::hostData), 12u);
    EXPECT_EQ(sizeof(SKrNL3DLaserLine), sizeof(void*) + 16);
}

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
    EXPECT_EQ(offsetof(SSG_Region, right), 4u);
    EXPECT_EQ(offsetof(SSG_Region, labelID), 20u);
    EXPECT_EQ(offsetof(SSG_planeCalibPara, planeHeight), 9 * sizeof(double));
    EXPECT_EQ(offsetof(SSG_planeCalibPara, invRMatrix), 10 * sizeof(double));
    EXPECT_EQ(offsetof(SSG_EulerAngles, yaw), 2 * sizeof(double));
    EXPECT_EQ(offsetof(SWD_pointCloudPara, lineSpacing), sizeof(SKrNL3DRangeD));
    EXPECT_EQ(offsetof(SKrNL3DPosition, pt3D), alignof(SKrNL3DPoint));  // int32, then padding
}
