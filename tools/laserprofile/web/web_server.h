// The page's HTTP server: the built-in assets, the event stream of the latest profile, and the
// few requests that set tools up, save TOOLS.json, record, and give a stored scan's table.
// Every request first passes checkRequest (request_guard.h).
#ifndef LP_WEB_WEB_SERVER_H
#define LP_WEB_WEB_SERVER_H

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "live_board.h"
#include "request_guard.h"
#include "tools_file.h"

namespace lp_web {

constexpr int kMaxViewers = 32;  // open event streams; each holds one thread of the pool

// What the command behind the page provides; an empty function is a feature it does not have.
struct ServerHooks {
    // Checks tools against the run beyond TOOLS.json's rules ("" when they can run live).
    std::function<std::string(const std::vector<lp_tool::ToolSpec>&)> liveCheck;
    // Starts (true) or stops recording; "" or the reason it could not.
    std::function<std::string(bool)> record;
    // The recordings a page may replay ({"recordings": [{name, lines, bytes}], "replaying": the
    // name or null}); a replay of one of them by name at a rate (the HTTP status of a refusal
    // and why, or {0, ""}); and the way back to the live source.
    std::function<nlohmann::ordered_json()> recordings;
    std::function<std::pair<int, std::string>(const std::string&, double)> replay;
    std::function<void()> backToLive;
    // The measurement table of the whole stored scan with the given tools, as measurements.csv.
    std::function<std::string(const std::vector<lp_tool::ToolSpec>&)> scanTable;
    // A stored scan's top view (PNG) and one of its lines as an event, with the given tools.
    std::function<std::string()> topView;
    std::function<std::string(int, const std::vector<lp_tool::ToolSpec>&)> scanLine;
    std::function<int(int)> scanColumnLine;  // the line at a column of the top view, or -1
    int scanLines = 0;
    std::string source;  // what is being measured, for the page's title
};

class WebServer {
  public:
    WebServer(GuardConfig guard, LiveBoard& board, ToolsFile& file, ServerHooks hooks);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds the address (port 0: a free one); false with the reason.
    bool bind(std::string& why);
    int port() const { return port_; }
    // Serves on a thread of its own until stop().
    void start();
    void stop();
    // The address to open, with the token when one is needed.
    std::string url() const;
    int viewers() const { return viewers_.load(); }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    GuardConfig guard_;
    LiveBoard& board_;
    ToolsFile& file_;
    ServerHooks hooks_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> viewers_{0};
    void routes();
};

}  // namespace lp_web

#endif  // LP_WEB_WEB_SERVER_H
