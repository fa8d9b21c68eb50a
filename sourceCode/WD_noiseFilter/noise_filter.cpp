// Two-directional noise filter: outlier removal along every line, then across the lines.
#include <algorithm>
#include <vector>

#include "SG_lineFeature.h"
#include "WD_noiseFilter/column_runs.h"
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

    // One sweep over the lines: each line is filtered along itself just before its points take
    // the next step of their columns.
    lp::detail::filterColumnRuns(scan, filterParam, 0, n, [&scan, &filterParam, n](int k) {
        lp::detail::removeLineOutliers(scan[static_cast<size_t>(k)].data(), static_cast<int>(n),
                                       filterParam);
    });
}
