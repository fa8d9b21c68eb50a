#include "fake_profiler.h"

#include <arv.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "gvsp_sender.h"

namespace lp_io_test {
namespace {

constexpr uint32_t kScan3dOutputMode = 0x4004;  // the registers of tests/data/line_profiler.xml
constexpr uint32_t kCalibratedAbcGrid = 1, kCalibratedAcLinescan = 2, kCalibratedCLinescan = 3;
constexpr uint32_t kScan3dSelector = 0x4008;
constexpr uint32_t kScan3dScale = 0x4010;
constexpr uint32_t kScan3dOffset = 0x4040;
constexpr uint32_t kScan3dInvalidFlag = 0x4070;
constexpr uint32_t kScan3dInvalidValue = 0x4080;
// The simulated sensor's own registers for what Aravis's fake camera does not do: acquisition
// start and stop land here first, chunks and components are switched here.
constexpr uint32_t kAcquisitionRequest = 0x4100;
constexpr uint32_t kChunkModeActive = 0x4104;
constexpr uint32_t kChunkEnable = 0x4110;  // [timestamp, encoder, coordinates], 4 bytes each
constexpr uint32_t kComponentEnable = 0x4128;  // [range, intensity]
constexpr uint32_t kComponentId = 0x4130;      // [range, intensity]
// GigE Vision bootstrap registers: the stream channel's capabilities (multipart buffers) and its
// packet size, as the client negotiated it.
constexpr uint32_t kMultipartCapability = 0x0d20, kMultipartBit = 0x40;
constexpr uint32_t kStreamPacketSize = 0x0d04;
constexpr uint16_t kRangeId = 1, kIntensityId = 2;
constexpr auto kConductorPoll = std::chrono::milliseconds(1);
constexpr uint32_t kGround = 10000, kBox = 18000, kGrooveSlope = 300;
constexpr uint32_t kMissingEvery = 97;

uint32_t mix(long long line, int col) {
    uint32_t h = static_cast<uint32_t>(line) * 0x9E3779B1u ^ static_cast<uint32_t>(col) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// The scene's raw range at (line, column); 0 where nothing is measured.
uint32_t rawRange(const FakeProfilerSetup& s, long long line, int col) {
    const long long l = line % s.sceneLines;
    if (mix(line, col) % kMissingEvery == 0) return 0;
    uint32_t raw = kGround;
    const int boxFrom = s.width * 3 / 10, boxTo = s.width / 2;
    const int groove = s.width * 3 / 4, half = std::max(2, s.width / 16);
    if (l >= s.sceneLines / 4 && l < s.sceneLines / 2 && col >= boxFrom && col < boxTo) raw = kBox;
    const int d = std::abs(col - groove);
    if (d < half) raw -= kGrooveSlope * static_cast<uint32_t>(half - d);
    return raw + mix(line + 7, col) % 7;
}

bool hasA(const std::string& f) {
    return f == "Coord3D_AC16" || f == "Coord3D_AC16_Planar" || f == "Coord3D_ABC32f";
}
bool isFloatFormat(const std::string& f) { return f == "Coord3D_C32f" || f == "Coord3D_ABC32f"; }
uint16_t rawA(int col) { return static_cast<uint16_t>(col + 20); }  // AC16's A, not the column itself

void writeDouble(ArvFakeCamera* cam, uint32_t address, double v) {
    guint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits = GUINT64_TO_BE(bits);
    arv_fake_camera_write_memory(cam, address, sizeof bits, &bits);
}

void writeU32(ArvFakeCamera* cam, uint32_t address, uint32_t v) {
    const guint32 be = GUINT32_TO_BE(v);
    arv_fake_camera_write_memory(cam, address, sizeof be, &be);
}

uint32_t readU32(ArvFakeCamera* cam, uint32_t address) {
    guint32 v = 0;
    arv_fake_camera_read_register(cam, address, &v);
    return v;
}

template <class T>
void appendLe(std::vector<unsigned char>& out, T v) {
    unsigned char b[sizeof v];
    std::memcpy(b, &v, sizeof v);  // the hosts this builds for are little-endian
    out.insert(out.end(), b, b + sizeof v);
}

void appendChunkTag(std::vector<unsigned char>& out, uint64_t id, size_t length) {
    for (uint32_t v : {static_cast<uint32_t>(id), static_cast<uint32_t>(length)})
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<unsigned char>(v >> shift));
}

// Rows `frame * height` on of the scene in `format`, into `out` (the image's bytes).
void fillRows(const FakeProfilerSetup& s, long long frame, int width, int height, uint32_t format,
              unsigned char* out) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int r = 0; r < height; ++r) {
        const long long line = frame * height + r;
        for (int c = 0; c < width; ++c) {
            const uint32_t raw = rawRange(s, line, c);
            const size_t k = static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(c);
            if (format == ARV_PIXEL_FORMAT_COORD3D_C_16 || format == ARV_PIXEL_FORMAT_MONO_16) {
                const uint16_t v = static_cast<uint16_t>(raw);
                std::memcpy(out + 2 * k, &v, 2);
            } else if (format == ARV_PIXEL_FORMAT_COORD3D_AC_16) {
                const uint16_t v[2] = {rawA(c), static_cast<uint16_t>(raw)};
                std::memcpy(out + 4 * k, v, 4);
            } else if (format == ARV_PIXEL_FORMAT_COORD3D_AC_16_PLANAR) {
                const uint16_t a = rawA(c), v = static_cast<uint16_t>(raw);
                const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
                std::memcpy(out + 2 * k, &a, 2);
                std::memcpy(out + 2 * (plane + k), &v, 2);
            } else if (format == ARV_PIXEL_FORMAT_COORD3D_C_12P) {
                // Two values in three bytes, the low bits first; the scene's range is 12 bits
                // here (raw / 8).
                const uint32_t v = raw / 8;
                unsigned char* p = out + k * 12 / 8;
                if (k % 2 == 0) {
                    p[0] = static_cast<unsigned char>(v);
                    p[1] = static_cast<unsigned char>((p[1] & 0xF0) | (v >> 8 & 0x0F));
                } else {
                    p[0] = static_cast<unsigned char>((p[0] & 0x0F) | (v & 0x0F) << 4);
                    p[1] = static_cast<unsigned char>(v >> 4);
                }
            } else if (format == ARV_PIXEL_FORMAT_COORD3D_C_32F) {
                const float v = raw ? static_cast<float>(kOffsetC + kScaleC * raw) : nan;
                std::memcpy(out + 4 * k, &v, 4);
            } else if (format == ARV_PIXEL_FORMAT_COORD3D_ABC_32F) {
                const float v[3] = {static_cast<float>(kOffsetA + kScaleA * c),
                                    static_cast<float>(static_cast<double>(line) * kLinePitch),
                                    raw ? static_cast<float>(kOffsetC + kScaleC * raw) : nan};
                std::memcpy(out + 12 * k, v, 12);
            }
        }
    }
}

