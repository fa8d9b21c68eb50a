// The live run: the stages of runPipeline on lines as they arrive, with bounded memory.
//
// Each line is levelled and cleaned along itself, waits `delay()` lines for the noise filter's
// across-lines pass, then is extracted and measured; its result leaves at once. Growing takes a
// line when the next one has come (it must know which line is the last); ended trees leave the
// working set as they end. Over a stored scan it gives the results of runPipeline.
#ifndef LP_TOOL_LIVE_H
#define LP_TOOL_LIVE_H

#include <cmath>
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
    // With no calibration given, the first `lines` profiles are held and the ground found on
    // them as the stored-scan run finds it on its scan (levelling only when `level`; the ground
    // height, without a levelling, their median); they flow on once it is found, or at finish.
    void calibrateOnFirst(int lines, bool level);
    int calibrationLines() const { return warmup_; }
    // True once, after the held profiles' calibration was made.
    bool takeCalibrationMade();
    const CalibrationResult& calibration() const { return calib_; }
    double groundZ() const { return ctx_.groundZ; }
    const std::vector<std::string>& notes() const { return notes_; }

    int delay() const { return filter_.delay(); }
    int maxDelay() const { return filter_.maxDelay(); }
    const std::vector<const ExtractorRow*>& rows() const { return rows_; }
    const std::vector<ToolSpec>& tools() const { return tools_; }

    // Takes line `index` (indices rising); results that are ready are appended.
    void push(int index, Line line, std::vector<LiveLine>& lines, std::vector<LiveTree>& trees);
    // Ends the run: the held lines leave and every open tree ends.
    void finish(std::vector<LiveLine>& lines, std::vector<LiveTree>& trees);

    long long pushedBelow() const { return pushedBelow_; }
    // After finish: "" when every tool measured on some line, else which did not and where the
    // profiles' measured points lay (a run that measured nothing is a failed run).
    std::string unmeasuredTools() const;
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
    int warmup_ = 0;  // profiles held for the calibration; 0 when it is done or was given
    bool warmupLevels_ = false;
    bool calibrationNews_ = false;
    std::vector<std::pair<int, Line>> held_;
    std::vector<std::string> notes_;
    std::vector<long long> measured_;  // lines measured, per tool
    double yLow_ = HUGE_VAL, yHigh_ = -HUGE_VAL;
    void calibrateHeld(std::vector<LiveLine>& lines, std::vector<LiveTree>& trees);
    void enter(int index, Line line, std::vector<LiveLine>& lines, std::vector<LiveTree>& trees);
    void process(int index, Line& line, std::vector<LiveLine>& lines, std::vector<LiveTree>& trees);
    void growWaiting(bool last, std::vector<LiveTree>& trees);
};

}  // namespace lp_tool

#endif  // LP_TOOL_LIVE_H
