// Internals of the ground calibrations: the z-histogram window and the one-box selection.
#ifndef LP_SG_BASEFUNC_GROUND_CALIBRATION_H
#define LP_SG_BASEFUNC_GROUND_CALIBRATION_H

#include <vector>

#include "SG_baseDataType.h"

namespace lp::detail {

// One non-empty bin of a z histogram: bin = trunc(z - zmin), an integer, and its count.
struct HeightBin {
    double bin;
    int count;
};

// The z window around the ground mode of a histogram, when it has one.
struct GroundWindow {
    bool found;
    double zLow, zHigh;
};

// The window of the histogram selection from the non-empty bins in increasing order (the first
// at bin 0, the last at trunc(zmax - zmin)): the lowest peak of the smoothed counts above a
// tenth of the points, out to the nearest valleys below half of it. Memory and time follow the
// number of bins given, not the span of z.
GroundWindow histogramWindow(const std::vector<HeightBin>& bins, double zmin, double zmax);

// Ground calibration from the measured points inside one box (vector-form scan).
SSG_planeCalibPara sg_getPlaneCalibPara2_ROI(std::vector<std::vector<SKrNL3DPosition>>& scan,
                                             SKrNL3DRangeD roi);

}  // namespace lp::detail

#endif  // LP_SG_BASEFUNC_GROUND_CALIBRATION_H
