// The TOOLS.json that `serve` was given: the one file a request may cause to be written.
// A save replaces it atomically and only when it still holds what was loaded (or is still
// absent), so that a change made by someone else since is never overwritten unseen.
#ifndef LP_WEB_TOOLS_FILE_H
#define LP_WEB_TOOLS_FILE_H

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "stages/measure_stage.h"

namespace lp_web {

// A tools document from a request, checked as a TOOLS.json file is; `definitions` is the
// document as a file holds it ({"tools": [...]} and the job's "noise" when given). On failure
// `why` names the field ("request: tool \"a\": field \"target\": ...", or where the JSON breaks).
// A template's "golden" must be a file directly beside toolsPath (the TOOLS.json given; none
// when it is empty), as plainFilesIn lists them, or one that file itself names (fromFile).
bool parseToolsRequest(const std::string& body, std::vector<lp_tool::ToolSpec>& tools,
                       nlohmann::ordered_json& definitions, std::string& why,
                       const std::string& toolsPath = "",
                       const std::vector<std::string>& fromFile = {});
// The folder of a TOOLS.json path ("." for a bare name).
std::string folderOf(const std::string& path);

class ToolsFile {
  public:
    // path empty: nothing can be saved. A path that does not exist yet is created by a save.
    explicit ToolsFile(std::string path);
    const std::string& path() const { return path_; }
    // What a template's golden profile may be: the .csv and .txt files beside the file.
    std::vector<std::string> goldenFiles() const;
    // The golden profiles the file named when it was last loaded or saved.
    std::vector<std::string> goldenNamed() const;
    // What the file held when loaded (parsed), and its document as parseToolsRequest gives it
    // ({"tools": []} for a file not there yet); ToolError on a malformed file.
    std::vector<lp_tool::ToolSpec> load(nlohmann::ordered_json& definitions);

    enum class Saved { ok, conflict, noFile, failed };
    // Writes the document; on anything but ok, `why` says what happened.
    Saved save(const nlohmann::ordered_json& definitions, std::string& why);

  private:
    std::string path_;
    mutable std::mutex mutex_;
    bool existed_ = false;
    std::string loaded_;  // the bytes of the last load or save
    std::vector<std::string> goldenNamed_;
    bool current(std::string& why) const;
};

}  // namespace lp_web

#endif  // LP_WEB_TOOLS_FILE_H
