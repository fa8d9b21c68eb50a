// laserprofile cameras: the GenICam cameras Aravis finds on every network interface (and USB),
// one per line, with the names `stream --camera` opens them by.
#include <CLI/CLI.hpp>
#include <iostream>
#include <nlohmann/json.hpp>

#include "camera_source.h"
#include "commands/command.h"

namespace lp_tool {
namespace {

class CamerasCommand : public Command {
  public:
    void addSwitches(CLI::App& cmd) override {
        cmd.add_flag("--json", json_, "One JSON object per camera instead of the table");
    }

    int execute() override {
        const std::vector<lp_io::CameraInfo> found = lp_io::listCameras();
        for (const lp_io::CameraInfo& c : found) {
            if (json_) {
                nlohmann::ordered_json j;
                for (const auto& [name, value] : lp_io::cameraFields(c)) j[name] = value;
                std::cout << j.dump() << "\n";
            } else {
                std::cout << c.id << "  " << c.vendor << " " << c.model << ", serial " << c.serial
                          << ", " << c.protocol << (c.address.empty() ? "" : " at " + c.address)
                          << "\n";
            }
        }
        if (found.empty() && !json_)
            std::cerr << "laserprofile cameras: no camera found (a camera on another subnet "
                         "answers `stream --camera IP-ADDRESS` directly)\n";
        return 0;
    }

  private:
    bool json_ = false;
};

}  // namespace

std::unique_ptr<Command> makeCamerasCommand() { return std::make_unique<CamerasCommand>(); }

}  // namespace lp_tool
