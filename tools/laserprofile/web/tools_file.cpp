#include "tools_file.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "lp_io/file_io.h"
#include "lp_io/io_error.h"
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

}  // namespace

bool parseToolsRequest(const std::string& body, std::vector<lp_tool::ToolSpec>& tools,
                       nlohmann::ordered_json& definitions, std::string& why) {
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
    try {
        tools = lp_tool::parseTools(nlohmann::json::parse(body), "request");
    } catch (const lp_tool::ToolError& e) {
        why = e.what();
        return false;
    }
    definitions = doc;
    return true;
}

ToolsFile::ToolsFile(std::string path) : path_(std::move(path)) {}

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
    } catch (const lp_io::IoError& e) {
        why = e.what();
        return Saved::failed;
    }
    return Saved::ok;
}

}  // namespace lp_web
