// laserprofile: the command-line program around the library.
//
//   laserprofile demo [--out DIR]          the built-in scene through the three roads
//   laserprofile run SCAN [--out DIR]      a scan from a CSV file or a height-map image
//   laserprofile scene --out FILE          writes the demo's scene (.csv, .png, .tif)
//   laserprofile measure SCAN --tools T    the tools of T.json on every line of a scan
//   laserprofile stream --tools T          profiles from standard input, JSON lines out
//   laserprofile replay SCAN --rate HZ     a stored scan through the live stages, with latencies
//
// Each command lives in commands/<name>.cpp and is registered in commands/table.cpp.
#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

#include "commands/command.h"

using namespace lp_tool;

int main(int argc, char** argv) {
    CLI::App app{"laserprofile: measurement algorithms for 3D laser-line profile scanners"};
    app.set_version_flag("--version", std::string("laserprofile ") + LP_TOOL_VERSION);
    app.require_subcommand(1);

    std::vector<std::pair<CLI::App*, std::unique_ptr<Command>>> commands;
    for (const CommandRow& row : commandTable()) {
        CLI::App* sub = app.add_subcommand(row.name, row.help);
        std::unique_ptr<Command> command = row.make();
        command->addSwitches(*sub);
        commands.emplace_back(sub, std::move(command));
    }

    CLI11_PARSE(app, argc, argv);

    try {
        for (auto& [sub, command] : commands)
            if (*sub) return command->execute();
    } catch (const std::exception& e) {
        // ToolError, lp_io::IoError and whatever else a stage lets through: one line, exit 1.
        std::cerr << "laserprofile: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
