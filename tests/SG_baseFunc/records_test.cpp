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
