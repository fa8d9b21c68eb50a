// The recording of a live run: every line as it came, with its intensity where it had one.
#include "scan_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "lp_io/scan_io.h"
#include "scan_builder.h"

namespace {

TEST(ScanRecorder, KeepsEachLinesIntensityAndReadsNaNWhereALineHadNone) {
    const std::string path = ::testing::TempDir() + "recorder_intensity.lps";
    const lp_io::Scan scan = lp_io_test::raggedScan();  // 5, 3, 5 and 0 points
    const std::vector<std::vector<float>> given = {
        {},                       // none: NaN when read
        {1.5f, 0.0f, 255.0f},     // one per point: kept
        {1.0f, 2.0f},             // not one per point: not recorded
        {},
    };
    {
        lp_io::ScanRecorder r(path);
        for (size_t i = 0; i < scan.size(); ++i) r.add(scan[i], given[i]);
        r.close();
    }
    lp_io::Intensity read;
    const lp_io::Scan back = lp_io::readScan(path, {}, {}, &read);
    std::remove(path.c_str());
    ASSERT_EQ(back.size(), scan.size());
    ASSERT_EQ(read.size(), scan.size());
    for (size_t i = 0; i < scan.size(); ++i) {
        ASSERT_EQ(back[i].size(), scan[i].size());
        ASSERT_EQ(read[i].size(), scan[i].size());
        for (size_t k = 0; k < scan[i].size(); ++k) {
            EXPECT_EQ(back[i][k].pt3D.z, scan[i][k].pt3D.z);
            if (i == 1)
                EXPECT_EQ(read[i][k], given[i][k]);
            else
                EXPECT_TRUE(std::isnan(read[i][k])) << i << " " << k;
        }
    }
}

}  // namespace
