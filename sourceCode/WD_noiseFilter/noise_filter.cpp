// Two-directional noise filter: outlier removal along every line, then across the lines.
#include <algorithm>
#include <vector>

#include "SG_lineFeature.h"
#include "SG_lineFeature/outlier_runs.h"
#include "WD_noiseFilter.h"

namespace {

// Columns are filtered a block at a time: the z of a block of neighbouring point indices is
// gathered line by line (contiguous reads), then each gathered column is filtered on its own.
constexpr size_t kColumnBlock = 16;

}  // namespace

void wd_noiseFilter(std::vector<std::vector<SKrNL3DPosition>>& scan,
                    SSG_outlierFilterParam filterParam, int* status) {
    // A null status pointer only means the caller does not want the status word.
    if (status != nullptr) *status = 0;
    if (scan.empty()) return;
    const size_t n = scan[0].size();
    bool unequal = false;
    for (std::vector<SKrNL3DPosition>& line : scan) {
        wd_vectorDataRemoveOutlier_overwrite(line, filterParam);
        if (line.size() != n) unequal = true;
    }
    if (unequal) {
        if (status != nullptr) *status = -1000;
        return;
    }
    if (n == 0) return;

    const size_t lines = scan.size();
    const int lineCnt = static_cast<int>(lines);
    std::vector<SKrNL3DPosition*> rows(lines);
    for (size_t k = 0; k < lines; ++k) rows[k] = scan[k].data();
    std::vector<double> block(kColumnBlock * lines);

    for (size_t j0 = 0; j0 < n; j0 += kColumnBlock) {
        const size_t width = std::min(kColumnBlock, n - j0);
        for (size_t k = 0; k < lines; ++k) {
            const SKrNL3DPosition* row = rows[k] + j0;
            for (size_t t = 0; t < width; ++t) block[t * lines + k] = row[t].pt3D.z;
        }
        for (size_t t = 0; t < width; ++t) {
            const double* column = block.data() + t * lines;
            const size_t j = j0 + t;
            lp::detail::forEachOutlierRun(
                lineCnt, [column](int k) { return column[k]; }, lp::detail::ZJump{},
                filterParam.continuityTh, [&](const lp::detail::OutlierRun& run) {
                    if (!lp::detail::isOutlierRun(run, filterParam.outlierTh)) return;
                    for (int k = run.first; k <= run.last; ++k) rows[k][j].pt3D.z = 0.0;
                });
        }
    }
}
