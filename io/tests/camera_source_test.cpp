// The camera source against the simulated profile sensor on the loopback, each test in a network
// namespace of its own (the test main enters it; without root the tests skip saying why).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "camera_format.h"
#include "camera_source.h"
#include "fake_profiler.h"

namespace {

using lp_io::CameraOptions;
using lp_io::CameraSetting;
using lp_io::Profile;
using lp_io::SourceEvent;
using lp_io::SourceNote;
using lp_io_test::FakeProfiler;
using lp_io_test::FakeProfilerSetup;
using lp_io_test::sceneProfile;

std::string gNetworkProblem;  // why there is no network of our own ("" when there is)

class Camera : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!gNetworkProblem.empty()) GTEST_SKIP() << gNetworkProblem;
    }
    static CameraOptions options(const FakeProfilerSetup& s) {
        CameraOptions o;
        o.id = "127.0.0.1";  // by address: no broadcast
        o.pixelFormat = s.format;
        o.linePitch = 0.5;
        o.monoScale = s.format == "Mono16" ? lp_io_test::kMonoScale : 0.0;
        return o;
    }
};

bool samePoints(const std::vector<SKrNL3DPosition>& a, const std::vector<SKrNL3DPosition>& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k].ptIdx != b[k].ptIdx || std::memcmp(&a[k].pt3D, &b[k].pt3D, sizeof a[k].pt3D) != 0)
            return false;
    return true;
}

TEST_F(Camera, EveryFormatGivesTheSceneBitForBit) {
    for (const char* format :
         {"Coord3D_C16", "Coord3D_C32f", "Coord3D_C12p", "Coord3D_AC16", "Coord3D_AC16_Planar",
          "Coord3D_ABC32f", "Mono16"}) {
        SCOPED_TRACE(format);
        FakeProfilerSetup s;
        s.format = format;
        s.framePeriodUs = 2000;
        FakeProfiler camera(s);
        ASSERT_TRUE(camera.running());
        CameraOptions o = options(s);
        o.maxProfiles = 5 * s.rows;
        lp_io::CameraOpenResult r = lp_io::openCamera(o);
        ASSERT_TRUE(r.source) << r.error;
        Profile p;
        SourceNote n;
        long long expected = 0;
        SourceEvent e;
        while ((e = r.source->next(p, n)) == SourceEvent::profile) {
            ASSERT_EQ(p.line, expected);
            ASSERT_TRUE(samePoints(p.points, sceneProfile(s, p.line, o.linePitch))) << p.line;
            EXPECT_TRUE(p.hasTimestamp);
            ++expected;
        }
        EXPECT_EQ(e, SourceEvent::end) << n.detail;
        EXPECT_EQ(expected, o.maxProfiles);
    }
}

