#include "stages/live_stream.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <thread>

#include "outputs/report.h"

namespace lp_tool {
namespace {

using Clock = std::chrono::steady_clock;

nlohmann::ordered_json finite(double v) {
    if (!std::isfinite(v)) return nullptr;
    return v;
}

std::string eventJson(const char* kind, const lp_io::SourceNote& n) {
    nlohmann::ordered_json r;
    r["line"] = n.firstLine;
    r["reason"] = n.detail;
    nlohmann::ordered_json j;
    j[kind] = r;
    return j.dump() + "\n";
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

// The lines being read and where they go.
struct Feed {
    LiveRun& run;
    std::ostream& out;
    long long lastLine = -1;
    long long points = -1;  // of the first accepted line
    long long accepted = 0, rejected = 0, lost = 0;
    std::vector<LiveLine> lines;
    std::vector<LiveTree> trees;

    void emit() {
        for (const LiveLine& l : lines) out << lineJson(run, l);
        for (const LiveTree& t : trees) out << treeJson(run, t);
        lines.clear();
        trees.clear();
        out.flush();
    }
    void reject(long long row, long long line, const std::string& why) {
        ++rejected;
        out << rejectedJson(row, line, why);
    }
    // A whole profile that was read; false when rejected.
    void offer(long long row, long long line, Line&& points_) {
        if (line <= lastLine) {
            reject(row, line,
                   "line numbers must rise: line " + std::to_string(line) + " after line " +
                       std::to_string(lastLine));
            return;
        }
        if (line > INT_MAX) {
            reject(row, line, "line number too large");
            return;
        }
        if (points >= 0 && static_cast<long long>(points_.size()) != points) {
            reject(row, line,
                   "expected " + std::to_string(points) + " points as on the first line, got " +
                       std::to_string(points_.size()));
            return;
        }
        points = static_cast<long long>(points_.size());
        lastLine = line;
        ++accepted;
        run.push(static_cast<int>(line), std::move(points_), lines, trees);
        emit();
    }
    // Profiles the source could not read whole: they leave a gap in the line numbers.
    void lose(const lp_io::SourceNote& n) {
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
    }
    void end(const std::vector<lp_io::SourceCount>& counts) {
        run.finish(lines, trees);
        emit();
        nlohmann::ordered_json e;
        e["lines"] = accepted;
        e["rejected"] = rejected;
        // Sources that keep counts (cameras) report them; the input stream's record is as it was.
        if (!counts.empty()) {
            e["lost"] = lost;
            nlohmann::ordered_json c = nlohmann::ordered_json::object();
            for (const lp_io::SourceCount& k : counts) c[k.first] = k.second;
            e["transport"] = c;
        }
        if (run.pushedBelow() > 0) e["note"] = pushedBelowNote(run.pushedBelow());
        if (run.acrossLinesSkipped())
            e["noiseFilter"] = "too few lines: only the along-line pass ran";
        nlohmann::ordered_json j;
        j["end"] = e;
        out << j.dump() << "\n";
        out.flush();
    }
};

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
        v["pass"] = x.pass;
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

int runSource(lp_io::ProfileSource& source, std::ostream& out, std::ostream& err, LiveRun& run,
              const SourceRun& how) {
    out << startJson(run);
    out.flush();
    Feed feed{run, out, -1, -1, 0, 0, 0, {}, {}};
    lp_io::Profile profile;
    lp_io::SourceNote note;
    while (true) {
        switch (source.next(profile, note)) {
            case lp_io::SourceEvent::profile:
                if (how.record) how.record->add(profile.points);
                feed.offer(note.row, profile.line, std::move(profile.points));
                break;
            case lp_io::SourceEvent::rejected:
                feed.reject(note.row, note.firstLine, note.detail);
                break;
            case lp_io::SourceEvent::lost:
                feed.lose(note);
                break;
            case lp_io::SourceEvent::controlLost:
                out << eventJson("controlLost", note);
                out.flush();
                err << how.who << ": " << source.describe() << ": " << note.detail << " at line "
                    << note.firstLine << "\n";
                break;
            case lp_io::SourceEvent::reconnected:
                out << eventJson("reconnected", note);
                out.flush();
                err << how.who << ": " << source.describe() << ": " << note.detail << "\n";
                break;
            case lp_io::SourceEvent::end:
                feed.end(source.counts());
                return 0;
            case lp_io::SourceEvent::failed:
                if (how.endOnFailure) {
                    feed.end(source.counts());
                } else {
                    feed.run.finish(feed.lines, feed.trees);
                    feed.emit();
                }
                err << how.who << ": " << note.detail << "\n";
                return how.failureCode;
        }
    }
}

int runStream(std::istream& in, std::ostream& out, std::ostream& err, LiveRun& run) {
    const std::unique_ptr<lp_io::ProfileSource> source =
        lp_io::openStreamSource(in, "standard input");
    return runSource(*source, out, err, run, SourceRun{});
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
