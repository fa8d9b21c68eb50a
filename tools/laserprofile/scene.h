// The demo's built-in synthetic scene.
//
// A ground plate, tilted by a few degrees about both axes, carrying a box, a ring, three round
// bars side by side, a slot (slightly askew to the lines), a V-groove and a raised ridge, scanned
// as lines of equally many points with a little noise, a few specks and some missing points.
// Everything is deterministic: the same SceneSpec gives the same scan, bit for bit, on every
// machine.
#ifndef LP_TOOL_SCENE_H
#define LP_TOOL_SCENE_H

#include <cstdint>
#include <string>
#include <vector>

#include "scan.h"

namespace lp_tool {

struct SceneSpec {
    int lines = 1000;           // scan lines, along x
    int points = 1024;          // points per line, along y
    double linePitch = 0.5;     // x step between lines
    double pointPitch = 0.5;    // y step between points
    double tiltAlongXDeg = 2.0;   // slope angle of the ground along x (a turn about the y axis)
    double tiltAlongYDeg = -1.5;  // slope angle of the ground along y (a turn about the x axis)
    double baseHeight = 100.0;    // ground height at x = y = 0
    double noiseSigma = 0.03;     // Gaussian height noise
    double speckRate = 2e-4;      // share of points replaced by a speck
    double missingRate = 3e-3;    // share of single missing points
    double dropoutRate = 0.02;    // share of lines with a short run of missing points
    bool objects = true;          // false: the bare plate (a calibration scan)
    uint64_t seed = 20261221;
};

// One object of the scene, for the report.
struct SceneObject {
    std::string kind;
    double xMin, xMax, yMin, yMax;  // footprint in the scan's x-y plane
    double height;                  // above the ground (negative: cut into it)
};

// What the scene is made of, to compare the pipeline's findings with.
struct SceneTruth {
    double tiltAlongXDeg;
    double tiltAlongYDeg;
    double tiltDeg;                // angle between the ground normal and the z axis
    double levelledGroundHeight;   // height of the ground plane after levelling
    std::vector<SceneObject> objects;
};

// Height of the scene's surface above the (level) ground at (x, y); negative inside cuts.
double sceneRelief(double x, double y);

SceneTruth sceneTruth(const SceneSpec& setup);

// The length unit of the scene's x, y and z.
constexpr const char* kSceneUnit = "mm";

// The scan of the scene; line i at x = i * linePitch, point k at y = k * pointPitch.
Scan makeScene(const SceneSpec& setup);

}  // namespace lp_tool

#endif  // LP_TOOL_SCENE_H
