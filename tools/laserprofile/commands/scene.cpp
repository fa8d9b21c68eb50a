// laserprofile scene --out FILE: the demo's scene written as a scan file.
#include <CLI/CLI.hpp>
#include <iostream>

#include "commands/command.h"
#include "lp_io/scan_io.h"
#include "scene.h"

namespace lp_tool {
namespace {

class SceneCommand : public Command {
  public:
    SceneCommand() { format_.zScale = 0.01; }

    void addSwitches(CLI::App& cmd) override {
        cmd.add_option("--out", out_,
                       "File to write: .csv, .lps (binary), .ply or .pcd (point cloud), .png "
                       "(16-bit) or .tif (float)")
            ->required();
        cmd.add_option("--lines", spec_.lines, "Scan lines")->check(CLI::Range(1, 100000));
        cmd.add_option("--points", spec_.points, "Points per line")->check(CLI::Range(1, 100000));
        cmd.add_option("--z-scale", format_.zScale, "PNG: z per pixel unit")->capture_default_str();
        cmd.add_flag("--ground-only", groundOnly_,
                     "The bare tilted plate, for a calibration scan");
    }

    int execute() override {
        spec_.objects = !groundOnly_;
        format_.unit = kSceneUnit;
        writeScan(out_, makeScene(spec_), format_);
        std::cout << "wrote " << out_ << " (" << spec_.lines << " lines of " << spec_.points
                  << " points)\n";
        return 0;
    }

  private:
    std::string out_;
    SceneSpec spec_;
    bool groundOnly_ = false;
    HeightMapFormat format_;
};

}  // namespace

std::unique_ptr<Command> makeSceneCommand() { return std::make_unique<SceneCommand>(); }

}  // namespace lp_tool
