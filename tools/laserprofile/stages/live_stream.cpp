#include "stages/live_stream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <istream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <thread>

#include "profile_source.h"
#include "outputs/report.h"
#include "stages/parallel.h"
#include "tool_error.h"

namespace lp_tool {
namespace {

using Clock = std::chrono::steady_clock;

nlohmann::ordered_json finite(double v) {
    if (!std::isfinite(v)) return nullptr;
    return v;
}

std::string rejectedJson(long long row, long long line, const std::string& reason) {
    nlohmann::ordered_json r;
    if (row >= 0) r["row"] = row;
    if (line >= 0) r["line"] = line;
    r["reason"] = reason;
    nlohmann::ordered_json j;
    j["rejected"] = r;
    return j.dump() + "\n";
}

nlohmann::ordered_json calibrationJson(const LiveRun& run) {
    const CalibrationResult& c = run.calibration();
    nlohmann::ordered_json j;
    j["method"] = c.method.empty() ? "none" : c.method;
    j["levelled"] = c.made;
    if (c.made) {
        j["tiltDeg"] = finite(c.tiltDeg);
        j["tiltAlongXDeg"] = finite(c.tiltAlongXDeg);
        j["tiltAlongYDeg"] = finite(c.tiltAlongYDeg);
    }
    j["groundLevel"] = finite(run.groundZ());
    return j;
}

std::string eventJson(const char* kind, const lp_io::SourceNote& n) {
    nlohmann::ordered_json r;
    r["line"] = n.firstLine;
    r["reason"] = n.detail;
    nlohmann::ordered_json j;
    j[kind] = r;
    return j.dump() + "\n";
}

// counts: a source's own (a camera's transport); the input stream has none and its record
// stays as it was.
std::string endJson(const LiveRun& run, long long accepted, long long rejected,
                    const std::string& how, const std::string& error,
                    const std::vector<lp_io::SourceCount>& counts = {}, long long lost = 0) {
    nlohmann::ordered_json e;
    e["lines"] = accepted;
    e["rejected"] = rejected;
    e["ended"] = how;
    if (!error.empty()) e["error"] = error;
    if (!counts.empty()) {
        e["lost"] = lost;
        nlohmann::ordered_json c = nlohmann::ordered_json::object();
        for (const lp_io::SourceCount& k : counts) c[k.first] = k.second;
        e["transport"] = c;
    }
    const std::string unmeasured = run.unmeasuredTools();
    if (!unmeasured.empty() && accepted > 0) e["unmeasured"] = unmeasured;
    if (run.pushedBelow() > 0) e["note"] = pushedBelowNote(run.pushedBelow());
    if (run.acrossLinesSkipped()) e["noiseFilter"] = "too few lines: only the along-line pass ran";
    nlohmann::ordered_json j;
    j["end"] = e;
    return j.dump() + "\n";
}

void checkWritten(const std::ostream& out) {
    if (!out) throw ToolError(std::string("standard output: write failed (") + std::strerror(errno) + ")");
}

// The lines being read and where they go.
struct Feed {
    LiveRun& run;
    std::ostream& out;
    long long lastLine = -1;
    long long points = -1;  // of the first accepted line
    long long accepted = 0, rejected = 0;
    std::vector<LiveLine> lines;
    std::vector<LiveTree> trees;
    long long lost = 0;  // profiles a source could not read whole
    std::vector<std::pair<int, Line>> batch{};  // admitted, not yet measured

