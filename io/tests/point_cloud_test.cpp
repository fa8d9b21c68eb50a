// PLY and PCD: our own round trips, files in the layouts other point-cloud tools write, and
// damaged files refused with the file and the place.
#include "lp_io/point_cloud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "lp_io/io_error.h"
#include "lp_io/scan_io.h"
#include "scan_builder.h"

using namespace lp_io;
using lp_io_test::intensityFor;
using lp_io_test::raggedScan;

namespace {

enum class Kind { ply, pcd };

Scan parse(Kind k, const std::string& bytes, const std::string& name, Intensity* in = nullptr) {
    return k == Kind::ply ? parsePlyScan(bytes, name, in) : parsePcdScan(bytes, name, in);
}

std::string format(Kind k, const Scan& s, const CloudFormat& f, const Intensity* in) {
    return k == Kind::ply ? formatPlyScan(s, f, in) : formatPcdScan(s, f, in);
}

// What a scan reads back as: every line as long as the longest, the padding and the unmeasured
// points with z = 0, coordinates rounded to float where the file holds float.
void expectReadBack(const Scan& written, const Intensity& writtenIn, const Scan& read,
                    const Intensity& readIn, bool single) {
    ASSERT_EQ(read.size(), written.size());
    ASSERT_EQ(readIn.size(), written.size());
    for (size_t r = 0; r < read.size(); ++r) {
        ASSERT_EQ(read[r].size(), 5u) << "line " << r;
        for (size_t c = 0; c < read[r].size(); ++c) {
            const SKrNL3DPosition& p = read[r][c];
            EXPECT_EQ(p.ptIdx, static_cast<int>(c));
            if (c >= written[r].size()) {
                EXPECT_EQ(p.pt3D.x, 0.0);
                EXPECT_EQ(p.pt3D.y, 0.0);
                EXPECT_EQ(p.pt3D.z, 0.0);
                EXPECT_TRUE(std::isnan(readIn[r][c]));
                continue;
            }
            const SKrNL3DPoint& w = written[r][c].pt3D;
            auto round = [&](double v) { return single ? double(float(v)) : v; };
            EXPECT_EQ(p.pt3D.x, round(w.x)) << r << "," << c;
            EXPECT_EQ(p.pt3D.y, round(w.y)) << r << "," << c;
            EXPECT_EQ(p.pt3D.z, w.z < kMinValidZ ? 0.0 : round(w.z)) << r << "," << c;
            EXPECT_EQ(readIn[r][c], writtenIn[r][c]);
        }
    }
}

TEST(PointCloud, RoundTripsEveryEncodingAndPrecision) {
    const Scan scan = raggedScan();
    const Intensity in = intensityFor(scan);
    for (Kind k : {Kind::ply, Kind::pcd})
        for (bool binary : {true, false})
            for (bool single : {false, true}) {
                SCOPED_TRACE((k == Kind::ply ? "ply" : "pcd") +
                             std::string(binary ? " binary" : " ascii") +
                             (single ? " float" : " double"));
                const std::string bytes = format(k, scan, {binary, single}, &in);
                Intensity readIn;
                const Scan read = parse(k, bytes, "f", &readIn);
                expectReadBack(scan, in, read, readIn, single);
                // Without intensity the file has no such field, and reading clears the caller's.
                Intensity stale = in;
                parse(k, format(k, scan, {binary, single}, nullptr), "f", &stale);
                EXPECT_TRUE(stale.empty());
            }
}

TEST(PointCloud, FilesByExtensionCarryIntensityAndRefuseItWhereTheyCannot) {
    const Scan scan = raggedScan();
    const Intensity in = intensityFor(scan);
    const std::string dir = ::testing::TempDir();
    for (const char* ext : {".ply", ".pcd", ".lps"}) {
        SCOPED_TRACE(ext);
        const std::string path = dir + "/cloud_test" + ext;
        writeScan(path, scan, {}, &in);
        Intensity readIn;
        const Scan read = readScan(path, {}, {}, &readIn);
        ASSERT_EQ(read.size(), scan.size());
        if (std::string(ext) == ".lps") {  // no padding there: exactly what was written
            EXPECT_EQ(readIn, in);
            for (size_t r = 0; r < scan.size(); ++r)
                for (size_t c = 0; c < scan[r].size(); ++c)
                    EXPECT_EQ(
                        0, std::memcmp(&read[r][c].pt3D, &scan[r][c].pt3D, sizeof(SKrNL3DPoint)));
        } else {
            expectReadBack(scan, in, read, readIn, std::string(ext) == ".pcd");
        }
    }
    Intensity wrongShape = in;
    wrongShape[1].pop_back();
    EXPECT_THROW(writeScan(dir + "/cloud_test.ply", scan, {}, &wrongShape), IoError);
    EXPECT_THROW(writeScan(dir + "/cloud_test.csv", scan, {}, &in), IoError);
}

TEST(PointCloud, LpsFlagsWordKeepsOldFilesAndRefusesUnknownFlags) {
    const Scan scan = raggedScan();
    Intensity readIn = intensityFor(scan);
    std::string old = formatBinaryScan(scan);  // flags 0, as every file before intensity
    EXPECT_EQ(parseBinaryScan(old, "old.lps", &readIn).size(), scan.size());
    EXPECT_TRUE(readIn.empty());
    old[16 + 4] = 2;  // first line's flags word
    try {
        parseBinaryScan(old, "old.lps");
        FAIL() << "unknown flags accepted";
    } catch (const IoError& e) {
        EXPECT_NE(std::string(e.what()).find("old.lps: byte 20: line 0: unknown flags"),
                  std::string::npos)
            << e.what();
    }
}

// A mesh as a viewer saves it: comments, normals before the position, colours, a scalar field
// named as that viewer names intensity, and faces after the vertices.
TEST(PointCloud, ReadsOtherToolsPlyLayouts) {
    const std::string ascii =
        "ply\r\nformat ascii 1.0\r\ncomment made by hand\r\n"
        "element vertex 3\r\nproperty float nx\r\nproperty float ny\r\nproperty float nz\r\n"
        "property double x\r\nproperty double y\r\nproperty double z\r\n"
        "property uchar red\r\nproperty uchar green\r\nproperty uchar blue\r\n"
        "property float scalar_Intensity\r\n"
        "element face 1\r\nproperty list uchar int vertex_indices\r\nend_header\r\n"
        "0 0 1 1.5 2.5 3.5 255 0 0 7\r\n0 0 1 nan nan nan 0 0 0 0\r\n\r\n"
        "0 0 1 -1 -2 40 1 2 3 9.5\r\n3 0 1 2\r\n";
    Intensity in;
    const Scan s = parsePlyScan(ascii, "cc.ply", &in);
    ASSERT_EQ(s.size(), 1u);  // no num_cols / num_rows: one line
    ASSERT_EQ(s[0].size(), 3u);
    EXPECT_EQ(s[0][0].pt3D.x, 1.5);
    EXPECT_EQ(s[0][0].pt3D.z, 3.5);
    EXPECT_EQ(s[0][1].pt3D.z, 0.0);
    EXPECT_EQ(s[0][2].pt3D.y, -2.0);
    EXPECT_EQ(in, Intensity({{7.0f, 0.0f, 9.5f}}));

    // Big-endian, integer coordinates, organised 2 x 2, an element before the vertices.
    std::string be =
        "ply\nformat binary_big_endian 1.0\nelement camera 1\nproperty float f\n"
        "element vertex 4\nproperty int x\nproperty short y\nproperty ushort z\n"
        "obj_info num_cols 2\nobj_info num_rows 2\nend_header\n";
    be += std::string("\x3f\x80\x00\x00", 4);  // the camera's float 1
    for (int i = 0; i < 4; ++i) {
        const char rec[8] = {0, 0, 1, char(i), char(0xff), char(0xfe), 0x01, char(i * 16)};
        be.append(rec, 8);
    }
    const Scan b = parsePlyScan(be, "be.ply");
    ASSERT_EQ(b.size(), 2u);
    ASSERT_EQ(b[1].size(), 2u);
    EXPECT_EQ(b[1][1].pt3D.x, 256.0 + 3);
    EXPECT_EQ(b[1][1].pt3D.y, -2.0);
    EXPECT_EQ(b[1][1].pt3D.z, 256.0 + 48);
    EXPECT_EQ(b[1][1].ptIdx, 1);
}

TEST(PointCloud, ReadsOtherToolsPcdLayouts) {
    // An unorganised cloud with packed colour and normals, NaN points, as a point-cloud library
    // saves it in ascii: height 1 reads as one line.
    const std::string ascii =
        "# .PCD v0.7 - Point Cloud Data file format\nVERSION 0.7\n"
        "FIELDS x y z rgb normal_x normal_y normal_z curvature\n"
        "SIZE 4 4 4 4 4 4 4 4\nTYPE F F F F F F F F\nCOUNT 1 1 1 1 1 1 1 1\n"
        "WIDTH 3\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS 3\nDATA ascii\n"
        "0.5 1 20 4.2108e+06 0 0 1 0\nnan nan nan 0 nan nan nan nan\n-1 2 30 0 0 0 1 0.1\n";
    Intensity in = {{1.0f}};
    const Scan a = parsePcdScan(ascii, "pcl.pcd", &in);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(a[0].size(), 3u);
    EXPECT_EQ(a[0][0].pt3D.z, 20.0);
    EXPECT_EQ(a[0][1].pt3D.z, 0.0);
    EXPECT_EQ(a[0][2].pt3D.x, -1.0);
    EXPECT_TRUE(in.empty());

    // Organised binary: intensity first, a padding field of count 3, z as uint16.
    std::string bin =
        "VERSION .7\nFIELDS intensity _ x y z\nSIZE 4 1 8 4 2\nTYPE F U F F U\n"
        "COUNT 1 3 1 1 1\nWIDTH 2\nHEIGHT 2\nDATA binary\n";
    for (int i = 0; i < 4; ++i) {
        const float inten = float(i) * 10, y = float(-i);
        const double x = 0.125 * i;
        const uint16_t z = uint16_t(i == 2 ? 0 : 1000 + i);
        bin.append(reinterpret_cast<const char*>(&inten), 4);
        bin.append(3, '\xaa');
        bin.append(reinterpret_cast<const char*>(&x), 8);
        bin.append(reinterpret_cast<const char*>(&y), 4);
        bin.append(reinterpret_cast<const char*>(&z), 2);
    }
    const Scan b = parsePcdScan(bin, "org.pcd", &in);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[1][1].pt3D.x, 0.375);
    EXPECT_EQ(b[1][1].pt3D.y, -3.0);
    EXPECT_EQ(b[1][1].pt3D.z, 1003.0);
    EXPECT_EQ(b[1][0].pt3D.z, 0.0);
    EXPECT_EQ(in, Intensity({{0.0f, 10.0f}, {20.0f, 30.0f}}));
}

