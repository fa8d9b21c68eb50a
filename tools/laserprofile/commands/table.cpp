#include "commands/command.h"

namespace lp_tool {

const std::vector<CommandRow>& commandTable() {
    static const std::vector<CommandRow> table = {
        {"demo", "Run the three roads of the library on the built-in scene", makeDemoCommand},
        {"run", "Run the pipeline on a scan (CSV or height-map image)", makeRunCommand},
        {"scene", "Write the demo's scene as a scan file", makeSceneCommand},
        {"measure", "Measure the tools of a TOOLS.json file on every line of a scan",
         makeMeasureCommand},
        {"stream", "Measure profiles arriving on standard input or from a camera, JSON lines out",
         makeStreamCommand},
        {"replay", "Feed a stored scan into the live stages at a fixed line rate",
         makeReplayCommand},
        {"cameras", "List the GenICam cameras found (GigE Vision, USB3 Vision)", makeCamerasCommand},
    };
    return table;
}

}  // namespace lp_tool
