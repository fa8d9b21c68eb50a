// The parts of `serve` below the HTTP server: the request checks, the tools a request may set,
// the saving of TOOLS.json, the board between the measuring thread and the viewers, and the
// recorder.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "lp_io/file_io.h"
#include "lp_io/scan_io.h"
#include "web/live_board.h"
#include "web/recorder.h"
#include "web/request_guard.h"
#include "web/tool_kinds.h"
#include "web/tools_file.h"

namespace lp_web {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct GuardCase {
    const char* name;
    const char* listen;
    const char* token;
    const char* method;
    std::string target;
    Headers headers;
    size_t body;
    int status;
};

TEST(RequestGuard, RefusesWhatNoPageOfOursSends) {
    const std::string tok = "0123456789abcdef0123456789abcdef";
    const Headers local = {{"Host", "127.0.0.1:8080"}};
    const std::vector<GuardCase> cases = {
        {"plain page", "127.0.0.1:8080", "", "GET", "/", local, 0, 0},
        {"localhost by name", "127.0.0.1:8080", "", "GET", "/app.js", {{"host", "localhost:8080"}}, 0, 0},
        {"same-origin PUT", "127.0.0.1:8080", "", "PUT", "/api/tools",
         {{"Host", "127.0.0.1:8080"}, {"Origin", "http://127.0.0.1:8080"}}, 10, 0},
        {"no Host", "127.0.0.1:8080", "", "GET", "/", {}, 0, 421},
        {"DNS rebinding", "127.0.0.1:8080", "", "GET", "/", {{"Host", "evil.example:8080"}}, 0, 421},
        {"another port", "127.0.0.1:8080", "", "GET", "/", {{"Host", "127.0.0.1:9999"}}, 0, 421},
        {"cross-site PUT", "127.0.0.1:8080", "", "PUT", "/api/tools",
         {{"Host", "127.0.0.1:8080"}, {"Origin", "http://evil.example"}}, 10, 403},
        {"other local port as origin", "127.0.0.1:8080", "", "POST", "/api/save",
         {{"Host", "127.0.0.1:8080"}, {"Origin", "http://127.0.0.1:3000"}}, 0, 403},
        {"fetch metadata cross-site", "127.0.0.1:8080", "", "GET", "/api/events",
         {{"Host", "127.0.0.1:8080"}, {"Sec-Fetch-Site", "cross-site"}}, 0, 403},
        {"dot-dot", "127.0.0.1:8080", "", "GET", "/../etc/passwd", local, 0, 400},
        {"dot-dot inside", "127.0.0.1:8080", "", "GET", "/a/../../x", local, 0, 400},
        {"escaped dot-dot", "127.0.0.1:8080", "", "GET", "/%2e%2e/x", local, 0, 400},
        {"backslash", "127.0.0.1:8080", "", "GET", "/..\\x", local, 0, 400},
        {"not absolute", "127.0.0.1:8080", "", "GET", "app.js", local, 0, 400},
        {"long target", "127.0.0.1:8080", "", "GET", "/" + std::string(3000, 'a'), local, 0, 414},
        {"large headers", "127.0.0.1:8080", "", "GET", "/",
         {{"Host", "127.0.0.1:8080"}, {"X-Pad", std::string(20000, 'a')}}, 0, 431},
        {"large body", "127.0.0.1:8080", "", "PUT", "/api/tools", local, kMaxBodyBytes + 1, 413},
        {"odd method", "127.0.0.1:8080", "", "DELETE", "/api/tools", local, 0, 405},
        {"token missing", "0.0.0.0:8080", tok.c_str(), "GET", "/", {{"Host", "10.0.0.5:8080"}}, 0, 401},
        {"token wrong", "0.0.0.0:8080", tok.c_str(), "GET", "/?token=" + tok.substr(1) + "0",
         {{"Host", "10.0.0.5:8080"}}, 0, 401},
        {"token in query", "0.0.0.0:8080", tok.c_str(), "GET", "/?token=" + tok,
         {{"Host", "10.0.0.5:8080"}}, 0, 0},
        {"token in cookie", "0.0.0.0:8080", tok.c_str(), "GET", "/api/events",
         {{"Host", "scanner.lan:8080"}, {"Cookie", "a=b; lp_token=" + tok}}, 0, 0},
        {"token in header", "0.0.0.0:8080", tok.c_str(), "GET", "/api/status",
         {{"Host", "10.0.0.5:8080"}, {"X-LP-Token", tok}}, 0, 0},
        {"token does not excuse another origin", "0.0.0.0:8080", tok.c_str(), "PUT", "/api/tools",
         {{"Host", "10.0.0.5:8080"}, {"Origin", "http://evil.example"}, {"X-LP-Token", tok}}, 1,
         403},
    };
    for (const GuardCase& c : cases) {
        GuardConfig g;
        std::string why;
        ASSERT_TRUE(parseListen(c.listen, g.listen, why)) << c.name;
        g.token = c.token;
        const Verdict v = checkRequest(g, {c.method, c.target, c.headers, c.body});
        EXPECT_EQ(v.status, c.status) << c.name << ": " << v.message;
    }
}

TEST(ToolKinds, TheEditorIsDescribedByTheProgramsToolTable) {
    const nlohmann::ordered_json d = toolKindsJson();
    ASSERT_EQ(d["kinds"].size(), lp_tool::kToolKinds.size());
    std::vector<std::string> described;
    for (const EditorOption& o : kEditorOptions) described.push_back(o.field);
    std::vector<std::string> parsed = lp_tool::toolOptionFields();
    std::sort(described.begin(), described.end());
    std::sort(parsed.begin(), parsed.end());
    EXPECT_EQ(described, parsed) << "every option the parser takes, and only those, is described";
    for (size_t i = 0; i < lp_tool::kToolKinds.size(); ++i) {
        const lp_tool::ToolKindRow& k = lp_tool::kToolKinds[i];
        const nlohmann::ordered_json& j = d["kinds"][i];
        EXPECT_EQ(j["name"], k.name);
        EXPECT_EQ(j["windows"], nlohmann::ordered_json(k.windows)) << k.name;
        EXPECT_EQ(j["values"], nlohmann::ordered_json(k.quantities)) << k.name;
        EXPECT_EQ(j["pair"], k.pair == lp_tool::WindowPair::Any        ? "any"
                             : k.pair == lp_tool::WindowPair::Distinct ? "distinct"
                                                                       : "leftOfRight");
        EXPECT_TRUE(std::find(j["options"].begin(), j["options"].end(), "rejectSigma") !=
                    j["options"].end());
    }
    // What a kind's options name is what TOOLS.json takes: every choice and anchor parses.
    for (const EditorOption& o : kEditorOptions) {
        for (const char* kind : o.kinds) EXPECT_TRUE(lp_tool::findToolKind(kind)) << o.field;
        for (const char* c : o.choices) {
            const nlohmann::json t = {{"name", "a"}, {"tool", o.kinds.at(0)}, {"window", {0, 1}},
                                      {o.field, c}};
            EXPECT_NO_THROW(lp_tool::parseTools(nlohmann::json::array({t}), "test")) << c;
        }
    }
    for (const char* a : kFeatureAnchors) {
        const nlohmann::json t = {{"name", "a"}, {"tool", "line"}, {"window", {0, 1}}, {"anchor", a}};
        EXPECT_NO_THROW(lp_tool::parseTools(nlohmann::json::array({t}), "test")) << a;
    }
}

TEST(RequestGuard, ListenAddresses) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
        bool loopback;
    };
    for (const Case& c : std::vector<Case>{{"127.0.0.1:8080", true, "127.0.0.1", 8080, true},
                                           {"127.1.2.3:0", true, "127.1.2.3", 0, true},
                                           {"[::1]:9000", true, "::1", 9000, true},
                                           {"0.0.0.0:8080", true, "0.0.0.0", 8080, false},
                                           {"192.168.1.7:80", true, "192.168.1.7", 80, false},
                                           {"128.0.0.1:80", true, "128.0.0.1", 80, false},
                                           {"127.0.0.1", false, "", 0, false},
                                           {"127.0.0.1:99999", false, "", 0, false},
                                           {":8080", false, "", 0, false},
                                           {"::1:8080", false, "", 0, false},
                                           {"host:80x", false, "", 0, false}}) {
        ListenAddress a;
        std::string why;
        ASSERT_EQ(parseListen(c.text, a, why), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(a.host, c.host);
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(isLoopback(a.host), c.loopback) << c.text;
    }
    EXPECT_NE(makeToken(), makeToken());
    EXPECT_EQ(makeToken().size(), kTokenChars);
}

