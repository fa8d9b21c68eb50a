#include "json_file.h"

#include <algorithm>
#include <regex>

#include "lp_io/file_io.h"
#include "tool_error.h"

namespace lp_tool {
namespace {

size_t lineOf(const std::string& text, size_t offset) {
    const auto end = text.begin() + static_cast<long>(std::min(offset, text.size()));
    return 1 + static_cast<size_t>(std::count(text.begin(), end, '\n'));
}

// The parser names a number too large for a double only by its text: find it, and the field
// whose value it is.
std::string whereNumber(const std::string& text, const std::string& number) {
    const std::regex bare("(^|[^0-9A-Za-z.+-])" + std::regex_replace(number, std::regex(R"([.+\-])"), R"(\$&)") +
                          "($|[^0-9A-Za-z.+-])");
    std::smatch m;
    if (!std::regex_search(text, m, bare)) return "";
    const size_t at = static_cast<size_t>(m.position(0));
    std::string where = "line " + std::to_string(lineOf(text, at));
    const std::string before = text.substr(0, at);
    static const std::regex key(R"re("([^"\\]*)"\s*:)re");
    std::string field;
    for (auto it = std::sregex_iterator(before.begin(), before.end(), key);
         it != std::sregex_iterator(); ++it)
        field = (*it)[1];
    if (!field.empty()) where += ", field \"" + field + "\"";
    return where;
}

}  // namespace

nlohmann::json readJsonFile(const std::string& path) {
    const std::string text = lp_io::readFile(path);
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        throw ToolError(path + ": not valid JSON (" + e.what() + ")");
    } catch (const nlohmann::json::out_of_range& e) {
        // Only a number beyond a double comes here while parsing.
        const std::string what = e.what();
        const size_t q1 = what.find('\''), q2 = what.rfind('\'');
        const std::string number = q1 != std::string::npos && q2 > q1
                                       ? what.substr(q1 + 1, q2 - q1 - 1)
                                       : std::string();
        const std::string where = number.empty() ? "" : whereNumber(text, number);
        throw ToolError(path + ": " + (where.empty() ? "" : where + ": ") + "the number " +
                        number + " is beyond the range of a double");
    }
}

}  // namespace lp_tool
