// The top-view picture: the levelled scan seen from above, coloured by height, with the traced
// trees drawn over it (one colour per feature kind) and the distance peaks marked.
#ifndef LP_TOOL_PICTURE_H
#define LP_TOOL_PICTURE_H

#include <string>
#include <utility>

#include <opencv2/core.hpp>

#include "stages/pipeline.h"
#include "scan.h"
#include "outputs/plot.h"

namespace lp_tool {

// The heights the top view's colours span: the 0.1st to the 99.9th percentile of the measured
// heights, wide enough for every part, not stretched by specks.
std::pair<float, float> topViewColourRange(const Scan& scan);

// Columns run along x (one per scan line at the scan's pitch), rows along y.
cv::Mat topViewPicture(const Scan& scan, const PipelineResult& result);

// One scan line as height against y, its features marked and named (what a person looks at
// first when tuning thresholds). ToolError when the scan has no such line.
cv::Mat profilePicture(const Scan& scan, const PipelineResult& result, int line);

// PNG bytes of a picture.
std::string encodePng(const cv::Mat& picture);

}  // namespace lp_tool

#endif  // LP_TOOL_PICTURE_H
