// The latest profile and the running results, handed from the measuring thread to the page.
//
// The measuring thread never waits for a viewer: it updates its own counters on every line and,
// at most kPublishHz times a second, swaps a fresh snapshot in with a try-lock (a viewer only
// ever holds that lock to copy a pointer; when it is taken the snapshot goes out with the next
// line). Viewers turn a snapshot into the event's JSON once, shared by all of them. Tool changes
// from the page travel the other way the same way: the measuring thread takes them between lines.
#ifndef LP_WEB_LIVE_BOARD_H
#define LP_WEB_LIVE_BOARD_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "stages/pipeline.h"

namespace lp_web {

constexpr double kPublishHz = 30;      // the page's update rate, whatever the line rate
// Results per event for the trend: above it every second line is dropped and the sampling of
// the following lines halves (the statistics still count every line).
constexpr size_t kTrendPerFrame = 32;

// Count, mean and spread of a tool's values since it was defined (Welford's update).
struct ToolStats {
    long long count = 0, failed = 0, outOfTolerance = 0;
    double mean = 0, m2 = 0;
    void add(const lp_tool::ToolSpec& t, const lp_tool::Measurement& m);
    double sd() const;
};

// A recording shown in place of the live source.
struct ReplayInfo {
    std::string file;
    long long lines = 0;  // in the recording
    double rateHz = 0;    // 0: as fast as the stages go
};

struct TrendPoint {
    int line = 0;
    std::vector<lp_tool::Measurement> measures;  // per tool
};

// What one event shows; made by the measuring thread, read-only once published.
struct Snapshot {
    long long seq = 0;
    long long linesMeasured = 0;
    double seconds = 0;  // since the first line
    int line = 0;
    double x = 0;
    int toolsVersion = 0;
    lp_tool::Line profile;        // levelled and cleaned
    std::vector<double> cornerY;  // what anchors read
    std::vector<lp_tool::FeaturePoint> features;
    std::vector<lp_tool::ToolSpec> tools;
    std::vector<lp_tool::Measurement> measures;
    std::vector<ToolStats> stats;
    std::vector<TrendPoint> trend;  // lines since the previous snapshot, every k-th at high rates
    bool recording = false;
    std::string recordingFile;
    bool ended = false;  // the source has no more lines
    bool replaying = false;
    ReplayInfo replay;
};

// The JSON of one event (what the page draws), with the tools' windows as this line placed them.
std::string snapshotJson(const Snapshot& s);

class LiveBoard {
  public:
    // tools: as parsed; definitions: their document ({"tools": [...], "noise": ...}).
    LiveBoard(std::vector<lp_tool::ToolSpec> tools, nlohmann::ordered_json definitions);

    // --- the measuring thread ---
    // After each measured line (rows: the run's extractor rows, as LineOutput's kinds).
    void measured(int index, const lp_tool::Line& line, const lp_tool::LineOutput& out,
                  const std::vector<const lp_tool::ExtractorRow*>& rows);
    // New tools proposed by the page, taken without waiting; false when none (or busy).
    bool takeTools(std::vector<lp_tool::ToolSpec>& tools);
    // The source ended: publishes the counts of every line at once.
    void ended();
    // Another run feeds the board from now on (a replay, or the live source again), called by
    // the thread that will feed it: the statistics start again with the given tools.
    void show(std::vector<lp_tool::ToolSpec> tools, bool replaying, ReplayInfo replay);
    const std::vector<lp_tool::ToolSpec>& tools() const { return tools_; }

    // --- viewers and handlers ---
    // Waits up to `wait` for a snapshot newer than `seen`; the event JSON (or "" when none came).
    std::string next(long long& seen, std::chrono::milliseconds wait);
    // The page's tools: they replace the current ones from the next line on.
    void proposeTools(std::vector<lp_tool::ToolSpec> tools, nlohmann::ordered_json definitions);
    // The latest tools offered again, for a run that missed them (the live run after a replay).
    void offerCurrentTools();
    // From any thread: shown with the next snapshot.
    void setRecording(bool on, const std::string& file);
    nlohmann::ordered_json definitions() const;
    long long linesMeasured() const { return measuredCount_.load(std::memory_order_relaxed); }
    bool hasEnded() const { return endedFlag_.load(std::memory_order_acquire); }
    std::vector<lp_tool::ToolSpec> currentTools() const;  // the latest given, parsed
    int toolsVersion() const;

  private:
    using Clock = std::chrono::steady_clock;
    // Measuring thread only.
    std::vector<lp_tool::ToolSpec> tools_;
    std::vector<nlohmann::json> defs_;  // each tool's definition, to keep stats of unchanged tools
    std::vector<ToolStats> stats_;
    std::vector<TrendPoint> trend_;
    long long trendStride_ = 1, trendSkip_ = 0;
    long long lines_ = 0;
    bool started_ = false;
    Clock::time_point t0_, lastPublish_;
    int toolsVersion_ = 0;
    bool replaying_ = false;
    ReplayInfo replay_;
    std::shared_ptr<Snapshot> pending_;  // made, waiting for the lock
    void publish(std::shared_ptr<Snapshot> s);
    std::shared_ptr<Snapshot> make(int index, const lp_tool::Line& line,
                                   const lp_tool::LineOutput& out,
                                   const std::vector<const lp_tool::ExtractorRow*>& rows);

    std::atomic<long long> measuredCount_{0};
    std::mutex recordingMutex_;
    bool recording_ = false;
    std::string recordingFile_;
    std::atomic<bool> publishSoon_{false};
    std::atomic<bool> endedFlag_{false};

    // The slot: guarded by slotMutex_, held only to swap or copy the pointer.
    std::mutex slotMutex_;
    std::condition_variable slotCv_;
    std::shared_ptr<const Snapshot> latest_;
    long long seq_ = 0;

    // The JSON of the latest snapshot, made by the first viewer that needs it.
    std::mutex jsonMutex_;
    long long jsonSeq_ = -1;
    std::shared_ptr<const std::string> json_;

    // Tools from the page.
    mutable std::mutex toolsMutex_;
    std::atomic<bool> toolsPending_{false};
    std::vector<lp_tool::ToolSpec> proposed_, current_;
    nlohmann::ordered_json proposedDefs_, currentDefs_;
    int proposedVersion_ = 0;
};

}  // namespace lp_web

#endif  // LP_WEB_LIVE_BOARD_H
