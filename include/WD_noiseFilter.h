// laserprofile: two-directional noise filter of whole scans.
#ifndef WD_NOISEFILTER_H
#define WD_NOISEFILTER_H

#include <vector>

#include "SG_baseDataType.h"

// Removes outliers along every line and across the lines, in place (z = 0). *status is 0, or
// -1000 when the lines are not all as long as the first: the lines are then filtered along
// themselves only. status may be null.
LP_EXPORT void wd_noiseFilter(std::vector<std::vector<SKrNL3DPosition>>& scan,
                              SSG_outlierFilterParam filterParam, int* status);

#endif  // WD_NOISEFILTER_H