TEST(ToolsRequest, NamesTheFieldAsTheFileWould) {
    struct Case {
        const char* body;
        bool ok;
        const char* says;
    };
    for (const Case& c : std::vector<Case>{
             {R"({"tools": [{"name": "a", "tool": "step", "reference": [0, 1], "target": [2, 3]}]})",
              true, ""},
             {R"({"tools": []})", true, ""},
             {R"([])", true, ""},
             {R"({"tools": [{"name": "a", "tool": "line", "window": [0, 1]}],
                 "noise": {"noiseSigma": 0.01}})", true, ""},
             {R"({"tools": [], "noise": {"noiseSigma": 0.01}})", false, "needs at least one tool"},
             {R"({"tools": [{"name": "a", "tool": "line", "window": [0, 1]}],
                 "noise": {"sigma": 0.01}})", false, "\"noise\""},
             {R"({"tools": [{"name": "a", "tool": "step",)", false, "not valid JSON at byte"},
             {R"({"tools": [{"name": "a", "tool": "step", "reference": [5, 1], "target": [2, 3]}]})",
              false, "tool \"a\": field \"reference\": yMin is greater than yMax"},
             {R"({"tools": [{"name": "a", "tool": "step", "reference": [0, 1]}]})", false,
              "field \"target\": missing"},
             {R"({"tools": [{"name": "../x", "tool": "line", "window": [0, 1]}]})", false,
              "field \"name\""},
             {R"({"tools": [{"name": "a", "tool": "line", "window": [0, 1], "path": "/etc"}]})",
              false, "field \"path\": not a field"},
             {R"({"tools": [{"name": "a", "tool": "line", "window": [0, 1],
                 "tolerance": {"min": 2, "max": 1}}]})",
              false, "field \"tolerance\": min is greater than max"}}) {
        std::vector<lp_tool::ToolSpec> tools;
        nlohmann::ordered_json defs;
        std::string why;
        EXPECT_EQ(parseToolsRequest(c.body, tools, defs, why), c.ok) << c.body;
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
}

