// The program's error: a run that cannot go on, with a message meant for the user. main prints
// it and exits 1; the reading library's own errors (lp_io::IoError) are reported the same way.
#ifndef LP_TOOL_TOOL_ERROR_H
#define LP_TOOL_TOOL_ERROR_H

#include <stdexcept>

namespace lp_tool {

struct ToolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace lp_tool

#endif  // LP_TOOL_TOOL_ERROR_H
