// The program's commands: each is one file here with its switches and its execution, and one row
// of the table in table.cpp; main only finds the command named on the command line and runs it.
#ifndef LP_TOOL_COMMAND_H
#define LP_TOOL_COMMAND_H

#include <memory>
#include <vector>

namespace CLI {
class App;
}

namespace lp_tool {

class Command {
  public:
    virtual ~Command() = default;
    // Declares the command's options on its subcommand; the values land in the command.
    virtual void addSwitches(CLI::App& cmd) = 0;
    // Runs the command once the command line is parsed; returns the exit status. Errors are
    // thrown (ToolError, lp_io::IoError) and reported by main.
    virtual int execute() = 0;
};

struct CommandRow {
    const char* name;
    const char* help;
    std::unique_ptr<Command> (*make)();
};

// Every command, in the order the help lists them.
const std::vector<CommandRow>& commandTable();

// The makers of the table's rows, one per command file.
std::unique_ptr<Command> makeDemoCommand();
std::unique_ptr<Command> makeRunCommand();
std::unique_ptr<Command> makeSceneCommand();
std::unique_ptr<Command> makeMeasureCommand();
std::unique_ptr<Command> makeStreamCommand();
std::unique_ptr<Command> makeReplayCommand();
std::unique_ptr<Command> makeCamerasCommand();

}  // namespace lp_tool

#endif  // LP_TOOL_COMMAND_H
