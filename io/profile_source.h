// Where profiles come from: one interface for stored scans, the standard-input stream and
// scanners, so that every live command reads any of them and a new kind of sensor is one new
// source file.
//
// A source hands out profiles one at a time, in rising line order, together with what it knows
// about each (time stamp, encoder value, intensity). What goes wrong on the way is handed out in
// the same order, as events: profiles lost in transport, rows refused, the connection to a
// scanner lost and won back, the end. Nothing is thrown; a source that cannot go on says so with
// `failed` and its reason.
#ifndef LP_IO_PROFILE_SOURCE_H
#define LP_IO_PROFILE_SOURCE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "SG_baseDataType.h"

namespace lp_io {

// One profile: the points of one scan line in the library's form (a point without a
// measurement has z = 0), with the line number the source gives it.
struct Profile {
    long long line = 0;
    std::vector<SKrNL3DPosition> points;
    bool hasTimestamp = false;
    uint64_t timestampNs = 0;  // the sensor's clock where it has one, else arrival
    bool hasEncoder = false;
    int64_t encoder = 0;           // raw encoder count (the motion between profiles)
    std::vector<float> intensity;  // one per point where the source has it, else empty
};

// What one call of ProfileSource::next hands out.
enum class SourceEvent {
    profile,       // `profile` holds the next profile
    lost,          // profiles that could not be read whole: counted, never handed out
    rejected,      // a profile (or row) of the input refused; the source goes on
    controlLost,   // the scanner stopped answering; next() tries to win it back or ends
    reconnected,   // the scanner answers again and sends profiles
    end,           // no more profiles: the input ended or the source was stopped; `detail`
                   // non-empty when reading failed and cut the input short
    failed,        // the source cannot go on; `detail` says why
};

// The event's particulars beside the profile.
struct SourceNote {
    long long lostProfiles = 0;  // lost: how many profiles
    long long firstLine = -1;    // lost, rejected: the first line number concerned, -1 unknown
    long long row = -1;          // rejected: the input row (1-based) where known, else -1
    long long block = -1;        // lost: the sensor's buffer (frame) id where it has one
    std::string detail;          // the reason in words ("missing packets", "timeout", ...)
};

// A named count a source keeps (buffers completed, packets resent, ...), for the end record.
using SourceCount = std::pair<std::string, long long>;

class ProfileSource {
  public:
    virtual ~ProfileSource() = default;

    // Blocks until something happens; `profile` is overwritten only on SourceEvent::profile
    // (its vectors keep their capacity from call to call) and `note` is reset on every call.
    virtual SourceEvent next(Profile& profile, SourceNote& note) = 0;

    // Asks a blocked next() on another thread to return SourceEvent::end soon; safe to call
    // from any thread, and more than once.
    virtual void stop() {}

    // Words naming the source for messages: the file, "standard input", the scanner.
    virtual std::string describe() const = 0;

    // The source's counts so far, in a fixed order (empty when it keeps none).
    virtual std::vector<SourceCount> counts() const { return {}; }
};

// The name of an event, as reports print it.
inline const char* sourceEventName(SourceEvent e) {
    switch (e) {
        case SourceEvent::profile: return "profile";
        case SourceEvent::lost: return "lost";
        case SourceEvent::rejected: return "rejected";
        case SourceEvent::controlLost: return "controlLost";
        case SourceEvent::reconnected: return "reconnected";
        case SourceEvent::end: return "end";
        case SourceEvent::failed: return "failed";
    }
    return "unknown";
}

}  // namespace lp_io

#endif  // LP_IO_PROFILE_SOURCE_H
