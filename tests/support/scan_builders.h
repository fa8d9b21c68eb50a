// Small builders for scan lines and scans used throughout the tests.
#ifndef LP_TESTS_SCAN_BUILDERS_H
#define LP_TESTS_SCAN_BUILDERS_H

#include <cstring>
#include <vector>

#include "SG_baseDataType.h"

namespace lp_test {

// A line from its z values: point i gets ptIdx i, x = lineX, y = i * dy (or ys[i] when given).
inline std::vector<SKrNL3DPosition> makeLine(const std::vector<double>& z, double dy = 1.0,
                                             double lineX = 0.0) {
    std::vector<SKrNL3DPosition> line(z.size());
    for (size_t i = 0; i < z.size(); ++i) {
        line[i].ptIdx = static_cast<int32_t>(i);
        line[i].pt3D = {lineX, static_cast<double>(i) * dy, z[i]};
    }
    return line;
}

inline std::vector<SKrNL3DPosition> makeLineYZ(const std::vector<double>& y,
                                               const std::vector<double>& z, double lineX = 0.0) {
    std::vector<SKrNL3DPosition> line(z.size());
    for (size_t i = 0; i < z.size(); ++i) {
        line[i].ptIdx = static_cast<int32_t>(i);
        line[i].pt3D = {lineX, y[i], z[i]};
    }
    return line;
}

// A scan whose line k is makeLine(z[k], dy, k * dx).
inline std::vector<std::vector<SKrNL3DPosition>> makeScan(const std::vector<std::vector<double>>& z,
                                                          double dx = 1.0, double dy = 1.0) {
    std::vector<std::vector<SKrNL3DPosition>> scan;
    scan.reserve(z.size());
    for (size_t k = 0; k < z.size(); ++k) scan.push_back(makeLine(z[k], dy, static_cast<double>(k) * dx));
    return scan;
}

// Array-form view of a vector-form scan. The lines point into the vectors, which must outlive
// the view; the host data bytes are filled with a pattern so that tests can see them untouched.
inline std::vector<SKrNL3DLaserLine> arrayView(std::vector<std::vector<SKrNL3DPosition>>& scan) {
    std::vector<SKrNL3DLaserLine> lines(scan.size());
    for (size_t k = 0; k < scan.size(); ++k) {
        lines[k].positions = scan[k].empty() ? nullptr : scan[k].data();
        lines[k].positionCnt = static_cast<int32_t>(scan[k].size());
        for (int b = 0; b < 12; ++b) lines[k].hostData[b] = static_cast<unsigned char>(0xA0 + b);
    }
    return lines;
}

inline bool hostDataIntact(const SKrNL3DLaserLine& line) {
    for (int b = 0; b < 12; ++b)
        if (line.hostData[b] != static_cast<unsigned char>(0xA0 + b)) return false;
    return true;
}

inline SSG_basicFeature1D makeFeature(int type, int line, int pt, double x, double y, double z,
                                      double value = 0.0) {
    SSG_basicFeature1D f;
    f.featureType = type;
    f.jumpPos2D = {line, pt};
    f.jumpPos = {x, y, z};
    f.featureValue = value;
    return f;
}

}  // namespace lp_test

#endif  // LP_TESTS_SCAN_BUILDERS_H
