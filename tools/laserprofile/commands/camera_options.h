// The camera's switches, shared by the commands that read a GenICam camera (`stream`, `serve`):
// one group, one check of the values, one translation into the camera source's options.
#ifndef LP_TOOL_CAMERA_OPTIONS_H
#define LP_TOOL_CAMERA_OPTIONS_H

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "camera_source.h"

namespace lp_tool {

struct CameraArgs {
    std::string camera, pixelFormat;
    std::vector<std::string> settings;
    std::optional<double> linePitch, monoScale;
    double monoOffset = 0.0, monoPointPitch = 1.0, bufferTimeout = lp_io::kDefaultBufferTimeoutSeconds;
    double reconnect = 0.0;
    int packetSize = 0, socketBuffer = 0, buffers = lp_io::kDefaultStreamBuffers;
    long long profiles = 0;
    uint64_t timestampChunk = 0, encoderChunk = 0, coordinateChunk = 0;
    double encoderPitch = 1.0;
    bool chunkBigEndian = false;
    bool intensity = false;
};

constexpr const char* kCameraGroup = "Camera";

// Adds --camera and its options to the group kCameraGroup; every option of the group added
// later too is refused without --camera once requireCamera runs. Returns --camera. A command
// whose --line-pitch is already the height maps' passes linePitch false and fills it itself.
CLI::Option* addCameraOptions(CLI::App& cmd, CameraArgs& a, bool linePitch = true);
void requireCamera(CLI::App& cmd, CLI::Option* camera);

// The camera source's options; a value out of range is a ToolError naming its switch.
lp_io::CameraOptions cameraOptions(const CameraArgs& a);

// Opens the camera, or a ToolError naming it and saying why not.
lp_io::CameraOpenResult openCameraOrThrow(const CameraArgs& a);

}  // namespace lp_tool

#endif  // LP_TOOL_CAMERA_OPTIONS_H
