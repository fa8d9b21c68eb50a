#include "tools_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "lp_io/file_io.h"
#include "lp_io/io_error.h"
#include "request_guard.h"
#include "tool_error.h"

namespace lp_web {
namespace {

// The bytes of path; false when it does not exist.
bool readIfThere(const std::string& path, std::string& bytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    bytes = lp_io::readFile(path);
    return true;
}

bool endsWith(const std::string& s, const char* end) {
    const size_t n = std::strlen(end);
    return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

// Each template's golden profile named as a file beside the TOOLS.json (or as the file itself
// names it), then given its path: nothing else of the machine is read for a request. "" or why.
std::string placeGoldenFiles(nlohmann::json& j, const std::string& toolsPath,
                             const std::vector<std::string>& fromFile) {
    nlohmann::json& list = j.is_object() && j.contains("tools") ? j["tools"] : j;
    if (!list.is_array()) return "";
    const std::string dir = folderOf(toolsPath);
    for (size_t i = 0; i < list.size(); ++i) {
        nlohmann::json& t = list[i];
        if (!t.is_object() || !t.contains("golden") || !t["golden"].is_string()) continue;
        const std::string who = t.contains("name") && t["name"].is_string()
                                    ? "tool \"" + t["name"].get<std::string>() + "\""
                                    : "tool " + std::to_string(i + 1);
        const std::string f = "request: " + who + ": field \"golden\": ";
        const std::string name = t["golden"].get<std::string>();
        if (std::find(fromFile.begin(), fromFile.end(), name) != fromFile.end()) {
            if (name.empty() || name[0] != '/') t["golden"] = dir + "/" + name;  // as the file's
            continue;
        }
        if (toolsPath.empty())
            return f + "a golden profile is a file beside TOOLS.json: start serve with --tools FILE";
        const std::string bad = checkFileName(name);
        if (!bad.empty()) return f + bad + " (a file beside " + toolsPath + ")";
        if (!isPlainFileIn(dir, name)) return f + "no file " + name + " beside " + toolsPath;
        t["golden"] = dir + "/" + name;
    }
    return "";
}

}  // namespace

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool parseToolsRequest(const std::string& body, std::vector<lp_tool::ToolSpec>& tools,
                       nlohmann::ordered_json& definitions, std::string& why,
                       const std::string& toolsPath, const std::vector<std::string>& fromFile) {
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(body, nullptr, false);
    if (j.is_discarded()) {
        // Parse again to learn where it breaks; the message names the byte.
        try {
            const nlohmann::json probe = nlohmann::json::parse(body);
            (void)probe;
        } catch (const nlohmann::json::parse_error& e) {
            why = "request: not valid JSON at byte " + std::to_string(e.byte);
            return false;
        }
        why = "request: not valid JSON";
        return false;
    }
    // The document as a file holds it: the list under "tools", beside it the job's "noise".
    const bool wrapped = j.is_object() && j.contains("tools");
    nlohmann::ordered_json doc = wrapped ? j : nlohmann::ordered_json{{"tools", j}};
    // No tools at all is a page's start, not a mistake; a file needs at least one.
    if (doc["tools"].is_array() && doc["tools"].empty()) {
        if (doc.size() != 1) {
            why = "request: \"noise\": a noise model needs at least one tool";
            return false;
        }
        tools.clear();
        definitions = doc;
        return true;
    }
    nlohmann::json placed = nlohmann::json::parse(body);
    why = placeGoldenFiles(placed, toolsPath, fromFile);
    if (!why.empty()) return false;
    try {
        tools = lp_tool::parseTools(placed, "request");
    } catch (const std::runtime_error& e) {  // ToolError, or lp_io::IoError reading a golden file
        why = e.what();
        return false;
    }
    definitions = doc;
    return true;
}

ToolsFile::ToolsFile(std::string path) : path_(std::move(path)) {}

namespace {

// The golden files a tools document names.
std::vector<std::string> goldenNames(const nlohmann::ordered_json& doc) {
    std::vector<std::string> out;
    for (const auto& t : doc.value("tools", nlohmann::ordered_json::array()))
        if (t.is_object() && t.contains("golden") && t["golden"].is_string())
            out.push_back(t["golden"].get<std::string>());
    return out;
}

}  // namespace

std::vector<std::string> ToolsFile::goldenNamed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return goldenNamed_;
}

std::vector<std::string> ToolsFile::goldenFiles() const {
    std::vector<std::string> out;
    if (path_.empty()) return out;
    for (const std::string& name : plainFilesIn(folderOf(path_)))
        if (endsWith(name, ".csv") || endsWith(name, ".txt")) out.push_back(name);
    return out;
}

std::vector<lp_tool::ToolSpec> ToolsFile::load(nlohmann::ordered_json& definitions) {
    std::lock_guard<std::mutex> lock(mutex_);
    definitions = nlohmann::ordered_json{{"tools", nlohmann::ordered_json::array()}};
    loaded_.clear();
    existed_ = !path_.empty() && readIfThere(path_, loaded_);
    if (!existed_) return {};
    nlohmann::ordered_json j;
    try {
        j = nlohmann::ordered_json::parse(loaded_);
    } catch (const nlohmann::json::exception& e) {
        throw lp_tool::ToolError(path_ + ": not valid JSON (" + e.what() + ")");
    }
    std::vector<lp_tool::ToolSpec> tools = lp_tool::parseTools(nlohmann::json::parse(loaded_), path_);
    definitions = j.is_array() ? nlohmann::ordered_json{{"tools", j}} : j;
    goldenNamed_ = goldenNames(definitions);
    return tools;
}

bool ToolsFile::current(std::string& why) const {
    std::string now;
    const bool there = readIfThere(path_, now);
    if (there == existed_ && (!there || now == loaded_)) return true;
    why = path_ + (there ? (existed_ ? " was changed" : " was created") : " was removed") +
          " by someone else since it was loaded; reload it before saving";
    return false;
}

ToolsFile::Saved ToolsFile::save(const nlohmann::ordered_json& definitions, std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (path_.empty()) {
        why = "no TOOLS.json was given: start serve with --tools FILE";
        return Saved::noFile;
    }
    try {
        if (!definitions.contains("tools") || definitions["tools"].empty()) {
            why = "no tools to save: a TOOLS.json holds at least one";
            return Saved::failed;
        }
        if (!current(why)) return Saved::conflict;
        const std::string bytes = definitions.dump(2) + "\n";
        lp_io::writeFileAtomic(path_, bytes);
        loaded_ = bytes;
        existed_ = true;
        goldenNamed_ = goldenNames(definitions);
    } catch (const lp_io::IoError& e) {
        why = e.what();
        return Saved::failed;
    }
    return Saved::ok;
}

}  // namespace lp_web