size_t bitsPerPixel(uint32_t format) {
    return format >> 16 & 0xFF;
}  // as the format number packs them

}  // namespace

struct FakeProfiler::Impl {
    FakeProfilerSetup setup;
    ArvGvFakeCamera* gv = nullptr;
    ArvFakeCamera* cam = nullptr;
    bool haveFirst = false;  // the buffers Aravis's fake camera sends: its first id
    guint64 first = 0;
    long long ownFrames = 0;  // the buffers sent here in this acquisition
    std::atomic<bool> quit{false};
    std::thread conductor;

    bool chunkOn(int which) const {
        return readU32(cam, kChunkModeActive) != 0 && readU32(cam, kChunkEnable + 4 * which) != 0;
    }
    bool intensityOn() const { return readU32(cam, kComponentEnable + 4) != 0; }
    // Chunks and parts are sent here; a plain image is left to Aravis's fake camera.
    bool sendsOwn() const {
        return readU32(cam, kChunkModeActive) != 0 || intensityOn();
    }
    void sendBuffer(GvspSender& sender);
    void conduct();
};

namespace {

void fill(ArvBuffer* buffer, void* data, guint32, guint32, ArvPixelFormat format) {
    auto* impl = static_cast<FakeProfiler::Impl*>(data);
    const guint64 id = arv_buffer_get_frame_id(buffer);
    if (!impl->haveFirst) {
        impl->haveFirst = true;
        impl->first = id;
    }
    // Block ids are 16 bits wide here and skip 0 when they wrap.
    const long long frame = id >= impl->first ? static_cast<long long>(id - impl->first)
                                              : static_cast<long long>(65535 - impl->first + id);
    size_t ignored = 0;  // the fill callback's buffer reports size 0: the geometry gives it
    auto* out = static_cast<unsigned char*>(const_cast<void*>(arv_buffer_get_data(buffer, &ignored)));
    fillRows(impl->setup, frame, arv_buffer_get_image_width(buffer),
             arv_buffer_get_image_height(buffer), format, out);
}

}  // namespace

