// Recording the received profiles to a .lps file (docs/scan_formats.md) as they arrive. The line
// count in the header is written when the recording ends; a recording cut off before (the
// program killed) is refused by the reader as truncated, never read as a shorter scan.
#ifndef LP_WEB_RECORDER_H
#define LP_WEB_RECORDER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "scan.h"

namespace lp_web {

class LpsRecorder {
  public:
    // Creates path, refusing one that exists; IoError naming it when it cannot.
    explicit LpsRecorder(std::string path);
    ~LpsRecorder();  // closes, as close() does (errors unreported)
    LpsRecorder(const LpsRecorder&) = delete;
    LpsRecorder& operator=(const LpsRecorder&) = delete;

    void append(const lp_tool::Line& line);
    // Writes the line count and closes; IoError when any write failed.
    void close();
    const std::string& path() const { return path_; }
    uint64_t lines() const { return lines_; }

  private:
    std::string path_;
    std::FILE* f_ = nullptr;
    uint64_t lines_ = 0;
    bool failed_ = false;
};

// "<dir>/recording-YYYYmmdd-HHMMSS[-n].lps", a name not yet taken.
std::string recordingPath(const std::string& dir);

// "" when a name from a request can only mean a .lps file directly in the recordings' folder
// (checkFileName, ending ".lps"); else why not.
std::string checkRecordingName(const std::string& name);

struct RecordingEntry {
    std::string name;
    unsigned long long lines = 0;  // as its header says (0: a recording cut off)
    unsigned long long bytes = 0;
};
// The regular files of dir that checkRecordingName takes and that begin as a .lps file does,
// by name, without `busy` (the path being recorded); none when dir cannot be read.
std::vector<RecordingEntry> listRecordings(const std::string& dir, const std::string& busy);

}  // namespace lp_web

#endif  // LP_WEB_RECORDER_H
