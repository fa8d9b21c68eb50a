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
    if (!enabled_) {
        ready.emplace_back(index, std::move(line));
        return;
    }
    filterAlongLine(line, param_);
    if (columns_.empty()) columns_.emplace_back(param_, 0, line.size());
    const int k = seen_++;
    if (!acrossPassFits(seen_, param_))
        pristine_.push_back(line);
    else
        pristine_.clear();
    held_.emplace_back(index, std::move(line));
    columns_[0].step(k, held_.back().second.data(), [this](int kk, size_t j) { zero(kk, j); });
    // Only a run that passed over a line can hold back a line delay_ lines old, the oldest a
    // pass of this loop asks about.
    const int undecided = columns_[0].firstStalledLine();
    while (static_cast<int>(held_.size()) > delay_ &&
           (firstHeld_ < undecided || static_cast<int>(held_.size()) > maxDelay_)) {
        ready.push_back(std::move(held_.front()));
        held_.pop_front();
        ++firstHeld_;
    }
}

void DelayedNoiseFilter::finish(std::vector<std::pair<int, Line>>& ready) {
    if (!columns_.empty()) columns_[0].finish([this](int kk, size_t j) { zero(kk, j); });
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
