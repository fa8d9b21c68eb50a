#include "camera_source.h"

#include <arv.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

#include "camera_format.h"

namespace lp_io {
namespace {

using Clock = std::chrono::steady_clock;
constexpr guint64 kPopSliceUs = 50000;        // how often a waiting next() looks at stop()
constexpr double kFirstBackoffSeconds = 0.25;  // reconnection: first pause, doubled each time
constexpr double kMaxBackoffSeconds = 2.0;
constexpr guint64 kLastShortFrameId = 65535;   // 16-bit block ids wrap to 1 after this
constexpr guint64 kWrapWindow = 32768;
const char* const kNeverArrived = "buffers never arrived";

struct GObjectUnref {
    void operator()(void* p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

std::string take(GError*& e, const std::string& what) {
    std::string m = what + ": " + (e && e->message ? e->message : "unknown error");
    g_clear_error(&e);
    return m;
}

std::string orEmpty(const char* s) { return s ? s : ""; }

const char* statusWords(ArvBufferStatus s) {
    switch (s) {
        case ARV_BUFFER_STATUS_SUCCESS: return "complete";
        case ARV_BUFFER_STATUS_CLEARED: return "cleared";
        case ARV_BUFFER_STATUS_TIMEOUT: return "timeout";
        case ARV_BUFFER_STATUS_MISSING_PACKETS: return "missing packets";
        case ARV_BUFFER_STATUS_WRONG_PACKET_ID: return "wrong packet id";
        case ARV_BUFFER_STATUS_SIZE_MISMATCH: return "size mismatch";
        case ARV_BUFFER_STATUS_FILLING: return "still filling";
        case ARV_BUFFER_STATUS_ABORTED: return "aborted";
        default: return "unknown status";
    }
}

// Block ids rise by one per buffer; short (16-bit) ids skip 0 when they wrap.
long long frameStep(guint64 last, guint64 id) {
    if (id > last) return static_cast<long long>(id - last);
    if (last <= kLastShortFrameId && last - id > kWrapWindow)
        return static_cast<long long>(kLastShortFrameId - last + id);
    return 0;  // the same or an older buffer
}

bool has(ArvCamera* cam, const char* feature) {
    GError* e = nullptr;
    const gboolean ok = arv_camera_is_feature_available(cam, feature, &e);
    g_clear_error(&e);
    return ok;
}

// The Scan3d conversion of one coordinate; "" or the reason naming the missing feature.
std::string readAxis(ArvCamera* cam, const char* coordinate, const char* formatName,
                     AxisConversion& axis) {
    const std::string need = std::string(" (needed to convert ") + formatName + ")";
    for (const char* f : {"Scan3dCoordinateSelector", "Scan3dCoordinateScale",
                          "Scan3dCoordinateOffset"})
        if (!has(cam, f))
            return std::string("the camera's description has no ") + f + need;
    GError* e = nullptr;
    if (!arv_camera_is_enumeration_entry_available(cam, "Scan3dCoordinateSelector", coordinate,
                                                   &e)) {
        g_clear_error(&e);
        return std::string("the camera's Scan3dCoordinateSelector has no ") + coordinate + need;
    }
    arv_camera_set_string(cam, "Scan3dCoordinateSelector", coordinate, &e);
    if (e) return take(e, std::string("selecting ") + coordinate);
    axis.scale = arv_camera_get_float(cam, "Scan3dCoordinateScale", &e);
    if (e) return take(e, std::string("reading Scan3dCoordinateScale of ") + coordinate);
    axis.offset = arv_camera_get_float(cam, "Scan3dCoordinateOffset", &e);
    if (e) return take(e, std::string("reading Scan3dCoordinateOffset of ") + coordinate);
    axis.hasInvalid = false;
    if (has(cam, "Scan3dInvalidDataFlag")) {
        axis.hasInvalid = arv_camera_get_boolean(cam, "Scan3dInvalidDataFlag", &e);
        if (e) return take(e, std::string("reading Scan3dInvalidDataFlag of ") + coordinate);
    }
    if (axis.hasInvalid) {
        if (!has(cam, "Scan3dInvalidDataValue"))
            return "the camera's description has no Scan3dInvalidDataValue (its "
                   "Scan3dInvalidDataFlag is set for " +
                   std::string(coordinate) + ")";
        axis.invalidValue = arv_camera_get_float(cam, "Scan3dInvalidDataValue", &e);
        if (e) return take(e, std::string("reading Scan3dInvalidDataValue of ") + coordinate);
    }
    return "";
}

// The format to acquire in: the user's, or the camera's first among rangeFormats().
std::string chooseFormat(ArvCamera* cam, const CameraOptions& o, const RangeFormat*& chosen) {
    GError* e = nullptr;
    guint n = 0;
    const char** names = arv_camera_dup_available_pixel_formats_as_strings(cam, &n, &e);
    if (e) return take(e, "reading the camera's pixel formats");
    std::vector<std::string> offered;
    for (guint k = 0; k < n; ++k) offered.push_back(orEmpty(names[k]));
    g_free(names);
    auto offers = [&](const char* name) {
        return std::find(offered.begin(), offered.end(), name) != offered.end();
    };
    chosen = nullptr;
    if (!o.pixelFormat.empty()) {
        chosen = findRangeFormat(o.pixelFormat);
        if (!chosen) return "pixel format " + o.pixelFormat + " is not one this reader converts";
        if (!offers(chosen->name)) return "the camera does not offer pixel format " + o.pixelFormat;
        if (chosen->userScaled && o.monoScale == 0.0)
            return std::string(chosen->name) + " is read as range only with a scale given";
        return "";
    }
    for (const RangeFormat& f : rangeFormats()) {
        if (f.userScaled && o.monoScale == 0.0) continue;
        if (offers(f.name)) {
            chosen = &f;
            return "";
        }
    }
    std::string list;
    for (const std::string& s : offered) list += (list.empty() ? "" : ", ") + s;
    return "the camera offers no 3D pixel format this reader converts (it offers: " + list +
           "; Mono16 is read as range when its scale is given)";
}

// The Intensity component enabled beside the Range; their ids find their parts in a buffer.
std::string enableIntensity(ArvCamera* cam, guint& rangeId, guint& intensityId) {
    const char* const need = " (needed for the intensity)";
    if (!has(cam, "ComponentSelector"))
        return std::string("the camera's description has no ComponentSelector") + need;
    GError* e = nullptr;
    for (const char* c : {"Range", "Intensity"})
        if (!arv_camera_is_enumeration_entry_available(cam, "ComponentSelector", c, &e)) {
            g_clear_error(&e);
            return std::string("the camera's ComponentSelector has no ") + c + need;
        }
    if (arv_camera_is_gv_device(cam) && arv_camera_gv_is_multipart_supported(cam, &e)) {
        arv_camera_gv_set_multipart(cam, TRUE, &e);
        if (e) return take(e, "enabling multipart buffers");
    }
    g_clear_error(&e);
    // The Range last, so that the selector is left on it for the features that follow.
    arv_camera_select_component(cam, "Intensity", ARV_COMPONENT_SELECTION_FLAGS_ENABLE,
                                &intensityId, &e);
    if (e) return take(e, "enabling the Intensity component");
    arv_camera_select_component(cam, "Range", ARV_COMPONENT_SELECTION_FLAGS_ENABLE, &rangeId, &e);
    if (e) return take(e, "enabling the Range component");
    return "";
}

// The range image of a buffer: the whole image, or the range component's part of a multipart
// buffer.
struct ImagePart {
    const unsigned char* data = nullptr;
    size_t size = 0;
    guint32 format = 0;
    int width = 0, height = 0;
};

// `features` is the geometry the camera's features gave, for chunk-data buffers: their leader
// carries none (the image is their first chunk), and Aravis has none to give.
bool findPart(ArvBuffer* b, bool byComponent, guint component, const ImagePart& features,
              ImagePart& part) {
    const ArvBufferPayloadType type = arv_buffer_get_payload_type(b);
    if (type == ARV_BUFFER_PAYLOAD_TYPE_CHUNK_DATA ||
        type == ARV_BUFFER_PAYLOAD_TYPE_EXTENDED_CHUNK_DATA) {
        part = features;
        part.data = static_cast<const unsigned char*>(arv_buffer_get_data(b, &part.size));
        return true;
    }
    if (type != ARV_BUFFER_PAYLOAD_TYPE_MULTIPART) {
        part.data = static_cast<const unsigned char*>(arv_buffer_get_data(b, &part.size));
        part.format = arv_buffer_get_image_pixel_format(b);
        part.width = arv_buffer_get_image_width(b);
        part.height = arv_buffer_get_image_height(b);
        return true;
    }
    const gint k = byComponent ? arv_buffer_find_component(b, component)
                               : (arv_buffer_get_n_parts(b) > 0 ? 0 : -1);
    if (k < 0) return false;
    const guint at = static_cast<guint>(k);
    const ArvBufferPartDataType kind = arv_buffer_get_part_data_type(b, at);
    if (kind == ARV_BUFFER_PART_DATA_TYPE_CHUNK_DATA || kind == ARV_BUFFER_PART_DATA_TYPE_UNKNOWN)
        return false;  // not an image: Aravis has no geometry to give
    part.data = static_cast<const unsigned char*>(arv_buffer_get_part_data(b, at, &part.size));
    part.format = arv_buffer_get_part_pixel_format(b, at);
    part.width = arv_buffer_get_part_width(b, at);
    part.height = arv_buffer_get_part_height(b, at);
    return true;
}

void onControlLost(ArvDevice*, gpointer flag) {
    static_cast<std::atomic<bool>*>(flag)->store(true);
}

// One connection to the camera, from opening to closing.
struct Session {
    GPtr<ArvCamera> camera;
    GPtr<ArvStream> stream;
    gulong handler = 0;
    RowConversion conv;
    AxisConversion encoder;  // x from an encoder count
    int height = 0;
    bool components = false;  // the intensity asked for: parts are found by component id
    guint rangeId = 0, intensityId = 0;
    std::string summary;  // the format, the geometry and the units, for messages
    bool unreachable = false;  // control lost: telling the camera to stop would only wait

    ~Session() {
        if (camera) {
            GError* e = nullptr;
            if (stream && !unreachable) arv_camera_stop_acquisition(camera.get(), &e);
            g_clear_error(&e);
            if (handler) g_signal_handler_disconnect(arv_camera_get_device(camera.get()), handler);
        }
        stream.reset();  // joins the stream's thread before the camera goes
    }
};

std::string openSession(const CameraOptions& o, std::atomic<bool>& controlLost,
                        std::unique_ptr<Session>& out) {
    auto s = std::make_unique<Session>();
    GError* e = nullptr;
    s->camera.reset(arv_camera_new(o.id.empty() ? nullptr : o.id.c_str(), &e));
    if (!s->camera)
        return take(e, o.id.empty() ? std::string("no camera found")
                                    : "cannot open camera " + o.id);
    ArvCamera* cam = s->camera.get();
    if (arv_camera_is_gv_device(cam)) {
        if (o.packetSize > 0) {
            arv_camera_gv_set_packet_size(cam, o.packetSize, &e);
            if (e) return take(e, "setting the packet size");
        } else {
            // A camera that does not take part in the search keeps its own packet size.
            arv_camera_gv_auto_packet_size(cam, &e);
            g_clear_error(&e);
        }
    }
    const RangeFormat* format = nullptr;
    std::string why = chooseFormat(cam, o, format);
    if (!why.empty()) return why;
    arv_camera_set_pixel_format_from_string(cam, format->name, &e);
    if (e) return take(e, std::string("setting pixel format ") + format->name);
    if (o.intensity) {
        if (!(why = enableIntensity(cam, s->rangeId, s->intensityId)).empty()) return why;
        s->components = true;
    }
    for (const CameraSetting& c : o.settings) {
        const std::string text = c.name + "=" + c.value;
        if (!has(cam, c.name.c_str())) return "the camera has no feature " + c.name;
        arv_device_set_features_from_string(arv_camera_get_device(cam), text.c_str(), &e);
        if (e) return take(e, "setting " + text);
    }
    gint x = 0, y = 0, width = 0, height = 0;
    arv_camera_get_region(cam, &x, &y, &width, &height, &e);
    if (e) return take(e, "reading Width and Height");
    if (width <= 0 || height <= 0)
        return "the camera's Width and Height are " + std::to_string(width) + " x " +
               std::to_string(height);
    s->conv.format = format;
    s->conv.width = width;
    s->height = height;
    s->encoder = {o.encoderPitch, 0.0, false, 0.0};
    if (o.encoderChunk != 0 && format->channels < 3 && has(cam, "Scan3dCoordinateSelector")) {
        GError* ignored = nullptr;
        // B's conversion is the encoder's where the sensor describes it.
        if (arv_camera_is_enumeration_entry_available(cam, "Scan3dCoordinateSelector",
                                                      "CoordinateB", &ignored) &&
            !(why = readAxis(cam, "CoordinateB", format->name, s->encoder)).empty())
            return why;
        g_clear_error(&ignored);
    }
    if (format->userScaled) {
        s->conv.a = {o.monoPointPitch, 0.0, false, 0.0};
        s->conv.c = {o.monoScale, o.monoOffset, true, 0.0};
    } else {
        // Range-only formats still need A: y is the column through A's scale and offset.
        if (!(why = readAxis(cam, "CoordinateA", format->name, s->conv.a)).empty()) return why;
        if (format->channels == 3 &&
            !(why = readAxis(cam, "CoordinateB", format->name, s->conv.b)).empty())
            return why;
        if (!(why = readAxis(cam, "CoordinateC", format->name, s->conv.c)).empty()) return why;
    }
    const guint payload = arv_camera_get_payload(cam, &e);
    if (e) return take(e, "reading PayloadSize");
    if (payload < imageBytes(s->conv, height))
        return "the camera's PayloadSize is smaller than Width x Height pixels of " +
               std::string(format->name);
    s->stream.reset(arv_camera_create_stream(cam, nullptr, nullptr, &e));
    if (!s->stream) return take(e, "opening the stream");
    if (ARV_IS_GV_STREAM(s->stream.get()) && o.socketBufferBytes > 0)
        g_object_set(s->stream.get(), "socket-buffer", ARV_GV_STREAM_SOCKET_BUFFER_FIXED,
                     "socket-buffer-size", o.socketBufferBytes, nullptr);
    for (int k = 0; k < std::max(1, o.buffers); ++k)
        arv_stream_push_buffer(s->stream.get(), arv_buffer_new_allocate(payload));
    s->handler = g_signal_connect(arv_camera_get_device(cam), "control-lost",
                                  G_CALLBACK(onControlLost), &controlLost);
    s->summary = std::string(format->name) + ", " + std::to_string(width) + " points x " +
                 std::to_string(height) + " profiles per buffer" +
                 (s->components ? ", with intensity" : "");
    for (const char* f : {"Scan3dDistanceUnit", "Scan3dOutputMode"})
        if (has(cam, f)) {
            const char* v = arv_camera_get_string(cam, f, &e);
            if (!e && v) s->summary += std::string(", ") + f + " " + v;
            g_clear_error(&e);
        }
    arv_camera_set_acquisition_mode(cam, ARV_ACQUISITION_MODE_CONTINUOUS, &e);
    g_clear_error(&e);  // a camera without the feature streams continuously anyway
    arv_camera_start_acquisition(cam, &e);
    if (e) return take(e, "starting acquisition");
    out = std::move(s);
    return "";
}

class CameraSource final : public ProfileSource {
  public:
    explicit CameraSource(CameraOptions options) : o_(std::move(options)) {}
    ~CameraSource() override { release(); }

    std::string open() { return openSession(o_, controlLost_, s_); }

    SourceEvent next(Profile& profile, SourceNote& note) override {
        note = SourceNote{};
        while (true) {
            if (stop_.load()) return SourceEvent::end;
            if (!pending_.empty()) {
                note = std::move(pending_.front());
                pending_.pop_front();
                return SourceEvent::lost;
            }
            if (reachedEnd()) return SourceEvent::end;
            if (current_ && row_ < rows_) {
                deliver(profile);
                return SourceEvent::profile;
            }
            releaseBuffer();
            if (lost_) return reconnect(note);
            ArvBuffer* b = arv_stream_timeout_pop_buffer(s_->stream.get(), kPopSliceUs);
            if (b) {
                take(b);
                quietSince_ = Clock::now();
                continue;
            }
            if (controlLost_.load() || (quietFor() > o_.bufferTimeoutSeconds && !answers())) {
                note.detail = "the camera stopped answering";
                note.firstLine = nextLine_;
                keepStats();
                s_->unreachable = true;
                lost_ = true;  // the session is closed by the next call: closing takes seconds
                return SourceEvent::controlLost;
            }
        }
    }

    void stop() override { stop_.store(true); }

    std::string describe() const override {
        return "camera " + (o_.id.empty() ? std::string("(first found)") : o_.id);
    }
    // What the camera was set to: format, points and profiles per buffer, unit, output mode.
    std::string summary() const { return s_ ? s_->summary : ""; }

    std::vector<SourceCount> counts() const override {
        guint64 done = 0, failures = 0, underruns = 0, resent = 0, missing = 0;
        if (s_ && s_->stream && !lost_) {  // a lost session's counts are in kept_ already
            arv_stream_get_statistics(s_->stream.get(), &done, &failures, &underruns);
            if (ARV_IS_GV_STREAM(s_->stream.get()))
                arv_gv_stream_get_statistics(ARV_GV_STREAM(s_->stream.get()), &resent, &missing);
        }
        auto ll = [](guint64 v, long long before) { return static_cast<long long>(v) + before; };
        return {{"buffersCompleted", ll(done, kept_[0])},
                {"buffersFailed", ll(failures, kept_[1])},
                {"underruns", ll(underruns, kept_[2])},
                {"resentPackets", ll(resent, kept_[3])},
                {"missingPackets", ll(missing, kept_[4])},
                {"profilesLost", profilesLost_},
                {"reconnects", reconnects_}};
    }

  private:
    CameraOptions o_;
    std::unique_ptr<Session> s_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> controlLost_{false};
    ArvBuffer* current_ = nullptr;
    const unsigned char* data_ = nullptr;
    int row_ = 0, rows_ = 0;
    uint64_t timestamp_ = 0;              // the buffer's
    std::vector<int64_t> stamps_, encoders_;  // the buffer's per-line chunks, where it has them
    RowConversion conv_;                      // the buffer's conversion
    AxisConversion encoder_;
    const unsigned char* intensity_ = nullptr;  // the buffer's intensity part, where it fits
    guint32 intensityFormat_ = 0;
    bool haveFrame_ = false;
    bool lost_ = false;  // control lost: the next call reconnects or fails
    guint64 lastFrame_ = 0;
    long long nextLine_ = 0;
    long long profilesLost_ = 0, reconnects_ = 0;
    long long kept_[5] = {0, 0, 0, 0, 0};  // Aravis's counts of the sessions before this one
    std::deque<SourceNote> pending_;
    Clock::time_point quietSince_ = Clock::now();
    const char* gapReason_ = kNeverArrived;  // what made the buffers of the next gap go missing

    double quietFor() const {
        return std::chrono::duration<double>(Clock::now() - quietSince_).count();
    }
    // Asked after a quiet spell: does the camera still answer a register read? Aravis's own
    // heartbeat says so too, but only after several of its periods.
    bool answers() {
        quietSince_ = Clock::now();
        GError* e = nullptr;
        arv_camera_get_payload(s_->camera.get(), &e);
        const bool ok = e == nullptr;
        g_clear_error(&e);
        return ok;
    }

    bool reachedEnd() const { return o_.maxProfiles > 0 && nextLine_ >= o_.maxProfiles; }

    void lose(long long profiles, long long block, const char* why) {
        if (o_.maxProfiles > 0) profiles = std::min(profiles, o_.maxProfiles - nextLine_);
        if (profiles <= 0) return;
        SourceNote n;
        n.lostProfiles = profiles;
        n.firstLine = nextLine_;
        n.block = block;
        n.detail = why;
        pending_.push_back(std::move(n));
        profilesLost_ += profiles;
        nextLine_ += profiles;
    }

    // A buffer from the stream: its rows to hand out, or its loss to report.
    void take(ArvBuffer* b) {
        const guint64 id = arv_buffer_get_frame_id(b);
        const long long block = static_cast<long long>(id);
        const ArvBufferStatus status = arv_buffer_get_status(b);
        if (id == 0 && status != ARV_BUFFER_STATUS_SUCCESS) {
            // A buffer whose leader never came has no id: the next buffer's id shows the gap.
            gapReason_ = statusWords(status);
            arv_stream_push_buffer(s_->stream.get(), b);
            return;
        }
        if (haveFrame_) {
            const long long step = frameStep(lastFrame_, id);
            if (step == 0) {
                // A repeated or late buffer: its rows' place is taken; never hand them out twice.
                arv_stream_push_buffer(s_->stream.get(), b);
                return;
            }
            if (step > 1) lose((step - 1) * s_->height, -1, gapReason_);
        }
        gapReason_ = kNeverArrived;
        haveFrame_ = true;
        lastFrame_ = id;
        const ArvBufferPayloadType type = arv_buffer_get_payload_type(b);
        ImagePart range;
        const char* why = nullptr;
        if (status != ARV_BUFFER_STATUS_SUCCESS)
            why = statusWords(status);
        else if (type != ARV_BUFFER_PAYLOAD_TYPE_IMAGE &&
                 type != ARV_BUFFER_PAYLOAD_TYPE_CHUNK_DATA &&
                 type != ARV_BUFFER_PAYLOAD_TYPE_EXTENDED_CHUNK_DATA &&
                 type != ARV_BUFFER_PAYLOAD_TYPE_MULTIPART)
            why = "not an image";
        else if (!findPart(b, s_->components, s_->rangeId, featureGeometry(), range))
            why = "no range part";
        else if (range.format != s_->conv.format->code)
            why = "pixel format changed";
        else if (range.width != s_->conv.width)
            why = "width changed";
        else if (range.height <= 0 || range.size < imageBytes(s_->conv, range.height))
            why = "size mismatch";
        if (why) {
            const int h = status == ARV_BUFFER_STATUS_SUCCESS && range.height > 0 ? range.height
                                                                                 : s_->height;
            lose(h, block, why);
            arv_stream_push_buffer(s_->stream.get(), b);
            return;
        }
        current_ = b;
        data_ = range.data;
        row_ = 0;
        rows_ = range.height;
        timestamp_ = arv_buffer_get_timestamp(b);
        readChunk(b, o_.timestampChunk, false, stamps_);
        readChunk(b, o_.encoderChunk, true, encoders_);
        readCoordinates(b);
        readIntensity(b);
    }

    ImagePart featureGeometry() const {
        ImagePart g;
        g.format = s_->conv.format->code;
        g.width = s_->conv.width;
        g.height = s_->height;
        return g;
    }

    // This buffer's conversion: the features' values, or those its coordinates chunk repeats.
    void readCoordinates(ArvBuffer* b) {
        conv_ = s_->conv;
        encoder_ = s_->encoder;
        if (o_.coordinateChunk == 0 || conv_.format->userScaled || !arv_buffer_has_chunks(b))
            return;
        size_t size = 0;
        const void* chunk = arv_buffer_get_chunk_data(b, o_.coordinateChunk, &size);
        AxisConversion a = conv_.a, bAxis = conv_.b, c = conv_.c;
        if (!chunk || !chunkCoordinates(static_cast<const unsigned char*>(chunk), size,
                                        o_.chunkBigEndian, a, bAxis, c))
            return;
        conv_.a = a;
        conv_.b = bAxis;
        conv_.c = c;
        encoder_.scale = bAxis.scale;  // the encoder count is B's raw value
        encoder_.offset = bAxis.offset;
    }

    // The intensity part beside the range where it was asked for and fits the range's rows.
    void readIntensity(ArvBuffer* b) {
        intensity_ = nullptr;
        ImagePart part;
        if (!s_->components || !findPart(b, true, s_->intensityId, featureGeometry(), part))
            return;
        const size_t bytes = static_cast<size_t>(intensityBytes(part.format));
        if (bytes == 0 || part.width != conv_.width || part.height != rows_ ||
            part.size < bytes * static_cast<size_t>(conv_.width) * static_cast<size_t>(rows_))
            return;
        intensity_ = part.data;
        intensityFormat_ = part.format;
    }

    // A per-line chunk of the buffer; empty when the buffer does not carry it.
    void readChunk(ArvBuffer* b, uint64_t id, bool isSigned, std::vector<int64_t>& values) {
        values.clear();
        if (id == 0 || !arv_buffer_has_chunks(b)) return;
        size_t size = 0;
        const void* chunk = arv_buffer_get_chunk_data(b, id, &size);
        if (chunk)
            chunkValues(static_cast<const unsigned char*>(chunk), size, rows_, o_.chunkBigEndian,
                        isSigned, values);
    }

    void deliver(Profile& p) {
        const size_t r = static_cast<size_t>(row_);
        p.hasEncoder = r < encoders_.size();
        p.encoder = p.hasEncoder ? encoders_[r] : 0;
        const double x = p.hasEncoder
                             ? encoder_.offset + encoder_.scale * static_cast<double>(p.encoder)
                             : static_cast<double>(nextLine_) * o_.linePitch;
        convertRow(data_, conv_, row_, rows_, x, p.points);
        p.line = nextLine_;
        p.hasTimestamp = r < stamps_.size() || timestamp_ != 0;
        p.timestampNs = r < stamps_.size() ? static_cast<uint64_t>(stamps_[r]) : timestamp_;
        if (intensity_)
            convertIntensityRow(intensity_, intensityFormat_, conv_.width, row_, p.intensity);
        else
            p.intensity.clear();
        ++row_;
        ++nextLine_;
    }

    void releaseBuffer() {
        if (!current_) return;
        if (s_ && s_->stream)
            arv_stream_push_buffer(s_->stream.get(), current_);
        else
            g_object_unref(current_);
        current_ = nullptr;
        data_ = nullptr;
        intensity_ = nullptr;
    }

    void release() {
        releaseBuffer();
        s_.reset();
    }

    void keepStats() {
        const std::vector<SourceCount> c = counts();
        for (int k = 0; k < 5; ++k) kept_[k] = c[static_cast<size_t>(k)].second;
    }

    // Control was lost: reopen with a growing pause while the options allow it.
    SourceEvent reconnect(SourceNote& note) {
        if (o_.reconnectSeconds <= 0) {
            note.detail = "lost control of the camera (reconnection not asked for)";
            return SourceEvent::failed;
        }
        s_.reset();
        const Clock::time_point deadline =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(o_.reconnectSeconds));
        double pause = kFirstBackoffSeconds;
        std::string last;
        while (!stop_.load()) {
            controlLost_.store(false);
            std::unique_ptr<Session> s;
            last = openSession(o_, controlLost_, s);
            if (s) {
                s_ = std::move(s);
                lost_ = false;
                quietSince_ = Clock::now();
                haveFrame_ = false;  // the camera numbers its buffers afresh
                ++reconnects_;
                note.firstLine = nextLine_;
                note.detail = "the camera answers again";
                return SourceEvent::reconnected;
            }
            if (Clock::now() >= deadline) break;
            const Clock::time_point wake =
                std::min(deadline, Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(pause)));
            while (!stop_.load() && Clock::now() < wake)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            pause = std::min(kMaxBackoffSeconds, pause * 2);
        }
        if (stop_.load()) return SourceEvent::end;
        note.detail = "lost control of the camera; no answer within " +
                      std::to_string(static_cast<long long>(o_.reconnectSeconds)) + " s (" + last +
                      ")";
        return SourceEvent::failed;
    }
};

}  // namespace

std::vector<CameraInfo> listCameras() {
    arv_update_device_list();
    std::vector<CameraInfo> found;
    const unsigned n = arv_get_n_devices();
    for (unsigned k = 0; k < n; ++k)
        found.push_back({orEmpty(arv_get_device_id(k)), orEmpty(arv_get_device_vendor(k)),
                         orEmpty(arv_get_device_model(k)), orEmpty(arv_get_device_serial_nbr(k)),
                         orEmpty(arv_get_device_address(k)), orEmpty(arv_get_device_protocol(k))});
    return found;
}

std::vector<std::pair<const char*, std::string>> cameraFields(const CameraInfo& c) {
    return {{"id", c.id},         {"vendor", c.vendor},   {"model", c.model},
            {"serial", c.serial}, {"address", c.address}, {"protocol", c.protocol}};
}

bool parseCameraSetting(const std::string& text, CameraSetting& setting) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    setting.name = text.substr(0, eq);
    setting.value = text.substr(eq + 1);
    return true;
}

CameraOpenResult openCamera(const CameraOptions& options) {
    CameraOpenResult r;
    auto source = std::make_unique<CameraSource>(options);
    r.error = source->open();
    if (!r.error.empty()) return r;
    r.summary = source->summary();
    r.source = std::move(source);
    return r;
}

}  // namespace lp_io
