// Outlier removal and smoothing of single scan lines.
#include <algorithm>
#include <cmath>
#include <vector>

#include "SG_baseFunc/constants.h"
#include "SG_lineFeature.h"
#include "SG_lineFeature/outlier_runs.h"

namespace {

using lp::detail::OutlierRun;

// The copying removals: out receives the line, copied during the run pass, and the indices of
// the invalidated points are appended to removed.
template <class Jump>
void removeOutliersIntoCopy(const SKrNL3DPosition* line, int n, const SSG_outlierFilterParam& param,
                            Jump jump, std::vector<SKrNL3DPosition>& out,
                            std::vector<int>& removed) {
    if (n <= 0) {
        out.clear();
        return;
    }
    out.resize(static_cast<size_t>(n));
    SKrNL3DPosition* dst = out.data();
    lp::detail::forEachOutlierRun(
        n,
        [line, dst](int i) {
            dst[i] = line[i];
            return line[i].pt3D;
        },
        jump, param.continuityTh,
        [dst, &param, &removed](const OutlierRun& run) {
            if (!lp::detail::isOutlierRun(run, param.outlierTh)) return;
            for (int k = run.first; k <= run.last; ++k) {
                dst[k].pt3D.z = 0.0;
                removed.push_back(k);
            }
        });
}

// Window mean of the valid z of in[0 .. n) into out[0 .. n), which already holds a copy of in.
// in and out must not overlap: the means are taken over the input values only.
void smoothSpan(const SKrNL3DPosition* in, int n, int half, SKrNL3DPosition* out) {
    for (int i = 0; i < n; ++i) {
        if (!lp::isMeasuredStrict(in[i].pt3D.z)) continue;
        const int lo = std::max(0, i - half);
        const int hi = std::min(n - 1, i + half);
        double sum = 0.0;
        int cnt = 0;
        for (int k = lo; k <= hi; ++k) {
            const double z = in[k].pt3D.z;
            if (lp::isMeasuredStrict(z)) {
                sum += z;
                ++cnt;
            }
        }
        out[i].pt3D.z = sum / cnt;  // cnt >= 1: point i itself is valid
    }
}

// A negative window would leave a point outside its own window (a mean over nothing); it acts as
// the window of the point alone.
int halfWindow(int winSize) { return winSize > 0 ? winSize / 2 : 0; }

}  // namespace

void sg_lineDataRemoveOutlier_changeOriginData(SKrNL3DPosition* lineData, int dataSize,
                                               SSG_outlierFilterParam filterParam) {
    if (lineData == nullptr || dataSize <= 0) return;
    lp::detail::removeLineOutliers(lineData, dataSize, filterParam);
}

void wd_vectorDataRemoveOutlier_overwrite(std::vector<SKrNL3DPosition>& lineData,
                                          SSG_outlierFilterParam filterParam) {
    if (lineData.empty()) return;
    lp::detail::removeLineOutliers(lineData.data(), static_cast<int>(lineData.size()), filterParam);
}

void sg_lineDataRemoveOutlier(SKrNL3DPosition* lineData, int dataSize,
                              SSG_outlierFilterParam filterParam,
                              std::vector<SKrNL3DPosition>& filerData,
                              std::vector<int>& noisePts) {
    removeOutliersIntoCopy(lineData, lineData == nullptr ? 0 : dataSize, filterParam,
                           lp::detail::ZJump{}, filerData, noisePts);
}

void sg_lineDataRemoveOutlier_ptDistMethod(SKrNL3DPosition* lineData, int dataSize,
                                           SSG_outlierFilterParam filterParam,
                                           std::vector<SKrNL3DPosition>& filerData,
                                           std::vector<int>& noisePts) {
    removeOutliersIntoCopy(lineData, lineData == nullptr ? 0 : dataSize, filterParam,
                           lp::detail::DistJump{}, filerData, noisePts);
}

void sg_lineDataSmoothing(std::vector<SKrNL3DPosition>& input, int smoothWin_2,
                          std::vector<SKrNL3DPosition>& output) {
    if (&input == &output) {
        // Smoothing a line onto itself: the means still come from the unsmoothed values.
        const std::vector<SKrNL3DPosition> copy(input);
        smoothSpan(copy.data(), static_cast<int>(copy.size()), halfWindow(smoothWin_2),
                   output.data());
        return;
    }
    output.assign(input.begin(), input.end());
    smoothSpan(input.data(), static_cast<int>(input.size()), halfWindow(smoothWin_2),
               output.data());
}

void sg_lineSegSmoothing(std::vector<SKrNL3DPosition>& input, double seg_y_deltaTh,
                         double seg_z_deltaTh, int smoothWin_2,
                         std::vector<SKrNL3DPosition>& output) {
    if (&input == &output) {
        // Appending to the line being read would move it under our feet.
        std::vector<SKrNL3DPosition> copy(input);
        sg_lineSegSmoothing(copy, seg_y_deltaTh, seg_z_deltaTh, smoothWin_2, output);
        return;
    }
    const int n = static_cast<int>(input.size());
    if (n == 0) return;
    const SKrNL3DPosition* in = input.data();
    const int half = halfWindow(smoothWin_2);
    const size_t base = output.size();
    output.insert(output.end(), input.begin(), input.end());

    // A segment ends before a valid point (other than the line's first valid point) that steps
    // away from the point appended just before it, valid or not, by more than a threshold.
    bool seenValid = false;
    int segStart = 0;
    for (int i = 0; i < n; ++i) {
        const SKrNL3DPoint& p = in[i].pt3D;
        if (!lp::isMeasuredStrict(p.z)) continue;
        if (seenValid) {
            const SKrNL3DPoint& last = in[i - 1].pt3D;
            if (std::fabs(p.y - last.y) > seg_y_deltaTh || std::fabs(p.z - last.z) > seg_z_deltaTh) {
                smoothSpan(in + segStart, i - segStart, half, output.data() + base + segStart);
                segStart = i;
            }
        }
        seenValid = true;
    }
    smoothSpan(in + segStart, n - segStart, half, output.data() + base + segStart);
}
