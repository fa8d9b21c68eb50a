// Scan files: the CSV form reads back exactly, height maps keep the grid, and malformed input
// is refused with the file, the line number and what was expected.
#include "lp_io/scan_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <thread>

#include "lp_io/file_io.h"
#include "options.h"
#include "scan.h"
#include "tool_error.h"
#include "scene.h"

using namespace lp_tool;

namespace {

// The scene spans 39 * 12.5 = 487.5 along the lines with only 3840 points. Missing points and
// specks are switched on so that the tests also cover values a clean surface would not have.
SceneSpec smallScene() {
    SceneSpec s;
    s.lines = 40;
    s.points = 96;
    s.linePitch = 12.5;  // long enough to cross several objects
    s.pointPitch = 5.3;
    s.missingRate = 0.05;
    s.speckRate = 0.02;
    return s;
}

// Compares bits and not values, so -0 against 0 counts as a difference. Only b, the scan that was
// read, has its ptIdx checked: a reader must number the points of a line from 0. A failed ASSERT
// leaves this helper but not the test that called it.
void expectSameScan(const Scan& a, const Scan& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].size(), b[i].size()) << "line " << i;
        for (size_t k = 0; k < a[i].size(); ++k) {
            EXPECT_EQ(std::memcmp(&a[i][k].pt3D, &b[i][k].pt3D, sizeof(SKrNL3DPoint)), 0)
                << "line " << i << " point " << k;
            EXPECT_EQ(b[i][k].ptIdx, static_cast<int>(k));
        }
    }
}

// The process id keeps test programs that run side by side apart, and remove_all clears what an
// earlier process with the same id may have left. Within one process each test needs a name of its
// own, because a second call with the same name empties the folder.
std::filesystem::path tempDir(const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("lp_scan_io_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace

TEST(CsvScan, ReadsBackBitForBit) {
    const Scan scan = makeScene(smallScene());
    expectSameScan(scan, parseCsvScan(formatCsvScan(scan), "scene.csv"));
}

// One text holds the accepted variations: blank rows before, between and after the data, capitals
// and spaces in the header, both kinds of line end, spaces round a field, an exponent and a
// leading plus. None of them may count as a point or start a scan line.
TEST(CsvScan, AcceptsCarriageReturnsSpacesAndBlankRows) {
    const Scan s = parseCsvScan(
        "\nLine, Point, X, Y, Z\r\n0,0,1,2,3\r\n\n0,1, 1 ,2.5,3e1\r\n1,0,2,+2,-0\r\n  \n", "a.csv");
    ASSERT_EQ(s.size(), 2u);
    ASSERT_EQ(s[0].size(), 2u);
    EXPECT_DOUBLE_EQ(s[0][1].pt3D.z, 30.0);
    EXPECT_DOUBLE_EQ(s[1][0].pt3D.x, 2.0);
}

TEST(CsvScan, MalformedInputNamesTheLineAndWhatWasExpected) {
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"empty file", "", "bad.csv:1: expected the header line,point,x,y,z"},
        {"wrong header", "x,y,z\n0,0,1\n", "bad.csv:1: expected the header"},
        {"header only", "line,point,x,y,z\n", "bad.csv:2: expected at least one point row"},
        {"missing field", "line,point,x,y,z\n0,0,1,2,3\n0,1,1,2\n", "bad.csv:3: expected 5 fields"},
        {"extra field", "line,point,x,y,z\n0,0,1,2,3,4\n",
         "bad.csv:2: expected 5 fields line,point,x,y,z, got more"},
        {"truncated mid-row", "line,point,x,y,z\n0,0,1,2,3\n0,1,1,",
         "bad.csv:3: expected 5 fields line,point,x,y,z, got 4 (the file ends mid-row: truncated)"},
        {"cut in a number", "line,point,x,y,z\n0,0,1,2,3\n0,1,1,2,3.1",
         "bad.csv:3: the row has no line end: the file is truncated"},
        {"no final line end", "line,point,x,y,z\n0,0,1,2,3", "bad.csv:2: the row has no line end"},
        {"negative first line", "line,point,x,y,z\n-1,0,1,0,1\n",
         "bad.csv:2: expected line number 0, got -1"},
        {"negative later line", "line,point,x,y,z\n0,0,1,0,1\n-1,0,1,0,1\n",
         "bad.csv:3: expected line number 0 or 1, got -1"},
        {"negative point", "line,point,x,y,z\n0,-1,1,0,1\n",
         "bad.csv:2: expected point number 0, got -1"},
        {"line beyond int", "line,point,x,y,z\n99999999999,0,1,0,1\n",
         "bad.csv:2: expected an integer line number"},
        {"point beyond int", "line,point,x,y,z\n0,-99999999999,1,0,1\n",
         "bad.csv:2: expected an integer point number"},
        {"not a number", "line,point,x,y,z\n0,0,1,2,3\n0,1,1,2,abc\n",
         "bad.csv:3: expected a number for z"},
        {"trailing junk", "line,point,x,y,z\n0,0,1.5x,2,3\n", "bad.csv:2: expected a number for x"},
        {"not finite", "line,point,x,y,z\n0,0,1,nan,3\n", "bad.csv:2: expected a number for y"},
        {"fractional line", "line,point,x,y,z\n0.5,0,1,2,3\n",
         "bad.csv:2: expected an integer line number"},
        {"first line not 0", "line,point,x,y,z\n3,0,1,2,3\n",
         "bad.csv:2: expected line number 0, got 3"},
        {"skipped line", "line,point,x,y,z\n0,0,1,2,3\n2,0,1,2,3\n",
         "bad.csv:3: expected line number 0 or 1, got 2"},
        {"skipped point", "line,point,x,y,z\n0,0,1,2,3\n0,2,1,2,3\n",
         "bad.csv:3: expected point number 1, got 2"},
        {"repeated point", "line,point,x,y,z\n0,0,1,2,3\n0,0,1,2,3\n",
         "bad.csv:3: expected point number 1, got 0"},
    };
    for (const Case& c : cases) {
        try {
            parseCsvScan(c.text, "bad.csv");
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const IoError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.name << ": got \"" << e.what() << "\"";
        }
    }
}

