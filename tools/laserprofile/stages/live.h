// The live run: the stages of runPipeline on lines as they arrive, with bounded memory.
//
// Each line is levelled and cleaned along itself, waits `delay()` lines for the noise filter's
// across-lines pass, then is extracted and measured; its result leaves at once. Growing takes a
// line when the next one has come (it must know which line is the last); ended trees leave the
// working set as they end. Over a stored scan it gives the results of runPipeline.
#ifndef LP_TOOL_LIVE_H
#define LP_TOOL_LIVE_H

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "stages/parallel.h"
#include "stages/pipeline.h"

namespace lp_tool {

struct LiveLine {
    int line = 0;
    double x = 0;
    long long valid = 0;
    std::vector<long long> features;  // per chosen extractor row
    std::vector<Measurement> measures;
    std::string text;  // the line as the run's renderer wrote it (renderLines), else empty
};

struct LiveTree {
    size_t row = 0;  // index into rows()
    TreeSummary tree;
};

// Someone watching the run from the measuring thread (the web page's board). Both calls are
// made between the stages of a line, so an observer must return quickly and never wait.
class LiveObserver {
  public:
    virtual ~LiveObserver() = default;
    // A line as it arrives, before levelling; the observer may replace the tools here (the
    // results of lines still held by the noise filter are then measured with the new ones).
    virtual void arriving(int index, const Line& raw, std::vector<ToolSpec>& tools) = 0;
    // A line levelled, cleaned, extracted and measured.
    virtual void measured(int index, const Line& line, const LineOutput& out) = 0;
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

    // Threads for a batch's per-line stages (options.threads, at least 1).
    int threads() const { return std::max(1, options_.threads); }
    int delay() const { return filter_.delay(); }
    int maxDelay() const { return filter_.maxDelay(); }
    const std::vector<const ExtractorRow*>& rows() const { return rows_; }
    const std::vector<ToolSpec>& tools() const { return tools_; }

    // Not owned; null (the default) for none.
    void setObserver(LiveObserver* observer) { observer_ = observer; }
    // Writes each line's text with its results (LiveLine::text), with the per-line stages,
    // side by side where they run so; it reads only the line and the run.
    void renderLines(std::function<std::string(const LiveLine&)> render) {
        render_ = std::move(render);
    }

    // Takes line `index` (indices rising); results that are ready are appended.
    void push(int index, Line line, std::vector<LiveLine>& lines, std::vector<LiveTree>& trees);
    // Lines that arrived together (a camera buffer's rows), indices rising: as push on each in
    // turn, calling `each` after each line's results were appended, with the per-line stages
    // (levelling, the along-line pass, extracting, measuring) of the lines on up to
    // options.threads threads. The results are push's, byte for byte; only the observer sees
    // a difference: arriving() comes for all the lines first, so tools it changes hold for the
    // whole batch. The lines' points are taken (left empty).
    void pushBatch(std::vector<std::pair<int, Line>>& batch, std::vector<LiveLine>& lines,
                   std::vector<LiveTree>& trees, const std::function<void()>& each);
    // Moves the points of the lines that left in the last pushBatch into spare, for their memory
    // to hold later profiles.
    void takeSpent(std::vector<Line>& spare);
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
    LiveObserver* observer_ = nullptr;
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
    // The batches' threads (none while options.threads is 1) and each thread's scratch line.
    std::unique_ptr<WorkerPool> pool_;
    std::vector<Line> scratches_;
    std::vector<LineOutput> outs_;
    // A line's results without what carries from line to line.
    struct Described {
        LiveLine line;
        double yLow = HUGE_VAL, yHigh = -HUGE_VAL;  // of its measured points
    };
    std::vector<Described> described_;
    std::function<std::string(const LiveLine&)> render_;
    std::vector<long long> batchPushed_;
    std::vector<size_t> readyEnds_;  // per line of a batch: ready_'s size after it entered
    void process(int index, Line& line, std::vector<LiveLine>& lines, std::vector<LiveTree>& trees);
    void describe(int index, const Line& line, const LineOutput& out, Described& d) const;
    void leave(int index, const Line& line, LineOutput& out, Described& d,
               std::vector<LiveLine>& lines, std::vector<LiveTree>& trees);
    void growWaiting(bool last, std::vector<LiveTree>& trees);
};

}  // namespace lp_tool

#endif  // LP_TOOL_LIVE_H
