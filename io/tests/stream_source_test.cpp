// The input stream as a profile source: what the live run's tests do not reach through the
// program.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ios>
#include <istream>
#include <sstream>

#include "stream_source.h"

namespace {

TEST(StreamSource, AFrameClaimingMorePointsThanItHoldsFailsWithoutTakingTheMemory) {
    // 48 bytes of points given; the count claimed is above the cap (2^32 - 1, about 100 GB) or
    // at it (24 MiB, read in steps, so that what is missing is never asked for at once).
    struct Case {
        uint32_t claimed;
        const char* detail;
    };
    for (const Case& c : {Case{0xFFFFFFFFu, "frame 1: claims 4294967295 points, more than the "
                                            "1048576 a frame may hold"},
                          Case{lp_io::kMaxFramePoints,
                               "frame 1: cut short: 48 of 25165824 point bytes"}}) {
        std::string frames;
        lp_io::appendFrame(frames, 0, lp_io::Line(2));
        std::memcpy(&frames[4], &c.claimed, sizeof c.claimed);
        std::istringstream in(frames);
        auto source = lp_io::openStreamSource(in, "input");
        lp_io::Profile p;
        lp_io::SourceNote n;
        ASSERT_EQ(source->next(p, n), lp_io::SourceEvent::failed);
        EXPECT_EQ(n.detail, c.detail);
        EXPECT_EQ(source->next(p, n), lp_io::SourceEvent::end);
    }
}

// A stream whose reading fails after its bytes, as standard input does once a signal made it
// non-blocking.
class FailingAfter : public std::streambuf {
  public:
    explicit FailingAfter(std::string text) : text_(std::move(text)) {
        setg(text_.data(), text_.data(), text_.data() + text_.size());
    }

  protected:
    int_type underflow() override {
        errno = EAGAIN;
        throw std::ios_base::failure("read");
    }

  private:
    std::string text_;
};

TEST(StreamSource, AFailedReadHandsOutTheGatheredProfileThenEndsSayingSo) {
    FailingAfter buf("0,0,1,2,3\n0,1,1,2,4\n1,0,1,2,5\n");
    std::istream in(&buf);
    auto source = lp_io::openStreamSource(in, "input");
    lp_io::Profile p;
    lp_io::SourceNote n;
    ASSERT_EQ(source->next(p, n), lp_io::SourceEvent::profile);
    EXPECT_EQ(p.line, 0);
    ASSERT_EQ(source->next(p, n), lp_io::SourceEvent::profile);
    EXPECT_EQ(p.line, 1);
    ASSERT_EQ(source->next(p, n), lp_io::SourceEvent::end);
    EXPECT_EQ(n.detail.rfind("reading the input failed (", 0), 0u) << n.detail;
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