TEST_F(Camera, DescriptionsItCannotUseAreRefusedByName) {
    struct Case {
        const char* xml;
        const char* format;
        bool intensity;
        const char* named;
    };
    const Case cases[] = {
        {"line_profiler_no_scan3d.xml", "", false, "Scan3dCoordinateSelector"},
        {"line_profiler_no_scan3d.xml", "", true, "no ComponentSelector"},
        {"builtin", "", false, "no 3D pixel format"},
        {"builtin", "Mono16", false, "Mono16 is read as range only with a scale given"},
        {"line_profiler.xml", "Coord3D_C10p", false, "not one this reader converts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        FakeProfilerSetup s;
        s.xml = std::string(c.xml) == "builtin" ? "builtin" : lp_io_test::testData(c.xml);
        FakeProfiler camera(s);
        ASSERT_TRUE(camera.running());
        CameraOptions o;
        o.id = "127.0.0.1";
        o.pixelFormat = c.format;
        o.intensity = c.intensity;
        lp_io::CameraOpenResult r = lp_io::openCamera(o);
        EXPECT_FALSE(r.source);
        EXPECT_NE(r.error.find(c.named), std::string::npos) << r.error;
    }
}

TEST_F(Camera, SettingsApplyBeforeAcquisitionAndUnknownOnesAreRefused) {
    FakeProfilerSetup s;
    FakeProfiler camera(s);
    CameraOptions o = options(s);
    o.settings = {{"Width", "100"}, {"Height", "8"}};
    o.maxProfiles = 8;
    lp_io::CameraOpenResult r = lp_io::openCamera(o);
    ASSERT_TRUE(r.source) << r.error;
    Profile p;
    SourceNote n;
    ASSERT_EQ(r.source->next(p, n), SourceEvent::profile) << n.detail;
    EXPECT_EQ(p.points.size(), 100u);
    r.source.reset();

    o.settings = {{"LaserPower", "3"}};
    r = lp_io::openCamera(o);
    EXPECT_FALSE(r.source);
    EXPECT_NE(r.error.find("no feature LaserPower"), std::string::npos) << r.error;
}

TEST_F(Camera, IncompleteBuffersLoseTheirProfilesAndEveryOtherIsRight) {
    FakeProfilerSetup s;
    s.format = "Coord3D_ABC32f";  // B carries the line, so each profile shows where it belongs
    s.lossRatio = 0.01;
    s.framePeriodUs = 3000;
    FakeProfiler camera(s);
    CameraOptions o = options(s);
    o.maxProfiles = 200 * s.rows;
    lp_io::CameraOpenResult r = lp_io::openCamera(o);
    ASSERT_TRUE(r.source) << r.error;
    Profile p;
    SourceNote n;
    long long received = 0, lost = 0, next = 0, shift = -1;
    SourceEvent e;
    while ((e = r.source->next(p, n)) != SourceEvent::end) {
        if (e == SourceEvent::lost) {
            EXPECT_EQ(n.firstLine, next);
            EXPECT_GT(n.lostProfiles, 0);
            lost += n.lostProfiles;
            next += n.lostProfiles;
            continue;
        }
        ASSERT_EQ(e, SourceEvent::profile) << n.detail;
        ASSERT_EQ(p.line, next);
        // The camera's own line (from B) less ours: constant, whatever buffers went missing.
        const long long own = std::llround(p.points[0].pt3D.x / lp_io_test::kLinePitch);
        if (shift < 0) shift = own - p.line;
        ASSERT_EQ(own - p.line, shift) << p.line;
        ASSERT_TRUE(samePoints(p.points, sceneProfile(s, own, o.linePitch))) << p.line;
        ++received;
        ++next;
    }
    EXPECT_EQ(received + lost, o.maxProfiles);
    EXPECT_GT(lost, 0) << "1 % of the packets dropped and no buffer lost";
    EXPECT_GE(received, o.maxProfiles / 10);  // incomplete buffers hold theirs until they time out
    EXPECT_EQ(lost % s.rows, 0);
    long long counted = -1;
    for (const auto& c : r.source->counts())
        if (c.first == "profilesLost") counted = c.second;
    EXPECT_EQ(counted, lost);
}

// The next `count` profiles of the source, every one in order and none lost.
std::vector<Profile> profilesOf(lp_io::ProfileSource& src, long long count) {
    std::vector<Profile> out;
    Profile p;
    SourceNote n;
    SourceEvent e = SourceEvent::profile;
    while (static_cast<long long>(out.size()) < count &&
           (e = src.next(p, n)) == SourceEvent::profile) {
        EXPECT_EQ(p.line, static_cast<long long>(out.size()));
        out.push_back(p);
    }
    EXPECT_EQ(static_cast<long long>(out.size()), count)
        << lp_io::sourceEventName(e) << " " << n.detail;
    return out;
}

std::vector<CameraSetting> chunksOn(std::initializer_list<const char*> chunks) {
    std::vector<CameraSetting> s = {{"ChunkModeActive", "true"}};
    for (const char* c : chunks) {
        s.push_back({"ChunkSelector", c});
        s.push_back({"ChunkEnable", "true"});
    }
    return s;
}

TEST_F(Camera, ChunksGiveEveryLineItsEncoderXAndItsTimestamp) {
    for (bool chunkPayload : {false, true}) {
        SCOPED_TRACE(chunkPayload ? "chunk data payload (no geometry in the leader)"
                                  : "image and chunks");
        FakeProfilerSetup s;
        s.framePeriodUs = 2000;
        s.chunkPayload = chunkPayload;
        FakeProfiler camera(s);
        CameraOptions o = options(s);
        o.settings = chunksOn({"Timestamp", "EncoderValue"});
        o.timestampChunk = lp_io_test::kChunkTimestamp;
        o.encoderChunk = lp_io_test::kChunkEncoder;
        lp_io::CameraOpenResult r = lp_io::openCamera(o);
        ASSERT_TRUE(r.source) << r.error;
        for (const Profile& p : profilesOf(*r.source, 4 * s.rows)) {
            ASSERT_TRUE(p.hasEncoder && p.hasTimestamp) << p.line;
            EXPECT_EQ(p.encoder, lp_io_test::plantedEncoder(p.line));
            EXPECT_EQ(p.timestampNs, lp_io_test::plantedStamp(p.line));
            // x from the count through CoordinateB's scale and offset, not from the line number.
            std::vector<SKrNL3DPosition> expected = sceneProfile(s, p.line, o.linePitch);
            const double x =
                lp_io_test::kOffsetB + lp_io_test::kScaleB * static_cast<double>(p.encoder);
            for (SKrNL3DPosition& q : expected) q.pt3D.x = x;
            ASSERT_TRUE(samePoints(p.points, expected)) << p.line;
        }
    }
}

TEST_F(Camera, EveryBufferConvertsWithTheScaleAndOffsetItsChunkRepeats) {
    for (const char* format : {"Coord3D_C16", "Coord3D_AC16"}) {
        SCOPED_TRACE(format);
        FakeProfilerSetup s;
        s.format = format;
        s.framePeriodUs = 2000;
        s.varyScale = true;  // C's scale and A's offset change from buffer to buffer
        FakeProfiler camera(s);
        CameraOptions o = options(s);
        o.settings = chunksOn({"Scan3dCoordinateScale"});
        o.coordinateChunk = lp_io_test::kChunkScan3d;
        lp_io::CameraOpenResult r = lp_io::openCamera(o);
        ASSERT_TRUE(r.source) << r.error;
        for (const Profile& p : profilesOf(*r.source, 5 * s.rows))
            ASSERT_TRUE(samePoints(p.points, sceneProfile(s, p.line, o.linePitch))) << p.line;
    }
}

TEST_F(Camera, IntensityArrivesInItsOwnPartBesideTheRange) {
    FakeProfilerSetup s;
    s.framePeriodUs = 2000;
    FakeProfiler camera(s);
    CameraOptions o = options(s);
    o.intensity = true;
    o.settings = chunksOn({"Timestamp"});  // in a third part, of chunk data
    o.timestampChunk = lp_io_test::kChunkTimestamp;
    lp_io::CameraOpenResult r = lp_io::openCamera(o);
    ASSERT_TRUE(r.source) << r.error;
    EXPECT_NE(r.summary.find("with intensity"), std::string::npos) << r.summary;
    for (const Profile& p : profilesOf(*r.source, 4 * s.rows)) {
        ASSERT_TRUE(samePoints(p.points, sceneProfile(s, p.line, o.linePitch))) << p.line;
        EXPECT_EQ(p.timestampNs, lp_io_test::plantedStamp(p.line));
        ASSERT_EQ(p.intensity.size(), p.points.size());
        for (int c = 0; c < s.width; ++c)
            ASSERT_EQ(p.intensity[static_cast<size_t>(c)],
                      static_cast<float>(lp_io_test::plantedIntensity(p.line, c)))
                << p.line << " " << c;
    }
}

// Reads until something other than a profile comes, within `seconds`.
SourceEvent untilEvent(lp_io::ProfileSource& src, SourceNote& n, long long& profiles) {
    Profile p;
    SourceEvent e;
    while ((e = src.next(p, n)) == SourceEvent::profile || e == SourceEvent::lost)
        if (e == SourceEvent::profile) ++profiles;
    return e;
}

TEST_F(Camera, ControlLostEndsTheRunOrReconnectsWhenAsked) {
    for (bool reconnect : {false, true}) {
        SCOPED_TRACE(reconnect ? "reconnect" : "no reconnect");
        FakeProfilerSetup s;
        auto camera = std::make_unique<FakeProfiler>(s);
        CameraOptions o = options(s);
        o.reconnectSeconds = reconnect ? 30 : 0;
        o.bufferTimeoutSeconds = 0.5;
        lp_io::CameraOpenResult r = lp_io::openCamera(o);
        ASSERT_TRUE(r.source) << r.error;
        Profile p;
        SourceNote n;
        for (int k = 0; k < 3 * s.rows; ++k) ASSERT_EQ(r.source->next(p, n), SourceEvent::profile);
        camera.reset();  // the camera goes away mid-run
        long long more = 0;
        ASSERT_EQ(untilEvent(*r.source, n, more), SourceEvent::controlLost) << n.detail;
        if (!reconnect) {
            EXPECT_EQ(r.source->next(p, n), SourceEvent::failed);
            EXPECT_NE(n.detail.find("lost control"), std::string::npos) << n.detail;
            continue;
        }
        const long long before = n.firstLine;
        camera = std::make_unique<FakeProfiler>(s);  // and comes back
        ASSERT_EQ(r.source->next(p, n), SourceEvent::reconnected) << n.detail;
        ASSERT_EQ(r.source->next(p, n), SourceEvent::profile) << n.detail;
        EXPECT_EQ(p.line, before);  // numbering goes on where it stopped
        // The returned camera starts its scene afresh; x follows our numbering.
        std::vector<SKrNL3DPosition> fresh = sceneProfile(s, 0, o.linePitch);
        for (SKrNL3DPosition& q : fresh) q.pt3D.x = static_cast<double>(before) * o.linePitch;
        EXPECT_TRUE(samePoints(p.points, fresh));
    }
}

TEST(CameraChunk, PerLineValuesOrOneForTheBuffer) {
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        int rows;
        bool bigEndian, isSigned, ok;
        std::vector<int64_t> expected;
    };
    const Case cases[] = {
        {"two 8-byte stamps", {1, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0}, 2, false, false, true,
         {1, 0x102}},
        {"8 bytes over 2 lines are 4-byte counts", {0xFF, 0xFF, 0xFF, 0xFF, 5, 0, 0, 0}, 2, false,
         true, true, {-1, 5}},
        {"unsigned 4-byte", {0xFF, 0xFF, 0xFF, 0xFF, 5, 0, 0, 0}, 2, false, false, true,
         {0xFFFFFFFFLL, 5}},
        {"big-endian", {0, 0, 1, 2, 0, 0, 0, 3}, 2, true, false, true, {0x102, 3}},
        {"one value for the buffer", {7, 0, 0, 0, 0, 0, 0, 0}, 3, false, false, true, {7, 7, 7}},
        {"a size that fits neither", {1, 2, 3}, 2, false, false, false, {}},
        {"no rows", {1, 0, 0, 0}, 0, false, false, false, {}},
    };
    for (const Case& c : cases) {
        std::vector<int64_t> out = {99};
        EXPECT_EQ(lp_io::chunkValues(c.bytes.data(), c.bytes.size(), c.rows, c.bigEndian,
                                     c.isSigned, out),
                  c.ok)
            << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(CameraChunk, CoordinatesRepeatedInAChunk) {
    const double values[6] = {0.5, -3.0, 0.25, 2.0, 0.001, 10.0};
    std::vector<unsigned char> le(48), be(48);
    std::memcpy(le.data(), values, 48);
    for (size_t k = 0; k < 6; ++k)
        for (size_t b = 0; b < 8; ++b) be[8 * k + b] = le[8 * k + 7 - b];
    std::vector<unsigned char> nan = le;
    const double notFinite = std::nan("");
    std::memcpy(nan.data() + 32, &notFinite, 8);
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        bool bigEndian, ok;
    };
    const Case cases[] = {
        {"little-endian", le, false, true},
        {"big-endian", be, true, true},
        {"one value short", std::vector<unsigned char>(le.begin(), le.end() - 8), false, false},
        {"a scale that is not a number", nan, false, false},
    };
    for (const Case& c : cases) {
        lp_io::AxisConversion a, b, z;
        z.hasInvalid = true;
        z.invalidValue = 7;
        EXPECT_EQ(lp_io::chunkCoordinates(c.bytes.data(), c.bytes.size(), c.bigEndian, a, b, z), c.ok)
            << c.name;
        const double expected[6] = {0.5, -3.0, 0.25, 2.0, 0.001, 10.0};
        const double unchanged[6] = {1, 0, 1, 0, 1, 0};
        const double* want = c.ok ? expected : unchanged;
        EXPECT_EQ(a.scale, want[0]) << c.name;
        EXPECT_EQ(a.offset, want[1]) << c.name;
        EXPECT_EQ(b.scale, want[2]) << c.name;
        EXPECT_EQ(b.offset, want[3]) << c.name;
        EXPECT_EQ(z.scale, want[4]) << c.name;
        EXPECT_EQ(z.offset, want[5]) << c.name;
        EXPECT_TRUE(z.hasInvalid && z.invalidValue == 7) << c.name;  // the features' stay
    }
}

// The loops per format against the point-by-point reference, on bytes chosen to hit what
// differs between them: the invalid value, NaN and infinities, -0, values whose scaled result
// overflows, an odd width (packed 12-bit rows then start mid-byte) and a non-finite x.
TEST(CameraFormat, EveryFormatConvertsAsThePointwiseReference) {
    constexpr int kWidth = 37, kRows = 3;
    const float specials[] = {std::nanf(""), INFINITY, -INFINITY, -0.0f, 3.0e38f, 7.0f};
    const double xs[] = {12.5, std::nan(""), INFINITY};
    uint32_t state = 12345;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (const lp_io::RangeFormat& f : lp_io::rangeFormats()) {
        for (bool invalid : {false, true}) {
            lp_io::RowConversion conv;
            conv.format = &f;
            conv.width = kWidth;
            conv.a = {0.01, -5.0, false, 0.0};
            conv.b = {0.5, 100.0, false, 0.0};
            conv.c = {f.isFloat ? 1.0e300 : 0.001, 2.0, invalid, 7.0};
            std::vector<unsigned char> image(lp_io::imageBytes(conv, kRows));
            for (unsigned char& byte : image) byte = static_cast<unsigned char>(next() >> 24);
            // Every few values the invalid one (7) or a special float, at every channel.
            const size_t cb = static_cast<size_t>(f.channelBytes);
            for (size_t at = 0; f.layout != lp_io::ChannelLayout::packed12 && at + cb <= image.size();
                 at += cb * 5) {
                const float v = specials[(at / cb) % 6];
                const uint16_t seven = 7;
                if (f.isFloat) std::memcpy(&image[at], &v, 4);
                else std::memcpy(&image[at], &seven, cb);
            }
            if (f.layout == lp_io::ChannelLayout::packed12) image[3] = 0x07, image[4] = 0x70, image[5] = 0;
            for (int row = 0; row < kRows; ++row)
                for (double x : xs) {
                    std::vector<SKrNL3DPosition> fast, reference;
                    lp_io::convertRow(image.data(), conv, row, kRows, x, fast);
                    lp_io::convertRowPointwise(image.data(), conv, row, kRows, x, reference);
                    EXPECT_TRUE(samePoints(fast, reference))
                        << f.name << " row " << row << " x " << x << " invalid " << invalid;
                }
        }
    }
}

TEST(CameraIntensity, RowsOfMono8AndMono16) {
    const unsigned char mono8[6] = {1, 2, 3, 250, 251, 252};
    const unsigned char mono16[8] = {1, 0, 0, 1, 0xFF, 0xFF, 4, 0};
    std::vector<float> out = {99};
    lp_io::convertIntensityRow(mono8, lp_io::kMono8, 3, 1, out);
    EXPECT_EQ(out, (std::vector<float>{250, 251, 252}));
    lp_io::convertIntensityRow(mono16, lp_io::kMono16, 2, 1, out);
    EXPECT_EQ(out, (std::vector<float>{65535, 4}));
    lp_io::convertIntensityRow(mono16, lp_io::kMono16, 2, 0, out);
    EXPECT_EQ(out, (std::vector<float>{1, 256}));
    lp_io::convertIntensityRow(mono8, 0x011000B8u, 3, 0, out);  // a range format: no intensity
    EXPECT_TRUE(out.empty());
}

TEST(CameraSetting, ParsesNameEqualsValue) {
    lp_io::CameraSetting c;
    EXPECT_TRUE(lp_io::parseCameraSetting("ExposureTime=120.5", c));
    EXPECT_EQ(c.name, "ExposureTime");
    EXPECT_EQ(c.value, "120.5");
    EXPECT_TRUE(lp_io::parseCameraSetting("DeviceUserID=", c));
    EXPECT_EQ(c.value, "");
    EXPECT_FALSE(lp_io::parseCameraSetting("ExposureTime", c));
    EXPECT_FALSE(lp_io::parseCameraSetting("=3", c));
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts: the namespace is the process's from here on.
    gNetworkProblem = lp_io_test::enterOwnNetwork();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
