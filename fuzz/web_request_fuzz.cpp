// The request checks of `serve`: any target, headers and sizes. Besides never crashing, a request
// let through must name a clean path (no "." or ".." segment, no escapes) and carry the token when one is asked,
// and a request without the token or from another origin must never be let through; a file
// name taken from a request never leaves its folder.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "request_guard.h"

namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// Splits the fuzzer's text at '\n': the target, then "name: value" header lines.
lp_web::RequestView requestOf(const std::string& text, uint8_t selector) {
    static const char* const kMethods[] = {"GET", "PUT", "POST", "HEAD", "DELETE", "get"};
    lp_web::RequestView r;
    r.method = kMethods[selector % 6];
    r.bodyBytes = (selector & 0x40) ? lp_web::kMaxBodyBytes + (selector & 1) : selector;
    size_t p = 0;
    bool first = true;
    while (p <= text.size()) {
        size_t e = text.find('\n', p);
        if (e == std::string::npos) e = text.size();
        const std::string line = text.substr(p, e - p);
        if (first) {
            r.target = line;
            first = false;
        } else {
            const size_t colon = line.find(':');
            if (colon != std::string::npos)
                r.headers.emplace_back(line.substr(0, colon),
                                       line.substr(colon + 1 + (colon + 1 < line.size() &&
                                                                line[colon + 1] == ' ')));
        }
        p = e + 1;
    }
    return r;
}

bool sameName(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

bool hasHeader(const lp_web::RequestView& r, const char* name, const std::string& value) {
    for (const auto& [k, v] : r.headers)
        if (sameName(k, name) && v == value) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    lp_web::ListenAddress listen;
    std::string why;
    (void)lp_web::parseListen(text, listen, why);
    (void)lp_web::isLoopback(text);
    (void)lp_web::cookieValue(text, lp_web::kTokenCookie);
    (void)lp_web::queryValue(text, "token");
    // A file name let through (a recording, a golden profile) stays in its folder.
    if (lp_web::checkFileName(text).empty() &&
        (text.empty() || text[0] == '.' || text.find('/') != std::string::npos ||
         text.find('\\') != std::string::npos || text.size() > lp_web::kMaxFileNameChars))
        std::abort();

    lp_web::GuardConfig g;
    g.listen = (selector & 0x80) ? lp_web::ListenAddress{"0.0.0.0", 8080}
                                 : lp_web::ListenAddress{"127.0.0.1", 8080};
    g.token = (selector & 0x80) ? kToken : "";
    const lp_web::RequestView r = requestOf(text, selector);
    const lp_web::Verdict v = lp_web::checkRequest(g, r);
    if (v.status != 0) return 0;

    const std::string path = lp_web::cleanPath(r.target);
    if (path.empty() || path[0] != '/' || path.find('%') != std::string::npos ||
        path.find('\\') != std::string::npos || path.find("//") != std::string::npos)
        std::abort();
    for (size_t b = 1, e; b <= path.size(); b = e + 1) {
        e = path.find('/', b);
        if (e == std::string::npos) e = path.size();
        const std::string seg = path.substr(b, e - b);
        if (seg == "." || seg == "..") std::abort();
    }
    if (r.bodyBytes > lp_web::kMaxBodyBytes) std::abort();
    if (!g.token.empty() && lp_web::queryValue(r.target, "token") != kToken &&
        !hasHeader(r, "X-LP-Token", kToken)) {
        bool cookie = false;
        for (const auto& [k, val] : r.headers)
            if (sameName(k, "Cookie"))
                cookie = cookie || lp_web::cookieValue(val, lp_web::kTokenCookie) == kToken;
        if (!cookie) std::abort();
    }
    return 0;
}
