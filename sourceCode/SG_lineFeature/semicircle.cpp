// Cross-sections of narrow rounded objects lying side by side (bars, tubes, rods). The top of
// such an object is its smallest z, the point nearest the sensor.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "SG_baseFunc/constants.h"
#include "SG_lineFeature.h"
#include "SG_lineFeature/jumps_peaks.h"
#include "SG_lineFeature/line_walks.h"

namespace {

// Width, middle point and smallest z of the stretch [l, r]; false when no point of it has a
// measurement. Unmeasured points inside (bridged gaps) are never the middle and never set minZ.
bool describeSpan(const SKrNL3DPosition* line, int lineIdx, int l, int r,
                  SSG_featureSemiCircle& out) {
    const double yl = line[l].pt3D.y, yr = line[r].pt3D.y;
    const double mid = (yl + yr) / 2;
    int best = -1;
    double bestD = std::numeric_limits<double>::infinity();
    double minZ = std::numeric_limits<double>::infinity();
    for (int i = l; i <= r; ++i) {
        const SKrNL3DPoint& p = line[i].pt3D;
        if (lp::isUnmeasured(p.z)) continue;
        const double d = std::fabs(p.y - mid);
        if (best < 0 || d < bestD) {
            best = i;
            bestD = d;
        }
        if (p.z < minZ) minZ = p.z;
    }
    if (best < 0) return false;
    out.flag = lp::kSemiCircleOrdinary;
    out.lineIdx = lineIdx;
    out.startPtIdx = l;
    out.endPtIdx = r;
    out.midPtIdx = best;
    out.midPt = line[best].pt3D;
    out.width = std::fabs(yl - yr);
    out.minZ = minZ;
    return true;
}

// Label of a point in the label image (rows = points, columns = lines); 0, meaning no label,
// for lookups outside the image and for images that are not single-channel 32-bit signed.
int32_t labelAt(const cv::Mat& img, int row, int col) {
    if (img.dims != 2 || img.type() != CV_32SC1) return 0;
    if (row < 0 || row >= img.rows || col < 0 || col >= img.cols) return 0;
    return img.ptr<int32_t>(row)[col];
}

}  // namespace

void sg_getLineUpperSemiCircleFeature(SKrNL3DPosition* lineData, int dataSize, int lineIdx,
                                      double sieveWidth, SSG_slopeParam slopeParam,
                                      std::vector<SSG_featureSemiCircle>& semiCircles,
                                      cv::Mat& labelImg) {
    if (lineData == nullptr || dataSize <= 0) return;

    // Runs of consecutive measured points.
    std::vector<SSG_RUN> runs;
    for (int i = 0; i < dataSize;) {
        if (!lp::isMeasuredStrict(lineData[i].pt3D.z)) {
            ++i;
            continue;
        }
        int j = i;
        while (j + 1 < dataSize && lp::isMeasuredStrict(lineData[j + 1].pt3D.z)) ++j;
        runs.push_back({i, j - i + 1, 1});
        i = j + 1;
    }
    // Bridge small gaps: a chain of close runs merges into its last run, gaps included.
    for (size_t k = 0; k + 1 < runs.size(); ++k) {
        const int lastOfFirst = runs[k].start + runs[k].len - 1;
        if (std::fabs(lineData[lastOfFirst].pt3D.y - lineData[runs[k + 1].start].pt3D.y) <
            slopeParam.maxGapY) {
            runs[k].value = 0;
            runs[k + 1].len += runs[k + 1].start - runs[k].start;
            runs[k + 1].start = runs[k].start;
        }
    }

    // Every active run yields at most one candidate, spanning the whole run: the tops found
    // inside it all lead to the run's first and last point, and the first accepted top claims
    // the run. Tops on the run's end points do not count.
    const double widthLimit = 4 * sieveWidth;
    std::vector<SSG_featureSemiCircle> cand;
    std::vector<SSG_basicFeature1D> tops;
    for (const SSG_RUN& run : runs) {
        if (run.value == 0) continue;
        tops.clear();
        lp::detail::lineLocalPeaks(lineData + run.start, run.len, lineIdx, slopeParam.winLen,
                                   nullptr, tops);
        const int l = run.start, r = run.start + run.len - 1;
        for (const SSG_basicFeature1D& t : tops) {
            const int p = t.jumpPos2D.y + run.start;
            if (p <= l || p >= r) continue;
            if (!(std::fabs(lineData[l].pt3D.y - lineData[r].pt3D.y) < widthLimit)) break;
            SSG_featureSemiCircle c;
            if (!describeSpan(lineData, lineIdx, l, r, c)) break;
            cand.push_back(c);
            break;
        }
    }

    // Neighbours that the label image shows to be one object are joined, pairwise.
    for (size_t m = 0; m < cand.size(); ++m) {
        if (cand[m].flag == lp::kSemiCircleUsed) continue;
        if (m + 1 < cand.size()) {
            const int32_t a = labelAt(labelImg, cand[m].endPtIdx + 1, lineIdx);
            const int32_t b = labelAt(labelImg, cand[m + 1].startPtIdx - 1, lineIdx);
            SSG_featureSemiCircle joined;
            if (a > 0 && a == b &&
                describeSpan(lineData, lineIdx, cand[m].startPtIdx, cand[m + 1].endPtIdx, joined)) {
                semiCircles.push_back(joined);
                cand[m + 1].flag = lp::kSemiCircleUsed;
                continue;
            }
        }
        semiCircles.push_back(cand[m]);
    }
}
