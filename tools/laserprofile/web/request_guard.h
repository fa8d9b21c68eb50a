// What `serve` accepts from the network, decided before any handler runs: the address it
// listens on, the access token, the Host and Origin headers (so that another site in the user's
// browser cannot drive it), the size of headers and bodies, and which paths exist at all.
// Plain functions of strings, so that the fuzz target reaches all of them.
#ifndef LP_WEB_REQUEST_GUARD_H
#define LP_WEB_REQUEST_GUARD_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace lp_web {

constexpr size_t kMaxBodyBytes = 256 * 1024;    // a TOOLS.json of hundreds of tools fits
constexpr size_t kMaxHeaderBytes = 16 * 1024;   // all header lines together
constexpr size_t kMaxTargetBytes = 2048;        // path and query
constexpr size_t kTokenChars = 32;              // generated tokens: 32 hex digits, 128 bits
constexpr size_t kMaxFileNameChars = 255;

struct ListenAddress {
    std::string host;  // as given, without brackets: "127.0.0.1", "::1", "0.0.0.0"
    int port = 0;
};

// "HOST:PORT" or "[V6]:PORT"; false with the reason in why.
bool parseListen(const std::string& text, ListenAddress& out, std::string& why);
// 127.0.0.0/8, ::1 and "localhost": only this machine can connect.
bool isLoopback(const std::string& host);

struct GuardConfig {
    ListenAddress listen;
    std::string token;  // empty: no token asked (loopback only)
};

// A request as the server saw it: header names in any case.
struct RequestView {
    std::string method;
    std::string target;  // path and query, as sent
    std::vector<std::pair<std::string, std::string>> headers;
    size_t bodyBytes = 0;
};

struct Verdict {
    int status = 0;  // 0: let through; else the HTTP status to answer with
    std::string message;
};

// The checks every request passes, in this order: sizes, path, Host, Origin, token.
Verdict checkRequest(const GuardConfig& g, const RequestView& r);

// The path of a target without its query; "" when it is not a clean absolute path (a "..", a
// "." segment, a backslash, a control byte, any percent escape: our paths need none).
std::string cleanPath(const std::string& target);
// "" when a name from a request can only mean a file directly in a folder: no folder part, no
// leading dot, printable ASCII, at most 255 characters; else why not.
std::string checkFileName(const std::string& name);
// The regular files (not links) directly in dir whose names checkFileName takes, sorted; none
// when dir cannot be read.
std::vector<std::string> plainFilesIn(const std::string& dir);
// A name checkFileName takes, of a regular file (not a link) directly in dir.
bool isPlainFileIn(const std::string& dir, const std::string& name);
// The value of a query parameter of target ("" when absent), percent escapes left as they are.
std::string queryValue(const std::string& target, const std::string& name);
// The value of a cookie in a Cookie header ("" when absent).
std::string cookieValue(const std::string& cookieHeader, const std::string& name);
// Equal strings, in a time that does not depend on where they differ.
bool sameSecret(const std::string& a, const std::string& b);

// A fresh token from the system's random source.
std::string makeToken();

constexpr const char* kTokenCookie = "lp_token";

}  // namespace lp_web

#endif  // LP_WEB_REQUEST_GUARD_H
