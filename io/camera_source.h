// Line-profile sensors that speak GigE Vision and describe themselves with GenICam, through
// Aravis: discovery, opening, the 3D pixel format and its Scan3d conversion, and a ProfileSource
// over the buffers they stream.
//
// Every row of a buffer is one profile (Width points); a buffer that does not arrive whole loses
// its rows, which are counted and reported as SourceEvent::lost, never handed out. Line numbers
// count the profiles the sensor sent since the source opened, so lost profiles leave a gap.
#ifndef LP_IO_CAMERA_SOURCE_H
#define LP_IO_CAMERA_SOURCE_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "profile_source.h"

namespace lp_io {

// One camera as discovery names it.
struct CameraInfo {
    std::string id;        // the name Aravis opens it by (vendor-model-serial)
    std::string vendor, model, serial;
    std::string address;   // IP address for GigE Vision devices
    std::string protocol;  // "GigEVision", "USB3Vision", ...
};

// Every camera found on every interface (a broadcast on each network interface).
std::vector<CameraInfo> listCameras();

// The fields of `info` by name (id, vendor, model, serial, address, protocol), for listings.
std::vector<std::pair<const char*, std::string>> cameraFields(const CameraInfo& info);

// A GenICam feature to set before acquisition starts, as NAME=VALUE.
struct CameraSetting {
    std::string name, value;
};

constexpr double kDefaultBufferTimeoutSeconds = 2.0;
constexpr double kDefaultReconnectSeconds = 60.0;
constexpr int kDefaultStreamBuffers = 16;

struct CameraOptions {
    // Serial number, user id, IP address or Aravis id; an address opens the device without a
    // broadcast. Empty: the first camera found.
    std::string id;
    // The pixel format to use (a name of rangeFormats()); empty: the camera's first supported one.
    std::string pixelFormat;
    std::vector<CameraSetting> settings;  // applied in order after the pixel format
    // x of a profile when the format has no B coordinate and no encoder chunk: line number *
    // linePitch.
    double linePitch = 1.0;
    // Chunks with one value per line (ids as the sensor documents them; 0: none), 4 or 8 bytes
    // each, little-endian unless chunkBigEndian. The encoder count gives x = offset + scale *
    // count with CoordinateB's Scan3d scale and offset where the sensor has them, else
    // encoderPitch * count. Chunk mode itself is switched on with a setting
    // (ChunkModeActive=true, ChunkSelector=..., ChunkEnable=true).
    uint64_t timestampChunk = 0, encoderChunk = 0;
    double encoderPitch = 1.0;
    bool chunkBigEndian = false;
    // A chunk repeating the scale and offset of A, B and C (chunkCoordinates' layout; 0: none):
    // a buffer that carries it converts with its own values, the others with the features' read
    // when the camera opened. Plain Mono16 keeps the user's scale.
    uint64_t coordinateChunk = 0;
    // The intensity beside the range: the Intensity component is enabled (ComponentSelector,
    // ComponentEnable; multipart buffers where the transport offers them) and every profile gets
    // the values of its row of the intensity part (Mono8 or Mono16). A buffer whose intensity
    // part is missing or does not fit gives its profiles without intensity.
    bool intensity = false;
    // Plain Mono16 images read as range: z = monoOffset + monoScale * value, y = column *
    // monoPointPitch, value 0 unmeasured. monoScale 0 keeps Mono16 out of the choice.
    double monoScale = 0.0, monoOffset = 0.0, monoPointPitch = 1.0;
    // Transport: GVSP packet size in bytes (0: the largest that passes, found by Aravis) and the
    // receive socket buffer in bytes (0: Aravis sizes it to the payload).
    int packetSize = 0;
    int socketBufferBytes = 0;
    int buffers = kDefaultStreamBuffers;  // buffers queued to the stream
    // A buffer not seen for this long while control is lost ends the wait as controlLost.
    double bufferTimeoutSeconds = kDefaultBufferTimeoutSeconds;
    // After control is lost: reopen with backoff for up to this long (0: do not try).
    double reconnectSeconds = 0.0;
    // End after this many line numbers (0: until stop()).
    long long maxProfiles = 0;
};

struct CameraOpenResult {
    std::unique_ptr<ProfileSource> source;  // null on failure
    std::string error;                      // why, naming the feature or format when one is missing
    // What the camera was set to: "Coord3D_C16, 2048 points x 64 profiles per buffer,
    // Scan3dDistanceUnit Millimeter, ..." (the unit and output mode where it names them).
    std::string summary;
};

// Opens the camera, chooses and sets the pixel format, reads the Scan3d conversion of every
// coordinate the format carries, applies the settings and starts acquisition.
CameraOpenResult openCamera(const CameraOptions& options);

// Parses "NAME=VALUE" (the name non-empty); false when there is no '='.
bool parseCameraSetting(const std::string& text, CameraSetting& setting);

}  // namespace lp_io

#endif  // LP_IO_CAMERA_SOURCE_H
