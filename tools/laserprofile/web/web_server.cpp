#include "web_server.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "lp_io/io_error.h"
#include "tool_error.h"
#include "tool_kinds.h"
#include "web_assets.h"

namespace lp_web {
namespace {

// Viewers beyond the cap are refused; the rest of the pool serves the other requests.
constexpr int kPoolThreads = kMaxViewers + 8;
constexpr time_t kWriteTimeoutSeconds = 2;  // a stalled viewer frees its thread after this
constexpr std::chrono::milliseconds kEventWait{250};
constexpr double kReplayRateHz = 1000;  // a replay's rate when the request names none
constexpr double kMaxReplayRateHz = 1e6;
constexpr const char* kNoRecordDir = "start serve with --record-dir DIR to record and replay";

void answer(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    nlohmann::ordered_json j;
    j["error"] = message;
    res.set_content(j.dump(), "application/json");
}

RequestView viewOf(const httplib::Request& req) {
    RequestView v;
    v.method = req.method;
    v.target = req.target;
    for (const auto& [k, val] : req.headers) v.headers.emplace_back(k, val);
    const auto len = req.headers.find("Content-Length");
    if (len != req.headers.end()) {
        // A length that does not parse counts as too large.
        char* end = nullptr;
        const unsigned long long n = std::strtoull(len->second.c_str(), &end, 10);
        v.bodyBytes = end && *end == '\0' && !len->second.empty() ? static_cast<size_t>(n)
                                                                   : kMaxBodyBytes + 1;
    }
    return v;
}

const Asset* findAsset(const std::string& path) {
    for (size_t i = 0; i < kAssetCount; ++i)
        if (path == kAssets[i].path) return &kAssets[i];
    return nullptr;
}

}  // namespace

struct WebServer::Impl {
    httplib::Server server;
};

WebServer::WebServer(GuardConfig guard, LiveBoard& board, ToolsFile& file, ServerHooks hooks)
    : impl_(std::make_unique<Impl>()),
      guard_(std::move(guard)),
      board_(board),
      file_(file),
      hooks_(std::move(hooks)) {
    routes();
}

WebServer::~WebServer() { stop(); }

bool WebServer::bind(std::string& why) {
    const std::string& host = guard_.listen.host;
    if (guard_.listen.port == 0) {
        port_ = impl_->server.bind_to_any_port(host);
        if (port_ <= 0) {
            why = "cannot listen on " + host;
            return false;
        }
    } else {
        if (!impl_->server.bind_to_port(host, guard_.listen.port)) {
            why = "cannot listen on " + host + ":" + std::to_string(guard_.listen.port) +
                  " (in use, or not an address of this machine)";
            return false;
        }
        port_ = guard_.listen.port;
    }
    guard_.listen.port = port_;
    return true;
}

void WebServer::start() {
    thread_ = std::thread([this] { impl_->server.listen_after_bind(); });
}

void WebServer::stop() {
    stopping_ = true;
    impl_->server.stop();
    if (thread_.joinable()) thread_.join();
}

std::string WebServer::url() const {
    const std::string& h = guard_.listen.host;
    std::string host = h.find(':') != std::string::npos ? "[" + h + "]" : h;
    if (h == "0.0.0.0" || h == "::") host = "HOST";
    std::string u = "http://" + host + ":" + std::to_string(port_) + "/";
    if (!guard_.token.empty()) u += "?token=" + guard_.token;
    return u;
}

void WebServer::routes() {
    httplib::Server& s = impl_->server;
    s.new_task_queue = [] { return new httplib::ThreadPool(kPoolThreads); };
    s.set_payload_max_length(kMaxBodyBytes);
    s.set_write_timeout(kWriteTimeoutSeconds, 0);
    s.set_keep_alive_max_count(100);

    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        const Verdict v = checkRequest(guard_, viewOf(req));
        if (v.status == 0) return httplib::Server::HandlerResponse::Unhandled;
        answer(res, v.status, v.message);
        return httplib::Server::HandlerResponse::Handled;
    });
    s.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Cache-Control", "no-store");
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
    });

    s.Get(R"(/[a-z0-9_.\-]*)", [this](const httplib::Request& req, httplib::Response& res) {
        const Asset* a = findAsset(req.path);
        if (!a) return answer(res, 404, "no such page");
        // The token of the printed URL becomes a cookie, so the page's own requests carry it.
        if (!guard_.token.empty() && sameSecret(queryValue(req.target, "token"), guard_.token))
            res.set_header("Set-Cookie", std::string(kTokenCookie) + "=" + guard_.token +
                                             "; HttpOnly; SameSite=Strict; Path=/");
        res.set_content(a->data, a->size, a->type);
    });

    s.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
        if (++viewers_ > kMaxViewers) {
            --viewers_;
            return answer(res, 503, "too many viewers");
        }
        auto seen = std::make_shared<long long>(0);
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, seen](size_t, httplib::DataSink& sink) {
                if (stopping_) {
                    sink.done();
                    return true;
                }
                const std::string j = board_.next(*seen, kEventWait);
                const std::string msg = j.empty() ? ": idle\n\n" : "data: " + j + "\n\n";
                return sink.write(msg.data(), msg.size());
            },
            [this](bool) { --viewers_; });
    });

    s.Get("/api/status", [this](const httplib::Request&, httplib::Response& res) {
        nlohmann::ordered_json j;
        j["lines"] = board_.linesMeasured();
        j["ended"] = board_.hasEnded();
        j["viewers"] = viewers_.load();
        res.set_content(j.dump(), "application/json");
    });

    s.Get("/api/tools", [this](const httplib::Request&, httplib::Response& res) {
        nlohmann::ordered_json j;
        const nlohmann::ordered_json doc = board_.definitions();
        j["tools"] = doc.value("tools", nlohmann::ordered_json::array());
        j["noise"] = doc.contains("noise") ? doc["noise"] : nlohmann::ordered_json(nullptr);
        j["version"] = board_.toolsVersion();
        j["file"] = file_.path();
        j["source"] = hooks_.source;
        j["canRecord"] = static_cast<bool>(hooks_.record);
        j["storedScan"] = static_cast<bool>(hooks_.scanTable);
        j["scanLines"] = hooks_.scanLines;
        res.set_content(j.dump(), "application/json");
    });

    // What the editor offers: every kind of the program's tool table, and the files a template
    // may compare with.
    s.Get("/api/kinds", [this](const httplib::Request&, httplib::Response& res) {
        nlohmann::ordered_json j = toolKindsJson();
        j["goldenFiles"] = file_.goldenFiles();
        res.set_content(j.dump(), "application/json");
    });

    s.Put("/api/tools", [this](const httplib::Request& req, httplib::Response& res) {
        std::vector<lp_tool::ToolSpec> tools;
        nlohmann::ordered_json defs;
        std::string why;
        if (!parseToolsRequest(req.body, tools, defs, why, file_.path(), file_.goldenNamed()))
            return answer(res, 400, why);
        if (hooks_.liveCheck) why = hooks_.liveCheck(tools);
        if (!why.empty()) return answer(res, 400, why);
        board_.proposeTools(std::move(tools), std::move(defs));
        res.set_content(nlohmann::json{{"version", board_.toolsVersion()}}.dump(),
                        "application/json");
    });

    s.Post("/api/save", [this](const httplib::Request&, httplib::Response& res) {
        std::string why;
        switch (file_.save(board_.definitions(), why)) {
            case ToolsFile::Saved::ok:
                return res.set_content(nlohmann::json{{"saved", file_.path()}}.dump(),
                                       "application/json");
            case ToolsFile::Saved::conflict:
                return answer(res, 409, why);
            case ToolsFile::Saved::noFile:
                return answer(res, 409, why);
            case ToolsFile::Saved::failed:
                return answer(res, 500, why);
        }
    });

    s.Post("/api/reload", [this](const httplib::Request&, httplib::Response& res) {
        nlohmann::ordered_json defs;
        std::vector<lp_tool::ToolSpec> tools;
        try {
            tools = file_.load(defs);
        } catch (const std::runtime_error& e) {  // ToolError or lp_io::IoError
            return answer(res, 409, e.what());
        }
        const std::string why = hooks_.liveCheck ? hooks_.liveCheck(tools) : "";
        if (!why.empty()) return answer(res, 409, why);
        board_.proposeTools(std::move(tools), defs);
        res.set_content(nlohmann::json{{"version", board_.toolsVersion()}}.dump(),
                        "application/json");
    });

    s.Post("/api/record", [this](const httplib::Request& req, httplib::Response& res) {
        if (!hooks_.record) return answer(res, 409, kNoRecordDir);
        const nlohmann::json j = nlohmann::json::parse(req.body, nullptr, false);
        if (j.is_discarded() || !j.is_object() || !j.contains("on") || !j["on"].is_boolean())
            return answer(res, 400, "request: field \"on\": expected true or false");
        const std::string why = hooks_.record(j["on"].get<bool>());
        if (!why.empty()) return answer(res, 409, why);
        res.set_content("{}", "application/json");
    });

    s.Get("/api/recordings", [this](const httplib::Request&, httplib::Response& res) {
        if (!hooks_.recordings) return answer(res, 404, kNoRecordDir);
        res.set_content(hooks_.recordings().dump(), "application/json");
    });

    s.Post("/api/replay", [this](const httplib::Request& req, httplib::Response& res) {
        if (!hooks_.replay) return answer(res, 404, kNoRecordDir);
        const nlohmann::json j = nlohmann::json::parse(req.body, nullptr, false);
        if (j.is_discarded() || !j.is_object())
            return answer(res, 400, "request: expected {\"file\": name, \"rate\": lines per second}");
        if (!j.contains("file") || !j["file"].is_string())
            return answer(res, 400, "request: field \"file\": expected the name of a recording");
        double rate = kReplayRateHz;
        if (j.contains("rate")) {
            const nlohmann::json& r = j["rate"];
            if (!r.is_number() || !(r.get<double>() >= 0) || r.get<double>() > kMaxReplayRateHz)
                return answer(res, 400, "request: field \"rate\": expected 0 (as fast as the "
                                        "stages go) to 1000000 lines per second");
            rate = r.get<double>();
        }
        const auto [status, why] = hooks_.replay(j["file"].get<std::string>(), rate);
        if (status != 0) return answer(res, status, why);
        res.set_content("{}", "application/json");
    });

    s.Post("/api/live", [this](const httplib::Request&, httplib::Response& res) {
        if (hooks_.backToLive) hooks_.backToLive();
        res.set_content("{}", "application/json");
    });

    s.Get("/api/scan/topview.png", [this](const httplib::Request&, httplib::Response& res) {
        if (!hooks_.topView) return answer(res, 404, "the source is not a stored scan");
        res.set_content(hooks_.topView(), "image/png");
    });

    s.Get("/api/scan/line", [this](const httplib::Request& req, httplib::Response& res) {
        if (!hooks_.scanLine) return answer(res, 404, "the source is not a stored scan");
        // A line by its number (n) or by a column of the top view (column).
        const bool byColumn = !queryValue(req.target, "column").empty();
        const std::string field = byColumn ? "column" : "n";
        const std::string n = queryValue(req.target, field);
        int value = -1;
        const auto r = std::from_chars(n.data(), n.data() + n.size(), value);
        const bool number = !n.empty() && r.ec == std::errc() && r.ptr == n.data() + n.size();
        const int line = !number ? -1 : byColumn ? hooks_.scanColumnLine(value) : value;
        if (line < 0 || line >= hooks_.scanLines)
            return answer(res, 400,
                          "request: field \"" + field + "\": " +
                              (byColumn ? std::string("not a column of the top view's lines")
                                        : "expected a line from 0 to " +
                                              std::to_string(hooks_.scanLines - 1)));
        res.set_content(hooks_.scanLine(line, board_.currentTools()), "application/json");
    });

    s.Get("/api/scan/measurements.csv", [this](const httplib::Request&, httplib::Response& res) {
        if (!hooks_.scanTable) return answer(res, 404, "the source is not a stored scan");
        const std::vector<lp_tool::ToolSpec> tools = board_.currentTools();
        res.set_header("Content-Disposition", "attachment; filename=\"measurements.csv\"");
        res.set_content(hooks_.scanTable(tools), "text/csv");
    });
}

}  // namespace lp_web
