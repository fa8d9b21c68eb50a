// laserprofile: watershed segmentation of relief grids.
#ifndef WD_WATERSHED_H
#define WD_WATERSHED_H

#include <vector>

#include "SG_baseDataType.h"

// Marks the minima of img.grayImg (no smaller value in a 14 x 14 window; label 1 is reserved
// and never a marker; markers from 2) and floods once in increasing relief, then row, then
// column. Labels land in img.markerImg (-1 on boundaries); pixels no label reaches at their turn
// keep their label. Grids whose shape does not match width and height: unchanged.
LP_EXPORT void watershed(SWD_waterShedImage& img);

// Floods from the seeds (x = column, y = row): seed k gets startLabel + k, written into its
// value and its pixel, and labels its four-connected plateau; then levels 0 .. maxGrayLevel are
// flooded, sweep after sweep, until a sweep labels nothing more. Pixels above maxGrayLevel or of
// negative relief are not flooded, pixels no label can reach stay unlabelled. A seed outside the
// image is skipped and its value set to 0. Grids whose shape does not match: unchanged.
LP_EXPORT void wd_seedWatershed(SWD_waterShedImage& img, std::vector<SSG_2DValueI>& seeds,
                                int maxGrayLevel, int startLabel);

#endif  // WD_WATERSHED_H
