#include "stages/live_stream.h"

#include <algorithm>
#include <charconv>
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

// The lines being read and where they go.
struct Feed {
    LiveRun& run;
    std::ostream& out;
    long long lastLine = -1;
    long long points = -1;  // of the first accepted line
    long long accepted = 0, rejected = 0;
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
    void end() {
        run.finish(lines, trees);
        emit();
        nlohmann::ordered_json e;
        e["lines"] = accepted;
        e["rejected"] = rejected;
        if (run.pushedBelow() > 0) e["note"] = pushedBelowNote(run.pushedBelow());
        if (run.acrossLinesSkipped())
            e["noiseFilter"] = "too few lines: only the along-line pass ran";
        nlohmann::ordered_json j;
        j["end"] = e;
        out << j.dump() << "\n";
        out.flush();
    }
};

template <class T>
bool parseField(const char*& p, const char* end, T& v, bool& outOfRange) {
    while (p < end && *p == ' ') ++p;
    const auto r = std::from_chars(p, end, v);
    outOfRange = outOfRange || r.ec == std::errc::result_out_of_range;
    if (r.ec != std::errc() || r.ptr == p) return false;
    p = r.ptr;
    while (p < end && (*p == ' ' || *p == '\r')) ++p;
    return true;
}

// One CSV row: line,point,x,y,z. Returns the reason when malformed ("" when good); `line` is set
// whenever the first field could be read.
std::string parseRow(const std::string& s, long long& line, long long& point, double v[3]) {
    const char* p = s.data();
    const char* end = p + s.size();
    line = -1;
    long long l = 0;
    bool range = false;
    const char* const kRange = "a number is out of range";
    if (!parseField(p, end, l, range))
        return range ? kRange : "expected 5 comma-separated fields line,point,x,y,z";
    if (l < 0) return "the line number is negative";
    line = l;
    if (p == end || *p++ != ',' || !parseField(p, end, point, range) || point < 0)
        return range ? kRange : "expected a point number, 0 or more, after the line number";
    for (int k = 0; k < 3; ++k) {
        if (p == end || *p++ != ',' || !parseField(p, end, v[k], range))
            return range ? "x, y and z must be finite numbers"
                         : "expected 5 comma-separated fields line,point,x,y,z";
        if (!std::isfinite(v[k])) return "x, y and z must be finite numbers";
    }
    if (p != end) return "expected 5 comma-separated fields line,point,x,y,z (more follow)";
    return "";
}

int readCsv(std::istream& in, Feed& feed) {
    std::string row;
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
        bad.clear();
        current = -1;
    };
    while (std::getline(in, row)) {
        ++rowNo;
        if (!row.empty() && row.back() == '\r') row.pop_back();
        if (row.empty()) continue;
        if (rowNo == 1 && row.rfind("line", 0) == 0) continue;  // the header
        const bool cut = in.eof();                              // a last row without its line end
        long long line = -1, point = 0;
        double v[3] = {0, 0, 0};
        std::string why = parseRow(row, line, point, v);
        if (cut && why.empty()) why = "the row is cut short (no line end)";
        if (line < 0) {
            feed.reject(rowNo, -1, why);
            continue;
        }
        if (line != current) {
            complete();
            current = line;
            firstRow = rowNo;
        }
        if (why.empty() && point != static_cast<long long>(points.size()))
            why = "expected point " + std::to_string(points.size()) + ", got point " +
                  std::to_string(point);
        if (!why.empty()) {
            if (bad.empty()) {
                bad = why;
                badRow = rowNo;
            }
            continue;
        }
        SKrNL3DPosition q{};
        q.ptIdx = static_cast<int32_t>(points.size());
        q.pt3D = {v[0], v[1], v[2]};
        points.push_back(q);
    }
    complete();
    feed.end();
    return 0;
}

uint32_t readU32(const unsigned char* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

int readFrames(std::istream& in, Feed& feed, std::ostream& err) {
    std::vector<unsigned char> buf;
    unsigned char head[kFrameHeaderBytes];
    long long frame = 0;
    auto fail = [&](const std::string& why) {
        feed.run.finish(feed.lines, feed.trees);
        feed.emit();
        err << "laserprofile stream: frame " << frame << ": " << why << "\n";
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
    feed.end();
    return 0;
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

void appendFrame(std::string& out, long long index, const Line& line) {
    unsigned char head[kFrameHeaderBytes];
    std::memcpy(head, kFrameMark, 4);
    const uint32_t n = static_cast<uint32_t>(line.size());
    const uint64_t l = static_cast<uint64_t>(index);
    for (int b = 0; b < 4; ++b) head[4 + b] = static_cast<unsigned char>(n >> (8 * b));
    for (int b = 0; b < 8; ++b) head[8 + b] = static_cast<unsigned char>(l >> (8 * b));
    out.append(reinterpret_cast<const char*>(head), kFrameHeaderBytes);
    for (const SKrNL3DPosition& p : line) {
        const double v[3] = {p.pt3D.x, p.pt3D.y, p.pt3D.z};
        out.append(reinterpret_cast<const char*>(v), sizeof v);
    }
}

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

int runStream(std::istream& in, std::ostream& out, std::ostream& err, LiveRun& run) {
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
    return binary ? readFrames(in, feed, err) : readCsv(in, feed);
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
