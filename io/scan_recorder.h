// Keeps every profile of a live run in a .lps file as it arrives (docs/scan_formats.md), so that
// a recording of any length needs no memory and can be measured, run or replayed later.
//
// The profiles go to FILE.part; close() writes the line count into the header and renames the
// file into place, so that FILE is either absent or whole. The recorder throws lp_io::IoError
// when the file cannot be written.
#ifndef LP_IO_SCAN_RECORDER_H
#define LP_IO_SCAN_RECORDER_H

#include <cstdio>
#include <string>

#include "lp_io/scan.h"

namespace lp_io {

class ScanRecorder {
  public:
    explicit ScanRecorder(std::string path);
    ~ScanRecorder();  // a recorder not closed removes its part file
    ScanRecorder(const ScanRecorder&) = delete;
    ScanRecorder& operator=(const ScanRecorder&) = delete;

    // One line; its intensity beside it when `intensity` has one value per point (the .lps
    // format keeps it per line: lines without read back as NaN).
    void add(const Line& line, const std::vector<float>& intensity = {});
    void close();
    long long lines() const { return lines_; }

  private:
    std::string path_, part_;
    std::FILE* f_ = nullptr;
    long long lines_ = 0;
    std::string buf_;
};

}  // namespace lp_io

#endif  // LP_IO_SCAN_RECORDER_H
