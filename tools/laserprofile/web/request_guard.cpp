#include "request_guard.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <dirent.h>
#include <random>
#include <sys/stat.h>

namespace lp_web {
namespace {

bool equalNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && b[i] == '\0';
}

const std::string* header(const RequestView& r, const char* name) {
    for (const auto& [k, v] : r.headers)
        if (equalNoCase(k, name)) return &v;
    return nullptr;
}

// Splits "name:port" or "[v6]:port"; false when either is malformed.
bool splitHostPort(const std::string& s, std::string& host, int& port) {
    size_t colon;
    if (!s.empty() && s[0] == '[') {
        const size_t close = s.find(']');
        if (close == std::string::npos || close + 1 >= s.size() || s[close + 1] != ':')
            return false;
        host = s.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = s.rfind(':');
        if (colon == std::string::npos) return false;
        host = s.substr(0, colon);
        if (host.find(':') != std::string::npos) return false;  // a bare v6 address
    }
    const char* b = s.data() + colon + 1;
    const char* e = s.data() + s.size();
    const auto r = std::from_chars(b, e, port);
    if (r.ec != std::errc() || r.ptr != e || b == e || port < 0 || port > 65535) return false;
    for (char c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':'))
            return false;
    return !host.empty();
}

bool loopbackName(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

}  // namespace

bool parseListen(const std::string& text, ListenAddress& out, std::string& why) {
    ListenAddress a;
    if (!splitHostPort(text, a.host, a.port)) {
        why = "expected HOST:PORT, e.g. 127.0.0.1:8080 or [::1]:8080, got '" + text + "'";
        return false;
    }
    out = a;
    return true;
}

bool isLoopback(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    // 127.0.0.0/8 written as four decimal parts.
    int parts = 0, value = -1;
    for (size_t i = 0; i <= host.size(); ++i) {
        if (i == host.size() || host[i] == '.') {
            if (value < 0 || value > 255) return false;
            if (parts == 0 && value != 127) return false;
            ++parts;
            value = -1;
        } else if (std::isdigit(static_cast<unsigned char>(host[i]))) {
            value = (value < 0 ? 0 : value * 10) + (host[i] - '0');
            if (value > 255) return false;
        } else {
            return false;
        }
    }
    return parts == 4;
}

std::string cleanPath(const std::string& target) {
    const std::string path = target.substr(0, target.find('?'));
    if (path.empty() || path[0] != '/') return "";
    size_t segment = 1;
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size()) {
            const unsigned char c = static_cast<unsigned char>(path[i]);
            if (c < 0x20 || c >= 0x7f || c == '\\' || c == '%') return "";
            if (c != '/') continue;
        }
        const std::string seg = path.substr(segment, i - segment);
        if (seg == "." || seg == "..") return "";
        if (seg.empty() && i < path.size()) return "";  // "//"
        segment = i + 1;
    }
    return path;
}

std::string checkFileName(const std::string& name) {
    if (name.empty()) return "expected a file name";
    if (name.size() > kMaxFileNameChars) return "a name of more than 255 characters";
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\') return "a file name only, without a folder";
        if (u < 0x20 || u >= 0x7f) return "a name of printable characters only";
    }
    if (name[0] == '.') return "a name that does not begin with '.'";
    return "";
}

bool isPlainFileIn(const std::string& dir, const std::string& name) {
    if (!checkFileName(name).empty()) return false;
    // lstat: a link could lead out of the folder.
    struct stat st {};
    return ::lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> plainFilesIn(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    while (const dirent* e = ::readdir(d))
        if (isPlainFileIn(dir, e->d_name)) out.push_back(e->d_name);
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

std::string queryValue(const std::string& target, const std::string& name) {
    const size_t q = target.find('?');
    if (q == std::string::npos) return "";
    size_t p = q + 1;
    while (p <= target.size()) {
        size_t amp = target.find('&', p);
        if (amp == std::string::npos) amp = target.size();
        const std::string pair = target.substr(p, amp - p);
        const size_t eq = pair.find('=');
        if (eq != std::string::npos && pair.compare(0, eq, name) == 0 && eq == name.size())
            return pair.substr(eq + 1);
        p = amp + 1;
    }
    return "";
}

std::string cookieValue(const std::string& cookieHeader, const std::string& name) {
    size_t p = 0;
    while (p < cookieHeader.size()) {
        size_t semi = cookieHeader.find(';', p);
        if (semi == std::string::npos) semi = cookieHeader.size();
        size_t b = p;
        while (b < semi && cookieHeader[b] == ' ') ++b;
        const size_t eq = cookieHeader.find('=', b);
        if (eq != std::string::npos && eq < semi && cookieHeader.compare(b, eq - b, name) == 0 &&
            eq - b == name.size())
            return cookieHeader.substr(eq + 1, semi - eq - 1);
        p = semi + 1;
    }
    return "";
}

bool sameSecret(const std::string& a, const std::string& b) {
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
    return diff == 0;
}

std::string makeToken() {
    std::random_device rd("/dev/urandom");
    static const char* const kHex = "0123456789abcdef";
    std::string t;
    while (t.size() < kTokenChars) {
        const unsigned v = rd();
        for (int k = 0; k < 8 && t.size() < kTokenChars; ++k) t += kHex[(v >> (4 * k)) & 15];
    }
    return t;
}

Verdict checkRequest(const GuardConfig& g, const RequestView& r) {
    if (r.target.size() > kMaxTargetBytes) return {414, "the request target is too long"};
    size_t headerBytes = 0;
    for (const auto& [k, v] : r.headers) headerBytes += k.size() + v.size() + 4;
    if (headerBytes > kMaxHeaderBytes) return {431, "the request headers are too large"};
    if (r.bodyBytes > kMaxBodyBytes)
        return {413, "the request body is larger than " + std::to_string(kMaxBodyBytes) + " bytes"};
    if (r.method != "GET" && r.method != "HEAD" && r.method != "PUT" && r.method != "POST")
        return {405, "method not allowed"};
    if (cleanPath(r.target).empty()) return {400, "path not allowed"};

    const std::string* host = header(r, "Host");
    std::string name;
    int port = 0;
    if (!host || !splitHostPort(*host, name, port))
        return {421, "the Host header must name this server as HOST:PORT"};
    // A name that resolves here only by the user's DNS is how another site reaches a loopback
    // server (DNS rebinding): on loopback only loopback names are served.
    if (isLoopback(g.listen.host) && (!loopbackName(name) || port != g.listen.port))
        return {421, "the Host header does not name this server"};

    const std::string* origin = header(r, "Origin");
    if (origin && *origin != "http://" + *host)
        return {403, "requests from another site are refused"};
    const std::string* fetchSite = header(r, "Sec-Fetch-Site");
    if (fetchSite && (*fetchSite == "cross-site" || *fetchSite == "same-site"))
        return {403, "requests from another site are refused"};

    if (!g.token.empty()) {
        const std::string* cookie = header(r, "Cookie");
        const std::string* given = header(r, "X-LP-Token");
        const bool ok = sameSecret(queryValue(r.target, "token"), g.token) ||
                        (cookie && sameSecret(cookieValue(*cookie, kTokenCookie), g.token)) ||
                        (given && sameSecret(*given, g.token));
        if (!ok) return {401, "access token missing or wrong: open the URL printed at start"};
    }
    return {};
}

}  // namespace lp_web
