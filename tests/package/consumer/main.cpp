// A program built against the installed laserprofile package, as a host would build one.
#include <laserprofile.h>

#include <cmath>
#include <cstdio>
#include <vector>

int main() {
    int failures = 0;

    // Level a line lying on a tilted plane: afterwards its points share one height.
    const SSG_planeCalibPara calib = adjustPlaneToXYPlane(0.04, -0.02, -1.0);
    std::vector<SKrNL3DPosition> line;
    for (int i = 0; i < 8; ++i) {
        const double x = 1.0, y = 0.5 * i;
        line.push_back({i, {x, y, 0.04 * x - 0.02 * y + 30.0}});
    }
    lineDataRT_vector(line, calib.planeCalib, 0.0);
    for (const SKrNL3DPosition& p : line)
        if (std::fabs(p.pt3D.z - line[0].pt3D.z) > 1e-9) ++failures;

    // Label two blobs.
    cv::Mat mask = cv::Mat::zeros(6, 8, CV_8UC1);
    mask(cv::Rect(1, 1, 2, 2)).setTo(255);
    mask(cv::Rect(5, 2, 2, 3)).setTo(255);
    cv::Mat labels;
    std::vector<SSG_Region> regions;
    SG_TwoPassLabel(mask, labels, regions, 8);
    if (regions.size() != 2 || regions[0].pixelCnt != 4 || regions[1].pixelCnt != 6) ++failures;

    // Measure a step of 0.5 on a level line: the namespaced operations link as well.
    std::vector<SKrNL3DPosition> profile;
    for (int i = 0; i < 40; ++i) profile.push_back({i, {0.0, 0.1 * i, i < 20 ? 2.0 : 2.5}});
    const lp::StepResult step = lp::measureStep(profile.data(), 40, {0.0, 1.8}, {2.1, 3.9});
    if (step.status != lp::Status::ok || std::fabs(step.height.value - 0.5) > 1e-9) ++failures;

    std::printf("laserprofile consumer: %s\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