class ToolsFileTest : public ::testing::Test {
  protected:
    std::filesystem::path dir_;
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("lp_web_tools_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    static nlohmann::ordered_json oneTool(double yMax) {
        return nlohmann::ordered_json::parse(
            R"({"tools": [{"name": "w", "tool": "line", "window": [0, )" + std::to_string(yMax) +
            R"(]}], "noise": {"noiseSigma": 0.01}})");
    }
};

TEST_F(ToolsFileTest, SavesAtomicallyAndNeverOverAnotherPersonsChange) {
    const std::string path = (dir_ / "tools.json").string();
    lp_io::writeFileAtomic(path, R"({"tools": [{"name": "w", "tool": "line", "window": [0, 1]}]})");
    ToolsFile f(path);
    nlohmann::ordered_json defs;
    ASSERT_EQ(f.load(defs).size(), 1u);
    std::string why;
    ASSERT_EQ(f.save(oneTool(2), why), ToolsFile::Saved::ok) << why;
    // What was saved reads back as a TOOLS.json, its fields in the page's order.
    const std::vector<lp_tool::ToolSpec> back = lp_tool::readToolsFile(path);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].windows[0].yMax, 2);
    EXPECT_LT(lp_io::readFile(path).find("\"name\""), lp_io::readFile(path).find("\"window\""));
    EXPECT_NE(lp_io::readFile(path).find("\"noiseSigma\""), std::string::npos);  // kept beside
    ASSERT_EQ(f.save(oneTool(3), why), ToolsFile::Saved::ok) << why;  // our own save is not a change

    lp_io::writeFileAtomic(path, R"({"tools": [{"name": "x", "tool": "line", "window": [0, 9]}]})");
    EXPECT_EQ(f.save(oneTool(4), why), ToolsFile::Saved::conflict);
    EXPECT_NE(why.find("changed by someone else"), std::string::npos) << why;
    EXPECT_EQ(lp_tool::readToolsFile(path)[0].name, "x");  // untouched
    f.load(defs);
    EXPECT_EQ(f.save(oneTool(4), why), ToolsFile::Saved::ok) << why;

    std::filesystem::remove(path);
    EXPECT_EQ(f.save(oneTool(5), why), ToolsFile::Saved::conflict);
    EXPECT_NE(why.find("removed"), std::string::npos) << why;
    EXPECT_EQ(f.save(nlohmann::ordered_json::parse(R"({"tools": []})"), why),
              ToolsFile::Saved::failed);
}

