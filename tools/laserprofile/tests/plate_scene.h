// The scene the in-process tests run on: small enough for a test, yet long enough along x to
// cross every object of the plate, with specks and missing points for the filter to meet.
#ifndef LP_TOOL_TESTS_PLATE_SCENE_H
#define LP_TOOL_TESTS_PLATE_SCENE_H

#include "scene.h"

namespace lp_tool {

inline SceneSpec plateScene() {
    SceneSpec s;
    s.lines = 160;
    s.points = 400;
    s.linePitch = 3.0;
    s.pointPitch = 1.0;
    s.speckRate = 0.005;
    s.missingRate = 0.01;
    return s;
}

}  // namespace lp_tool

#endif  // LP_TOOL_TESTS_PLATE_SCENE_H
