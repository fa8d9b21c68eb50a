#include "recorder.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "lp_io/io_error.h"
#include "request_guard.h"

namespace lp_web {
namespace {

constexpr char kMagic[8] = {'L', 'P', 'S', 'C', 'A', 'N', '1', '\n'};
constexpr size_t kHeadBytes = 16;  // the magic and the line count
constexpr const char* kExtension = ".lps";

void putU32(unsigned char* b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[k] = static_cast<unsigned char>(v >> (8 * k));
}

void putU64(unsigned char* b, uint64_t v) {
    for (int k = 0; k < 8; ++k) b[k] = static_cast<unsigned char>(v >> (8 * k));
}

}  // namespace

LpsRecorder::LpsRecorder(std::string path) : path_(std::move(path)) {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw lp_io::IoError(path_ + ": cannot create (" + std::strerror(errno) + ")");
    f_ = ::fdopen(fd, "wb");
    if (!f_) {
        ::close(fd);
        throw lp_io::IoError(path_ + ": cannot create");
    }
    unsigned char head[kHeadBytes];
    std::memcpy(head, kMagic, 8);
    putU64(head + 8, 0);
    failed_ = std::fwrite(head, 1, sizeof head, f_) != sizeof head;
}

LpsRecorder::~LpsRecorder() {
    try {
        close();
    } catch (const lp_io::IoError&) {
    }
}

void LpsRecorder::append(const lp_tool::Line& line) {
    if (!f_ || failed_) return;
    // Built in one block so that a line goes out in one write.
    std::vector<unsigned char> b(8 + 24 * line.size());
    putU32(b.data(), static_cast<uint32_t>(line.size()));
    putU32(b.data() + 4, 0);
    for (size_t k = 0; k < line.size(); ++k) {
        const double v[3] = {line[k].pt3D.x, line[k].pt3D.y, line[k].pt3D.z};
        std::memcpy(b.data() + 8 + 24 * k, v, sizeof v);
    }
    failed_ = std::fwrite(b.data(), 1, b.size(), f_) != b.size();
    if (!failed_) ++lines_;
}

void LpsRecorder::close() {
    if (!f_) return;
    unsigned char count[8];
    putU64(count, lines_);
    bool bad = failed_ || std::fseek(f_, 8, SEEK_SET) != 0 ||
               std::fwrite(count, 1, sizeof count, f_) != sizeof count;
    bad = std::fclose(f_) != 0 || bad;
    f_ = nullptr;
    if (bad) throw lp_io::IoError(path_ + ": the recording could not be written completely");
}

std::string recordingPath(const std::string& dir) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::string base = dir + "/recording-" + stamp;
    std::string p = base + ".lps";
    struct stat st {};
    for (int n = 2; ::stat(p.c_str(), &st) == 0; ++n) p = base + "-" + std::to_string(n) + ".lps";
    return p;
}

std::string checkRecordingName(const std::string& name) {
    const size_t ext = std::strlen(kExtension);
    const std::string bad = checkFileName(name);
    if (!bad.empty()) return name.empty() ? "expected the name of a recording" : bad;
    if (name.size() <= ext || name.compare(name.size() - ext, ext, kExtension) != 0)
        return "not a recording (.lps)";
    return "";
}

std::vector<RecordingEntry> listRecordings(const std::string& dir, const std::string& busy) {
    std::vector<RecordingEntry> out;
    for (const std::string& name : plainFilesIn(dir)) {
        const std::string path = dir + "/" + name;
        if (!checkRecordingName(name).empty() || path == busy) continue;
        unsigned char head[kHeadBytes];
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        struct stat st {};
        const bool whole = ::fstat(fd, &st) == 0 &&
                           ::read(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head);
        ::close(fd);
        if (!whole || std::memcmp(head, kMagic, sizeof kMagic) != 0) continue;
        unsigned long long lines = 0;
        for (int k = 7; k >= 0; --k) lines = lines << 8 | head[8 + k];
        out.push_back({name, lines, static_cast<unsigned long long>(st.st_size)});
    }
    return out;
}

}  // namespace lp_web
