// Two-directional noise filter: outlier removal along every line, then across the lines.
#include <algorithm>
#include <vector>

#include "SG_lineFeature.h"
#include "SG_lineFeature/outlier_runs.h"
#include "WD_noiseFilter.h"

void wd_noiseFilter(std::vector<std::vector<SKrNL3DPosition>>& scan,
                    SSG_outlierFilterParam filterParam, int* status) {
    // A null status pointer only means the caller does not want the status word.
    if (status != nullptr) *status = 0;
    if (scan.empty()) return;
    const size_t n = scan[0].size();
    bool unequal = false;
    for (const std::vector<SKrNL3DPosition>& line : scan)
        if (line.size() != n) unequal = true;
    if (unequal) {
        for (std::vector<SKrNL3DPosition>& line : scan)
            wd_vectorDataRemoveOutlier_overwrite(line, filterParam);
        if (status != nullptr) *status = -1000;
        return;
    }
    if (n == 0) return;

    // One sweep over the lines. Each line is filtered along itself first, then each of its points
    // takes the next step of its column's run building. A column run closes only at a later line
    // and covers earlier lines, so every column reads the along-line result of every line, as if
    // all lines had been filtered before the first column, and the scan is read once, in order.
    using Column = lp::detail::OutlierRunState<double>;
    std::vector<Column> columns(n);
    const double continuityTh = filterParam.continuityTh;
    auto closeRun = [&scan, &filterParam](size_t j) {
        return [&scan, &filterParam, j](const lp::detail::OutlierRun& run) {
            if (!lp::detail::isOutlierRun(run, filterParam.outlierTh)) return;
            for (int k = run.first; k <= run.last; ++k)
                scan[static_cast<size_t>(k)][j].pt3D.z = 0.0;
        };
    };
    const int lines = static_cast<int>(scan.size());
    for (int k = 0; k < lines; ++k) {
        std::vector<SKrNL3DPosition>& line = scan[static_cast<size_t>(k)];
        wd_vectorDataRemoveOutlier_overwrite(line, filterParam);
        const SKrNL3DPosition* row = line.data();
        for (size_t j = 0; j < n; ++j)
            columns[j].step(k, row[j].pt3D.z, lp::detail::ZJump{}, continuityTh, closeRun(j));
    }
    for (size_t j = 0; j < n; ++j) columns[j].finish(closeRun(j));
}