    void emit() {
        if (run.takeCalibrationMade()) {
            nlohmann::ordered_json j;
            j["calibration"] = calibrationJson(run);
            if (!run.notes().empty()) j["calibration"]["notes"] = run.notes();
            out << j.dump() << "\n";
        }
        for (const LiveLine& l : lines) out << (l.text.empty() ? lineJson(run, l) : l.text);
        for (const LiveTree& t : trees) out << treeJson(run, t);
        lines.clear();
        trees.clear();
        out.flush();
        checkWritten(out);
    }
    void reject(long long row, long long line, const std::string& why) {
        flush();
        ++rejected;
        out << rejectedJson(row, line, why);
    }
    // A whole profile that was read: measured at once, or rejected.
    void offer(long long row, long long line, Line&& points_) {
        if (admit(row, line, std::move(points_))) flush();
    }
    // A whole profile joins the batch to measure; false when rejected (the batch measured first,
    // so that the output keeps the order of the profiles).
    bool admit(long long row, long long line, Line&& points_) {
        std::string why;
        if (line <= lastLine)
            why = "line numbers must rise: line " + std::to_string(line) + " after line " +
                  std::to_string(lastLine);
        else if (line > INT_MAX)
            why = "line number too large";
        else if (points >= 0 && static_cast<long long>(points_.size()) != points)
            why = "expected " + std::to_string(points) + " points as on the first line, got " +
                  std::to_string(points_.size());
        if (!why.empty()) {
            reject(row, line, why);
            return false;
        }
        points = static_cast<long long>(points_.size());
        lastLine = line;
        ++accepted;
        batch.emplace_back(static_cast<int>(line), std::move(points_));
        return true;
    }
    // The batch through the live stages, each profile's results written as it lets them out.
    void flush() {
        if (batch.empty()) return;
        run.pushBatch(batch, lines, trees, [this] { emit(); });
        batch.clear();
        if (spare) run.takeSpent(*spare);
    }
    std::vector<Line>* spare = nullptr;  // where spent lines go back to the reader, if anywhere
    // The held results leave, then the end record says how the input ended: "input" (its end),
    // "SIGINT"/"SIGTERM", or "error" with the message.
    // Profiles the source could not read whole: they leave a gap in the line numbers.
    void lose(const lp_io::SourceNote& n) {
        flush();
        lost += n.lostProfiles;
        nlohmann::ordered_json r;
        r["line"] = n.firstLine;
        r["profiles"] = n.lostProfiles;
        if (n.block >= 0) r["buffer"] = n.block;
        r["reason"] = n.detail;
        nlohmann::ordered_json j;
        j["lost"] = r;
        out << j.dump() << "\n";
        out.flush();
        checkWritten(out);
    }
    void end(const std::string& how, const std::string& error = "",
             const std::vector<lp_io::SourceCount>& counts = {}) {
        flush();
        run.finish(lines, trees);
        emit();
        out << endJson(run, accepted, rejected, how, error, counts, lost);
        out.flush();
        checkWritten(out);
    }
};

// How the input ended, for the end record: a signal that cut it, or its own end.
std::string endedBy(const volatile std::sig_atomic_t* stop) {
    if (!stop || *stop == 0) return "input";
    if (*stop == SIGINT) return "SIGINT";
    if (*stop == SIGTERM) return "SIGTERM";
    return "signal " + std::to_string(*stop);
}

int exitAfter(const volatile std::sig_atomic_t* stop) {
    return stop && *stop != 0 ? 128 + *stop : 0;
}

double percentile(std::vector<double>& v, double q) {
    if (v.empty()) return 0;
    const size_t k =
        std::min(v.size() - 1, static_cast<size_t>(std::ceil(q * static_cast<double>(v.size()))) -
                                   (q > 0 ? 1 : 0));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return v[k];
}

}  // namespace

std::string startJson(const LiveRun& run) {
    nlohmann::ordered_json s;
    s["noiseFilterDelayLines"] = run.delay();
    s["noiseFilterMaxDelayLines"] = run.maxDelay();
    nlohmann::ordered_json ex = nlohmann::ordered_json::array();
    for (const ExtractorRow* r : run.rows()) ex.push_back(r->name);
    s["extractors"] = ex;
    nlohmann::ordered_json tools = nlohmann::ordered_json::array();
    for (const ToolSpec& t : run.tools()) tools.push_back(t.name);
    s["tools"] = tools;
    if (run.calibrationLines() > 0) {
        nlohmann::ordered_json c;
        c["fromFirstProfiles"] = run.calibrationLines();
        s["calibration"] = c;
    } else {
        s["calibration"] = calibrationJson(run);
    }
    nlohmann::ordered_json j;
    j["start"] = s;
    return j.dump() + "\n";
}

std::string lineJson(const LiveRun& run, const LiveLine& l) {
    nlohmann::ordered_json j;
    j["line"] = l.line;
    j["x"] = finite(l.x);
    j["points"] = l.valid;
    nlohmann::ordered_json f = nlohmann::ordered_json::object();
    for (size_t r = 0; r < run.rows().size(); ++r) f[run.rows()[r]->name] = l.features[r];
    j["features"] = f;
    nlohmann::ordered_json m = nlohmann::ordered_json::object();
    for (size_t t = 0; t < run.tools().size(); ++t) {
        const Measurement& x = l.measures[t];
        nlohmann::ordered_json v;
        if (x.status == lp::Status::ok) {
            v["value"] = finite(x.value);
            v["sigma"] = finite(x.sigma);
            v["correlated"] = x.correlated;
        }
        v["status"] = statusName(x.status);
        if (run.tools()[t].hasTolerance)
            v["pass"] = x.pass;
        else
            v["pass"] = nullptr;  // no tolerance, nothing to pass
        m[run.tools()[t].name] = v;
    }
    j["measurements"] = m;
    return j.dump() + "\n";
}

std::string treeJson(const LiveRun& run, const LiveTree& t) {
    nlohmann::ordered_json v;
    v["kind"] = run.rows()[t.row]->name;
    v["type"] = t.tree.type;
    v["typeName"] = featureTypeName(t.tree.type);
    v["sLine"] = t.tree.sLine;
    v["eLine"] = t.tree.eLine;
    v["nodes"] = t.tree.nodes;
    nlohmann::ordered_json j;
    j["tree"] = v;
    return j.dump() + "\n";
}

namespace {

// One thing the source handed out, as it came.
struct Arrival {
    lp_io::SourceEvent event = lp_io::SourceEvent::end;
    lp_io::Profile profile;
    lp_io::SourceNote note;
};

// What a run does with one event of its source. Returns the exit code once the run is over,
// else -1. A profile is only admitted: the caller measures the batch.
int take(Feed& feed, Arrival& a, lp_io::ProfileSource& source, std::ostream& out,
         std::ostream& err, const SourceRun& how, const volatile std::sig_atomic_t* stop) {
    const lp_io::SourceNote& note = a.note;
    switch (a.event) {
        case lp_io::SourceEvent::profile:
            feed.admit(note.row, a.profile.line, std::move(a.profile.points));
            return -1;
        case lp_io::SourceEvent::rejected:
            feed.reject(note.row, note.firstLine, note.detail);
            return -1;
        case lp_io::SourceEvent::lost:
            feed.lose(note);
            return -1;
        case lp_io::SourceEvent::controlLost:
            feed.flush();
            out << eventJson("controlLost", note);
            out.flush();
            err << how.who << ": " << source.describe() << ": " << note.detail << " at line "
                << note.firstLine << "\n";
            return -1;
        case lp_io::SourceEvent::reconnected:
            feed.flush();
            out << eventJson("reconnected", note);
            out.flush();
            err << how.who << ": " << source.describe() << ": " << note.detail << "\n";
            return -1;
        case lp_io::SourceEvent::failed:
            if (stop && *stop != 0) {
                // The signal cut the input mid-frame: the frame is lost, not the stream bad.
                feed.reject(-1, -1, note.detail + " (the input was ended by a signal)");
                feed.end(endedBy(stop), "", source.counts());
                return exitAfter(stop);
            }
            feed.end("error", note.detail, source.counts());
            err << how.who << ": " << note.detail << "\n";
            return how.failureCode;
        case lp_io::SourceEvent::end: {
            if (!note.detail.empty() && !(stop && *stop != 0)) {
                feed.end("error", note.detail, source.counts());  // reading failed
                return 1;
            }
            feed.end(endedBy(stop), "", source.counts());
            const int code = exitAfter(stop);
            const std::string unmeasured = feed.run.unmeasuredTools();
            if (code != 0 || feed.accepted == 0 || unmeasured.empty()) return code;
            err << how.who << ": " << unmeasured << "\n";
            return 1;
        }
    }
    return -1;
}

bool lastEvent(lp_io::SourceEvent e) {
    return e == lp_io::SourceEvent::end || e == lp_io::SourceEvent::failed;
}

// Profiles on their way from the reading thread to the measuring one. Bounded, so that a source
// faster than the measuring waits rather than fills the memory.
class ArrivalQueue {
  public:
    static constexpr size_t kMax = 1024;
    // False once the other side gave up.
    bool put(Arrival&& a) {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] { return items_.size() < kMax || closed_; });
        if (closed_) return false;
        items_.push_back(std::move(a));
        ready_.notify_one();
        return true;
    }
    // Everything that has arrived, waiting for the first; the memory of spent lines goes back.
    // False once the reading side gave up.
    bool takeAll(std::vector<Arrival>& into, std::vector<Line>& spent) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (Line& l : spent)
            if (spare_.size() < kMax) spare_.push_back(std::move(l));
        spent.clear();
        ready_.wait(lock, [&] { return !items_.empty() || closed_; });
        into.clear();
        for (Arrival& a : items_) into.push_back(std::move(a));
        items_.clear();
        room_.notify_one();
        return !into.empty();
    }
    // A spent line's memory for the next profile (a camera's rows are written into it, rather
    // than into fresh pages for each).
    void reuse(Line& points) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (spare_.empty()) return;
        points.swap(spare_.back());
        spare_.pop_back();
    }
    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        room_.notify_one();
        ready_.notify_one();
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<Arrival> items_;
    std::vector<Line> spare_;
    bool closed_ = false;
};