TEST(PointCloud, RefusesDamagedFilesNamingThePlace) {
    const std::string plyHead =
        "ply\nformat ascii 1.0\nelement vertex 2\n"
        "property float x\nproperty float y\nproperty float z\nend_header\n";
    const std::string pcdHead =
        "VERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nWIDTH 2\n"
        "HEIGHT 1\n";
    const struct {
        Kind kind;
        std::string bytes;
        const char* message;
    } cases[] = {
        {Kind::ply, "plx\n", "f:1: expected a PLY file"},
        {Kind::ply, "ply\nformat ascii 1.0\nelement vertex 2\n", "f:4: truncated header"},
        {Kind::ply, "ply\nformat utf8 1.0\n", "f:2: unknown PLY format"},
        {Kind::ply,
         "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
         "end_header\n1 2\n",
         "f: the cloud has no z"},
        {Kind::ply,
         "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty list "
         "uchar int y\n",
         "f:5: list property 'y'"},
        {Kind::ply,
         "ply\nformat ascii 1.0\nelement vertex 3\nobj_info num_cols 2\nobj_info "
         "num_rows 2\nend_header\n",
         "is not the vertex count 3"},
        {Kind::ply, plyHead + "1 2 3\n1 2 x\n", "f:9: expected a number for z, found 'x'"},
        {Kind::ply, plyHead + "1 2 3\n1 2 3 4\n", "f:9: expected 3 values, found 4"},
        {Kind::ply, plyHead + "1 2 3\n", "f:7: truncated"},
        {Kind::ply, plyHead + "1 2 3\n" + std::string(6, '\n'), "truncated: fewer points"},
        {Kind::ply,
         "ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty float x\n"
         "property float y\nproperty float z\nend_header\n" +
             std::string(23, '\0'),
         "truncated: 2 points of 12 bytes"},
        {Kind::ply,
         "ply\nformat binary_little_endian 1.0\nelement vertex 99999999999\nproperty "
         "float x\nproperty float y\nproperty float z\nend_header\n",
         "truncated"},
        {Kind::pcd, pcdHead + "DATA binary_compressed\n",
         "f:7: DATA binary_compressed is not read"},
        {Kind::pcd, pcdHead + "POINTS 3\nDATA ascii\n", "POINTS 3 is not WIDTH x HEIGHT"},
        {Kind::pcd, "FIELDS x y z\nSIZE 4 4\nTYPE F F F\nWIDTH 1\nHEIGHT 1\nDATA ascii\n",
         "f:6: FIELDS, SIZE, TYPE and COUNT"},
        {Kind::pcd, "FIELDS x y z\nSIZE 4 4 2\nTYPE F F F\nWIDTH 1\nHEIGHT 1\nDATA ascii\n",
         "f:1: field 'z': type F of size 2"},
        {Kind::pcd, pcdHead, "f:7: truncated header: no 'DATA' line"},
        {Kind::pcd, "VERSION 0.7\nFOO bar\n", "f:2: unknown header line 'FOO bar'"},
        {Kind::pcd, "FIELDS x y\nSIZE 4 4\nTYPE F F\nWIDTH 1\nHEIGHT 1\nDATA ascii\n1 2\n",
         "f: the cloud has no z"},
        {Kind::pcd, pcdHead + "DATA binary\n" + std::string(25, '\0'),
         "f: byte 100: 1 bytes after the last point"},
        {Kind::pcd,
         "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nWIDTH 4000000000\nHEIGHT 2\n"
         "DATA binary\n",
         "truncated"},
        {Kind::pcd,
         "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nWIDTH 0\nHEIGHT 4000000000\n"
         "DATA binary\n",
         "lines are more than a scan holds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        try {
            parse(c.kind, c.bytes, "f");
            ADD_FAILURE() << "accepted";
        } catch (const IoError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
