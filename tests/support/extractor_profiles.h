// Synthetic scan lines with the features each per-line extractor is made for, at any length.
// Every pattern repeats every few hundred points, so a longer line holds proportionally more
// features.
#ifndef LP_TESTS_EXTRACTOR_PROFILES_H
#define LP_TESTS_EXTRACTOR_PROFILES_H

#include <cmath>
#include <cstdlib>
#include <vector>

#include "SG_baseDataType.h"

namespace lp_test {

inline std::vector<SKrNL3DPosition> profileFromYZ(const std::vector<double>& y,
                                                  const std::vector<double>& z) {
    std::vector<SKrNL3DPosition> line(z.size());
    for (size_t i = 0; i < z.size(); ++i) {
        line[i].ptIdx = static_cast<int32_t>(i);
        line[i].pt3D = {0.0, y[i], z[i]};
    }
    return line;
}

// Flat at z = 100 (y step 0.1) with, every 256 points, a V groove 10 deep (larger z) and a
// raised step of 30 over the block's last 96 points.
inline std::vector<SKrNL3DPosition> stepsAndGrooves(int n) {
    std::vector<double> y(n), z(n);
    for (int i = 0; i < n; ++i) {
        const int local = i % 256;
        y[i] = i * 0.1;
        z[i] = 100;
        if (local >= 40 && local <= 80) z[i] += (20 - std::abs(local - 60)) * 0.5;
        if (local >= 160) z[i] += 30;
    }
    return profileFromYZ(y, z);
}

// Rounded ridges of radius 4 (larger z) on a flat base, every 256 points, y step 0.1.
inline std::vector<SKrNL3DPosition> roundedRidges(int n) {
    std::vector<double> y(n), z(n);
    for (int i = 0; i < n; ++i) {
        const double d = (i % 256 - 128) * 0.1;
        y[i] = i * 0.1;
        z[i] = 100 + (std::fabs(d) < 4 ? std::sqrt(16 - d * d) : 0.0);
    }
    return profileFromYZ(y, z);
}

// Rods of radius 4 side by side (their top is the smallest z), 80 measured points each and 20
// unmeasured between them, y step 0.1.
inline std::vector<SKrNL3DPosition> rodRow(int n) {
    std::vector<double> y(n), z(n);
    for (int i = 0; i < n; ++i) {
        const int local = i % 100;
        const double d = (local - 40) * 0.1;
        y[i] = i * 0.1;
        z[i] = local < 80 ? 200 - std::sqrt(std::max(0.0, 16 - d * d)) : 0.0;
    }
    return profileFromYZ(y, z);
}

// Flat at z = 100 (y step 0.1) with, every 256 points, a triangular ridge, a raised slot and a
// rounded bump.
inline std::vector<SKrNL3DPosition> flatWithRidges(int n) {
    std::vector<double> y(n), z(n);
    for (int i = 0; i < n; ++i) {
        const int local = i % 256;
        y[i] = i * 0.1;
        z[i] = 100;
        if (std::abs(local - 40) <= 20) z[i] += (20 - std::abs(local - 40)) * 0.1;
        if (local >= 110 && local < 130) z[i] = 103;
        if (std::abs(local - 200) <= 15) z[i] += 2.0 * std::cos((local - 200) / 15.0 * 1.5707963);
    }
    return profileFromYZ(y, z);
}

// Boxes on the ground: every 192 points, ground at z = 100 (y step 1), a wall of 20 points up to
// z = 80 at constant y, the top, and a wall back down.
inline std::vector<SKrNL3DPosition> boxes(int n) {
    std::vector<double> y(n), z(n);
    double yc = 0;
    for (int i = 0; i < n; ++i) {
        const int local = i % 192;
        if (local < 48) {
            z[i] = 100;
            yc += 1;
        } else if (local < 68) {
            z[i] = 100 - (local - 47);
        } else if (local < 152) {
            z[i] = 80;
            yc += 1;
        } else if (local < 172) {
            z[i] = 80 + (local - 151);
        } else {
            z[i] = 100;
            yc += 1;
        }
        y[i] = yc;
    }
    return profileFromYZ(y, z);
}

}  // namespace lp_test

#endif  // LP_TESTS_EXTRACTOR_PROFILES_H
