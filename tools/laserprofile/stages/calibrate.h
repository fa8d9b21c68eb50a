// The calibration stage: the ground found once, by a robust plane (the default) or by one of
// the library's ground calibrations, then used to level every line.
#ifndef LP_TOOL_CALIBRATE_H
#define LP_TOOL_CALIBRATE_H

#include <string>
#include <vector>

#include "options.h"
#include "results.h"
#include "scan.h"

namespace lp_tool {

// Finds the ground on calibScan when given (only read), else on scan (its ptIdx are restored
// when a calibration disturbs them). A stored calibration in options is taken as it is. When
// the chosen method finds nothing, a note says so and which methods would suit instead.
CalibrationResult calibrate(Scan& scan, const Scan* calibScan, const PipelineOptions& options,
                            std::vector<std::string>& notes);

// Slope angles of the ground found by a calibration (from the levelling rotation).
void calibTilt(const SSG_planeCalibPara& para, double& alongXDeg, double& alongYDeg,
               double& tiltDeg);

// Median height of a sample of the measured points, after the rotation R when given.
double medianValidZ(const Scan& scan, const double* R = nullptr);

}  // namespace lp_tool

#endif  // LP_TOOL_CALIBRATE_H
