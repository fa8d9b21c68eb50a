// Inputs found by fuzzing the watersheds.
#include <gtest/gtest.h>

#include <climits>

#include "WD_watershed.h"
#include "WD_watershed/watershed_internal.h"

namespace {

// An image without rows matches any width; its framed label buffer must not be sized from a
// width that no row backs (width + 2 overflowed, then a table of gigabytes was requested).
TEST(WatershedRegression, ImageWithoutRowsAndHugeWidthIsLeftAlone) {
    SWD_waterShedImage img;
    img.width = INT_MAX;
    img.height = 0;
    watershed(img);
    EXPECT_TRUE(img.grayImg.empty());
    EXPECT_TRUE(img.markerImg.empty());

    int labelNum = -5;
    lp::detail::findMinima(img, labelNum);
    EXPECT_EQ(labelNum, 1);
}

}  // namespace
