// Internals of the ground calibrations: the z-histogram procedures and the one-box selection.
#ifndef LP_SG_BASEFUNC_GROUND_CALIBRATION_H
#define LP_SG_BASEFUNC_GROUND_CALIBRATION_H

#include <vector>

#include "SG_baseDataType.h"

namespace lp::detail {

// s[i] = sum of raw[i-5 .. i+5] over the bins that exist; the raw counts themselves when every
// smoothed count comes out equal (a single bin included).
std::vector<int> smoothHistogram(const std::vector<int>& raw);

// Peaks and valleys of a smoothed histogram, in bin order ({bin, count, 0}); valleyAt gets one
// entry per bin: the index into valleys of the valley recorded at that bin, or -1. A plateau is
// recorded at its last bin; bin 0 is never a peak or valley.
void histogramPeaksValleys(const std::vector<int>& s, std::vector<SSG_intPair>& peaks,
                           std::vector<SSG_intPair>& valleys, std::vector<int>& valleyAt);

// Ground calibration from the measured points inside one box (vector-form scan).
SSG_planeCalibPara sg_getPlaneCalibPara2_ROI(std::vector<std::vector<SKrNL3DPosition>>& scan,
                                             SKrNL3DRangeD roi);

}  // namespace lp::detail

#endif  // LP_SG_BASEFUNC_GROUND_CALIBRATION_H