// The source read on this thread, its profiles measured on another: what arrived while that
// one was busy (a camera buffer's rows) is measured as one batch, its rows side by side.
int runBatched(lp_io::ProfileSource& source, Feed& feed, std::ostream& out, std::ostream& err,
               const SourceRun& how, const volatile std::sig_atomic_t* stop) {
    ArrivalQueue queue;
    int code = -1;
    std::exception_ptr error;
    std::optional<std::thread> measuring;
    {
        const SignalsBlocked blocked;  // they reach this thread, whose read they end
        measuring.emplace([&] {
            std::vector<Line> spent;
            feed.spare = &spent;
            try {
                std::vector<Arrival> got;
                while (code < 0 && queue.takeAll(got, spent)) {
                    for (Arrival& a : got)
                        if (code < 0) code = take(feed, a, source, out, err, how, stop);
                    if (code < 0) feed.flush();
                }
            } catch (...) {
                error = std::current_exception();
                source.stop();
            }
            queue.close();
        });
    }
    // Read into memory of this thread's own, then copied at once: a camera's row written point
    // by point into a line the measuring threads last held took twice as long.
    lp_io::Profile fresh;
    try {
        while (true) {
            Arrival a;
            a.event = source.next(fresh, a.note);
            if (a.event == lp_io::SourceEvent::profile) {
                queue.reuse(a.profile.points);
                a.profile = fresh;
                if (how.record) how.record->add(a.profile.points, a.profile.intensity);
            }
            const bool last = lastEvent(a.event);
            if (!queue.put(std::move(a)) || last) break;
        }
    } catch (...) {
        // The recording failed: the run stops where it is, as on one thread.
        queue.close();
        measuring->join();
        throw;
    }
    measuring->join();
    if (error) std::rethrow_exception(error);
    return code;
}

}  // namespace