// Writes one scene as a 16-bit PNG and as a float TIFF and reads both back. A map stores heights
// only, so the expected x and y come from row and column times the pitch and not from the scene's
// points.
TEST(HeightMapScan, PngAndTiffKeepTheGridAndTheMissingPoints) {
    const auto dir = tempDir("maps");
    const Scan scan = makeScene(smallScene());
    HeightMapFormat f;
    f.linePitch = 12.5;
    f.pointPitch = 5.3;
    f.zScale = 0.01;
    for (const char* name : {"scene.png", "scene.tif"}) {
        const std::string path = (dir / name).string();
        writeScan(path, scan, f);
        const bool isFloat = std::string(name).find(".tif") != std::string::npos;
        // The same format serves for writing both files, but the float map must be read with a
        // scale of 1. With 0.01 its heights would come back a hundred times too small.
        HeightMapFormat read = f;
        if (isFloat) read.zScale = 1.0;  // float maps hold z itself
        const Scan back = readScan(path, read);
        ASSERT_EQ(back.size(), scan.size()) << name;
        for (size_t i = 0; i < scan.size(); ++i) {
            ASSERT_EQ(back[i].size(), scan[i].size());
            for (size_t k = 0; k < scan[i].size(); ++k) {
                const SKrNL3DPoint& a = scan[i][k].pt3D;
                const SKrNL3DPoint& b = back[i][k].pt3D;
                EXPECT_DOUBLE_EQ(b.x, i * 12.5);
                EXPECT_DOUBLE_EQ(b.y, k * 5.3);
                // A missing point is one with z below 1e-4, and it must be missing on both sides
                // or on neither. This runs for every grid position, while the height itself is
                // compared only where there is one.
                EXPECT_EQ(a.z < 1e-4, b.z < 1e-4) << name << " line " << i << " point " << k;
                // 16-bit: z in steps of zScale; float: z to single precision.
                if (a.z >= 1e-4) {
                    // Rounding to steps of 0.01 is off by at most 0.005, and 0.0051 adds a little
                    // room for the arithmetic. The float tolerance grows with the height, as
                    // single precision does.
                    EXPECT_NEAR(b.z, a.z, isFloat ? 1e-4 * a.z : 0.0051) << name;
                }
            }
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(HeightMapScan, HeightsA16BitMapCannotHoldAreRefusedNotClipped) {
    const auto dir = tempDir("clip");
    const Scan scan = makeScene(smallScene());  // heights of about 90 to 125
    const std::string path = (dir / "y.png").string();
    struct Case {
        double zScale, zOffset;
        const char* message;
    };
    const Case cases[] = {
        {0.001, 0, "does not fit 16 bits with z scale 0.001 and z offset 0 (at most 65.535); "
                   "a z scale of 0.00"},
        {0.01, 200, "is at or below the z offset 200"},
    };
    for (const Case& c : cases) {
        HeightMapFormat f;
        f.zScale = c.zScale;
        f.zOffset = c.zOffset;
        try {
            writeScan(path, scan, f);
            ADD_FAILURE() << "wrote z scale " << c.zScale;
        } catch (const IoError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir));
    }
    std::filesystem::remove_all(dir);
}

TEST(HeightMapScan, RefusesWhatIsNotASingleChannelHeightMap) {
    const auto dir = tempDir("badmaps");
    const std::string colour = (dir / "colour.png").string();
    cv::imwrite(colour, cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3)));
    const std::string truncated = (dir / "truncated.png").string();
    {
        std::vector<uchar> png;
        cv::imencode(".png", cv::Mat(64, 64, CV_16UC1, cv::Scalar(1000)), png);
        std::ofstream(truncated, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), 40);
    }
    const std::string empty = (dir / "empty.tif").string();
    std::ofstream(empty).close();
    struct Case {
        std::string path;
        const char* message;
    };
    const Case cases[] = {
        {colour, "expected a single-channel 8-bit, 16-bit or 32-bit float height map"},
        {truncated, "cannot decode the image"},
        {empty, "the image file is empty"},
        {(dir / "absent.png").string(), "cannot open"},
    };
    for (const Case& c : cases) {
        try {
            readScan(c.path, HeightMapFormat{});
            ADD_FAILURE() << c.path << ": accepted";
        } catch (const IoError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind(c.path, 0), 0u) << "names the file: " << e.what();
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(AtomicFile, AFailedWriteLeavesNothingBehind) {
    const auto dir = tempDir("atomic");
    const std::string target = (dir / "missing-folder" / "out.csv").string();
    EXPECT_THROW(writeFileAtomic(target, "data"), IoError);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    // A successful write replaces the old content and leaves no temporary file.
    const std::string ok = (dir / "out.csv").string();
    writeFileAtomic(ok, "old");
    writeFileAtomic(ok, "new");
    EXPECT_EQ(readFile(ok), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);
    std::filesystem::remove_all(dir);
}

// A parameter file is laid over the records it is given: fields it names change and the others
// keep their values. Here minCornerAngle stays at its default although scale in the same group is
// set.
TEST(ParamsJson, OverridesNamedFieldsAndRefusesUnknownOnes) {
    Params p;
    applyParamsJson(
        p, nlohmann::json::parse(R"({"corner": {"scale": 3.5}, "grow": {"maxLineSkipNum": 7}})"),
        "p.json");
    EXPECT_EQ(p.corner.scale, 3.5);
    EXPECT_EQ(p.corner.minCornerAngle, Params{}.corner.minCornerAngle);
    EXPECT_EQ(p.grow.maxLineSkipNum, 7);
    // The JSON the report writes reads back to the same records.
    Params q;
    // q starts from the defaults, so the 3.5 and 7 can reach it only through the JSON. Dumping and
    // parsing again sends the values through text, as a report on disk would.
    applyParamsJson(q, nlohmann::json::parse(paramsToJson(p).dump()), "report.json");
    EXPECT_EQ(paramsToJson(q), paramsToJson(p));
    // The rows include a misspelled group, a misspelled field, text where a number belongs, a
    // fraction for an integer field and a document that is not an object.
    const char* bad[] = {R"({"cornr": {}})",
                         R"({"corner": {"scal": 1}})",
                         R"({"corner": {"scale": "big"}})",
                         R"({"grow": {"maxLineSkipNum": 1.5}})",
                         R"({"image": {"peakWindow": 1}})",
                         "[1]"};
    for (const char* b : bad)
        EXPECT_THROW(applyParamsJson(p, nlohmann::json::parse(b), "p.json"), ToolError) << b;
}

TEST(BinaryScan, ReadsBackBitForBitAndRefusesDamagedFiles) {
    const Scan scan = makeScene(smallScene());
    const std::string bytes = formatBinaryScan(scan);
    expectSameScan(scan, parseBinaryScan(bytes, "s.lps"));
    // A line count far beyond the file must not become an allocation.
    std::string huge = bytes;
    const uint64_t lines = uint64_t{1} << 60;
    std::memcpy(huge.data() + 8, &lines, sizeof lines);
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"not a scan", "line,point,x,y,z\n0,0,1,2,3\n",
         "s.lps: byte 0: expected a laserprofile binary scan"},
        {"cut", bytes.substr(0, bytes.size() - 5), "truncated: line 39 should hold 96 points"},
        {"cut in a line header", bytes.substr(0, 16 + 8 + 96 * 24 + 3),
         "truncated: line 1 has no header"},
        {"extra bytes", bytes + "xy", "2 bytes after the last line"},
        {"huge line count", huge, "is more than the file holds"},
    };
    for (const Case& c : cases) {
        try {
            parseBinaryScan(c.bytes, "s.lps");
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const IoError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
}

TEST(HeightMapScan, TheSidecarCarriesTheGeometryAndEightBitMapsRead) {
    const auto dir = tempDir("sidecar");
    const Scan scan = makeScene(smallScene());
    HeightMapFormat f;
    f.zScale = 0.01;
    f.unit = "mm";
    const std::string png = (dir / "s.png").string();
    writeScan(png, scan, f);
    const HeightMapFormat side = resolveHeightMapFormat(png, {});
    EXPECT_DOUBLE_EQ(side.linePitch, 12.5);
    EXPECT_DOUBLE_EQ(side.pointPitch, 5.3);
    EXPECT_DOUBLE_EQ(side.zScale, 0.01);
    EXPECT_EQ(side.unit, "mm");
    HeightMapOverrides given;
    given.zScale = 0.02;
    EXPECT_DOUBLE_EQ(resolveHeightMapFormat(png, given).zScale, 0.02);
    EXPECT_DOUBLE_EQ(readScan(png, side)[3][0].pt3D.x, 3 * 12.5);

    // Without a sidecar the pitch must be given; with it, the map reads.
    const std::string grey = (dir / "grey.png").string();
    cv::Mat g(3, 4, CV_8UC1, cv::Scalar(200));
    g.at<uchar>(1, 2) = 0;
    cv::imwrite(grey, g);
    try {
        resolveHeightMapFormat(grey, {});
        ADD_FAILURE() << "a map without geometry was accepted";
    } catch (const IoError& e) {
        EXPECT_NE(std::string(e.what()).find("no sidecar"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("--line-pitch"), std::string::npos) << e.what();
    }
    // A map that is not there says so.
    try {
        resolveHeightMapFormat((dir / "absent.png").string(), {});
        ADD_FAILURE() << "a missing map was accepted";
    } catch (const IoError& e) {
        EXPECT_NE(std::string(e.what()).find("absent.png: cannot open"), std::string::npos)
            << e.what();
    }
    given = {};
    given.linePitch = 2.0;
    const Scan back = readScan(grey, resolveHeightMapFormat(grey, given));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_DOUBLE_EQ(back[2][3].pt3D.x, 4.0);
    EXPECT_DOUBLE_EQ(back[2][3].pt3D.z, 200.0);
    EXPECT_LT(back[1][2].pt3D.z, kMinValidZ);

    std::ofstream(sidecarPath(grey)) << R"({"format": "laserprofile height map", "linePitch": -1})";
    EXPECT_THROW(resolveHeightMapFormat(grey, {}), IoError);
    std::filesystem::remove_all(dir);
}

TEST(ReadFile, ReadsPipesAndNamesFolders) {
    const auto dir = tempDir("streams");
    const std::string fifo = (dir / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A pipe has no size: all of it must come through, in several reads.
    const std::string text(3 << 20, 'x');
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << text; });
    EXPECT_EQ(readFile(fifo), text);
    writer.join();
    try {
        readFile(dir.string());
        ADD_FAILURE() << "a folder was read";
    } catch (const IoError& e) {
        EXPECT_EQ(std::string(e.what()), dir.string() + ": is a folder, expected a file");
    }
    std::filesystem::remove_all(dir);
}

TEST(CsvScan, NumbersReadToTheSameBitsAsFromChars) {
    // Short decimals take the reader's own path, long ones and exponents from_chars: both must
    // give what from_chars gives, for every form a writer may use.
    uint64_t state = 12345;
    auto next = [&] {
        // A fixed seed and a generator modulo 2^64 give the same numbers in every run, so a
        // failure can be repeated. The shift drops the low bits, which repeat after short periods
        // in such a generator.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state >> 11;
    };
    // The fixed entries sit at the edges. Fifteen nines are below 2^53 and exact in a double,
    // while sixteen nines are above it and must be rounded.
    std::vector<std::string> numbers = {"0",
                                        "-0",
                                        "0.0",
                                        "1.",
                                        ".5",
                                        "-.25",
                                        "1e3",
                                        "1E-3",
                                        "00012.500",
                                        "999999999999999",
                                        "9999999999999999",
                                        "0.1",
                                        "0.3",
                                        "123456.789012345",
                                        "-7.000000000000001"};
    for (int i = 0; i < 3000; ++i) {
        // Lengths run from 1 to 17 digits, so the numbers fall on both sides of what a double can
        // hold exactly.
        const int digits = 1 + static_cast<int>(next() % 17);
        std::string d;
        for (int k = 0; k < digits; ++k) d += static_cast<char>('0' + next() % 10);
        // The point may fall anywhere from before the first digit to after the last. For "4711",
        // position 2 gives "47.11", 0 gives ".4711" and 4 gives "4711" without a point.
        const size_t point = next() % (d.size() + 1);
        std::string n = (next() % 2 ? "-" : "") + d.substr(0, point) +
                        (point < d.size() ? "." + d.substr(point) : "");
        if (n == "-" || n.empty()) n = "7";
        numbers.push_back(n);
    }
    std::string text = "line,point,x,y,z\n";
    for (size_t k = 0; k < numbers.size(); ++k)
        text += "0," + std::to_string(k) + ",0,0," + numbers[k] + "\n";
    const Scan scan = parseCsvScan(text, "n.csv");
    ASSERT_EQ(scan.size(), 1u);
    ASSERT_EQ(scan[0].size(), numbers.size());
    for (size_t k = 0; k < numbers.size(); ++k) {
        double expected = 0;
        const std::string& n = numbers[k];
        std::from_chars(n.data(), n.data() + n.size(), expected);
        // Comparing bytes also catches a lost sign of zero, which == would let pass for "-0".
        EXPECT_EQ(std::memcmp(&scan[0][k].pt3D.z, &expected, sizeof expected), 0)
            << n << ": " << scan[0][k].pt3D.z << " against " << expected;
    }
}