TEST_F(ToolsFileTest, AFileNotThereYetIsCreatedUnlessSomeoneElseDid) {
    const std::string path = (dir_ / "new.json").string();
    ToolsFile f(path);
    nlohmann::ordered_json defs;
    EXPECT_TRUE(f.load(defs).empty());
    std::string why;
    ASSERT_EQ(f.save(oneTool(1), why), ToolsFile::Saved::ok) << why;
    EXPECT_EQ(lp_tool::readToolsFile(path).size(), 1u);

    ToolsFile late((dir_ / "late.json").string());
    late.load(defs);
    lp_io::writeFileAtomic((dir_ / "late.json").string(), "{}");
    EXPECT_EQ(late.save(oneTool(1), why), ToolsFile::Saved::conflict);
    EXPECT_EQ(ToolsFile("").save(oneTool(1), why), ToolsFile::Saved::noFile);
}

TEST_F(ToolsFileTest, AGoldenProfileFromARequestIsAFileBesideTheToolsFile) {
    namespace fs = std::filesystem;
    const std::string path = (dir_ / "tools.json").string();
    fs::create_directories(dir_ / "sub");
    fs::create_directories(dir_ / "shared");
    std::string rows = "y,z\n";
    for (int k = 0; k <= 20; ++k) rows += std::to_string(k) + "," + std::to_string(k % 3) + "\n";
    for (const fs::path& p : {dir_ / "golden.csv", dir_ / "sub" / "g.csv", dir_ / "shared" / "g.csv",
                              dir_ / ".hidden.csv"})
        std::ofstream(p) << rows;
    fs::create_symlink(dir_ / "golden.csv", dir_ / "link.csv");
    std::ofstream(dir_ / "notes.json") << "{}";
    const std::vector<std::string> fromFile = {"shared/g.csv"};  // as the loaded file names it
    struct Case {
        std::string golden, tools;
        const char* says;  // "" when taken
    };
    const std::string abs = (dir_ / "golden.csv").string();
    for (const Case& c : std::vector<Case>{
             {"golden.csv", path, ""},
             {"shared/g.csv", path, ""},
             {"sub/g.csv", path, "without a folder"},
             {"../golden.csv", path, "without a folder"},
             {abs, path, "without a folder"},
             {"/dev/zero", path, "without a folder"},
             {".hidden.csv", path, "begin with '.'"},
             {"link.csv", path, "no file link.csv"},
             {"missing.csv", path, "no file missing.csv"},
             {"golden.csv", "", "start serve with --tools"}}) {
        const std::string body = R"({"tools": [{"name": "t", "tool": "template", "window": [0, 20],
            "golden": ")" + c.golden + R"("}]})";
        std::vector<lp_tool::ToolSpec> tools;
        nlohmann::ordered_json defs;
        std::string why;
        EXPECT_EQ(parseToolsRequest(body, tools, defs, why, c.tools, fromFile), !*c.says)
            << c.golden << ": " << why;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.golden << ": " << why;
        if (!*c.says) {
            ASSERT_EQ(tools.size(), 1u);
            EXPECT_TRUE(tools[0].golden);
            EXPECT_EQ(defs["tools"][0]["golden"], c.golden);  // saved as the page named it
        } else {
            EXPECT_NE(why.find("request: tool \"t\": field \"golden\""), std::string::npos) << why;
        }
    }
    ToolsFile file(path);
    EXPECT_EQ(file.goldenFiles(), std::vector<std::string>{"golden.csv"});
}

lp_tool::Line rampLine(double z0) {
    lp_tool::Line l(64);
    for (int k = 0; k < 64; ++k) {
        l[k].ptIdx = k;
        l[k].pt3D = {0.0, static_cast<double>(k), z0 + (k < 32 ? 0.0 : 2.0)};
    }
    return l;
}

// The unchanged tool is written 30.0 the first time and 30 after (as a page writes it).
std::vector<lp_tool::ToolSpec> stepTools(double targetMin, nlohmann::ordered_json& defs) {
    const std::string body = R"({"tools": [{"name": "s", "tool": "step", "reference": [2, 20],
        "target": [)" + std::to_string(targetMin) + ", " + std::to_string(targetMin + 10) +
                             R"(], "tolerance": {"min": 1.5, "max": 2.5}}, {"name": "keep",
        "tool": "line", "window": [0, )" + std::string(targetMin == 40 ? "30.0" : "30") + R"(]}]})";
    std::vector<lp_tool::ToolSpec> tools;
    std::string why;
    EXPECT_TRUE(parseToolsRequest(body, tools, defs, why)) << why;
    return tools;
}

