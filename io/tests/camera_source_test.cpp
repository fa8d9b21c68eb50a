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
        const char* named;
    };
    const Case cases[] = {
        {"line_profiler_no_scan3d.xml", "", "Scan3dCoordinateSelector"},
        {"builtin", "", "no 3D pixel format"},
        {"builtin", "Mono16", "Mono16 is read as range only with a scale given"},
        {"line_profiler.xml", "Coord3D_C10p", "not one this reader converts"},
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
