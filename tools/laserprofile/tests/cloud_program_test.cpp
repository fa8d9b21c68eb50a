// The program with point-cloud files: a scene written as PLY measures as its CSV does, one in
// PCD (float) is read, and run --out-cloud writes the levelled scan, into the output folder or beside it.
#include <gtest/gtest.h>

#include <filesystem>

#include "lp_io/file_io.h"
#include "lp_io/scan_io.h"
#include "program_fixture.h"

namespace fs = std::filesystem;

namespace {

using Program = lp_tool::ProgramFixture;
using lp_tool::RunResult;

TEST_F(Program, CloudScansMeasureAsTheirCsvAndTheLevelledScanIsWritten) {
    for (const char* ext : {"csv", "ply", "pcd"})
        ASSERT_EQ(run(std::string("scene --lines 60 --points 256 --out s.") + ext).exitCode, 0);
    ASSERT_EQ(run("run s.csv --quiet --out csv").exitCode, 0);
    const std::string expected = lp_io::readFile(path("csv/features.csv"));
    const RunResult ply = run("run s.ply --quiet --out ply --out-cloud levelled.ply");
    ASSERT_EQ(ply.exitCode, 0) << ply.err;
    const RunResult pcd = run("run s.pcd --quiet --out pcd --out-cloud " + path("levelled.pcd"));
    ASSERT_EQ(pcd.exitCode, 0) << pcd.err;
    EXPECT_EQ(lp_io::readFile(path("ply/features.csv")), expected);

    // The same levelled scan in the folder and beside it (the PCD run's read and wrote float);
    // levelling moved the heights.
    const lp_io::Scan inFolder = lp_io::readScan(path("ply/levelled.ply"), {});
    const lp_io::Scan beside = lp_io::readScan(path("levelled.pcd"), {});
    const lp_io::Scan original = lp_io::readScan(path("s.ply"), {});
    ASSERT_EQ(inFolder.size(), 60u);
    ASSERT_EQ(beside.size(), 60u);
    bool moved = false;
    for (size_t r = 0; r < inFolder.size(); ++r) {
        ASSERT_EQ(inFolder[r].size(), 256u);
        for (size_t c = 0; c < inFolder[r].size(); ++c) {
            EXPECT_NEAR(inFolder[r][c].pt3D.z, beside[r][c].pt3D.z, 1e-3);
            moved = moved || inFolder[r][c].pt3D.z != original[r][c].pt3D.z;
        }
    }
    EXPECT_TRUE(moved);

    // A name the writers do not know is refused before the run, and nothing is written.
    const RunResult bad = run("run s.ply --quiet --out bad --out-cloud levelled.csv");
    EXPECT_NE(bad.exitCode, 0);
    EXPECT_NE(bad.err.find("--out-cloud levelled.csv: expected a .ply, .pcd or .lps"),
              std::string::npos)
        << bad.err;
    EXPECT_FALSE(fs::exists(path("bad")));
}

}  // namespace
