#include "commands/camera_options.h"

#include "tool_error.h"

namespace lp_tool {

CLI::Option* addCameraOptions(CLI::App& cmd, CameraArgs& a, bool linePitch) {
    cmd.option_defaults()->group(kCameraGroup);  // every option from here on
    CLI::Option* camera =
        cmd.add_option("--camera", a.camera,
                       "Measure a GenICam camera's profiles: serial, user id, IP address or "
                       "Aravis id (see `laserprofile cameras`)");
    cmd.add_option("--camera-set", a.settings,
                   "NAME=VALUE: a GenICam feature to set before acquisition (repeatable)");
    cmd.add_option("--pixel-format", a.pixelFormat,
                   "Coord3D_ABC32f, Coord3D_AC16, Coord3D_C16, ... (default: the camera's "
                   "first supported one)");
    if (linePitch)
        cmd.add_option("--line-pitch", a.linePitch,
                       "x step between profiles when the format carries no B coordinate");
    cmd.add_option("--mono-scale", a.monoScale,
                   "Read Mono16 images as range: z = offset + scale * value (value 0 unmeasured)");
    cmd.add_option("--mono-offset", a.monoOffset, "Mono16: the z offset");
    cmd.add_option("--mono-point-pitch", a.monoPointPitch, "Mono16: y step between points");
    cmd.add_option("--packet-size", a.packetSize,
                   "Stream packet size in bytes (default: the largest that passes)");
    cmd.add_option("--socket-buffer", a.socketBuffer,
                   "Receive socket buffer in bytes (default: sized to a buffer by Aravis)");
    cmd.add_option("--buffers", a.buffers, "Buffers queued to the stream")->capture_default_str();
    cmd.add_option("--buffer-timeout", a.bufferTimeout,
                   "Seconds without a buffer before the camera is asked whether it is there")
        ->capture_default_str();
    cmd.add_option("--reconnect", a.reconnect,
                   "After losing the camera, try to reopen it for this many seconds "
                   "(default 0: end the run, exit status 4)");
    cmd.add_option("--profiles", a.profiles, "End after this many profiles (0: until Ctrl-C)");
    cmd.add_option("--timestamp-chunk", a.timestampChunk,
                   "Chunk id of the per-line time stamps (as the sensor documents it)");
    cmd.add_option("--encoder-chunk", a.encoderChunk,
                   "Chunk id of the per-line encoder counts: x from the count (CoordinateB's "
                   "scale and offset, else --encoder-pitch)");
    cmd.add_option("--encoder-pitch", a.encoderPitch,
                   "x per encoder count when the sensor gives no CoordinateB scale");
    cmd.add_option("--coordinate-chunk", a.coordinateChunk,
                   "Chunk id of the scale and offset of A, B and C repeated per buffer (six "
                   "doubles): each buffer converts with its own");
    cmd.add_flag("--chunk-big-endian", a.chunkBigEndian, "Chunk values are big-endian");
    cmd.add_flag("--intensity", a.intensity,
                 "Receive the Intensity component beside the range (multipart buffers) and keep "
                 "it with every profile");
    return camera;
}

void requireCamera(CLI::App& cmd, CLI::Option* camera) {
    // The camera's options mean nothing for other sources: refused without --camera.
    for (CLI::Option* o : cmd.get_options())
        if (o != camera && o->get_group() == kCameraGroup) o->needs(camera);
}

lp_io::CameraOptions cameraOptions(const CameraArgs& a) {
    if (a.buffers < 1) throw ToolError("--buffers: expected 1 or more");
    if (!(a.bufferTimeout > 0)) throw ToolError("--buffer-timeout: expected seconds above 0");
    if (!(a.reconnect >= 0)) throw ToolError("--reconnect: expected 0 or more seconds");
    if (a.profiles < 0) throw ToolError("--profiles: expected 0 or more");
    if (a.packetSize < 0 || a.socketBuffer < 0)
        throw ToolError("--packet-size and --socket-buffer: expected bytes, 0 or more");
    if (a.monoScale && !(*a.monoScale > 0)) throw ToolError("--mono-scale: expected a scale above 0");
    lp_io::CameraOptions o;
    o.id = a.camera;
    o.pixelFormat = a.pixelFormat;
    for (const std::string& text : a.settings) {
        lp_io::CameraSetting c;
        if (!lp_io::parseCameraSetting(text, c))
            throw ToolError("--camera-set " + text + ": expected NAME=VALUE");
        o.settings.push_back(c);
    }
    if (a.linePitch) o.linePitch = *a.linePitch;
    if (a.monoScale) o.monoScale = *a.monoScale;
    o.monoOffset = a.monoOffset;
    o.monoPointPitch = a.monoPointPitch;
    o.packetSize = a.packetSize;
    o.socketBufferBytes = a.socketBuffer;
    o.buffers = a.buffers;
    o.bufferTimeoutSeconds = a.bufferTimeout;
    o.reconnectSeconds = a.reconnect;
    o.maxProfiles = a.profiles;
    o.timestampChunk = a.timestampChunk;
    o.encoderChunk = a.encoderChunk;
    o.encoderPitch = a.encoderPitch;
    o.chunkBigEndian = a.chunkBigEndian;
    o.coordinateChunk = a.coordinateChunk;
    o.intensity = a.intensity;
    return o;
}

lp_io::CameraOpenResult openCameraOrThrow(const CameraArgs& a) {
    lp_io::CameraOpenResult cam = lp_io::openCamera(cameraOptions(a));
    if (!cam.source)
        throw ToolError("--camera " + (a.camera.empty() ? "(first found)" : a.camera) + ": " +
                        cam.error);
    return cam;
}

}  // namespace lp_tool
