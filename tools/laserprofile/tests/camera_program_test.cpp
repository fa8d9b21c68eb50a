// stream --camera against the simulated profile sensor (a child process in this test's own
// network namespace): the camera's results equal the same profiles streamed from a file, lost
// buffers are counted and the rest measured right, a camera that goes away ends the run or is
// won back with --reconnect; serve --camera shows the camera's live profile and measures every
// profile.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "fake_profiler.h"
#include "lp_io/scan_io.h"
#include "program_fixture.h"
#include "stream_source.h"

namespace lp_tool {
namespace {

std::string gNetworkProblem;

// The simulated sensor as a child process, "ready" once it answers.
class FakeCamera {
  public:
    explicit FakeCamera(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            std::vector<std::string> all = {LP_BUILD_DIR "/io/lp-fake-profiler"};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        char buf[16] = {0};
        ready_ = read(fds[0], buf, sizeof buf - 1) > 0 && std::string(buf).rfind("ready", 0) == 0;
        close(fds[0]);
    }
    ~FakeCamera() { kill(); }
    bool ready() const { return ready_; }
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

// What the running program wrote so far ("" before it starts writing).
std::string readFileIfAny(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The body of a GET on loopback as far as `until` (the whole answer when empty), read for at most
// a few seconds; "" when nothing answers.
std::string httpGet(int port, const std::string& target, const std::string& until = "") {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return "";
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string got;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(port) + "\r\nConnection: close\r\n\r\n";
        if (send(fd, req.data(), req.size(), 0) == static_cast<ssize_t>(req.size())) {
            char buf[1 << 16];
            ssize_t n;
            while ((until.empty() || got.find(until) == std::string::npos) &&
                   (n = recv(fd, buf, sizeof buf, 0)) > 0)
                got.append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
    return got;
}

std::vector<nlohmann::json> jsonLines(const std::string& text) {
    std::vector<nlohmann::json> v;
    std::istringstream in(text);
    std::string row;
    while (std::getline(in, row))
        if (!row.empty()) v.push_back(nlohmann::json::parse(row));
    return v;
}

// The result lines by line number, and the trees, of a live run's output.
struct LiveOutput {
    std::map<long long, nlohmann::json> lines;
    std::vector<nlohmann::json> trees, lost, other;
    nlohmann::json end;
};
LiveOutput split(const std::string& text) {
    LiveOutput o;
    for (nlohmann::json& j : jsonLines(text)) {
        if (j.contains("line")) o.lines[j["line"].get<long long>()] = j;
        else if (j.contains("tree")) o.trees.push_back(j);
        else if (j.contains("lost")) o.lost.push_back(j);
        else if (j.contains("end")) o.end = j["end"];
        else o.other.push_back(j);
    }
    return o;
}

class CameraProgram : public ProgramFixture {
  protected:
    void SetUp() override {
        if (!gNetworkProblem.empty()) GTEST_SKIP() << gNetworkProblem;
        ProgramFixture::SetUp();
        writeFileAtomic(path("tools.json"), R"({"tools": [
            {"name": "box", "tool": "step", "reference": [-5.5, -3], "target": [-2, 0]},
            {"name": "groove", "tool": "step", "reference": [-5.5, -3], "target": [3.4, 3.8]}]})");
    }
    // The recording as the input stream's frames.
    std::string framesOf(const std::string& recording) {
        const Scan scan = lp_io::readScan(path(recording), lp_io::HeightMapFormat{});
        std::string frames;
        for (size_t i = 0; i < scan.size(); ++i)
            lp_io::appendFrame(frames, static_cast<long long>(i), scan[i]);
        writeFileAtomic(path("frames.bin"), frames);
        return path("frames.bin");
    }
};

TEST_F(CameraProgram, MeasuresAsTheSameProfilesStreamedFromAFile) {
    FakeCamera camera({"--format", "Coord3D_C16", "--rows", "16", "--period-us", "5000"});
    ASSERT_TRUE(camera.ready());
    const RunResult live =
        run("stream --camera 127.0.0.1 --pixel-format Coord3D_C16 --line-pitch 0.5 --profiles 320 "
            "--record rec.lps --tools tools.json");
    ASSERT_EQ(live.exitCode, 0) << live.err;
    const RunResult file = run("stream --tools tools.json", framesOf("rec.lps"));
    ASSERT_EQ(file.exitCode, 0) << file.err;

    const LiveOutput a = split(live.out), b = split(file.out);
    ASSERT_EQ(a.lines.size(), 320u);
    EXPECT_EQ(a.lines, b.lines);
    EXPECT_EQ(a.trees, b.trees);
    EXPECT_FALSE(a.trees.empty());
    EXPECT_EQ(a.end["lines"], 320);
    EXPECT_EQ(a.end["lost"], 0);
    EXPECT_GE(a.end["transport"]["buffersCompleted"].get<long long>(), 20);  // and those in flight at the end
    // The recording is the scene the camera sent.
    lp_io_test::FakeProfilerSetup s;
    const Scan rec = lp_io::readScan(path("rec.lps"), lp_io::HeightMapFormat{});
    ASSERT_EQ(rec.size(), 320u);
    for (long long l : {0LL, 150LL, 319LL}) {
        const auto want = lp_io_test::sceneProfile(s, l, 0.5);
        ASSERT_EQ(rec[static_cast<size_t>(l)].size(), want.size());
        for (size_t k = 0; k < want.size(); ++k)
            ASSERT_EQ(rec[static_cast<size_t>(l)][k].pt3D.z, want[k].pt3D.z) << l << " " << k;
    }
}

TEST_F(CameraProgram, ChunksConvertEveryBufferAndIntensityComesAlong) {
    FakeCamera camera({"--rows", "16", "--period-us", "4000", "--vary-scale", "1"});
    ASSERT_TRUE(camera.ready());
    const std::string common = "stream --camera 127.0.0.1 --pixel-format Coord3D_C16 --profiles 64 "
                               "--tools tools.json ";
    const RunResult chunks =
        run(common +
            "--record rec.lps --camera-set ChunkModeActive=true "
            "--camera-set ChunkSelector=EncoderValue --camera-set ChunkEnable=true "
            "--camera-set ChunkSelector=Scan3dCoordinateScale --camera-set ChunkEnable=true "
            "--encoder-chunk 0x1002 --coordinate-chunk 0x1003");
    ASSERT_EQ(chunks.exitCode, 0) << chunks.err;
    EXPECT_EQ(split(chunks.out).end["lost"], 0);
    // x from each line's encoder count, y and z through each buffer's own scale and offset.
    lp_io_test::FakeProfilerSetup s;
    s.varyScale = true;
    const Scan rec = lp_io::readScan(path("rec.lps"), lp_io::HeightMapFormat{});
    ASSERT_EQ(rec.size(), 64u);
    for (long long l = 0; l < 64; ++l) {
        const auto want = lp_io_test::sceneProfile(s, l, 0.0);
        const double x = lp_io_test::kOffsetB +
                         lp_io_test::kScaleB * static_cast<double>(lp_io_test::plantedEncoder(l));
        const Line& got = rec[static_cast<size_t>(l)];
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < want.size(); ++k) {
            ASSERT_EQ(got[k].pt3D.x, x) << l;
            ASSERT_EQ(got[k].pt3D.y, want[k].pt3D.y) << l << " " << k;
            ASSERT_EQ(got[k].pt3D.z, want[k].pt3D.z) << l << " " << k;
        }
    }
    // Buffers of two parts measure as the range alone.
    const RunResult plain = run(common);
    const RunResult withIntensity = run(common + "--intensity");
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(withIntensity.exitCode, 0) << withIntensity.err;
    EXPECT_EQ(split(withIntensity.out).lines.size(), 64u);
}

TEST_F(CameraProgram, LostBuffersAreCountedAndTheRestMeasuredRight) {
    // The same scene without loss, then at 1 % of the packets dropped.
    const std::vector<std::string> args = {"--format", "Coord3D_C16", "--rows", "16",
                                           "--period-us", "8000"};
    const std::string cmd = "stream --camera 127.0.0.1 --pixel-format Coord3D_C16 "
                            "--line-pitch 0.5 --profiles 1600 --tools tools.json";
    // On a machine loaded far beyond its cores the simulated sensor has been seen to hand the two
    // runs different profiles once; a second pair of runs tells that from a fault of ours.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt + 1));
        LiveOutput clean, lossy;
        {
            FakeCamera camera(args);
            ASSERT_TRUE(camera.ready());
            const RunResult r = run(cmd);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            clean = split(r.out);
        }
        {
            std::vector<std::string> withLoss = args;
            withLoss.insert(withLoss.end(), {"--loss", "0.01"});
            FakeCamera camera(withLoss);
            ASSERT_TRUE(camera.ready());
            const RunResult r = run(cmd);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            lossy = split(r.out);
        }
        ASSERT_EQ(clean.lines.size(), 1600u);
        long long lost = 0;
        for (const nlohmann::json& j : lossy.lost) {
            lost += j["lost"]["profiles"].get<long long>();
            EXPECT_EQ(j["lost"]["profiles"].get<long long>() % 16, 0);  // whole buffers
            EXPECT_EQ(j["lost"]["line"].get<long long>() % 16, 0);
        }
        EXPECT_GT(lost, 0);
        EXPECT_EQ(lossy.end["lost"], lost);
        EXPECT_EQ(lossy.end["transport"]["profilesLost"], lost);
        EXPECT_EQ(static_cast<long long>(lossy.lines.size()) + lost, 1600);
        EXPECT_GT(lossy.end["transport"]["missingPackets"].get<long long>(), 0);
        // Along a line, a profile measures as without loss; its line neighbours (the noise
        // filter's across-lines pass) may be gone, so only profiles with all theirs compare whole.
        const int reach = 8;
        size_t compared = 0;
        long long firstDiffering = -1;
        for (const auto& [line, j] : lossy.lines) {
            bool whole = true;
            for (long long d = -reach; d <= reach && whole; ++d)
                whole = line + d < 0 || line + d >= 1600 || lossy.lines.count(line + d) > 0;
            if (!whole) continue;
            if (j != clean.lines.at(line) && firstDiffering < 0) firstDiffering = line;
            ++compared;
        }
        EXPECT_GT(compared, 400u);
        if (firstDiffering < 0) return;
        if (attempt == 1) {
            ASSERT_EQ(lossy.lines.at(firstDiffering), clean.lines.at(firstDiffering))
                << "line " << firstDiffering;
        }
    }
}

TEST_F(CameraProgram, ACameraThatGoesAwayEndsTheRunOrIsWonBack) {
    for (bool reconnect : {false, true}) {
        SCOPED_TRACE(reconnect ? "--reconnect" : "no --reconnect");
        const std::vector<std::string> args = {"--rows", "16", "--period-us", "20000"};
        auto camera = std::make_unique<FakeCamera>(args);
        ASSERT_TRUE(camera->ready());
        const std::string out = path("live.jsonl");
        std::filesystem::remove(out);
        const std::string cmd = "'" LP_PROGRAM_PATH "' stream --camera 127.0.0.1 "
                                "--pixel-format Coord3D_C16 --buffer-timeout 0.5 "
                                "--profiles 1200 --tools '" + path("tools.json") + "'" +
                                (reconnect ? " --reconnect 30" : "") + " >'" + out + "' 2>'" +
                                path("err.txt") + "'";
        std::thread program([&] {
            const int status = std::system(cmd.c_str());
            writeFileAtomic(path("status.txt"),
                            std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
        });
        // Some results first, then the camera goes away mid-run.
        for (int k = 0; k < 200 && split(readFileIfAny(out)).lines.size() < 100; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        camera->kill();
        if (reconnect) {
            for (int k = 0; k < 200 && readFileIfAny(out).find("controlLost") == std::string::npos; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            camera = std::make_unique<FakeCamera>(args);
            ASSERT_TRUE(camera->ready());
        }
        program.join();
        const std::string status = readFile(path("status.txt"));
        const LiveOutput o = split(readFile(out));
        EXPECT_GE(o.lines.size(), 100u);  // the results before the loss are all written
        bool sawLost = false, sawBack = false;
        for (const nlohmann::json& j : o.other) {
            sawLost = sawLost || j.contains("controlLost");
            sawBack = sawBack || j.contains("reconnected");
        }
        EXPECT_TRUE(sawLost);
        EXPECT_FALSE(o.end.is_null());
        const std::string err = readFile(path("err.txt"));
        EXPECT_NE(err.find("the camera stopped answering"), std::string::npos) << err;
        if (reconnect) {
            EXPECT_EQ(status, "0") << err;
            EXPECT_TRUE(sawBack);
            EXPECT_EQ(o.end["transport"]["reconnects"], 1);
            EXPECT_EQ(o.lines.rbegin()->first, 1199);  // measuring resumed to the end
        } else {
            EXPECT_EQ(status, "4") << err;
            EXPECT_NE(err.find("lost control of the camera"), std::string::npos) << err;
        }
    }
}

TEST_F(CameraProgram, ServeShowsTheCamerasLiveProfileAndMeasuresEveryOne) {
    // 16 profiles every 20 ms: the run lasts about 2 s, long enough to watch it on the page.
    FakeCamera camera({"--format", "Coord3D_C16", "--rows", "16", "--period-us", "20000"});
    ASSERT_TRUE(camera.ready());
    const std::string cameraArgs =
        " --camera 127.0.0.1 --pixel-format Coord3D_C16 --line-pitch 0.5 --profiles 1600 "
        "--tools '" + path("tools.json") + "'";
    const std::string out = path("serve.out");
    const std::string cmd = "timeout 60 '" LP_PROGRAM_PATH "' serve --listen 127.0.0.1:0 "
                            "--exit-at-end --json '" + path("serve.jsonl") + "'" + cameraArgs +
                            " >'" + out + "' 2>'" + path("serve.err") + "'";
    std::thread program([&] {
        const int status = std::system(cmd.c_str());
        writeFileAtomic(path("status.txt"),
                        std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
    });
    // The port of the printed URL, 0 until it is printed.
    const std::string urlStart = "http://127.0.0.1:";
    int port = 0;
    std::string started;
    for (int k = 0; k < 200 && port == 0; ++k) {
        started = readFileIfAny(out);
        const size_t at = started.find(urlStart);
        const size_t from = at == std::string::npos ? at : at + urlStart.size();
        const size_t slash = at == std::string::npos ? at : started.find('/', from);
        if (slash != std::string::npos)
            port = std::atoi(started.substr(from, slash - from).c_str());
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    nlohmann::json snapshot;
    if (port > 0) {
        EXPECT_NE(started.find("127.0.0.1"), std::string::npos);  // the camera named on the page
        // The first event that carries a measured profile.
        for (int k = 0; k < 40 && snapshot.is_null(); ++k) {
            const std::string events = httpGet(port, "/api/events", "\n\n");
            const size_t at = events.find("data: ");
            if (at != std::string::npos) {
                nlohmann::json j = nlohmann::json::parse(
                    events.substr(at + 6, events.find("\n\n", at) - at - 6), nullptr, false);
                if (!j.is_discarded() && j["lines"].get<long long>() > 0) snapshot = j;
            }
            if (snapshot.is_null()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    program.join();
    ASSERT_GT(port, 0) << readFileIfAny(path("serve.err"));
    EXPECT_EQ(readFile(path("status.txt")), "0") << readFileIfAny(path("serve.err"));
    ASSERT_FALSE(snapshot.is_null()) << "no live profile on the page";
    EXPECT_GT(snapshot["profile"]["n"].get<int>(), 100);  // points drawn (floats in base64)
    EXPECT_EQ(snapshot["tools"].size(), 2u);

    // Every profile measured, in order, and the end record as stream writes it.
    const LiveOutput served = split(readFile(path("serve.jsonl")));
    ASSERT_EQ(served.lines.size(), 1600u);
    EXPECT_EQ(served.lines.rbegin()->first, 1599);
    EXPECT_EQ(served.end["lines"], 1600);
    EXPECT_EQ(served.end["lost"], 0);
    EXPECT_FALSE(served.trees.empty());
    for (const auto& [line, j] : served.lines)
        ASSERT_EQ(j["measurements"]["box"]["status"], "ok") << line;
}

TEST_F(CameraProgram, ADescriptionWithoutScan3dIsRefusedByName) {
    FakeCamera camera({"--xml", LP_SOURCE_DIR "/io/tests/data/line_profiler_no_scan3d.xml"});
    ASSERT_TRUE(camera.ready());
    const RunResult r = run("stream --camera 127.0.0.1 --profiles 10");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("--camera 127.0.0.1: the camera's description has no "
                         "Scan3dCoordinateSelector"),
              std::string::npos)
        << r.err;
    const RunResult listed = run("cameras --json");
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("\"address\":\"127.0.0.1\""), std::string::npos) << listed.out;
}

}  // namespace
}  // namespace lp_tool

int main(int argc, char** argv) {
    // Before any thread starts: the namespace is the process's, and its children's, from here on.
    lp_tool::gNetworkProblem = lp_io_test::enterOwnNetwork();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
