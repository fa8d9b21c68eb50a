// The input stream as a profile source: what the live run's tests do not reach through the
// program.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "stream_source.h"

namespace {

TEST(StreamSource, AFrameClaimingMorePointsThanItHoldsFailsWithoutTakingTheMemory) {
    // 2^32 - 1 points claimed (about 100 GB), 48 bytes given.
    std::string frames;
    lp_io::appendFrame(frames, 0, lp_io::Line(2));
    const uint32_t huge = 0xFFFFFFFFu;
    std::memcpy(&frames[4], &huge, sizeof huge);
    std::istringstream in(frames);
    auto source = lp_io::openStreamSource(in, "input");
    lp_io::Profile p;
    lp_io::SourceNote n;
    ASSERT_EQ(source->next(p, n), lp_io::SourceEvent::failed);
    EXPECT_EQ(n.detail, "frame 1: cut short: 48 of 103079215080 point bytes");
    EXPECT_EQ(source->next(p, n), lp_io::SourceEvent::end);
}

TEST(StreamSource, CsvRowsGatherIntoProfilesAndABadRowRejectsItsProfile) {
    std::istringstream in("line,point,x,y,z\n0,0,1,2,3\n0,1,1,2,4\n1,0,1,2,x\n1,1,1,2,3\n2,0,5,6,7");
    auto source = lp_io::openStreamSource(in, "input");
    lp_io::Profile p;
    lp_io::SourceNote n;
    ASSERT_EQ(source->next(p, n), lp_io::SourceEvent::profile);
    EXPECT_EQ(p.line, 0);
    EXPECT_EQ(n.row, 2);
    ASSERT_EQ(p.points.size(), 2u);
    EXPECT_EQ(p.points[1].pt3D.z, 4.0);
    ASSERT_EQ(source->next(p, n), lp_io::SourceEvent::rejected);
    EXPECT_EQ(n.row, 4);
    EXPECT_EQ(n.firstLine, 1);
    EXPECT_NE(n.detail.find("z"), std::string::npos) << n.detail;
    ASSERT_EQ(source->next(p, n), lp_io::SourceEvent::rejected);  // the last row, cut short
    EXPECT_EQ(n.row, 6);
    EXPECT_EQ(n.firstLine, 2);
    EXPECT_NE(n.detail.find("cut short"), std::string::npos) << n.detail;
    EXPECT_EQ(source->next(p, n), lp_io::SourceEvent::end);
}

TEST(StreamSource, StoredScanLinesAreNumberedFromZero) {
    const lp_io::Scan scan = {lp_io::Line(3), lp_io::Line(1)};
    auto source = lp_io::openScanSource(scan, "scan");
    lp_io::Profile p;
    lp_io::SourceNote n;
    ASSERT_EQ(source->next(p, n), lp_io::SourceEvent::profile);
    EXPECT_EQ(p.line, 0);
    EXPECT_EQ(p.points.size(), 3u);
    ASSERT_EQ(source->next(p, n), lp_io::SourceEvent::profile);
    EXPECT_EQ(p.line, 1);
    source->stop();
    EXPECT_EQ(source->next(p, n), lp_io::SourceEvent::end);
}

}  // namespace
