#include "lp_io/file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace lp_io {

namespace {

std::string temporaryBeside(const std::filesystem::path& target) {
    std::filesystem::path tmp = target;
    tmp.replace_filename("." + target.filename().string() + ".tmp" + std::to_string(::getpid()));
    return tmp.string();
}

void writeTemporary(const std::string& path, const std::string& tmp, const std::string& bytes) {
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) throw IoError(path + ": cannot create (" + std::strerror(errno) + ")");
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() &&
                         std::fflush(f) == 0;
    const int writeErrno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        const std::string why = std::strerror(written ? errno : writeErrno);
        std::remove(tmp.c_str());
        throw IoError(path + ": write failed (" + why + ")");
    }
}

}  // namespace

void writeFileAtomic(const std::string& path, const std::string& bytes) {
    const std::string tmp = temporaryBeside(path);
    writeTemporary(path, tmp, bytes);
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::remove(tmp.c_str());
        throw IoError(path + ": cannot replace (" + ec.message() + ")");
    }
}

void writeFilesAtomic(const std::string& dir,
                      const std::vector<std::pair<std::string, std::string>>& files,
                      const std::vector<std::string>& remove) {
    namespace fs = std::filesystem;
    std::error_code made;
    const bool existed = fs::is_directory(dir, made);
    if (!existed && !fs::create_directories(dir, made) && made)
        throw IoError(dir + ": cannot create the folder (" + made.message() + ")");
    std::vector<std::string> temps;
    try {
        for (const auto& [name, bytes] : files) {
            const std::string path = (fs::path(dir) / name).string();
            temps.push_back(temporaryBeside(path));
            writeTemporary(path, temps.back(), bytes);
        }
    } catch (const IoError&) {
        for (const std::string& t : temps) std::remove(t.c_str());
        std::error_code ignored;
        if (!existed) fs::remove(dir, ignored);  // only when empty: the folder as it was
        throw;
    }
    for (const std::string& name : remove) {
        std::error_code ec;
        fs::remove(fs::path(dir) / name, ec);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        std::error_code ec;
        const fs::path target = fs::path(dir) / files[i].first;
        fs::rename(temps[i], target, ec);
        if (ec) {
            for (size_t k = i; k < temps.size(); ++k) std::remove(temps[k].c_str());
            throw IoError(target.string() + ": cannot replace (" + ec.message() + ")");
        }
    }
}

namespace {

constexpr size_t kReadChunk = size_t{1} << 20;

}  // namespace

std::string readFile(const std::string& path, const ReadProgressFn& progress) {
    const bool standardInput = path == "-";
    const int fd = standardInput ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw IoError(path + ": cannot open (" + std::strerror(errno) + ")");
    struct FdCloser {
        int fd;
        bool owned;
        ~FdCloser() {
            if (owned) ::close(fd);
        }
    } closer{fd, !standardInput};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw IoError(path + ": cannot read (" + std::strerror(errno) + ")");
    if (S_ISDIR(st.st_mode)) throw IoError(path + ": is a folder, expected a file");
    // Pipes and terminals have no size: read in chunks until the end, whatever the size says.
    const long long known = S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : -1;
    // One byte more than the size, so that the read that sees the end needs no new buffer.
    std::string bytes(known > 0 ? static_cast<size_t>(known) + 1 : kReadChunk, '\0');
    size_t used = 0;
    for (;;) {
        if (used == bytes.size()) bytes.resize(bytes.size() * 2);
        const ssize_t n =
            ::read(fd, bytes.data() + used, std::min(bytes.size() - used, kReadChunk * 16));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw IoError(path + ": read failed (" + std::strerror(errno) + ")");
        if (n == 0) break;
        used += static_cast<size_t>(n);
        if (progress) progress(static_cast<long long>(used), known);
    }
    bytes.resize(used);
    return bytes;
}

InputFile::InputFile(const std::string& path, const ReadProgressFn& progress) {
    if (path != "-") {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw IoError(path + ": cannot open (" + std::strerror(errno) + ")");
        struct stat st {};
        const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
        if (regular) {
            void* m =
                ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (m != MAP_FAILED) {
                ::madvise(m, static_cast<size_t>(st.st_size), MADV_SEQUENTIAL | MADV_WILLNEED);
                map_ = m;
                mapSize_ = static_cast<size_t>(st.st_size);
                view_ = std::string_view(static_cast<const char*>(m), mapSize_);
            }
        }
        ::close(fd);
        if (map_) {
            if (progress)
                progress(static_cast<long long>(mapSize_), static_cast<long long>(mapSize_));
            return;
        }
    }
    copy_ = readFile(path, progress);
    view_ = copy_;
}

InputFile::~InputFile() {
    if (map_) ::munmap(map_, mapSize_);
}

}  // namespace lp_io
