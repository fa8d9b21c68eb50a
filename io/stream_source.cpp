#include "stream_source.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <istream>
#include <string_view>

#include "lp_io/csv_row.h"

namespace lp_io {
namespace {

constexpr size_t kPointBytes = 24;  // x, y, z as float64
constexpr size_t kReadStep = size_t{1} << 20;

uint32_t readU32(const unsigned char* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// The input as it arrives: each fill takes what one read gave (never waiting for more than
// that, so that a profile is handed out as soon as its rows are in), at most kReadStep bytes.
class Chunks {
  public:
    explicit Chunks(std::istream& in) : in_(*in.rdbuf()) {}
    // The unread bytes; a row is complete when its '\n' is among them.
    const char* begin() const { return buf_.data() + pos_; }
    const char* end() const { return buf_.data() + buf_.size(); }
    void consume(const char* upTo) { pos_ = static_cast<size_t>(upTo - buf_.data()); }
    // Why reading failed, "" while it has not.
    const std::string& failure() const { return failure_; }
    // False at the end of the input, or when reading failed: a reader throws where a stream
    // would set badbit, and standard input made non-blocking (a signal's way to end it) fails.
    bool fill() {
        using Traits = std::char_traits<char>;
        try {
            if (Traits::eq_int_type(in_.sgetc(), Traits::eof())) return false;
        } catch (const std::exception&) {
            failure_ = std::string("reading the input failed (") + std::strerror(errno) + ")";
            return false;
        }
        const std::streamsize ready =
            std::clamp<std::streamsize>(in_.in_avail(), 1, static_cast<std::streamsize>(kReadStep));
        buf_.erase(0, pos_);
        pos_ = 0;
        const size_t old = buf_.size();
        buf_.resize(old + static_cast<size_t>(ready));
        buf_.resize(old + static_cast<size_t>(in_.sgetn(&buf_[old], ready)));
        return true;
    }

  private:
    std::streambuf& in_;
    std::string failure_;
    std::string buf_;
    size_t pos_ = 0;
};

class StreamSource final : public ProfileSource {
  public:
    StreamSource(std::istream& in, std::string name)
        : in_(in), name_(std::move(name)), chunks_(in) {}

    SourceEvent next(Profile& profile, SourceNote& note) override {
        note = SourceNote{};
        if (done_ || stop_.load()) return SourceEvent::end;
        if (!peeked_) peek();
        return binary_ ? nextFrame(profile, note) : nextCsv(profile, note);
    }
    void stop() override { stop_.store(true); }
    std::string describe() const override { return name_; }

  private:
    std::istream& in_;
    std::string name_;
    bool peeked_ = false, binary_ = false;
    bool done_ = false;
    std::atomic<bool> stop_{false};
    // CSV: the profile being gathered.
    Chunks chunks_;
    bool inputOver_ = false;
    long long rowNo_ = 0, current_ = -1, firstRow_ = 0, badRow_ = -1;
    std::string bad_;
    Line points_;
    // Frames.
    std::vector<unsigned char> buf_;
    long long frame_ = 0;
    long long framePoints_ = -1;

    // The first four bytes tell frames from CSV; at the first call, so that nothing waits for
    // them before the caller is ready.
    void peek() {
        peeked_ = true;
        char mark[4] = {0, 0, 0, 0};
        in_.read(mark, 4);
        const std::streamsize got = in_.gcount();
        binary_ = got == 4 && std::memcmp(mark, kFrameMark, 4) == 0;
        // Give the peeked bytes back to the reader.
        for (std::streamsize k = got; k > 0; --k) in_.putback(mark[k - 1]);
        if (!in_) in_.clear();
    }

    // The gathered profile leaves, whole or rejected.
    SourceEvent complete(Profile& profile, SourceNote& note) {
        SourceEvent e;
        if (!bad_.empty()) {
            note.row = badRow_;
            note.firstLine = current_;
            note.detail = bad_;
            e = SourceEvent::rejected;
        } else {
            profile.line = current_;
            profile.points.swap(points_);
            profile.hasTimestamp = profile.hasEncoder = false;
            profile.intensity.clear();
            note.row = firstRow_;
            e = SourceEvent::profile;
        }
        points_.clear();
        // Every profile holds as many points as the first: room for them at once.
        points_.reserve(profile.points.size());
        bad_.clear();
        current_ = -1;
        return e;
    }

    // Rows go into the profile of their line number; a row of another line number completes it.
    // A row reads as the batch reader reads it (lp_io/csv_row.h), with the same words for what
    // is wrong.
    SourceEvent nextCsv(Profile& profile, SourceNote& note) {
        SourceEvent e = SourceEvent::end;
        while (!inputOver_) {
            const char* row = chunks_.begin();
            const char* const end = chunks_.end();
            // The rows whose line end is in, one after the other.
            while (const char* eol = static_cast<const char*>(
                       std::memchr(row, '\n', static_cast<size_t>(end - row)))) {
                // The common row: the next point of a good profile being gathered.
                CsvRow r;
                const char* p = row;
                if (rowNo_ > 0 && current_ >= 0 && bad_.empty() && readCsvRow(p, eol + 1, r) &&
                    r.line == current_ && r.point == static_cast<long long>(points_.size())) {
                    ++rowNo_;
                    SKrNL3DPosition q{};
                    q.ptIdx = r.point;
                    q.pt3D = {r.x, r.y, r.z};
                    points_.push_back(q);
                    row = eol + 1;
                    continue;
                }
                const bool ready = takeRow(row, eol, true, profile, note, e);
                row = eol + 1;
                if (ready) {
                    chunks_.consume(row);
                    return e;
                }
            }
            chunks_.consume(row);
            if (chunks_.fill()) continue;
            inputOver_ = true;
            if (row != chunks_.end()) {  // a last row without its line end
                const bool ready = takeRow(row, chunks_.end(), false, profile, note, e);
                chunks_.consume(chunks_.end());
                if (ready) return e;
            }
        }
        if (current_ >= 0) return complete(profile, note);
        done_ = true;
        note.detail = chunks_.failure();
        return SourceEvent::end;
    }

    // One row, its line end at eol (or the input's end when it has none). True when an event
    // is ready in e.
    bool takeRow(const char* row, const char* eol, bool hasLineEnd, Profile& profile,
                 SourceNote& note, SourceEvent& e) {
        ++rowNo_;
        std::string_view text(row, static_cast<size_t>(eol - row));
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (text.empty()) return false;
        if (rowNo_ == 1 && text.rfind("line", 0) == 0) return false;  // the header
        CsvRow r;
        const char* p = row;
        std::string why;
        if (!hasLineEnd || !readCsvRow(p, eol + 1, r)) {
            why = csvRowProblem(text, hasLineEnd);
            if (why.empty()) why = "the row is cut short (no line end)";
            // The line number, when it reads, still says which profile the row spoils.
            const std::string_view field = text.substr(0, text.find(','));
            int l = -1;
            const auto got = std::from_chars(field.data(), field.data() + field.size(), l);
            r.line = got.ec == std::errc() && got.ptr == field.data() + field.size() ? l : -1;
        } else if (r.line < 0) {
            why = "the line number is negative";
        } else if (r.point < 0) {
            why = "expected a point number, 0 or more, after the line number";
        }
        if (r.line < 0) {
            note.row = rowNo_;
            note.detail = why;
            e = SourceEvent::rejected;
            return true;
        }
        bool completed = false;
        if (r.line != current_) {
            if (current_ >= 0) {
                e = complete(profile, note);
                completed = true;
            }
            current_ = r.line;
            firstRow_ = rowNo_;
        }
        const double v[3] = {r.x, r.y, r.z};
        add(why, r.point, v);
        return completed;
    }

    void add(std::string& why, long long point, const double v[3]) {
        if (why.empty() && point != static_cast<long long>(points_.size()))
            why = "expected point " + std::to_string(points_.size()) + ", got point " +
                  std::to_string(point);
        if (!why.empty()) {
            if (bad_.empty()) {
                bad_ = why;
                badRow_ = rowNo_;
            }
            return;
        }
        SKrNL3DPosition q{};
        q.ptIdx = static_cast<int32_t>(points_.size());
        q.pt3D = {v[0], v[1], v[2]};
        points_.push_back(q);
    }

    SourceEvent fail(SourceNote& note, const std::string& why) {
        done_ = true;
        note.detail = "frame " + std::to_string(frame_) + ": " + why;
        return SourceEvent::failed;
    }

    SourceEvent nextFrame(Profile& profile, SourceNote& note) {
        unsigned char head[kFrameHeaderBytes];
        in_.read(reinterpret_cast<char*>(head), kFrameHeaderBytes);
        const std::streamsize got = in_.gcount();
        if (got == 0) {
            done_ = true;
            return SourceEvent::end;
        }
        ++frame_;
        if (got != static_cast<std::streamsize>(kFrameHeaderBytes))
            return fail(note, "cut short in its header (" + std::to_string(got) + " of 16 bytes)");
        if (std::memcmp(head, kFrameMark, 4) != 0)
            return fail(note, "does not begin with the frame mark LPF1");
        const uint32_t n = readU32(head + 4);
        const long long line =
            static_cast<long long>(static_cast<uint64_t>(readU32(head + 8)) |
                                   static_cast<uint64_t>(readU32(head + 12)) << 32);
        if (n > kMaxFramePoints)
            return fail(note, "claims " + std::to_string(n) + " points, more than the " +
                                  std::to_string(kMaxFramePoints) + " a frame may hold");
        if (framePoints_ >= 0 && static_cast<long long>(n) != framePoints_)
            return fail(note, "holds " + std::to_string(n) +
                                  " points where the stream's frames hold " +
                                  std::to_string(framePoints_));
        // The point bytes come in steps, so that a count the stream does not hold never takes
        // the memory it claims.
        const size_t want = static_cast<size_t>(n) * kPointBytes;
        size_t have = 0;
        buf_.clear();
        while (have < want) {
            const size_t step = std::min(want - have, kReadStep);
            buf_.resize(have + step);
            in_.read(reinterpret_cast<char*>(buf_.data() + have), static_cast<std::streamsize>(step));
            have += static_cast<size_t>(in_.gcount());
            if (static_cast<size_t>(in_.gcount()) != step) break;
        }
        if (have != want)
            return fail(note, "cut short: " + std::to_string(have) + " of " + std::to_string(want) +
                                  " point bytes");
        Line& points = points_;  // handed over only when the frame is taken
        points.resize(n);
        bool finiteAll = true;
        for (uint32_t k = 0; k < n; ++k) {
            double v[3];
            std::memcpy(v, buf_.data() + static_cast<size_t>(k) * kPointBytes, sizeof v);
            finiteAll =
                finiteAll && std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
            points[k].ptIdx = static_cast<int32_t>(k);
            points[k].pt3D = {v[0], v[1], v[2]};
        }
        if (line < 0) {
            note.detail = "frame " + std::to_string(frame_) + ": negative line number";
            return SourceEvent::rejected;
        }
        if (!finiteAll) {
            note.firstLine = line;
            note.detail = "x, y and z must be finite numbers";
            return SourceEvent::rejected;
        }
        // The frame size is the first profile's the live run takes: it refuses only line
        // numbers above INT_MAX among frames handed out.
        if (framePoints_ < 0 && line <= INT_MAX) framePoints_ = static_cast<long long>(n);
        profile.line = line;
        profile.points.swap(points_);
        profile.hasTimestamp = profile.hasEncoder = false;
        profile.intensity.clear();
        return SourceEvent::profile;
    }
};

class ScanSource final : public ProfileSource {
  public:
    ScanSource(Scan scan, std::string name) : scan_(std::move(scan)), name_(std::move(name)) {}
    SourceEvent next(Profile& profile, SourceNote& note) override {
        note = SourceNote{};
        if (stop_.load() || next_ >= scan_.size()) return SourceEvent::end;
        profile.line = static_cast<long long>(next_);
        profile.points.assign(scan_[next_].begin(), scan_[next_].end());
        profile.hasTimestamp = profile.hasEncoder = false;
        profile.intensity.clear();
        ++next_;
        return SourceEvent::profile;
    }
    void stop() override { stop_.store(true); }
    std::string describe() const override { return name_; }

  private:
    Scan scan_;
    std::string name_;
    size_t next_ = 0;
    std::atomic<bool> stop_{false};
};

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

std::unique_ptr<ProfileSource> openStreamSource(std::istream& in, std::string name) {
    return std::make_unique<StreamSource>(in, std::move(name));
}

std::unique_ptr<ProfileSource> openScanSource(Scan scan, std::string name) {
    return std::make_unique<ScanSource>(std::move(scan), std::move(name));
}

}  // namespace lp_io
