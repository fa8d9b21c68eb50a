// The profile sources that read what the program already reads: a stored scan, and the live
// stream on an input stream (CSV rows of the scan format or binary frames, docs/stream_format.md,
// told apart by the first four bytes).
#ifndef LP_IO_STREAM_SOURCE_H
#define LP_IO_STREAM_SOURCE_H

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "lp_io/scan.h"
#include "profile_source.h"

namespace lp_io {

// The frame mark that opens every binary frame.
constexpr char kFrameMark[4] = {'L', 'P', 'F', '1'};
constexpr size_t kFrameHeaderBytes = 16;  // mark, uint32 point count, int64 line number
// The most points a frame may claim (docs/stream_format.md): a bad count ends the stream before
// a buffer of its size is asked for.
constexpr uint32_t kMaxFramePoints = 1u << 20;

// Appends one binary frame of `line` (numbered `index`) to out.
void appendFrame(std::string& out, long long index, const Line& line);

// Profiles of an input stream, one per CSV line number or per frame. A malformed CSV row
// rejects its profile (SourceEvent::rejected with the row and the line); a frame with a negative
// line number or a non-finite coordinate is rejected the same way; a frame of the wrong size,
// cut short or of more than kMaxFramePoints ends the stream with SourceEvent::failed ("frame N:
// why"). CSV is read as it arrives, a profile handed out once the next one's first row (or the
// end) is in; when reading itself fails, the gathered profile leaves and then
// SourceEvent::end, its `detail` saying so. Nothing is read before the first next(). `in` must
// outlive the source.
std::unique_ptr<ProfileSource> openStreamSource(std::istream& in, std::string name);

// The lines of a stored scan (the source keeps it), numbered from 0.
std::unique_ptr<ProfileSource> openScanSource(Scan scan, std::string name);

}  // namespace lp_io

#endif  // LP_IO_STREAM_SOURCE_H
