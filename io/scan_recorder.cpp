#include "scan_recorder.h"

#include <cerrno>
#include <cstring>

#include "lp_io/io_error.h"
#include "scan_format_detail.h"

namespace lp_io {
namespace {

using detail::kLpsFlagIntensity;
using detail::kLpsMagic;

constexpr long kCountOffset = 8;

void putU32(std::string& out, uint32_t v) {
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>(v >> (8 * b)));
}

void putU64(unsigned char* out, uint64_t v) {
    for (int b = 0; b < 8; ++b) out[b] = static_cast<unsigned char>(v >> (8 * b));
}

}  // namespace

ScanRecorder::ScanRecorder(std::string path) : path_(std::move(path)), part_(path_ + ".part") {
    f_ = std::fopen(part_.c_str(), "wb");
    if (!f_) throw IoError(part_ + ": cannot be written (" + std::strerror(errno) + ")");
    unsigned char head[16];
    std::memcpy(head, kLpsMagic, 8);
    putU64(head + 8, 0);
    if (std::fwrite(head, 1, sizeof head, f_) != sizeof head)
        throw IoError(part_ + ": cannot be written");
}

ScanRecorder::~ScanRecorder() {
    if (!f_) return;
    std::fclose(f_);
    std::remove(part_.c_str());
}

void ScanRecorder::add(const Line& line, const std::vector<float>& intensity) {
    if (!f_) throw IoError(path_ + ": the recording is closed");
    const bool withIntensity = !line.empty() && intensity.size() == line.size();
    buf_.clear();
    putU32(buf_, static_cast<uint32_t>(line.size()));
    putU32(buf_, withIntensity ? kLpsFlagIntensity : 0);
    for (const SKrNL3DPosition& p : line) {
        const double v[3] = {p.pt3D.x, p.pt3D.y, p.pt3D.z};
        buf_.append(reinterpret_cast<const char*>(v), sizeof v);
    }
    if (withIntensity) buf_.append(reinterpret_cast<const char*>(intensity.data()),
                                   intensity.size() * sizeof(float));
    if (std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size())
        throw IoError(part_ + ": cannot be written (" + std::strerror(errno) + ")");
    ++lines_;
}

void ScanRecorder::close() {
    if (!f_) return;
    unsigned char count[8];
    putU64(count, static_cast<uint64_t>(lines_));
    const bool ok = std::fseek(f_, kCountOffset, SEEK_SET) == 0 &&
                    std::fwrite(count, 1, sizeof count, f_) == sizeof count &&
                    std::fflush(f_) == 0;
    const bool closed = std::fclose(f_) == 0;
    f_ = nullptr;
    if (!ok || !closed || std::rename(part_.c_str(), path_.c_str()) != 0) {
        std::remove(part_.c_str());
        throw IoError(path_ + ": the recording cannot be written (" + std::strerror(errno) + ")");
    }
}

}  // namespace lp_io
