#include "stages/clean.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "laserprofile.h"
#include "stages/parallel.h"

namespace lp_tool {
namespace {

bool runValid(double z) { return z > kMinValidZ; }

// Lines a run waiting across unmeasured points may hold back at most.
constexpr int kMaxHeldLines = 256;

constexpr size_t kRunBlock = 8;

// Lines of a batch below which its column blocks are swept on the calling thread.
constexpr size_t kLinesWorthAPoolRound = 4;

}  // namespace

long long levelLine(Line& line, const double* R, double offset) {
    if (!R) return 0;
    long long before = 0, after = 0;
    for (const SKrNL3DPosition& p : line) before += p.pt3D.z >= kMinValidZ ? 1 : 0;
    if (offset != 0.0 && R[8] != 0.0) {
        // Raised before the rotation by as much as the rotation takes back, so that a point
        // standing below the ground after levelling stays measured.
        const double dz = offset / R[8];
        for (SKrNL3DPosition& p : line)
            if (p.pt3D.z >= kMinValidZ) p.pt3D.z += dz;
    }
    lineDataRT_vector(line, R, 0.0);
    for (const SKrNL3DPosition& p : line) after += p.pt3D.z >= kMinValidZ ? 1 : 0;
    return before - after;
}

void filterAlongLine(Line& line, const SSG_outlierFilterParam& param) {
    wd_vectorDataRemoveOutlier_overwrite(line, param);
}

ColumnRuns::ColumnRuns(const SSG_outlierFilterParam& param, size_t firstColumn, size_t endColumn)
    : param_(param),
      first_(firstColumn),
      runs_(endColumn > firstColumn ? endColumn - firstColumn : 0) {}

void ColumnRuns::close(Run& r, size_t j, const std::function<void(int, size_t)>& zero) const {
    r.open = false;
    if (!(static_cast<double>(r.count) < param_.outlierTh)) return;
    for (int k = r.first; k <= r.last; ++k) zero(k, j);
}

bool ColumnRuns::undecided(const Run& r) const {
    return r.open && static_cast<double>(r.count) < param_.outlierTh;
}

void ColumnRuns::stepColumn(size_t c, int k, double z,
                            const std::function<void(int, size_t)>& zero) {
    Run& r = runs_[c];
    if (!runValid(z)) {
        if (!r.listed && undecided(r)) {
            r.listed = true;
            stalled_.push_back(c);
        }
        return;
    }
    if (r.open && std::fabs(z - r.prevZ) < param_.continuityTh) {
        ++r.count;
        r.last = k;
    } else {
        if (r.open) close(r, first_ + c, zero);
        r.open = true;
        r.first = r.last = k;
        r.count = 1;
    }
    r.prevZ = z;
}

void ColumnRuns::step(int k, const SKrNL3DPosition* row,
                      const std::function<void(int, size_t)>& zero) {
    const SKrNL3DPosition* at = row + first_;
    const size_t count = runs_.size();
    const double th = param_.continuityTh;
    size_t c = 0;
    // Eight columns at once where all eight only continue their open runs, the common case on
    // a measured surface: one branch per eight instead of two or three per column.
    for (; c + kRunBlock <= count; c += kRunBlock) {
        unsigned all = 1;
        for (size_t b = 0; b < kRunBlock; ++b) {
            const Run& r = runs_[c + b];
            const double z = at[c + b].pt3D.z;
            all &= static_cast<unsigned>(r.open) & static_cast<unsigned>(runValid(z)) &
                   static_cast<unsigned>(std::fabs(z - r.prevZ) < th);
        }
        if (all) {
            for (size_t b = 0; b < kRunBlock; ++b) {
                Run& r = runs_[c + b];
                ++r.count;
                r.last = k;
                r.prevZ = at[c + b].pt3D.z;
            }
            continue;
        }
        for (size_t b = 0; b < kRunBlock; ++b) stepColumn(c + b, k, at[c + b].pt3D.z, zero);
    }
    for (; c < count; ++c) stepColumn(c, k, at[c].pt3D.z, zero);
}

void ColumnRuns::finish(const std::function<void(int, size_t)>& zero) {
    for (size_t c = 0; c < runs_.size(); ++c)
        if (runs_[c].open) close(runs_[c], first_ + c, zero);
}

int ColumnRuns::firstStalledLine() {
    int first = INT_MAX;
    size_t kept = 0;
    for (const size_t c : stalled_) {
        Run& r = runs_[c];
        if (!undecided(r)) {
            r.listed = false;
            continue;
        }
        first = std::min(first, r.first);
        stalled_[kept++] = c;
    }
    stalled_.resize(kept);
    return first;
}

bool acrossPassFits(int lines, const SSG_outlierFilterParam& param) {
    return !(static_cast<double>(lines) < param.outlierTh);
}

int noiseFilterParallel(Scan& scan, SSG_outlierFilterParam param, int threads,
                        const std::function<void(int)>& beforeLine, bool* acrossLinesRan) {
    if (acrossLinesRan) *acrossLinesRan = false;
    if (scan.empty()) return 0;
    const size_t n = scan[0].size();
    bool equalLines = true;
    for (const Line& l : scan) equalLines = equalLines && l.size() == n;
    auto alongLine = [&](int i) {
        if (beforeLine) beforeLine(i);
        filterAlongLine(scan[static_cast<size_t>(i)], param);
    };
    const int lines = static_cast<int>(scan.size());
    const bool across = equalLines && n > 0 && acrossPassFits(lines, param);
    auto zero = [&scan](int k, size_t j) { scan[static_cast<size_t>(k)][j].pt3D.z = 0.0; };
    if (threads <= 1 && across) {
        // One sweep: each line is filtered along itself just before its points take the next
        // step of their columns; column runs close later and cover earlier lines only.
        ColumnRuns runs(param, 0, n);
        for (int k = 0; k < lines; ++k) {
            alongLine(k);
            runs.step(k, scan[static_cast<size_t>(k)].data(), zero);
        }
        runs.finish(zero);
        if (acrossLinesRan) *acrossLinesRan = true;
        return 0;
    }
    parallelFor(lines, threads, [&](int b, int e) {
        for (int i = b; i < e; ++i) alongLine(i);
    });
    if (!equalLines) return -1000;
    if (!across) return 0;
    // Each thread sweeps the lines for its own range of point indices.
    parallelFor(static_cast<int>(n), threads, [&](int b, int e) {
        ColumnRuns runs(param, static_cast<size_t>(b), static_cast<size_t>(e));
        for (int k = 0; k < lines; ++k) runs.step(k, scan[static_cast<size_t>(k)].data(), zero);
        runs.finish(zero);
    });
    if (acrossLinesRan) *acrossLinesRan = true;
    return 0;
}

DelayedNoiseFilter::DelayedNoiseFilter(const SSG_outlierFilterParam& param, bool enabled)
    : param_(param),
      enabled_(enabled),
      // A run of unbroken measured points is judged once it holds outlierTh of them.
      delay_(enabled ? std::max(0, static_cast<int>(std::ceil(param.outlierTh)) - 1) : 0),
      maxDelay_(enabled ? std::max(delay_, kMaxHeldLines) : 0) {}

void DelayedNoiseFilter::zero(int k, size_t j) {
    const int at = k - firstHeld_;
    if (at < 0 || at >= static_cast<int>(held_.size())) return;  // already left
    held_[static_cast<size_t>(at)].second[j].pt3D.z = 0.0;
}

void DelayedNoiseFilter::push(int index, Line line, std::vector<std::pair<int, Line>>& ready) {
    if (enabled_) filterAlongLine(line, param_);
    pushAlongDone(index, std::move(line), ready);
}

void DelayedNoiseFilter::makeColumns(size_t points) {
    if (!columns_.empty()) return;
    const size_t blocks = static_cast<size_t>(blocks_);
    for (size_t b = 0; b < blocks; ++b)
        columns_.emplace_back(param_, points * b / blocks, points * (b + 1) / blocks);
}

// Only a run that passed over a line can hold back a line delay_ lines old, the oldest that
// leavingCount asks about: the stalled runs are all it needs.
int DelayedNoiseFilter::firstUndecided() {
    int first = INT_MAX;
    for (ColumnRuns& c : columns_) first = std::min(first, c.firstStalledLine());
    return first;
}

int DelayedNoiseFilter::leavingCount(int held, int first, int undecided) const {
    int n = 0;
    while (held - n > delay_ && (first + n < undecided || held - n > maxDelay_)) ++n;
    return n;
}

void DelayedNoiseFilter::pushAlongDone(int index, Line line,
                                       std::vector<std::pair<int, Line>>& ready) {
    if (!enabled_) {
        ready.emplace_back(index, std::move(line));
        return;
    }
    makeColumns(line.size());
    const int k = seen_++;
    if (!acrossPassFits(seen_, param_))
        pristine_.push_back(line);
    else
        pristine_.clear();
    held_.emplace_back(index, std::move(line));
    for (ColumnRuns& c : columns_)
        c.step(k, held_.back().second.data(), [this](int kk, size_t j) { zero(kk, j); });
    const int leaving =
        leavingCount(static_cast<int>(held_.size()), firstHeld_, firstUndecided());
    for (int n = 0; n < leaving; ++n) {
        ready.push_back(std::move(held_.front()));
        held_.pop_front();
        ++firstHeld_;
    }
}

void DelayedNoiseFilter::pushBatch(std::vector<std::pair<int, Line>>& lines, size_t from,
                                   std::vector<std::pair<int, Line>>& ready,
                                   std::vector<size_t>& ends, WorkerPool& pool) {
    if (!enabled_ || from >= lines.size()) {
        for (size_t t = from; t < lines.size(); ++t) {
            pushAlongDone(lines[t].first, std::move(lines[t].second), ready);
            ends.push_back(ready.size());
        }
        return;
    }
    makeColumns(lines[from].second.size());
    const size_t m = lines.size() - from;
    const int k0 = seen_;
    const size_t heldBefore = held_.size();
    for (size_t t = from; t < lines.size(); ++t) {
        ++seen_;
        if (!acrossPassFits(seen_, param_))
            pristine_.push_back(lines[t].second);
        else
            pristine_.clear();
        held_.emplace_back(lines[t].first, std::move(lines[t].second));
    }
    // Columns do not meet: each block sweeps the batch alone. A run zeroes only lines before
    // the one being swept, so the zeroing can wait until the sweep is over.
    const size_t blocks = columns_.size();
    undecided_.resize(blocks);
    zeroed_.resize(blocks);
    const auto sweep = [&](int bi, int) {
        const size_t b = static_cast<size_t>(bi);
        undecided_[b].resize(m);
        zeroed_[b].clear();
        size_t step = 0;
        const auto note = [&](int kk, size_t j) { zeroed_[b].push_back({step, kk, j}); };
        for (; step < m; ++step) {
            columns_[b].step(k0 + static_cast<int>(step), held_[heldBefore + step].second.data(),
                             note);
            undecided_[b][step] = columns_[b].firstStalledLine();
        }
    };
    // A few lines are swept sooner here than a round of the pool is over.
    if (m < kLinesWorthAPoolRound)
        for (size_t b = 0; b < blocks; ++b) sweep(static_cast<int>(b), 0);
    else
        pool.run(static_cast<int>(blocks), sweep);
    // Which lines leave after each step, as pushAlongDone would let them out.
    leaving_.assign(m, 0);
    int held = static_cast<int>(heldBefore), first = firstHeld_;
    for (size_t t = 0; t < m; ++t) {
        int undecided = INT_MAX;
        for (size_t b = 0; b < blocks; ++b) undecided = std::min(undecided, undecided_[b][t]);
        ++held;
        leaving_[t] = leavingCount(held, first, undecided);
        held -= leaving_[t];
        first += leaving_[t];
    }
    // A point is zeroed only while its line is held: up to the step after which it leaves.
    leaveStep_.assign(held_.size(), m);
    for (size_t t = 0, at = 0; t < m; ++t)
        for (int n = 0; n < leaving_[t]; ++n) leaveStep_[at++] = t;
    for (size_t b = 0; b < blocks; ++b)
        for (const Zeroed& z : zeroed_[b]) {
            const int at = z.line - firstHeld_;
            if (at >= 0 && z.step <= leaveStep_[static_cast<size_t>(at)]) zero(z.line, z.column);
        }
    for (size_t t = 0; t < m; ++t) {
        for (int n = 0; n < leaving_[t]; ++n) {
            ready.push_back(std::move(held_.front()));
            held_.pop_front();
            ++firstHeld_;
        }
        ends.push_back(ready.size());
    }
}

void DelayedNoiseFilter::finish(std::vector<std::pair<int, Line>>& ready) {
    for (ColumnRuns& c : columns_) c.finish([this](int kk, size_t j) { zero(kk, j); });
    if (enabled_ && seen_ > 0 && !acrossPassFits(seen_, param_)) {
        // Too few lines for the across pass: they leave as the along-line pass left them.
        skipped_ = true;
        for (size_t i = 0; i < held_.size() && i < pristine_.size(); ++i)
            held_[i].second = std::move(pristine_[i]);
    }
    while (!held_.empty()) {
        ready.push_back(std::move(held_.front()));
        held_.pop_front();
        ++firstHeld_;
    }
    pristine_.clear();
}

}  // namespace lp_tool
