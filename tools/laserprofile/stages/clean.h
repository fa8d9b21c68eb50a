// The levelling and cleaning stages: each line levelled with the calibration, filtered along
// itself, then across the lines (points of equal index in successive lines form a column).
//
// The across-lines pass needs later lines: a run of a column is judged when it closes. Over a
// stored scan the whole scan is at hand; live, DelayedNoiseFilter holds a fixed number of lines.
#ifndef LP_TOOL_CLEAN_H
#define LP_TOOL_CLEAN_H

#include <algorithm>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "scan.h"
#include "stages/parallel.h"

namespace lp_tool {

// Levels one line in place (a no-op without a rotation) and returns the measured points it
// pushed below the measured range. offset is added to the levelled height of measured points.
long long levelLine(Line& line, const double* R, double offset);

// The along-line pass of the library's noise filter.
void filterAlongLine(Line& line, const SSG_outlierFilterParam& param);

// The run building of one block of columns, fed one line at a time (indices rising). When a
// run closes as an outlier, zero(k, j) is called for every line k of its span in column j.
class ColumnRuns {
  public:
    ColumnRuns(const SSG_outlierFilterParam& param, size_t firstColumn, size_t endColumn);
    void step(int k, const SKrNL3DPosition* row, const std::function<void(int, size_t)>& zero);
    void finish(const std::function<void(int, size_t)>& zero);
    // The first line of the earliest open run that may still close as an outlier, among the runs
    // that passed over a line without a point of theirs (INT_MAX: none). The others do not go
    // back so far: at line k, an unbroken run that may still close began after k - outlierTh + 1.
    int firstStalledLine();

  private:
    struct Run {
        bool open = false;
        bool listed = false;  // in stalled_
        int first = 0, last = 0, count = 0;
        double prevZ = 0;
    };
    SSG_outlierFilterParam param_;
    size_t first_;
    std::vector<Run> runs_;
    // The columns whose run passed over a line while it might still close as an outlier; an
    // entry may since have closed or reopened, and leaves when firstStalledLine() meets it so.
    std::vector<size_t> stalled_;
    bool undecided(const Run& r) const;
    void close(Run& r, size_t j, const std::function<void(int, size_t)>& zero) const;
    void stepColumn(size_t c, int k, double z, const std::function<void(int, size_t)>& zero);
};

// Whether the across-lines pass can run at all: a scan of fewer lines than a run needs would
// lose every point to it.
bool acrossPassFits(int lines, const SSG_outlierFilterParam& param);

// The library's two-directional noise filter over threads, exactly as wd_noiseFilter filters,
// except that the across-lines pass is skipped on scans too short for it (acrossLinesRan then
// false). beforeLine(i) runs on line i just before its along-line pass. Returns the status word.
int noiseFilterParallel(Scan& scan, SSG_outlierFilterParam param, int threads,
                        const std::function<void(int)>& beforeLine = {},
                        bool* acrossLinesRan = nullptr);

// The same filter over lines as they arrive: a line leaves after `delay()` later lines came in,
// and later while a run covering it is still undecided (a short run followed by unmeasured
// points in its column), but never later than `maxDelay()` lines. Within that bound it removes
// exactly what the stored-scan filter removes. Lines must all hold as many points as the first.
class DelayedNoiseFilter {
  public:
    DelayedNoiseFilter(const SSG_outlierFilterParam& param, bool enabled);
    int delay() const { return delay_; }
    int maxDelay() const { return maxDelay_; }
    // The filtered lines that left, with their line numbers, are appended to ready.
    void push(int index, Line line, std::vector<std::pair<int, Line>>& ready);
    // As push, the along-line pass already made on the line (filterAlongLine when enabled()):
    // the pass needs no other line, so callers may run it on several lines side by side.
    void pushAlongDone(int index, Line line, std::vector<std::pair<int, Line>>& ready);
    bool enabled() const { return enabled_; }
    // Cuts the columns into this many blocks, each swept on its own by pushBatch; before the
    // first line. The result does not depend on it.
    void setColumnBlocks(int blocks) { blocks_ = std::max(1, blocks); }
    // As pushAlongDone on lines[from..] in turn, the column blocks swept side by side on pool;
    // ends gets, per line, ready's size after it entered. The lines' points are taken.
    void pushBatch(std::vector<std::pair<int, Line>>& lines, size_t from,
                   std::vector<std::pair<int, Line>>& ready, std::vector<size_t>& ends,
                   WorkerPool& pool);
    void finish(std::vector<std::pair<int, Line>>& ready);
    bool acrossLinesSkipped() const { return skipped_; }

  private:
    SSG_outlierFilterParam param_;
    bool enabled_;
    int delay_;
    int maxDelay_;
    int seen_ = 0;
    bool skipped_ = false;
    std::deque<std::pair<int, Line>> held_;
    std::vector<Line> pristine_;  // the first lines before the across pass, for a short stream
    std::vector<ColumnRuns> columns_;
    int firstHeld_ = 0;  // running count of the first held line
    int blocks_ = 1;
    // pushBatch's: per block, the first undecided line after each line, and the points its
    // runs zeroed (line of the batch, line zeroed, column), applied once the sweep is over.
    struct Zeroed {
        size_t step;
        int line;
        size_t column;
    };
    std::vector<std::vector<int>> undecided_;
    std::vector<std::vector<Zeroed>> zeroed_;
    std::vector<int> leaving_;
    std::vector<size_t> leaveStep_;  // per held line
    void zero(int k, size_t j);
    void makeColumns(size_t points);
    int firstUndecided();
    // Lines out while the held ones are more than the delay and decided, or too many.
    int leavingCount(int held, int first, int undecided) const;
};

}  // namespace lp_tool

#endif  // LP_TOOL_CLEAN_H
