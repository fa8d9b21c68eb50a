// The across-the-lines half of the noise filter: the points of equal index in successive lines
// form a column, and every column of a block of indices is filtered as one sequence, reading the
// scan line by line (each line once, in order) instead of gathering columns.
#ifndef LP_WD_NOISEFILTER_COLUMN_RUNS_H
#define LP_WD_NOISEFILTER_COLUMN_RUNS_H

#include <cstddef>
#include <vector>

#include "SG_baseDataType.h"
#include "SG_lineFeature/outlier_runs.h"

namespace lp::detail {

// Filters the columns firstColumn .. endColumn-1 of scan, whose lines must all hold at least
// endColumn points: the z of every point of an outlier run of its column becomes 0.
// beforeLine(k) is called on line k just before its points are read; it may change line k (the
// along-line filter), as no column run covering line k has closed yet. Column runs close at
// later lines and cover earlier ones only, so each column reads every line as beforeLine left it.
// Blocks of columns are independent: threads may filter disjoint blocks of one scan at once.
template <class BeforeLine>
void filterColumnRuns(std::vector<std::vector<SKrNL3DPosition>>& scan,
                      const SSG_outlierFilterParam& param, size_t firstColumn, size_t endColumn,
                      BeforeLine beforeLine) {
    if (endColumn <= firstColumn) return;
    std::vector<OutlierRunState<double>> columns(endColumn - firstColumn);
    auto closeRun = [&scan, &param](size_t j) {
        return [&scan, &param, j](const OutlierRun& run) {
            if (!isOutlierRun(run, param.outlierTh)) return;
            for (int k = run.first; k <= run.last; ++k) scan[static_cast<size_t>(k)][j].pt3D.z = 0.0;
        };
    };
    const int lines = static_cast<int>(scan.size());
    for (int k = 0; k < lines; ++k) {
        beforeLine(k);
        const SKrNL3DPosition* row = scan[static_cast<size_t>(k)].data();
        for (size_t j = firstColumn; j < endColumn; ++j)
            columns[j - firstColumn].step(k, row[j].pt3D.z, ZJump{}, param.continuityTh,
                                          closeRun(j));
    }
    for (size_t j = firstColumn; j < endColumn; ++j) columns[j - firstColumn].finish(closeRun(j));
}

}  // namespace lp::detail

#endif  // LP_WD_NOISEFILTER_COLUMN_RUNS_H
