#include "stages/live_stream.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string_view>
#include <thread>

#include "lp_io/csv_row.h"
#include "profile_source.h"
#include "outputs/report.h"
#include "tool_error.h"

namespace lp_tool {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kPointBytes = 24;  // x, y, z as float64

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

    void emit() {
        if (run.takeCalibrationMade()) {
            nlohmann::ordered_json j;
            j["calibration"] = calibrationJson(run);
            if (!run.notes().empty()) j["calibration"]["notes"] = run.notes();
            out << j.dump() << "\n";
        }
        for (const LiveLine& l : lines) out << lineJson(run, l);
        for (const LiveTree& t : trees) out << treeJson(run, t);
        lines.clear();
        trees.clear();
        out.flush();
        checkWritten(out);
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
    // The held results leave, then the end record says how the input ended: "input" (its end),
    // "SIGINT"/"SIGTERM", or "error" with the message.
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
        checkWritten(out);
    }
    void end(const std::string& how, const std::string& error = "",
             const std::vector<lp_io::SourceCount>& counts = {}) {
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

// The input as it arrives: each fill takes what one read gave (never waiting for more than
// that, so that a profile is answered as soon as its rows are in), at most kChunk bytes.
class Chunks {
  public:
    explicit Chunks(std::istream& in) : in_(*in.rdbuf()) {}
    // The unread bytes; a row is complete when its '\n' is among them.
    const char* begin() const { return buf_.data() + pos_; }
    const char* end() const { return buf_.data() + buf_.size(); }
    void consume(const char* upTo) { pos_ = static_cast<size_t>(upTo - buf_.data()); }
    bool failed() const { return failed_; }
    // False at the end of the input, or when reading failed (failed() then says so; the reader
    // throws where a stream would set badbit, and a signal's non-blocking input ends so).
    bool fill() {
        using Traits = std::char_traits<char>;
        try {
            if (Traits::eq_int_type(in_.sgetc(), Traits::eof())) return false;
        } catch (const std::exception&) {
            failed_ = true;
            return false;
        }
        const std::streamsize ready = std::clamp<std::streamsize>(in_.in_avail(), 1, kChunk);
        buf_.erase(0, pos_);
        pos_ = 0;
        const size_t old = buf_.size();
        buf_.resize(old + static_cast<size_t>(ready));
        buf_.resize(old + static_cast<size_t>(in_.sgetn(&buf_[old], ready)));
        return true;
    }

  private:
    static constexpr std::streamsize kChunk = 1 << 20;
    std::streambuf& in_;
    bool failed_ = false;
    std::string buf_;
    size_t pos_ = 0;
};

int readCsv(std::istream& in, Feed& feed, const volatile std::sig_atomic_t* stop) {
    Chunks chunks(in);
    long long rowNo = 0, current = -1, firstRow = 0, badRow = -1;
    std::string bad;
    Line points;
    auto complete = [&]() {
        if (current < 0) return;
        if (!bad.empty())
            feed.reject(badRow, current, bad);
        else
            feed.offer(firstRow, current, std::move(points));
        points.clear();
        // Every profile holds as many points as the first: room for them at once.
        if (feed.points > 0) points.reserve(static_cast<size_t>(feed.points));
        bad.clear();
        current = -1;
    };
    // One row, its line end at eol (or the input's end when it has none).
    auto take = [&](const char* row, const char* eol, bool hasLineEnd) {
        ++rowNo;
        std::string_view text(row, static_cast<size_t>(eol - row));
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (text.empty()) return;
        if (rowNo == 1 && text.rfind("line", 0) == 0) return;  // the header
        CsvRow r;
        const char* p = row;
        std::string why;
        if (!hasLineEnd || !readCsvRow(p, eol + 1, r)) {
            why = csvRowProblem(text, hasLineEnd);
            if (why.empty()) why = "the row is cut short (no line end)";
            // The line number, when it reads, still says which profile the row spoils.
            const size_t comma = text.find(',');
            const auto lineField = text.substr(0, comma);
            int l = -1;
            const auto got = std::from_chars(lineField.data(), lineField.data() + lineField.size(), l);
            r.line = got.ec == std::errc() && got.ptr == lineField.data() + lineField.size() ? l : -1;
        } else if (r.line < 0) {
            why = "the line number is negative";
        } else if (r.point < 0) {
            why = "expected a point number, 0 or more, after the line number";
        }
        if (r.line < 0) {
            feed.reject(rowNo, -1, why);
            return;
        }
        if (r.line != current) {
            complete();
            current = r.line;
            firstRow = rowNo;
        }
        if (why.empty() && r.point != static_cast<long long>(points.size()))
            why = "expected point " + std::to_string(points.size()) + ", got point " +
                  std::to_string(r.point);
        if (!why.empty()) {
            if (bad.empty()) {
                bad = why;
                badRow = rowNo;
            }
            return;
        }
        SKrNL3DPosition q{};
        q.ptIdx = static_cast<int32_t>(points.size());
        q.pt3D = {r.x, r.y, r.z};
        points.push_back(q);
    };
    for (;;) {
        const char* row = chunks.begin();
        const char* eol = static_cast<const char*>(
            std::memchr(row, '\n', static_cast<size_t>(chunks.end() - row)));
        if (eol) {
            take(row, eol, true);
            chunks.consume(eol + 1);
            continue;
        }
        if (chunks.fill()) continue;
        if (row != chunks.end()) take(row, chunks.end(), false);  // a last row without its line end
        break;
    }
    complete();
    if (chunks.failed() && !(stop && *stop != 0)) {
        feed.end("error", std::string("reading the input failed (") + std::strerror(errno) + ")");
        return 1;
    }
    feed.end(endedBy(stop));
    return exitAfter(stop);
}

uint32_t readU32(const unsigned char* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

int readFrames(std::istream& in, Feed& feed, std::ostream& err,
               const volatile std::sig_atomic_t* stop) {
    std::vector<unsigned char> buf;
    unsigned char head[kFrameHeaderBytes];
    long long frame = 0;
    auto fail = [&](const std::string& why) {
        const std::string message = "frame " + std::to_string(frame) + ": " + why;
        if (stop && *stop != 0) {
            // The signal cut the input mid-frame: the frame is lost, not the stream bad.
            feed.reject(-1, -1, message + " (the input was ended by a signal)");
            feed.end(endedBy(stop));
            return exitAfter(stop);
        }
        feed.end("error", message);
        err << "laserprofile stream: " << message << "\n";
        return 3;
    };
    while (true) {
        in.read(reinterpret_cast<char*>(head), kFrameHeaderBytes);
        const std::streamsize got = in.gcount();
        if (got == 0) break;
        ++frame;
        if (got != static_cast<std::streamsize>(kFrameHeaderBytes))
            return fail("cut short in its header (" + std::to_string(got) + " of 16 bytes)");
        if (std::memcmp(head, kFrameMark, 4) != 0)
            return fail("does not begin with the frame mark LPF1");
        const uint32_t n = readU32(head + 4);
        const long long line =
            static_cast<long long>(static_cast<uint64_t>(readU32(head + 8)) |
                                   static_cast<uint64_t>(readU32(head + 12)) << 32);
        if (n > kMaxFramePoints)
            return fail("claims " + std::to_string(n) + " points, more than the " +
                        std::to_string(kMaxFramePoints) + " a frame may hold");
        if (feed.points >= 0 && static_cast<long long>(n) != feed.points)
            return fail("holds " + std::to_string(n) + " points where the stream's frames hold " +
                        std::to_string(feed.points));
        buf.resize(static_cast<size_t>(n) * kPointBytes);
        in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
        if (in.gcount() != static_cast<std::streamsize>(buf.size()))
            return fail("cut short: " + std::to_string(in.gcount()) + " of " +
                        std::to_string(buf.size()) + " point bytes");
        Line points(n);
        bool finiteAll = true;
        for (uint32_t k = 0; k < n; ++k) {
            double v[3];
            std::memcpy(v, buf.data() + static_cast<size_t>(k) * kPointBytes, sizeof v);
            finiteAll =
                finiteAll && std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
            points[k].ptIdx = static_cast<int32_t>(k);
            points[k].pt3D = {v[0], v[1], v[2]};
        }
        if (line < 0) {
            feed.reject(-1, -1, "frame " + std::to_string(frame) + ": negative line number");
            continue;
        }
        if (!finiteAll) {
            feed.reject(-1, line, "x, y and z must be finite numbers");
            continue;
        }
        feed.offer(-1, line, std::move(points));
    }
    feed.end(endedBy(stop));
    return exitAfter(stop);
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

int runStream(std::istream& in, std::ostream& out, std::ostream& err, LiveRun& run,
              const volatile std::sig_atomic_t* stop) {
    out << startJson(run);
    out.flush();
    Feed feed{run, out, -1, -1, 0, 0, {}, {}};
    char mark[4] = {0, 0, 0, 0};
    in.read(mark, 4);
    const std::streamsize got = in.gcount();
    const bool binary = got == 4 && std::memcmp(mark, kFrameMark, 4) == 0;
    // Give the peeked bytes back to the reader.
    for (std::streamsize k = got; k > 0; --k) in.putback(mark[k - 1]);
    if (!in) in.clear();
    const int code = binary ? readFrames(in, feed, err, stop) : readCsv(in, feed, stop);
    // A tool that measured on none of the profiles is a run that failed, as in measure.
    const std::string unmeasured = run.unmeasuredTools();
    if (code != 0 || feed.accepted == 0 || unmeasured.empty()) return code;
    err << "laserprofile stream: " << unmeasured << "\n";
    return 1;
}

int runSource(lp_io::ProfileSource& source, std::ostream& out, std::ostream& err, LiveRun& run,
              const SourceRun& how, const volatile std::sig_atomic_t* stop) {
    out << startJson(run);
    out.flush();
    Feed feed{run, out, -1, -1, 0, 0, {}, {}};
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
            case lp_io::SourceEvent::failed:
                feed.end("error", note.detail, source.counts());
                err << how.who << ": " << note.detail << "\n";
                return how.failureCode;
            case lp_io::SourceEvent::end: {
                feed.end(endedBy(stop), "", source.counts());
                const int code = exitAfter(stop);
                const std::string unmeasured = run.unmeasuredTools();
                if (code != 0 || feed.accepted == 0 || unmeasured.empty()) return code;
                err << how.who << ": " << unmeasured << "\n";
                return 1;
            }
        }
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
