// Writing files so that nothing is ever left half written: the bytes go to a temporary file
// beside the target, which is renamed onto the target only once it is complete.
#ifndef LP_IO_FILE_IO_H
#define LP_IO_FILE_IO_H

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lp_io/io_error.h"

namespace lp_io {

// Replaces path with bytes; on failure path is untouched, the temporary removed, IoError thrown.
void writeFileAtomic(const std::string& path, const std::string& bytes);

// Writes every (name, bytes) into folder dir and removes the files named in `remove`: all are
// written to temporaries first and renamed only once all are complete, so that a failure leaves
// the folder as it was and a success leaves nothing of an earlier run among the new files.
// A missing folder is made, and removed again when the writing fails.
void writeFilesAtomic(const std::string& dir,
                      const std::vector<std::pair<std::string, std::string>>& files,
                      const std::vector<std::string>& remove);

// Bytes read so far, and the file's size (-1 when a pipe or terminal has none).
using ReadProgressFn = std::function<void(long long done, long long total)>;

// The bytes of a file for reading only: a regular file is mapped, so that a large scan is not
// copied; a pipe, terminal or "-" (standard input) is read to its end.
class InputFile {
  public:
    // IoError naming the file when it cannot be read or is a folder.
    explicit InputFile(const std::string& path, const ReadProgressFn& progress = {});
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    std::string_view bytes() const { return view_; }

  private:
    void* map_ = nullptr;
    size_t mapSize_ = 0;
    std::string copy_;
    std::string_view view_;
};

// The whole file, read as a stream so that pipes and /dev/stdin work; "-" is standard input.
// IoError naming the file when it cannot be read or is a folder.
std::string readFile(const std::string& path, const ReadProgressFn& progress = {});

}  // namespace lp_io

#endif  // LP_IO_FILE_IO_H
