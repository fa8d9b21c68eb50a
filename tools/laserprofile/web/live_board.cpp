#include "live_board.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "outputs/report.h"

namespace lp_web {
namespace {

using lp_tool::Measurement;
using lp_tool::ToolSpec;
using Json = nlohmann::json;

constexpr double kDrawResolution = 1e4;  // coordinates are sent to 1e-4 scan units

Json num(double v) {
    if (!std::isfinite(v)) return nullptr;
    return v;
}

Json coarse(double v) { return num(std::round(v * kDrawResolution) / kDrawResolution); }

// A finite double as the nearest float, the largest one beyond their range.
float drawFloat(double v) {
    return static_cast<float>(std::clamp(v, -double{FLT_MAX}, double{FLT_MAX}));
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Floats as the bytes of IEEE single precision, little-endian, in base64: the page reads them
// with a DataView. Text numbers cost more to write than measuring the line (and twice the bytes).
void appendBase64Floats(std::string& out, const std::vector<float>& v) {
    std::vector<unsigned char> bytes(4 * v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        uint32_t u = 0;
        std::memcpy(&u, &v[i], sizeof u);
        for (size_t k = 0; k < 4; ++k) bytes[4 * i + k] = static_cast<unsigned char>(u >> (8 * k));
    }
    const size_t n = bytes.size(), start = out.size();
    out.resize(start + (n + 2) / 3 * 4);
    char* o = &out[start];
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t w = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        *o++ = kBase64[w >> 18];
        *o++ = kBase64[(w >> 12) & 63];
        *o++ = kBase64[(w >> 6) & 63];
        *o++ = kBase64[w & 63];
    }
    if (i < n) {
        const bool two = i + 1 < n;
        const uint32_t w = uint32_t{bytes[i]} << 16 | (two ? uint32_t{bytes[i + 1]} << 8 : 0u);
        *o++ = kBase64[w >> 18];
        *o++ = kBase64[(w >> 12) & 63];
        *o++ = two ? kBase64[(w >> 6) & 63] : '=';
        *o++ = '=';
    }
}

// Where the tool's fitted lines are drawn: across all of its placed windows.
Json lineSegments(const std::vector<lp::LineFit>& lines, const std::vector<lp::Window>& w) {
    Json out = Json::array();
    if (w.empty()) return out;
    double lo = w[0].yMin, hi = w[0].yMax;
    for (const lp::Window& x : w) {
        lo = std::min(lo, x.yMin);
        hi = std::max(hi, x.yMax);
    }
    for (const lp::LineFit& l : lines) {
        if (l.status != lp::Status::ok || std::fabs(l.dy) < 1e-9) continue;
        const double slope = l.dz / l.dy;
        out.push_back({coarse(lo), coarse(l.z0 + (lo - l.y0) * slope), coarse(hi),
                       coarse(l.z0 + (hi - l.y0) * slope)});
    }
    return out;
}

// A definition as a value: the same tool whatever the order of its fields or the form of its
// numbers (a page writes 1 where the file said 1.0).
Json asValue(const nlohmann::ordered_json& d) { return Json::parse(d.dump()); }

}  // namespace

void ToolStats::add(const ToolSpec& t, const Measurement& m) {
    if (m.status != lp::Status::ok || !std::isfinite(m.value)) {
        ++failed;
        return;
    }
    ++count;
    const double d = m.value - mean;
    mean += d / static_cast<double>(count);
    m2 += d * (m.value - mean);
    if (t.hasTolerance && !m.pass) ++outOfTolerance;
}

double ToolStats::sd() const {
    return count > 1 ? std::sqrt(m2 / static_cast<double>(count - 1)) : 0.0;
}

std::string snapshotJson(const Snapshot& s) {
    Json j;
    j["seq"] = s.seq;
    j["line"] = s.line;
    j["x"] = num(s.x);
    j["lines"] = s.linesMeasured;
    j["seconds"] = s.seconds;
    j["toolsVersion"] = s.toolsVersion;
    j["recording"] = s.recording;
    j["recordingFile"] = s.recordingFile;
    j["ended"] = s.ended;
    if (s.replaying)
        j["replay"] = {{"file", s.replay.file}, {"lines", s.replay.lines}, {"rate", s.replay.rateHz}};
    else
        j["replay"] = nullptr;
    Json f = Json::array();
    for (const lp_tool::FeaturePoint& p : s.features)
        f.push_back({{"y", coarse(p.y)}, {"z", coarse(p.z)}, {"name", lp_tool::featureTypeName(p.type)}});
    j["features"] = f;
    Json tools = Json::array();
    // A snapshot holds one value and one record of statistics per tool; one that does not is
    // shown without its tools rather than read past its ends.
    const size_t shownTools =
        s.measures.size() == s.tools.size() && s.stats.size() == s.tools.size() ? s.tools.size() : 0;
    for (size_t t = 0; t < shownTools; ++t) {
        const ToolSpec& tool = s.tools[t];
        lp_tool::ToolDetail d;
        // A tool anchored to another is placed by that tool's value on this line.
        lp_tool::measureTool(tool, s.profile, s.cornerY, &d, &s.tools, &s.measures);
        const Measurement& m = s.measures[t];
        const ToolStats& st = s.stats[t];
        Json w = Json::array();
        for (const lp::Window& x : d.windows) w.push_back({coarse(x.yMin), coarse(x.yMax)});
        Json marks = Json::array();
        for (const cv::Point2d& p : d.marks) marks.push_back({coarse(p.x), coarse(p.y)});
        Json v;
        v["name"] = tool.name;
        v["windows"] = w;
        v["lines"] = lineSegments(d.lines, d.windows);
        v["circle"] = d.hasCircle && d.circle.status == lp::Status::ok
                          ? Json{coarse(d.circle.yc.value), coarse(d.circle.zc.value),
                                 coarse(d.circle.radius.value)}
                          : Json(nullptr);
        v["marks"] = marks;
        v["status"] = lp_tool::statusName(m.status);
        v["value"] = m.status == lp::Status::ok ? num(m.value) : Json(nullptr);
        v["sigma"] = m.status == lp::Status::ok ? num(m.sigma) : Json(nullptr);
        v["pass"] = tool.hasTolerance ? Json(m.pass) : Json(nullptr);  // nothing to pass without one
        v["tolerance"] = tool.hasTolerance ? Json{tool.tolMin, tool.tolMax} : Json(nullptr);
        v["count"] = st.count;
        v["failed"] = st.failed;
        v["outOfTolerance"] = st.outOfTolerance;
        v["mean"] = st.count ? num(st.mean) : Json(nullptr);
        v["sd"] = st.count > 1 ? num(st.sd()) : Json(nullptr);
        // Cp and Cpk as the measure job's report gives them.
        const double sd = st.sd();
        if (tool.hasTolerance && st.count > 1 && sd > 0) {
            v["cp"] = num((tool.tolMax - tool.tolMin) / (6 * sd));
            v["cpk"] = num(std::min(tool.tolMax - st.mean, st.mean - tool.tolMin) / (3 * sd));
        } else {
            v["cp"] = nullptr;
            v["cpk"] = nullptr;
        }
        Json tv = Json::array(), ts = Json::array();
        for (const TrendPoint& p : s.trend) {
            const Measurement q = t < p.measures.size() ? p.measures[t] : Measurement{};
            const bool ok = q.status == lp::Status::ok;
            tv.push_back(ok ? num(q.value) : Json(nullptr));
            ts.push_back(ok ? num(q.sigma) : Json(nullptr));
        }
        v["trend"] = {{"value", tv}, {"sigma", ts}};
        tools.push_back(v);
    }
    j["tools"] = tools;
    Json lines = Json::array();
    for (const TrendPoint& p : s.trend) lines.push_back(p.line);
    j["trendLines"] = lines;
    // The profile, the bulk of the event, is written directly: a value per number through the
    // JSON library costs more than measuring the line.
    std::vector<float> y, z;
    y.reserve(s.profile.size());
    z.reserve(s.profile.size());
    for (const SKrNL3DPosition& p : s.profile) {
        if (!(p.pt3D.z > 1e-4) || !std::isfinite(p.pt3D.z) || !std::isfinite(p.pt3D.y))
            continue;  // unmeasured
        y.push_back(drawFloat(p.pt3D.y));
        z.push_back(drawFloat(p.pt3D.z));
    }
    std::string out = j.dump();
    out.reserve(out.size() + 64 + 2 * ((4 * y.size() + 2) / 3 * 4));
    out.pop_back();  // the closing brace
    out += ",\"profile\":{\"n\":" + std::to_string(y.size()) + ",\"y\":\"";
    appendBase64Floats(out, y);
    out += "\",\"z\":\"";
    appendBase64Floats(out, z);
    out += "\"}}";
    return out;
}

LiveBoard::LiveBoard(std::vector<ToolSpec> tools, nlohmann::ordered_json definitions)
    : tools_(std::move(tools)),
      stats_(tools_.size()),
      current_(tools_),
      currentDefs_(std::move(definitions)) {
    for (const auto& d : currentDefs_.value("tools", nlohmann::ordered_json::array()))
        defs_.push_back(asValue(d));
    defs_.resize(tools_.size());
}

std::shared_ptr<Snapshot> LiveBoard::make(int index, const lp_tool::Line& line,
                                          const lp_tool::LineOutput& out,
                                          const std::vector<const lp_tool::ExtractorRow*>& rows) {
    auto s = std::make_shared<Snapshot>();
    s->linesMeasured = lines_;
    s->seconds = std::chrono::duration<double>(Clock::now() - t0_).count();
    s->line = index;
    s->x = out.x;
    s->toolsVersion = toolsVersion_;
    s->profile = line;
    for (size_t r = 0; r < rows.size() && r < out.kinds.size(); ++r)
        for (const SSG_basicFeature1D& f : out.kinds[r].basic) {
            s->features.push_back({index, 0, f.jumpPos.x, f.jumpPos.y, f.jumpPos.z, f.featureType});
            if (lp_tool::extractorBit(*rows[r]) == lp_tool::kCorner) s->cornerY.push_back(f.jumpPos.y);
        }
    s->tools = tools_;
    s->measures = out.measures;
    s->stats = stats_;
    s->trend.swap(trend_);
    trendStride_ = 1;
    trendSkip_ = 0;
    {
        std::lock_guard<std::mutex> lock(recordingMutex_);
        s->recording = recording_;
        s->recordingFile = recordingFile_;
    }
    s->replaying = replaying_;
    s->replay = replay_;
    return s;
}

void LiveBoard::measured(int index, const lp_tool::Line& line, const lp_tool::LineOutput& out,
                         const std::vector<const lp_tool::ExtractorRow*>& rows) {
    const Clock::time_point now = Clock::now();
    if (!started_) {
        started_ = true;
        t0_ = now;
        lastPublish_ = now - std::chrono::seconds(1);
    }
    ++lines_;
    measuredCount_.store(lines_, std::memory_order_relaxed);
    for (size_t t = 0; t < tools_.size() && t < out.measures.size(); ++t)
        stats_[t].add(tools_[t], out.measures[t]);
    if (++trendSkip_ >= trendStride_) {
        trendSkip_ = 0;
        if (trend_.size() >= kTrendPerFrame) {
            size_t kept = 1;  // the first stays where it is
            for (size_t k = 2; k < trend_.size(); k += 2) trend_[kept++] = std::move(trend_[k]);
            trend_.resize(kept);
            trendStride_ *= 2;
        }
        trend_.push_back({index, out.measures});
    }
    if (publishSoon_.load(std::memory_order_relaxed) && publishSoon_.exchange(false))
        lastPublish_ -= std::chrono::seconds(1);
    if (now - lastPublish_ < std::chrono::duration<double>(1.0 / kPublishHz)) {
        if (pending_) publish(std::move(pending_));  // a lock that was busy: try again
        return;
    }
    lastPublish_ = now;
    publish(make(index, line, out, rows));
}

void LiveBoard::publish(std::shared_ptr<Snapshot> s) {
    std::unique_lock<std::mutex> lock(slotMutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
        pending_ = std::move(s);
        return;
    }
    pending_.reset();
    s->seq = ++seq_;
    latest_ = std::move(s);
    lock.unlock();
    slotCv_.notify_all();
}

void LiveBoard::ended() {
    pending_.reset();
    std::shared_ptr<Snapshot> s;
    {
        std::lock_guard<std::mutex> lock(slotMutex_);
        s = latest_ ? std::make_shared<Snapshot>(*latest_) : std::make_shared<Snapshot>();
        // The counts up to the last line, which the latest snapshot may have been made before.
        if (s->tools.size() != tools_.size()) {
            s->measures.assign(tools_.size(), lp_tool::Measurement{});
            s->toolsVersion = toolsVersion_;
        }
        s->tools = tools_;
        s->stats = stats_;
        s->linesMeasured = lines_;
        s->trend.swap(trend_);
        trend_.clear();
        s->ended = true;
        s->recording = false;
        s->replaying = replaying_;
        s->replay = replay_;
        s->seq = ++seq_;
        latest_ = s;
    }
    endedFlag_.store(true, std::memory_order_release);
    slotCv_.notify_all();
}

void LiveBoard::setRecording(bool on, const std::string& file) {
    {
        std::lock_guard<std::mutex> lock(recordingMutex_);
        recording_ = on;
        recordingFile_ = file;
    }
    publishSoon_ = true;
}

void LiveBoard::show(std::vector<ToolSpec> tools, bool replaying, ReplayInfo replay) {
    defs_.clear();
    for (const auto& d : definitions().value("tools", nlohmann::ordered_json::array()))
        defs_.push_back(asValue(d));
    defs_.resize(tools.size());
    tools_ = std::move(tools);
    stats_.assign(tools_.size(), ToolStats{});
    trend_.clear();
    trendStride_ = 1;
    trendSkip_ = 0;
    lines_ = 0;
    measuredCount_.store(0, std::memory_order_relaxed);
    started_ = false;
    pending_.reset();
    replaying_ = replaying;
    replay_ = std::move(replay);
    toolsVersion_ = toolsVersion();
    {
        // A viewer's next event is the new feed's first, not the last one of the feed before
        // (a replay's, still marked as replaying, when the live run has the board again).
        std::lock_guard<std::mutex> lock(slotMutex_);
        latest_.reset();
    }
    lastPublish_ -= std::chrono::seconds(1);
    endedFlag_.store(false, std::memory_order_release);
}

void LiveBoard::offerCurrentTools() {
    std::lock_guard<std::mutex> lock(toolsMutex_);
    proposed_ = current_;
    proposedDefs_ = currentDefs_;
    toolsPending_.store(true, std::memory_order_release);
}

bool LiveBoard::takeTools(std::vector<ToolSpec>& tools) {
    if (!toolsPending_.load(std::memory_order_acquire)) return false;
    std::unique_lock<std::mutex> lock(toolsMutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    std::vector<Json> defs;
    for (const auto& d : proposedDefs_.value("tools", nlohmann::ordered_json::array()))
        defs.push_back(asValue(d));
    defs.resize(proposed_.size());
    // A tool whose definition did not change keeps its statistics.
    std::vector<ToolStats> stats(proposed_.size());
    for (size_t t = 0; t < proposed_.size(); ++t)
        for (size_t o = 0; o < defs_.size(); ++o)
            if (defs_[o] == defs[t]) stats[t] = stats_[o];
    tools_ = proposed_;
    tools = proposed_;
    defs_ = std::move(defs);
    stats_ = std::move(stats);
    toolsVersion_ = proposedVersion_;
    trend_.clear();  // its rows hold the old tools' values
    pending_.reset();
    toolsPending_.store(false, std::memory_order_release);
    lastPublish_ -= std::chrono::seconds(1);
    return true;
}

std::string LiveBoard::next(long long& seen, std::chrono::milliseconds wait) {
    std::shared_ptr<const Snapshot> s;
    {
        std::unique_lock<std::mutex> lock(slotMutex_);
        slotCv_.wait_for(lock, wait, [&] { return seq_ > seen; });
        if (seq_ <= seen || !latest_) return "";
        s = latest_;
    }
    seen = s->seq;
    std::lock_guard<std::mutex> lock(jsonMutex_);
    if (jsonSeq_ != s->seq) {
        json_ = std::make_shared<const std::string>(snapshotJson(*s));
        jsonSeq_ = s->seq;
    }
    return *json_;
}

void LiveBoard::proposeTools(std::vector<ToolSpec> tools, nlohmann::ordered_json definitions) {
    std::lock_guard<std::mutex> lock(toolsMutex_);
    current_ = tools;
    proposed_ = std::move(tools);
    proposedDefs_ = definitions;
    currentDefs_ = std::move(definitions);
    ++proposedVersion_;
    toolsPending_.store(true, std::memory_order_release);
}

nlohmann::ordered_json LiveBoard::definitions() const {
    std::lock_guard<std::mutex> lock(toolsMutex_);
    return currentDefs_;
}

std::vector<ToolSpec> LiveBoard::currentTools() const {
    std::lock_guard<std::mutex> lock(toolsMutex_);
    return current_;
}

int LiveBoard::toolsVersion() const {
    std::lock_guard<std::mutex> lock(toolsMutex_);
    return proposedVersion_;
}

}  // namespace lp_web
