#include "stream_source.h"

#include <algorithm>
#include <atomic>
#include <charconv>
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

class StreamSource final : public ProfileSource {
  public:
    StreamSource(std::istream& in, std::string name) : in_(in), name_(std::move(name)) {
        char mark[4] = {0, 0, 0, 0};
        in_.read(mark, 4);
        const std::streamsize got = in_.gcount();
        binary_ = got == 4 && std::memcmp(mark, kFrameMark, 4) == 0;
        // Give the peeked bytes back to the reader.
        for (std::streamsize k = got; k > 0; --k) in_.putback(mark[k - 1]);
        if (!in_) in_.clear();
    }

    SourceEvent next(Profile& profile, SourceNote& note) override {
        note = SourceNote{};
        if (done_ || stop_.load()) return SourceEvent::end;
        return binary_ ? nextFrame(profile, note) : nextCsv(profile, note);
    }
    void stop() override { stop_.store(true); }
    std::string describe() const override { return name_; }

  private:
    std::istream& in_;
    std::string name_;
    bool binary_ = false;
    bool done_ = false;
    std::atomic<bool> stop_{false};
    // CSV: the profile being gathered.
    std::string row_;
    long long rowNo_ = 0, current_ = -1, firstRow_ = 0, badRow_ = -1;
    std::string bad_;
    Line points_;
    // Frames.
    std::vector<unsigned char> buf_;
    long long frame_ = 0;
    long long framePoints_ = -1;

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
        bad_.clear();
        current_ = -1;
        return e;
    }

    // Rows go into the profile of their line number; a row of another line number completes it.
    // A row reads as `stream` reads it (lp_io/csv_row.h), with the same words for what is wrong.
    SourceEvent nextCsv(Profile& profile, SourceNote& note) {
        while (std::getline(in_, row_)) {
            ++rowNo_;
            const bool hasLineEnd = !in_.eof();  // a last row may come without its line end
            row_.push_back('\n');  // before the view of it is taken: the text may move
            std::string_view text(row_.data(), row_.size() - 1);
            if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            if (text.empty()) continue;
            if (rowNo_ == 1 && text.rfind("line", 0) == 0) continue;  // the header
            CsvRow r;
            const char* p = row_.data();
            std::string why;
            if (!hasLineEnd || !readCsvRow(p, row_.data() + row_.size(), r)) {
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
                return SourceEvent::rejected;
            }
            bool completed = false;
            SourceEvent e = SourceEvent::end;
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
            if (completed) return e;
        }
        done_ = true;
        if (current_ >= 0) return complete(profile, note);
        return SourceEvent::end;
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
