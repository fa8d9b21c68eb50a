// The live run: the stages of runPipeline on lines as they arrive, with bounded memory.
//
// Each line is levelled and cleaned along itself, waits `delay()` lines for the noise filter's
// across-lines pass, then is extracted and measured; its result leaves at once. Growing takes a
// line when the next one has come (it must know which line is the last); ended trees leave the
// working set as they end. Over a stored scan it gives the results of runPipeline.
#ifndef LP_TOOL_LIVE_H
#define LP_TOOL_LIVE_H

#include <string>
#include <vector>

#include "stages/pipeline.h"

namespace lp_tool {

struct LiveLine {
    int line = 0;
    double x = 0;
    long long valid = 0;
    std::vector<long long> features;  // per chosen extractor row
    std::vector<Measurement> measures;
};

struct LiveTree {
    size_t row = 0;  // index into rows()
    TreeSummary tree;
};

class LiveRun {
  public:
    // groundZ: the ground level the V and semicircle rows measure from (the calibration's when
    // it was made).
    LiveRun(const Params& params, const PipelineOptions& options, const CalibrationResult& calib,
            std::vector<ToolSpec> tools, double groundZ);
    int delay() const { return filter_.delay(); }
    int maxDelay() const { return filter_.maxDelay(); }
    const std::vector<const ExtractorRow*>& rows() const { return rows_; }
    const std::vector<ToolSpec>& tools() const { return tools_; }

    // Takes line `index` (indices rising); results that are ready are appended.
    void push(int index, Line line, std::vector<LiveLine>& lines, std::vector<LiveTree>& trees);
    // Ends the run: the held lines leave and every open tree ends.
    void finish(std::vector<LiveLine>& lines, std::vector<LiveTree>& trees);

    long long pushedBelow() const { return pushedBelow_; }
    bool acrossLinesSkipped() const { return filter_.acrossLinesSkipped(); }
    // Trees still open and lines held: the working set.
    size_t openTrees() const;

  private:
    Params params_;
    PipelineOptions options_;
    CalibrationResult calib_;
    std::vector<ToolSpec> tools_;
    std::vector<const ExtractorRow*> rows_;
    ExtractContext ctx_;
    DelayedNoiseFilter filter_;
    std::vector<GrowState> grow_;
    bool haveWaiting_ = false;  // a line's features wait for growing
    int waitingIndex_ = 0;
    std::vector<KindFeatures> waiting_;
    Line scratch_;
    long long pushedBelow_ = 0;
    std::vector<std::pair<int, Line>> ready_;
    std::vector<EndedTree> ended_;
    void process(int index, Line& line, std::vector<LiveLine>& lines, std::vector<LiveTree>& trees);
    void growWaiting(bool last, std::vector<LiveTree>& trees);
};

}  // namespace lp_tool

#endif  // LP_TOOL_LIVE_H