int runStream(std::istream& in, std::ostream& out, std::ostream& err, LiveRun& run,
              const volatile std::sig_atomic_t* stop) {
    const std::unique_ptr<lp_io::ProfileSource> source =
        lp_io::openStreamSource(in, "standard input");
    return runSource(*source, out, err, run, SourceRun{}, stop);
}

int runSource(lp_io::ProfileSource& source, std::ostream& out, std::ostream& err, LiveRun& run,
              const SourceRun& how, const volatile std::sig_atomic_t* stop) {
    out << startJson(run);
    out.flush();
    Feed feed{run, out, -1, -1, 0, 0, {}, {}};
    if (run.threads() > 1) {
        run.renderLines([&run](const LiveLine& l) { return lineJson(run, l); });
        const int code = runBatched(source, feed, out, err, how, stop);
        run.renderLines({});
        return code;
    }
    Arrival a;
    while (true) {
        a.event = source.next(a.profile, a.note);
        if (a.event == lp_io::SourceEvent::profile && how.record) how.record->add(a.profile.points, a.profile.intensity);
        const int code = take(feed, a, source, out, err, how, stop);
        if (code >= 0) return code;
        feed.flush();
    }
}

ReplayFigures replayScan(const Scan& scan, LiveRun& run, double rateHz, std::ostream* out) {
    ReplayFigures f;
    std::vector<double> latency;
    latency.reserve(scan.size());
    std::vector<LiveLine> lines;
    std::vector<LiveTree> trees;
    const auto period =
        rateHz > 0 ? std::chrono::duration<double>(1.0 / rateHz) : std::chrono::duration<double>(0);
    const Clock::time_point t0 = Clock::now();
    if (out) *out << startJson(run);
    auto flush = [&]() {
        if (out) {
            for (const LiveLine& l : lines) *out << lineJson(run, l);
            for (const LiveTree& t : trees) *out << treeJson(run, t);
        }
        lines.clear();
        trees.clear();
    };
    for (size_t i = 0; i < scan.size(); ++i) {
        const Clock::time_point arrival =
            rateHz > 0
                ? t0 + std::chrono::duration_cast<Clock::duration>(period * static_cast<double>(i))
                : Clock::now();
        if (rateHz > 0) std::this_thread::sleep_until(arrival);
        run.push(static_cast<int>(i), scan[i], lines, trees);
        const size_t results = lines.size();
        flush();
        const Clock::time_point done = Clock::now();
        // From the arrival of the line that let the results out: the filter's delay apart.
        const double ms = std::chrono::duration<double, std::milli>(done - arrival).count();
        for (size_t k = 0; k < results; ++k) latency.push_back(ms);
        if (rateHz > 0 && done > arrival + period) f.late += static_cast<long long>(results);
    }
    run.finish(lines, trees);
    flush();
    if (out) *out << endJson(run, static_cast<long long>(scan.size()), 0, "input", "");
    f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    f.lines = static_cast<long long>(scan.size());
    if (!latency.empty()) {
        f.maxMs = *std::max_element(latency.begin(), latency.end());
        f.p99Ms = percentile(latency, 0.99);
        f.medianMs = percentile(latency, 0.5);
    }
    return f;
}

}  // namespace lp_tool
