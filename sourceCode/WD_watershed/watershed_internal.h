// Internal steps of the watershed operations.
#ifndef LP_WD_WATERSHED_INTERNAL_H
#define LP_WD_WATERSHED_INTERNAL_H

#include "SG_baseDataType.h"

namespace lp::detail {

// Marks the local minima of img.grayImg in img.markerImg: a pixel of rows and columns 1 to
// size - 2 whose label is not 1 and that no pixel of its 14 x 14 window (rows and columns -7 to
// +6) undercuts. It takes the label of its first neighbour labelled above 1, else a new label.
// labelNum ends as the highest label made (1 when none). The grids must match width x height.
void findMinima(SWD_waterShedImage& img, int& labelNum);

// Gives the label of seed to the four-connected plateau of relief grayLevel around it (pixels of
// label 0 only). Nothing happens when the seed lies outside the image or its label is 0, since a
// flood of label 0 would never end.
void waterInjection(SWD_waterShedImage& img, SKrNL2DPoint seed, int grayLevel);

}  // namespace lp::detail

#endif  // LP_WD_WATERSHED_INTERNAL_H