void FakeProfiler::Impl::sendBuffer(GvspSender& sender) {
    const long long frame = ownFrames++;
    const int width = static_cast<int>(readU32(cam, ARV_FAKE_CAMERA_REGISTER_WIDTH));
    const int height = static_cast<int>(readU32(cam, ARV_FAKE_CAMERA_REGISTER_HEIGHT));
    const uint32_t format = readU32(cam, ARV_FAKE_CAMERA_REGISTER_PIXEL_FORMAT);
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    GvspBlock b;
    b.id = static_cast<uint64_t>(frame) + 1;
    b.timestampNs = plantedStamp(frame * height);
    GvspPart range;
    range.data.assign((pixels * bitsPerPixel(format) + 7) / 8, 0);
    fillRows(setup, frame, width, height, format, range.data.data());
    range.pixelFormat = format;
    range.width = static_cast<uint32_t>(width);
    range.height = static_cast<uint32_t>(height);
    range.dataType = kPart3dImage;
    range.purpose = kRangeId;
    std::vector<unsigned char> chunks;
    if (chunkOn(0)) {
        for (int r = 0; r < height; ++r) appendLe(chunks, plantedStamp(frame * height + r));
        appendChunkTag(chunks, kChunkTimestamp, 8 * static_cast<size_t>(height));
    }
    if (chunkOn(1)) {
        for (int r = 0; r < height; ++r)
            appendLe(chunks, static_cast<int32_t>(plantedEncoder(frame * height + r)));
        appendChunkTag(chunks, kChunkEncoder, 4 * static_cast<size_t>(height));
    }
    if (chunkOn(2)) {
        const bool floats = isFloatFormat(setup.format);
        const double values[6] = {floats && hasA(setup.format) ? 1.0 : kScaleA,
                                  floats && hasA(setup.format) ? 0.0 : frameOffsetA(setup, frame),
                                  floats ? 1.0 : kScaleB,
                                  floats ? 0.0 : kOffsetB,
                                  floats ? 1.0 : frameScaleC(setup, frame),
                                  floats ? 0.0 : kOffsetC};
        for (double v : values) appendLe(chunks, v);
        appendChunkTag(chunks, kChunkScan3d, sizeof values);
    }
    if (intensityOn()) {
        GvspPart intensity;
        intensity.data.resize(pixels);
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c)
                intensity.data[static_cast<size_t>(r) * static_cast<size_t>(width) +
                               static_cast<size_t>(c)] = plantedIntensity(frame * height + r, c);
        intensity.pixelFormat = ARV_PIXEL_FORMAT_MONO_8;
        intensity.width = range.width;
        intensity.height = range.height;
        intensity.purpose = kIntensityId;
        b.parts.push_back(std::move(range));
        b.parts.push_back(std::move(intensity));
        if (!chunks.empty()) {
            GvspPart part;
            part.data = std::move(chunks);
            part.dataType = kPartChunkData;
            b.parts.push_back(std::move(part));
            b.hasChunks = true;
        }
    } else {
        if (!chunks.empty()) {
            // The image is the first chunk: its own tag follows it.
            const size_t imageBytes = range.data.size();
            appendChunkTag(range.data, kChunkImage, imageBytes);
            range.data.insert(range.data.end(), chunks.begin(), chunks.end());
            b.hasChunks = true;
            b.chunkPayload = setup.chunkPayload;
        }
        b.parts.push_back(std::move(range));
    }
    sender.send(b);
}

