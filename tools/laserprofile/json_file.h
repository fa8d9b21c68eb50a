// The program's JSON files (TOOLS.json, --params, --calib-file) read with messages that name
// the file, the line and the field, not the parser's internals.
#ifndef LP_TOOL_JSON_FILE_H
#define LP_TOOL_JSON_FILE_H

#include <nlohmann/json.hpp>
#include <string>

namespace lp_tool {

// The parsed file; ToolError naming the file (and where) when it cannot be read or parsed.
nlohmann::json readJsonFile(const std::string& path);

}  // namespace lp_tool

#endif  // LP_TOOL_JSON_FILE_H
