// The live commands: `stream` reads profiles from standard input (CSV rows of the scan format or
// binary frames, docs/stream_format.md) and writes one JSON line per profile and per ended tree;
// `replay` feeds a stored scan into the same stages at a fixed line rate and reports latencies.
#ifndef LP_TOOL_STREAM_CMD_H
#define LP_TOOL_STREAM_CMD_H

#include <csignal>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "profile_source.h"
#include "scan_recorder.h"
#include "stream_source.h"
#include "stages/live.h"

namespace lp_tool {

// The JSON lines of the live output.
std::string startJson(const LiveRun& run);
std::string lineJson(const LiveRun& run, const LiveLine& l);
std::string treeJson(const LiveRun& run, const LiveTree& t);

// Reads the whole input, CSV or binary (told apart by the first bytes), through the reading
// library's stream source and runSource. Returns the exit code: 0, 3 after a bad frame (the
// message goes to err, after every result and the end record), 1 when a tool measured on no
// profile (the end record and err say which) or reading failed (the end record says so), or
// 128 + the signal when *stop holds one at the input's end (the signal ends the input; a frame
// it cut short is rejected). A failed write to out is a ToolError.
int runStream(std::istream& in, std::ostream& out, std::ostream& err, LiveRun& run,
              const volatile std::sig_atomic_t* stop = nullptr);

// How runSource reports: the program's name for messages, the recording to keep every profile
// in, and the exit status when the source fails.
struct SourceRun {
    const char* who = "laserprofile stream";
    lp_io::ScanRecorder* record = nullptr;
    int failureCode = 3;
};

// Every profile of a source (a camera) through the live stages, one JSON line per result and per
// event (rejected, lost, controlLost, reconnected; docs/stream_format.md), the end record with
// the source's counts. Returns as runStream does, or how.failureCode when the source fails (its
// message goes to err, after every result and the end record).
int runSource(lp_io::ProfileSource& source, std::ostream& out, std::ostream& err, LiveRun& run,
              const SourceRun& how, const volatile std::sig_atomic_t* stop = nullptr);

struct ReplayFigures {
    long long lines = 0;
    double seconds = 0;  // from the first arrival to the last result
    double medianMs = 0, p99Ms = 0, maxMs = 0;
    long long late = 0;  // results that came after the next line arrived
};

// Feeds scan at rateHz lines per second (0: as fast as the stages go); the JSON lines go to out
// when it is not null.
ReplayFigures replayScan(const Scan& scan, LiveRun& run, double rateHz, std::ostream* out);

}  // namespace lp_tool

#endif  // LP_TOOL_STREAM_CMD_H