// Acquisition start and stop arrive here (the description points them at kAcquisitionRequest):
// a plain image goes on to Aravis's fake camera, chunks and parts are sent by this thread.
void FakeProfiler::Impl::conduct() {
    using Clock = std::chrono::steady_clock;
    uint32_t last = 0;
    bool own = false;
    GvspSender sender;
    Clock::time_point next = Clock::now();
    while (!quit.load()) {
        uint32_t request = readU32(cam, kAcquisitionRequest);
        if (request && arv_fake_camera_get_control_channel_privilege(cam) == 0) {
            // The client went away: the sensor stops, and a new client's start is a change again.
            arv_fake_camera_write_register(cam, kAcquisitionRequest, 0);
            request = 0;
        }
        if (request != last) {
            last = request;
            if (!request) {
                if (!own)
                    arv_fake_camera_write_register(cam, ARV_FAKE_CAMERA_REGISTER_ACQUISITION, 0);
                own = false;
            } else if (!(own = sendsOwn())) {
                arv_fake_camera_write_register(cam, ARV_FAKE_CAMERA_REGISTER_ACQUISITION, 1);
            } else {
                sockaddr_in to{};
                GSocketAddress* address = arv_fake_camera_get_stream_address(cam);
                if (address) {
                    g_socket_address_to_native(address, &to, sizeof to, nullptr);
                    g_object_unref(address);
                }
                sender.aim(to, static_cast<int>(readU32(cam, kStreamPacketSize) & 0xFFFF),
                           setup.lossRatio);
                ownFrames = 0;  // every acquisition sends the scene from its first line
                next = Clock::now();
            }
        }
        const Clock::time_point now = Clock::now();
        if (own && request && now >= next) {
            sendBuffer(sender);
            next += std::chrono::microseconds(std::max<uint32_t>(
                1, readU32(cam, ARV_FAKE_CAMERA_REGISTER_ACQUISITION_FRAME_PERIOD_US)));
            if (next < now) next = now;  // a slow sender does not burst to catch up
        }
        std::this_thread::sleep_until(own && request ? std::min(next, now + kConductorPoll)
                                                     : now + kConductorPoll);
    }
}

double frameScaleC(const FakeProfilerSetup& s, long long frame) {
    return s.varyScale ? kScaleC * (1.0 + 0.25 * static_cast<double>(frame % 4)) : kScaleC;
}

double frameOffsetA(const FakeProfilerSetup& s, long long frame) {
    return s.varyScale ? kOffsetA + 0.5 * static_cast<double>(frame % 3) : kOffsetA;
}

std::vector<SKrNL3DPosition> sceneProfile(const FakeProfilerSetup& s, long long line,
                                          double linePitch) {
    std::vector<SKrNL3DPosition> p(static_cast<size_t>(s.width));
    const bool floats = isFloatFormat(s.format);
    const bool mono = s.format == "Mono16";
    const long long frame = line / std::max(1, s.rows);
    const double scaleC = frameScaleC(s, frame), offsetA = frameOffsetA(s, frame);
    for (int c = 0; c < s.width; ++c) {
        const uint32_t raw = rawRange(s, line, c);
        SKrNL3DPosition& q = p[static_cast<size_t>(c)];
        q.ptIdx = c;
        q.pt3D.x = s.format == "Coord3D_ABC32f"
                       ? static_cast<double>(static_cast<float>(static_cast<double>(line) * kLinePitch))
                       : static_cast<double>(line) * linePitch;
        if (mono)
            q.pt3D.y = 0.0 + 1.0 * c;
        else if (s.format == "Coord3D_ABC32f")
            q.pt3D.y = static_cast<double>(static_cast<float>(kOffsetA + kScaleA * c));
        else if (hasA(s.format))
            q.pt3D.y = offsetA + kScaleA * rawA(c);
        else
            q.pt3D.y = offsetA + kScaleA * c;
        if (raw == 0)
            q.pt3D.z = 0.0;
        else if (s.format == "Coord3D_C12p")
            q.pt3D.z = kOffsetC + scaleC * (raw / 8);
        else if (mono)
            q.pt3D.z = 0.0 + kMonoScale * raw;
        else if (floats)
            q.pt3D.z = static_cast<double>(static_cast<float>(kOffsetC + kScaleC * raw));
        else
            q.pt3D.z = kOffsetC + scaleC * raw;
    }
    return p;
}

