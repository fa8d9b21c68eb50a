// Writing files so that nothing is ever left half written: the bytes go to a temporary file
// beside the target, which is renamed onto the target only once it is complete.
#ifndef LP_TOOL_ATOMIC_FILE_H
#define LP_TOOL_ATOMIC_FILE_H

#include <stdexcept>
#include <string>

namespace lp_tool {

// Any failure of the program's input or output, with a message meant for the user.
struct ToolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Replaces path with bytes; on failure path is untouched, the temporary removed, ToolError thrown.
void writeFileAtomic(const std::string& path, const std::string& bytes);

// The whole file; ToolError when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace lp_tool

#endif  // LP_TOOL_ATOMIC_FILE_H
