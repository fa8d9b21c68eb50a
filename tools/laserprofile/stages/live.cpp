#include "stages/live.h"

namespace lp_tool {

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
    LiveLine l;
    l.line = index;
    l.x = out.x;
    l.valid = out.valid;
    for (const KindFeatures& k : out.kinds) l.features.push_back(k.count());
    l.measures = std::move(out.measures);
    lines.push_back(std::move(l));
    growWaiting(false, trees);
    waiting_ = std::move(out.kinds);
    waitingIndex_ = index;
    haveWaiting_ = true;
}

void LiveRun::push(int index, Line line, std::vector<LiveLine>& lines,
                   std::vector<LiveTree>& trees) {
    const bool level = options_.level && calib_.made;
    pushedBelow_ += levelLine(line, level ? calib_.para.planeCalib : nullptr, options_.levelOffset);
    ready_.clear();
    filter_.push(index, std::move(line), ready_);
    for (auto& [i, l] : ready_) process(i, l, lines, trees);
}

void LiveRun::finish(std::vector<LiveLine>& lines, std::vector<LiveTree>& trees) {
    ready_.clear();
    filter_.finish(ready_);
    for (auto& [i, l] : ready_) process(i, l, lines, trees);
    growWaiting(true, trees);
}

}  // namespace lp_tool
