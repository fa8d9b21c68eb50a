// The image road: the top-view projection of the object points, its distance transform and
// local peaks, a seeded watershed, two-pass labelling and clustering of the object samples.
#ifndef LP_TOOL_IMAGE_ROAD_H
#define LP_TOOL_IMAGE_ROAD_H

#include <vector>

#include "options.h"
#include "results.h"
#include "scan.h"

namespace lp_tool {

// Objects are the points standing objectHeight above groundZ.
void runImageRoad(Scan& scan, double groundZ, const Params& params, int threads, ImageResult& img,
                  std::vector<StageTime>& times);

}  // namespace lp_tool

#endif  // LP_TOOL_IMAGE_ROAD_H
