#include "stages/live.h"

#include <algorithm>
#include <cstdio>

#include "stages/calibrate.h"

namespace lp_tool {
namespace {

constexpr size_t kRangeLanes = 4;

// Widens [low, high] to the y of the line's measured points, as std::min and std::max taken in
// line order would. Four running bounds: one chain of them was a tenth of the live stages. Only
// a bound of zero can tell the orders apart (0 against -0): in line order it is the first zero
// met, the old bound's or a point's.
void widenMeasuredRange(const Line& line, double& low, double& high) {
    double lo[kRangeLanes], hi[kRangeLanes];
    for (size_t k = 0; k < kRangeLanes; ++k) lo[k] = low, hi[k] = high;
    const size_t n = line.size();
    size_t i = 0;
    for (; i + kRangeLanes <= n; i += kRangeLanes)
        for (size_t k = 0; k < kRangeLanes; ++k) {
            const SKrNL3DPosition& p = line[i + k];
            if (p.pt3D.z >= kMinValidZ) {
                lo[k] = std::min(lo[k], p.pt3D.y);
                hi[k] = std::max(hi[k], p.pt3D.y);
            }
        }
    for (; i < n; ++i)
        if (line[i].pt3D.z >= kMinValidZ) {
            lo[0] = std::min(lo[0], line[i].pt3D.y);
            hi[0] = std::max(hi[0], line[i].pt3D.y);
        }
    auto firstZero = [&line](double old) {
        if (old == 0.0) return old;
        for (const SKrNL3DPosition& p : line)
            if (p.pt3D.z >= kMinValidZ && p.pt3D.y == 0.0) return p.pt3D.y;
        return old;
    };
    double l = lo[0], h = hi[0];
    for (size_t k = 1; k < kRangeLanes; ++k) l = std::min(l, lo[k]), h = std::max(h, hi[k]);
    low = l == 0.0 ? firstZero(low) : l;
    high = h == 0.0 ? firstZero(high) : h;
}

}  // namespace

LiveRun::LiveRun(const Params& params, const PipelineOptions& options,
                 const CalibrationResult& calib, std::vector<ToolSpec> tools, double groundZ)
    : params_(params),
      options_(options),
      calib_(calib),
      tools_(std::move(tools)),
      rows_(chosenRows(options.extractors)),
      ctx_{&params_, groundZ},
      filter_(params.outlier, options.noiseFilter),
      grow_(rows_.size()) {
    filter_.setColumnBlocks(threads());
}

size_t LiveRun::openTrees() const {
    size_t n = 0;
    for (const GrowState& g : grow_) n += g.trees.size() + g.gapTrees.size() + g.semiOpen.size();
    return n;
}

void LiveRun::growWaiting(bool last, std::vector<LiveTree>& trees) {
    if (!haveWaiting_) return;
    for (size_t r = 0; r < rows_.size(); ++r) {
        ended_.clear();
        rows_[r]->grow(grow_[r], waiting_[r], waitingIndex_, last, params_.grow, ended_);
        for (EndedTree& e : ended_) trees.push_back({r, std::move(e.tree)});
    }
    haveWaiting_ = false;
}

void LiveRun::process(int index, Line& line, std::vector<LiveLine>& lines,
                      std::vector<LiveTree>& trees) {
    LineOutput out;
    extractAndMeasure(rows_, ctx_, tools_, index, line, scratch_, out);
    Described d;
    describe(index, line, out, d);
    leave(index, line, out, d, lines, trees);
}

void LiveRun::describe(int index, const Line& line, const LineOutput& out, Described& d) const {
    LiveLine& l = d.line;
    l = LiveLine{};
    l.line = index;
    l.x = out.x;
    l.valid = out.valid;
    for (const KindFeatures& k : out.kinds) l.features.push_back(k.count());
    l.measures = out.measures;
    double yLow = HUGE_VAL, yHigh = -HUGE_VAL;
    widenMeasuredRange(line, yLow, yHigh);
    d.yLow = yLow;
    d.yHigh = yHigh;
    if (render_) l.text = render_(l);
}

// What carries from line to line, in line order: the observer, the counts, growing.
void LiveRun::leave(int index, const Line& line, LineOutput& out, Described& d,
                    std::vector<LiveLine>& lines, std::vector<LiveTree>& trees) {
    if (observer_) observer_->measured(index, line, out);
    measured_.resize(tools_.size());
    for (size_t t = 0; t < out.measures.size(); ++t)
        measured_[t] += out.measures[t].status == lp::Status::ok ? 1 : 0;
    yLow_ = std::min(yLow_, d.yLow);
    yHigh_ = std::max(yHigh_, d.yHigh);
    lines.push_back(std::move(d.line));
    growWaiting(false, trees);
    waiting_ = std::move(out.kinds);
    waitingIndex_ = index;
    haveWaiting_ = true;
}

void LiveRun::calibrateOnFirst(int lines, bool level) {
    warmup_ = std::max(1, lines);
    warmupLevels_ = level;
}

std::string LiveRun::unmeasuredTools() const {
    std::string names;
    for (size_t t = 0; t < tools_.size(); ++t)
        if (t >= measured_.size() || measured_[t] == 0)
            names += std::string(names.empty() ? "" : ", ") + "\"" + tools_[t].name + "\"";
    if (names.empty()) return "";
    char range[96];
    if (yHigh_ >= yLow_)
        std::snprintf(range, sizeof range, "at y %g to %g", yLow_, yHigh_);
    else
        std::snprintf(range, sizeof range, "nowhere");
    return "no line measured by tool " + names + "; the profiles' measured points lie " + range;
}

bool LiveRun::takeCalibrationMade() {
    const bool news = calibrationNews_;
    calibrationNews_ = false;
    return news;
}

void LiveRun::calibrateHeld(std::vector<LiveLine>& lines, std::vector<LiveTree>& trees) {
    warmup_ = 0;
    if (held_.empty()) return;
    Scan first;
    first.reserve(held_.size());
    for (const auto& h : held_) first.push_back(h.second);
    if (warmupLevels_) calib_ = calibrate(first, nullptr, options_, notes_);
    ctx_.groundZ = calib_.made ? calib_.groundLevel : medianValidZ(first);
    calibrationNews_ = true;
    for (auto& [i, l] : held_) enter(i, std::move(l), lines, trees);
    held_.clear();
}

void LiveRun::push(int index, Line line, std::vector<LiveLine>& lines,
                   std::vector<LiveTree>& trees) {
    if (observer_) observer_->arriving(index, line, tools_);
    if (warmup_ > 0) {
        held_.emplace_back(index, std::move(line));
        if (static_cast<int>(held_.size()) >= warmup_) calibrateHeld(lines, trees);
        return;
    }
    enter(index, std::move(line), lines, trees);
}

void LiveRun::enter(int index, Line line, std::vector<LiveLine>& lines,
                    std::vector<LiveTree>& trees) {
    const bool level = options_.level && calib_.made;
    pushedBelow_ += levelLine(line, level ? calib_.para.planeCalib : nullptr, options_.levelOffset);
    ready_.clear();
    filter_.push(index, std::move(line), ready_);
    for (auto& [i, l] : ready_) process(i, l, lines, trees);
}

void LiveRun::pushBatch(std::vector<std::pair<int, Line>>& batch, std::vector<LiveLine>& lines,
                        std::vector<LiveTree>& trees, const std::function<void()>& each) {
    size_t first = 0;
    // The profiles held for the calibration go one at a time: the ground found on them levels
    // the rest. So does a profile alone, which has no other to share the threads with.
    for (; first < batch.size() && (warmup_ > 0 || threads() == 1 || batch.size() - first == 1);
         ++first) {
        push(batch[first].first, std::move(batch[first].second), lines, trees);
        each();
    }
    if (first == batch.size()) return;
    if (!pool_) {
        pool_ = std::make_unique<WorkerPool>(threads());
        scratches_.resize(static_cast<size_t>(pool_->threads()));
    }
    const size_t n = batch.size() - first;
    if (observer_)
        for (size_t j = first; j < batch.size(); ++j)
            observer_->arriving(batch[j].first, batch[j].second, tools_);
    const bool level = options_.level && calib_.made;
    const double* R = level ? calib_.para.planeCalib : nullptr;
    batchPushed_.assign(n, 0);
    pool_->run(static_cast<int>(n), [&](int j, int) {
        Line& line = batch[first + static_cast<size_t>(j)].second;
        batchPushed_[static_cast<size_t>(j)] = levelLine(line, R, options_.levelOffset);
        if (filter_.enabled()) filterAlongLine(line, params_.outlier);
    });
    for (const long long p : batchPushed_) pushedBelow_ += p;
    // The across-lines pass, the columns side by side; what each line lets out is measured so.
    ready_.clear();
    readyEnds_.clear();
    filter_.pushBatch(batch, first, ready_, readyEnds_, *pool_);
    outs_.resize(std::max(outs_.size(), ready_.size()));
    described_.resize(std::max(described_.size(), ready_.size()));
    pool_->run(static_cast<int>(ready_.size()), [&](int j, int worker) {
        auto& [i, line] = ready_[static_cast<size_t>(j)];
        LineOutput& out = outs_[static_cast<size_t>(j)];
        extractAndMeasure(rows_, ctx_, tools_, i, line, scratches_[static_cast<size_t>(worker)],
                          out);
        describe(i, line, out, described_[static_cast<size_t>(j)]);
    });
    size_t r = 0;
    for (const size_t end : readyEnds_) {
        for (; r < end; ++r)
            leave(ready_[r].first, ready_[r].second, outs_[r], described_[r], lines, trees);
        each();
    }
}

void LiveRun::takeSpent(std::vector<Line>& spare) {
    for (auto& r : ready_) spare.push_back(std::move(r.second));
    ready_.clear();
}

void LiveRun::finish(std::vector<LiveLine>& lines, std::vector<LiveTree>& trees) {
    if (warmup_ > 0) calibrateHeld(lines, trees);
    ready_.clear();
    filter_.finish(ready_);
    for (auto& [i, l] : ready_) process(i, l, lines, trees);
    growWaiting(true, trees);
}

}  // namespace lp_tool
