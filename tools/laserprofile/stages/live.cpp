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
      grow_(rows_.size()) {}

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
    if (observer_) observer_->measured(index, line, out);
    LiveLine l;
    l.line = index;
    l.x = out.x;
    l.valid = out.valid;
    for (const KindFeatures& k : out.kinds) l.features.push_back(k.count());
    measured_.resize(tools_.size());
    for (size_t t = 0; t < out.measures.size(); ++t)
        measured_[t] += out.measures[t].status == lp::Status::ok ? 1 : 0;
    widenMeasuredRange(line, yLow_, yHigh_);
    l.measures = std::move(out.measures);
    lines.push_back(std::move(l));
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

void LiveRun::finish(std::vector<LiveLine>& lines, std::vector<LiveTree>& trees) {
    if (warmup_ > 0) calibrateHeld(lines, trees);
    ready_.clear();
    filter_.finish(ready_);
    for (auto& [i, l] : ready_) process(i, l, lines, trees);
    growWaiting(true, trees);
}

}  // namespace lp_tool
