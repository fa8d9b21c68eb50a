#include "json_file.h"

#include <algorithm>
#include <cctype>

#include "lp_io/file_io.h"
#include "tool_error.h"

namespace lp_tool {
namespace {

size_t lineOf(const std::string& text, size_t offset) {
    const auto end = text.begin() + static_cast<long>(std::min(offset, text.size()));
    return 1 + static_cast<size_t>(std::count(text.begin(), end, '\n'));
}

bool partOfNumber(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-';
}

// The parser names a number too large for a double only by its text: find it, and the field
// whose value it is (the last key before it).
std::string whereNumber(const std::string& text, const std::string& number) {
    size_t at = text.find(number);
    while (at != std::string::npos &&
           ((at > 0 && partOfNumber(text[at - 1])) ||
            (at + number.size() < text.size() && partOfNumber(text[at + number.size()]))))
        at = text.find(number, at + 1);
    if (at == std::string::npos) return "";
    std::string where = "line " + std::to_string(lineOf(text, at)), field;
    for (size_t i = 0; i < at; ++i) {
        if (text[i] != '"') continue;
        size_t j = i + 1;
        while (j < at && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
        size_t k = j + 1;
        while (k < at && std::isspace(static_cast<unsigned char>(text[k]))) ++k;
        if (k < at && text[k] == ':') field = text.substr(i + 1, j - i - 1);
        i = j;
    }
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