FakeProfiler::FakeProfiler(const FakeProfilerSetup& setup) : setup_(setup), impl_(new Impl) {
    impl_->setup = setup;
    // "builtin": Aravis's own description (a plain 2D camera).
    const std::string xml = setup.xml.empty() ? testData("line_profiler.xml") : setup.xml;
    impl_->gv = arv_gv_fake_camera_new_full("127.0.0.1", setup.serial.c_str(),
                                            xml == "builtin" ? nullptr : xml.c_str());
    if (!impl_->gv) return;
    if (setup.lossRatio > 0) g_object_set(impl_->gv, "gvsp-lost-ratio", setup.lossRatio, nullptr);
    ArvFakeCamera* cam = arv_gv_fake_camera_get_fake_camera(impl_->gv);
    impl_->cam = cam;
    arv_fake_camera_set_fill_pattern(cam, fill, impl_);
    writeU32(cam, ARV_FAKE_CAMERA_REGISTER_WIDTH, static_cast<uint32_t>(setup.width));
    writeU32(cam, ARV_FAKE_CAMERA_REGISTER_HEIGHT, static_cast<uint32_t>(setup.rows));
    writeU32(cam, ARV_FAKE_CAMERA_REGISTER_ACQUISITION_FRAME_PERIOD_US,
             static_cast<uint32_t>(setup.framePeriodUs));
    // Float formats carry the values themselves; the 16-bit ones go through scale and offset.
    const bool floats = isFloatFormat(setup.format);
    const double scale[3] = {floats && hasA(setup.format) ? 1.0 : kScaleA, floats ? 1.0 : kScaleB,
                             floats ? 1.0 : kScaleC};
    const double offset[3] = {floats && hasA(setup.format) ? 0.0 : kOffsetA,
                              floats ? 0.0 : kOffsetB, floats ? 0.0 : kOffsetC};
    for (uint32_t k = 0; k < 3; ++k) {
        writeDouble(cam, kScan3dScale + 8 * k, scale[k]);
        writeDouble(cam, kScan3dOffset + 8 * k, offset[k]);
        writeU32(cam, kScan3dInvalidFlag + 4 * k, k == 2 && !floats ? 1 : 0);
        writeDouble(cam, kScan3dInvalidValue + 8 * k, 0.0);
    }
    writeU32(cam, kScan3dSelector, 0);
    writeU32(cam, kScan3dOutputMode,
             setup.format == "Coord3D_ABC32f" ? kCalibratedAbcGrid
             : hasA(setup.format)             ? kCalibratedAcLinescan
                                              : kCalibratedCLinescan);
    writeU32(cam, kComponentEnable, 1);
    writeU32(cam, kComponentId, kRangeId);
    writeU32(cam, kComponentId + 4, kIntensityId);
    writeU32(cam, kMultipartCapability, readU32(cam, kMultipartCapability) | kMultipartBit);
    impl_->conductor = std::thread([impl = impl_] { impl->conduct(); });
}

FakeProfiler::~FakeProfiler() {
    impl_->quit.store(true);
    if (impl_->conductor.joinable()) impl_->conductor.join();
    if (impl_->gv) g_object_unref(impl_->gv);
    delete impl_;
}

bool FakeProfiler::running() const {
    return impl_->gv && arv_gv_fake_camera_is_running(impl_->gv);
}

std::string enterOwnNetwork() {
    if (unshare(CLONE_NEWNET) != 0)
        return std::string("no network namespace of its own (") + std::strerror(errno) +
               "; the camera tests run as root)";
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return std::string("no socket: ") + std::strerror(errno);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    close(fd);
    return ok ? "" : std::string("cannot bring the loopback up: ") + std::strerror(errno);
}

std::string testData(const std::string& name) {
    return std::string(LP_IO_TEST_DATA) + "/" + name;
}

}  // namespace lp_io_test
