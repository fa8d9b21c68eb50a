// The two halves of the noise filter. Along a line, and across the lines: the points of equal
// index in successive lines form a column, and every column of a block of indices is filtered as
// one sequence, reading the scan line by line (each line once, in order) instead of gathering
// columns. Both take eight entries at a time where they only continue the open runs, the common
// case on a measured surface, and step entry by entry elsewhere: bit for bit the run building of
// the outlier removal, with one branch per eight entries on the common path.
#ifndef LP_WD_NOISEFILTER_COLUMN_RUNS_H
#define LP_WD_NOISEFILTER_COLUMN_RUNS_H

#include <cmath>
#include <cstddef>
#include <vector>

#include "SG_baseDataType.h"
#include "SG_baseFunc/constants.h"
#include "SG_lineFeature/outlier_runs.h"

namespace lp::detail {

constexpr int kPointsPerCacheLine = 2;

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
    const size_t count = endColumn - firstColumn;
    std::vector<OutlierRunState<double>> columns(count);
    const double th = param.continuityTh;
    auto closeRun = [&scan, &param](size_t j) {
        return [&scan, &param, j](const OutlierRun& run) {
            if (!isOutlierRun(run, param.outlierTh)) return;
            for (int k = run.first; k <= run.last; ++k) scan[static_cast<size_t>(k)][j].pt3D.z = 0.0;
        };
    };
    const int lines = static_cast<int>(scan.size());
    for (int k = 0; k < lines; ++k) {
        beforeLine(k);
        const SKrNL3DPosition* row = scan[static_cast<size_t>(k)].data() + firstColumn;
        const SKrNL3DPosition* next =
            k + 1 < lines ? scan[static_cast<size_t>(k) + 1].data() + firstColumn : row;
        OutlierRunState<double>* state = columns.data();
        size_t j = 0;
        for (; j + kRunBlock <= count; j += kRunBlock) {
            // The next line comes in while this one, in cache, steps its columns.
            for (int b = 0; b < kRunBlock; b += kPointsPerCacheLine) __builtin_prefetch(next + j + b);
            unsigned all = 1;
            for (int b = 0; b < kRunBlock; ++b)
                all &= static_cast<unsigned>(state[j + b].open) &
                       continuesRun(state[j + b].prev, row[j + b].pt3D.z, th);
            if (all) {
                for (int b = 0; b < kRunBlock; ++b) {
                    OutlierRunState<double>& s = state[j + b];
                    ++s.run.count;
                    s.run.last = k;
                    s.prev = row[j + b].pt3D.z;
                }
                continue;
            }
            for (int b = 0; b < kRunBlock; ++b)
                state[j + b].step(k, row[j + b].pt3D.z, ZJump{}, th, closeRun(firstColumn + j + b));
        }
        for (; j < count; ++j) state[j].step(k, row[j].pt3D.z, ZJump{}, th, closeRun(firstColumn + j));
    }
    for (size_t j = 0; j < count; ++j) columns[j].finish(closeRun(firstColumn + j));
}

}  // namespace lp::detail

#endif  // LP_WD_NOISEFILTER_COLUMN_RUNS_H