lp_tool::LineOutput measureAll(const std::vector<lp_tool::ToolSpec>& tools, const lp_tool::Line& l) {
    lp_tool::LineOutput out;
    for (const lp_tool::ToolSpec& t : tools) out.measures.push_back(lp_tool::measureTool(t, l, {}));
    return out;
}

TEST(LiveBoard, ViewersSeeTheLatestAndTheToolsChangeBetweenLines) {
    nlohmann::ordered_json defs;
    std::vector<lp_tool::ToolSpec> tools = stepTools(40, defs);
    LiveBoard board(tools, defs);
    const lp_tool::Line line = rampLine(10);
    std::atomic<bool> done{false};
    std::atomic<int> events{0};
    // Viewers reading as fast as they can while the lines come in.
    std::vector<std::thread> viewers;
    for (int v = 0; v < 4; ++v)
        viewers.emplace_back([&] {
            long long seen = 0;
            while (!done)
                if (!board.next(seen, std::chrono::milliseconds(20)).empty()) ++events;
        });
    const int kLines = 20000;
    for (int i = 0; i < kLines; ++i) board.measured(i, line, measureAll(tools, line), {});
    board.ended();
    done = true;
    for (std::thread& t : viewers) t.join();
    EXPECT_EQ(board.linesMeasured(), kLines);
    EXPECT_TRUE(board.hasEnded());

    long long seen = 0;
    const auto j = nlohmann::json::parse(board.next(seen, std::chrono::milliseconds(0)));
    EXPECT_TRUE(j["ended"].get<bool>());
    const auto& s = j["tools"][0];
    EXPECT_EQ(s["count"], kLines);
    EXPECT_NEAR(s["value"].get<double>(), 2.0, 1e-9);
    EXPECT_TRUE(s["pass"].get<bool>());
    EXPECT_EQ(s["windows"][1][0], 40);
    EXPECT_EQ(j["profile"]["n"], 64);

    // A changed tool starts its statistics again; an unchanged one keeps them.
    nlohmann::ordered_json moved;
    std::vector<lp_tool::ToolSpec> movedTools = stepTools(22, moved);
    board.proposeTools(movedTools, moved);
    std::vector<lp_tool::ToolSpec> now = tools;
    ASSERT_TRUE(board.takeTools(now));
    EXPECT_EQ(now[0].windows[1].yMin, 22);
    EXPECT_FALSE(board.takeTools(now));  // taken once
    board.measured(kLines, line, measureAll(now, line), {});
    board.ended();
    const auto k = nlohmann::json::parse(board.next(seen, std::chrono::milliseconds(0)));
    EXPECT_EQ(k["tools"][0]["count"], 1);
    EXPECT_EQ(k["tools"][1]["count"], kLines + 1);
}

TEST(Recorder, RecordingsReadBackAndNeverReplaceAFile) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("lp_web_rec_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = recordingPath(dir.string());
    {
        LpsRecorder r(path);
        for (int i = 0; i < 3; ++i) r.append(rampLine(i + 1));
        r.close();
        EXPECT_EQ(r.lines(), 3u);
    }
    const lp_tool::Scan back = lp_io::readScanFile(path, {});
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[2][40].pt3D.z, 5.0);
    EXPECT_THROW(LpsRecorder{path}, lp_io::IoError);
    EXPECT_NE(recordingPath(dir.string()), path);  // the next name is free
    std::filesystem::remove_all(dir);
}

// The floats of an event's profile field: little-endian singles in base64, as the page reads them.
std::vector<float> eventFloats(const std::string& b64) {
    const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> bytes;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : b64) {
        if (c == '=') break;
        acc = acc << 6 | static_cast<uint32_t>(abc.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<unsigned char>(acc >> bits));
        }
    }
    std::vector<float> out(bytes.size() / 4);
    for (size_t i = 0; i < out.size(); ++i) {
        uint32_t u = 0;
        for (int k = 0; k < 4; ++k) u |= uint32_t{bytes[4 * i + static_cast<size_t>(k)]} << (8 * k);
        std::memcpy(&out[i], &u, sizeof u);
    }
    return out;
}

