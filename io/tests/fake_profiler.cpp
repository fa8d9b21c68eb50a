#include "fake_profiler.h"

#include <arv.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace lp_io_test {
namespace {

constexpr uint32_t kScan3dOutputMode = 0x4004;  // the registers of tests/data/line_profiler.xml
constexpr uint32_t kCalibratedAbcGrid = 1, kCalibratedAcLinescan = 2, kCalibratedCLinescan = 3;
constexpr uint32_t kScan3dSelector = 0x4008;
constexpr uint32_t kScan3dScale = 0x4010;
constexpr uint32_t kScan3dOffset = 0x4040;
constexpr uint32_t kScan3dInvalidFlag = 0x4070;
constexpr uint32_t kScan3dInvalidValue = 0x4080;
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

}  // namespace

struct FakeProfiler::Impl {
    FakeProfilerSetup setup;
    ArvGvFakeCamera* gv = nullptr;
    bool haveFirst = false;
    guint64 first = 0;
};

namespace {

void fill(ArvBuffer* buffer, void* data, guint32, guint32, ArvPixelFormat format) {
    auto* impl = static_cast<FakeProfiler::Impl*>(data);
    const FakeProfilerSetup& s = impl->setup;
    const guint64 id = arv_buffer_get_frame_id(buffer);
    if (!impl->haveFirst) {
        impl->haveFirst = true;
        impl->first = id;
    }
    // Block ids are 16 bits wide here and skip 0 when they wrap.
    const long long frame = id >= impl->first ? static_cast<long long>(id - impl->first)
                                              : static_cast<long long>(65535 - impl->first + id);
    const int width = arv_buffer_get_image_width(buffer);
    const int height = arv_buffer_get_image_height(buffer);
    size_t ignored = 0;  // the fill callback's buffer reports size 0: the geometry gives it
    auto* out = static_cast<unsigned char*>(const_cast<void*>(arv_buffer_get_data(buffer, &ignored)));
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

}  // namespace

std::vector<SKrNL3DPosition> sceneProfile(const FakeProfilerSetup& s, long long line,
                                          double linePitch) {
    std::vector<SKrNL3DPosition> p(static_cast<size_t>(s.width));
    const bool floats = isFloatFormat(s.format);
    const bool mono = s.format == "Mono16";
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
            q.pt3D.y = kOffsetA + kScaleA * rawA(c);
        else
            q.pt3D.y = kOffsetA + kScaleA * c;
        if (raw == 0)
            q.pt3D.z = 0.0;
        else if (s.format == "Coord3D_C12p")
            q.pt3D.z = kOffsetC + kScaleC * (raw / 8);
        else if (mono)
            q.pt3D.z = 0.0 + kMonoScale * raw;
        else if (floats)
            q.pt3D.z = static_cast<double>(static_cast<float>(kOffsetC + kScaleC * raw));
        else
            q.pt3D.z = kOffsetC + kScaleC * raw;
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
    arv_fake_camera_set_fill_pattern(cam, fill, impl_);
    writeU32(cam, ARV_FAKE_CAMERA_REGISTER_WIDTH, static_cast<uint32_t>(setup.width));
    writeU32(cam, ARV_FAKE_CAMERA_REGISTER_HEIGHT, static_cast<uint32_t>(setup.rows));
    writeU32(cam, ARV_FAKE_CAMERA_REGISTER_ACQUISITION_FRAME_PERIOD_US,
             static_cast<uint32_t>(setup.framePeriodUs));
    // Float formats carry the values themselves; the 16-bit ones go through scale and offset.
    const bool floats = isFloatFormat(setup.format);
    const double scale[3] = {floats && hasA(setup.format) ? 1.0 : kScaleA, 1.0, floats ? 1.0 : kScaleC};
    const double offset[3] = {floats && hasA(setup.format) ? 0.0 : kOffsetA, 0.0,
                              floats ? 0.0 : kOffsetC};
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
}

FakeProfiler::~FakeProfiler() {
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
