// A simulated 3D line-profile sensor for the tests: Aravis's fake GigE Vision camera with the
// description of a profile sensor (tests/data/line_profiler.xml: 3D pixel formats, the Scan3d
// features, chunks and components), sending a known scene one profile per row. Plain images go
// out through Aravis's fake camera; with chunk mode or the intensity on, the sensor sends its
// buffers itself (gvsp_sender.h), as the fake camera sends neither.
//
// The scene: a ground at z = 20 mm with a box and a V-groove across the motion, a little
// deterministic roughness and a few points without a measurement. sceneProfile() gives the
// profile a reader must make of line L, computed here from the scene's numbers, not from the
// reader's conversion.
#ifndef LP_IO_TESTS_FAKE_PROFILER_H
#define LP_IO_TESTS_FAKE_PROFILER_H

#include <string>
#include <vector>

#include "SG_baseDataType.h"

namespace lp_io_test {

struct FakeProfilerSetup {
    std::string xml;  // the description; empty: tests/data/line_profiler.xml; "builtin": Aravis's
    std::string serial = "LP0001";
    std::string format = "Coord3D_C16";  // Coord3D_C16, Coord3D_C32f, Coord3D_AC16, Coord3D_ABC32f, Mono16
    int width = 256;                  // points per profile
    int rows = 16;                    // profiles per buffer
    int framePeriodUs = 5000;         // one buffer per period
    double lossRatio = 0.0;           // share of stream packets dropped
    int sceneLines = 400;             // the scene repeats after this many lines
    // With the coordinates chunk on: every buffer its own C scale and A offset (the features keep
    // the first buffer's), as a sensor recalibrated between acquisitions sends them.
    bool varyScale = false;
    // Chunks as GigE Vision 1.x cameras send them: payload type chunk data, whose leader carries
    // no image geometry (the reader takes Width, Height and PixelFormat from the features).
    bool chunkPayload = false;
};

// The conversion the description announces (written into the camera's registers).
constexpr double kScaleA = 0.05, kOffsetA = -6.0;   // y = -6 + 0.05 * column (C formats)
constexpr double kScaleC = 0.001, kOffsetC = 10.0;  // z = 10 + 0.001 * raw (16-bit formats)
constexpr double kLinePitch = 0.2;                  // x of line L in the B formats: L * pitch
constexpr double kMonoScale = 0.002;                // the user's scale of Mono16 (raw 0 unmeasured)
constexpr double kScaleB = 0.01, kOffsetB = 2.0;    // x = 2 + 0.01 * encoder count (not ABC32f)

// Chunk data, sent when ChunkModeActive is set (ChunkSelector/ChunkEnable choose which), after
// the image as data then id and length, big-endian: one little-endian value per line for the
// time stamps (8 bytes) and encoder counts (4 bytes, signed), and for the coordinates the scale
// and offset of A, B and C as six doubles.
constexpr uint64_t kChunkImage = 0x1000, kChunkTimestamp = 0x1001, kChunkEncoder = 0x1002,
                   kChunkScan3d = 0x1003;
constexpr uint64_t kStampStartNs = 1000000000, kStampStepNs = 250000;
constexpr int64_t kEncoderStart = -1000, kEncoderStep = 3;
inline uint64_t plantedStamp(long long line) {
    return kStampStartNs + kStampStepNs * static_cast<uint64_t>(line);
}
inline int64_t plantedEncoder(long long line) { return kEncoderStart + kEncoderStep * line; }
// The intensity beside the range (Mono8) when ComponentEnable is set for Intensity: the buffers
// then have two parts, the range and the intensity, with component ids 1 and 2.
inline unsigned char plantedIntensity(long long line, int column) {
    return static_cast<unsigned char>((line * 7 + column * 13) & 0xFF);
}
// The C scale and A offset of buffer `frame` (counted from the camera's first) with varyScale.
double frameScaleC(const FakeProfilerSetup& setup, long long frame);
double frameOffsetA(const FakeProfilerSetup& setup, long long frame);

// The points a reader must give for line L (x = L * linePitch for the formats without B).
std::vector<SKrNL3DPosition> sceneProfile(const FakeProfilerSetup& setup, long long line,
                                          double linePitch);

class FakeProfiler {
  public:
    explicit FakeProfiler(const FakeProfilerSetup& setup);
    ~FakeProfiler();
    FakeProfiler(const FakeProfiler&) = delete;
    FakeProfiler& operator=(const FakeProfiler&) = delete;
    bool running() const;
    const FakeProfilerSetup& setup() const { return setup_; }

    struct Impl;  // the fake camera and what its fill pattern needs

  private:
    FakeProfilerSetup setup_;
    Impl* impl_;
};

// Gives the process a network namespace of its own with the loopback up, so that each test's
// fake camera binds 127.0.0.1:3956 alone. "" or why it could not (not root, no namespaces).
std::string enterOwnNetwork();

// tests/data/NAME in the source tree.
std::string testData(const std::string& name);

}  // namespace lp_io_test

#endif  // LP_IO_TESTS_FAKE_PROFILER_H