TEST(LiveBoard, AFeedHandedOverNeverShowsTheLastEventOfTheFeedBefore) {
    nlohmann::ordered_json defs;
    const std::vector<lp_tool::ToolSpec> tools = stepTools(40, defs);
    LiveBoard board(tools, defs);
    const lp_tool::Line line = rampLine(10);
    board.show(tools, true, {"part.lps", 100, 20});
    board.measured(0, line, measureAll(tools, line), {});
    long long seen = 0;
    const auto replayed = nlohmann::json::parse(board.next(seen, std::chrono::milliseconds(0)));
    EXPECT_FALSE(replayed["replay"].is_null());
    // Back to live: a viewer that comes now waits for the live run's first line.
    board.show(tools, false, {});
    long long fresh = 0;
    EXPECT_EQ(board.next(fresh, std::chrono::milliseconds(0)), "");
    board.measured(1, line, measureAll(tools, line), {});
    const auto live = nlohmann::json::parse(board.next(fresh, std::chrono::milliseconds(0)));
    EXPECT_TRUE(live["replay"].is_null());
    EXPECT_EQ(live["line"], 1);
}

TEST(LiveBoard, AnEventCarriesTheMeasuredPointsOfItsProfileAsFloats) {
    // Three, four and five measured points: each ending of base64 (none, "==", "=").
    for (int measured : {3, 4, 5}) {
        Snapshot s;
        for (int k = 0; k < measured + 3; ++k) {
            SKrNL3DPosition p{};
            p.ptIdx = k;
            p.pt3D = {0.0, 10.25 * k - 3, 100.0 + 0.1 * k};
            s.profile.push_back(p);
        }
        s.profile[1].pt3D.z = 0;  // unmeasured points are left out
        s.profile[2].pt3D.y = std::nan("");
        s.profile.back().pt3D.z = -HUGE_VAL;
        s.profile[3].pt3D.y = 1e300;  // beyond a float: the largest one
        const auto j = nlohmann::json::parse(snapshotJson(s));
        const std::vector<float> y = eventFloats(j["profile"]["y"]), z = eventFloats(j["profile"]["z"]);
        ASSERT_EQ(j["profile"]["n"], measured) << measured;
        ASSERT_EQ(y.size(), static_cast<size_t>(measured));
        ASSERT_EQ(z.size(), y.size());
        std::vector<float> wantY, wantZ;
        for (int k : {0, 3, 4, 5, 6}) {
            if (static_cast<int>(wantY.size()) == measured) break;
            wantY.push_back(static_cast<float>(s.profile[static_cast<size_t>(k)].pt3D.y));
            wantZ.push_back(static_cast<float>(s.profile[static_cast<size_t>(k)].pt3D.z));
        }
        wantY[1] = FLT_MAX;
        EXPECT_EQ(y, wantY);
        EXPECT_EQ(z, wantZ);
    }
}

TEST(Recordings, ANameFromARequestNamesOnlyARecordingOfTheFolder) {
    const std::vector<std::pair<std::string, bool>> names = {
        {"recording-20270104-101500.lps", true},
        {"a.lps", true},
        {"../x.lps", false},
        {"/etc/x.lps", false},
        {"sub/x.lps", false},
        {"..\\x.lps", false},
        {".lps", false},
        {".hidden.lps", false},
        {"x.csv", false},
        {"x.lps.tmp", false},
        {"x.LPS", false},
        {"", false},
        {std::string("a\n.lps"), false},
        {std::string("\xc3\xa9.lps"), false},
        {std::string(300, 'a') + ".lps", false},
    };
    for (const auto& [name, ok] : names) EXPECT_EQ(checkRecordingName(name).empty(), ok) << name;
}

TEST(Recordings, TheListHoldsTheFolderRecordingsButTheOneBeingRecorded) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("lp_web_list_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "sub.lps");
    const std::string done = (dir / "b.lps").string(), busy = (dir / "a.lps").string();
    for (const std::string& p : {done, busy}) {
        LpsRecorder r(p);
        r.append(rampLine(1));
        r.append(rampLine(2));
    }
    std::ofstream(dir / "notes.lps") << "not a recording";
    std::ofstream(dir / "c.csv") << "line,x,y,z\n";
    fs::create_symlink(done, dir / "link.lps");
    const std::vector<RecordingEntry> list = listRecordings(dir.string(), busy);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "b.lps");
    EXPECT_EQ(list[0].lines, 2u);
    EXPECT_EQ(list[0].bytes, fs::file_size(done));
    EXPECT_TRUE(listRecordings((dir / "none").string(), "").empty());
    fs::remove_all(dir);
}

}  // namespace
}  // namespace lp_web
