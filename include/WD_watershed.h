// laserprofile: watershed segmentation of relief grids.
#ifndef WD_WATERSHED_H
#define WD_WATERSHED_H

#include <vector>

#include "SG_baseDataType.h"

// Finds the minimum markers of img.grayImg and floods; labels land in img.markerImg (-1 on
// boundaries). Grids whose shape does not match width and height: unchanged.
LP_EXPORT void watershed(SWD_waterShedImage& img);

// Floods from the seeds (seed k gets startLabel + k, written into its value); pixels above
// maxGrayLevel are not flooded.
LP_EXPORT void wd_seedWatershed(SWD_waterShedImage& img, std::vector<SSG_2DValueI>& seeds,
                                int maxGrayLevel, int startLabel);

#endif  // WD_WATERSHED_H
