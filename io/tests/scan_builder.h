// Small scans for the reading library's tests.
#ifndef LP_IO_TESTS_SCAN_BUILDER_H
#define LP_IO_TESTS_SCAN_BUILDER_H

#include <cstdint>
#include <vector>

#include "lp_io/scan.h"

namespace lp_io_test {

inline SKrNL3DPosition point(int idx, double x, double y, double z) {
    SKrNL3DPosition p{};
    p.ptIdx = idx;
    p.pt3D.x = x;
    p.pt3D.y = y;
    p.pt3D.z = z;
    return p;
}

// Lines of different lengths (the last is empty), values that need every bit of a double,
// negative coordinates and a few unmeasured points (z = 0).
inline lp_io::Scan raggedScan() {
    lp_io::Scan scan;
    const int lengths[] = {5, 3, 5, 0};
    for (int r = 0; r < 4; ++r) {
        lp_io::Line line;
        for (int c = 0; c < lengths[r]; ++c) {
            const bool hole = (r + c) % 4 == 2;
            line.push_back(
                point(c, r * 0.1 + 1.0 / 3.0, -c * 0.7 - 1e-9, hole ? 0.0 : 100.0 + r * c / 7.0));
        }
        scan.push_back(line);
    }
    return scan;
}

// One value per point: the point's position in the scan, as float.
inline lp_io::Intensity intensityFor(const lp_io::Scan& scan) {
    lp_io::Intensity in;
    for (size_t r = 0; r < scan.size(); ++r) {
        in.emplace_back();
        for (size_t c = 0; c < scan[r].size(); ++c)
            in.back().push_back(float(r * 1000 + c) + 0.25f);
    }
    return in;
}

}  // namespace lp_io_test

#endif  // LP_IO_TESTS_SCAN_BUILDER_H
