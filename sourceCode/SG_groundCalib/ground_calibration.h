// Internals of the ground calibrations (declared in SG_baseFunc.h): the pieces the histogram
// method (histogram_method.cpp) shares with the other selections (ground_calibration.cpp), the
// z-histogram window and the one-box selection.
#ifndef LP_SG_GROUNDCALIB_GROUND_CALIBRATION_H
#define LP_SG_GROUNDCALIB_GROUND_CALIBRATION_H

#include <algorithm>
#include <vector>

#include "SG_baseDataType.h"
#include "SG_baseFunc/plane_fit.h"
#include "kernels/window_sums.h"

namespace lp::detail {

// A ground point as the calibrations fit it: the coordinates rounded to single precision.
using GroundPt = cv::Point3_<float>;

inline GroundPt toGround(const SKrNL3DPoint& p) {
    using lp::kernels::toSingle;
    return GroundPt(toSingle(p.x), toSingle(p.y), toSingle(p.z));
}

// One coordinate of the levelled point (matrix row `row`), in double, rounded to float as the
// calibration stores its ground points.
inline double levelled(const double m[9], int row, const GroundPt& p) {
    const double* r = m + 3 * row;
    return lp::kernels::toSingle(r[0] * p.x + r[1] * p.y + r[2] * p.z);
}

// The result without a ground: both matrices the identity, height -1.
SSG_planeCalibPara noCalibration();

// Solves the plane of the sums and turns its normal onto -z; the height is left to the caller.
SSG_planeCalibPara levelNormal(const PlaneSums& sums);

// The two scan forms, seen the same way: a number of lines and, per line, its points.
struct ArrayScan {
    const SKrNL3DLaserLine* lines;
    int count;
    int lineCount() const { return lines == nullptr ? 0 : std::max(count, 0); }
    const SKrNL3DPosition* points(int k, int& n) const {
        n = lines[k].positions == nullptr ? 0 : std::max(lines[k].positionCnt, 0);
        return lines[k].positions;
    }
};

struct VectorScan {
    const std::vector<std::vector<SKrNL3DPosition>>& scan;
    int lineCount() const { return static_cast<int>(scan.size()); }
    const SKrNL3DPosition* points(int k, int& n) const {
        n = static_cast<int>(scan[k].size());
        return scan[k].data();
    }
};

// The histogram selection of sg_getPlaneCalibPara and sg_getPlaneCalibPara2.
SSG_planeCalibPara histogramCalibration(const ArrayScan& scan);
SSG_planeCalibPara histogramCalibration(const VectorScan& scan);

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

#endif  // LP_SG_GROUNDCALIB_GROUND_CALIBRATION_H
