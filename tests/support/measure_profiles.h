// Profiles whose measurements are known by construction, for the measurement tests and the
// benchmark: shapes drawn in a construction frame (y along, z up), turned by a tilt, sampled
// on a regular pitch in that frame, with seeded Gaussian noise in z or isotropic.
#ifndef LP_TESTS_MEASURE_PROFILES_H
#define LP_TESTS_MEASURE_PROFILES_H

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "LP_measure.h"

namespace lp_test {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPitch = 0.02;   // along the line, as a typical scanner samples
constexpr double kSigma = 0.005;  // noise of one point

enum class Noise : int { alongZ, isotropic };

// The construction frame turned by `tiltDeg` about the origin and lifted by `lift`.
struct Frame {
    double tiltDeg = 0, lift = 10;
    void place(double u, double v, double& y, double& z) const {
        const double a = tiltDeg * kPi / 180.0;
        y = std::cos(a) * u - std::sin(a) * v;
        z = std::sin(a) * u + std::cos(a) * v + lift;
    }
};

// n points at u = i * pitch with height shape(u); shape returns NaN for an unmeasured point.
template <class Shape>
std::vector<SKrNL3DPosition> sampled(int n, double pitch, Shape shape, Frame f = {},
                                     double sigma = 0, uint32_t seed = 1,
                                     Noise noise = Noise::alongZ) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<SKrNL3DPosition> line(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double u = i * pitch, v = shape(u);
        double y = 0, z = 0;
        if (std::isnan(v)) {
            f.place(u, 0, y, z);
            line[static_cast<size_t>(i)] = {i, {0, y, 0.0}};
            continue;
        }
        f.place(u, v, y, z);
        if (sigma > 0) {
            if (noise == Noise::isotropic) y += sigma * g(rng);
            z += sigma * g(rng);
        }
        line[static_cast<size_t>(i)] = {i, {0, y, z}};
    }
    return line;
}

// The profile of `shape` sampled from u = -phase on, so that every feature falls anywhere
// between two samples; the features keep their construction coordinates (no tilt).
template <class Shape>
std::vector<SKrNL3DPosition> phased(int n, Shape shape, double phase, double lift,
                                    double sigma = 0, uint32_t seed = 1) {
    auto line = sampled(n, kPitch, [&](double u) { return shape(u - phase); }, Frame{0, lift},
                        sigma, seed);
    for (SKrNL3DPosition& p : line) p.pt3D.y -= phase;
    return line;
}

// Replaces every tenth point (from a seeded start) by a spike of `size` up or down in z.
inline void addSpikes(std::vector<SKrNL3DPosition>& line, double size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, 9);
    std::bernoulli_distribution up(0.5);
    for (size_t i = 0; i + 10 <= line.size(); i += 10) {
        SKrNL3DPoint& p = line[i + static_cast<size_t>(pick(rng))].pt3D;
        p.z += up(rng) ? size : -size;
    }
}

// Spread, bias and mean reported sigma of a value over many profiles.
struct Spread {
    double sum = 0, sum2 = 0, sigmaSum = 0;
    int n = 0;
    void add(double error, double sigma) {
        sum += error;
        sum2 += error * error;
        sigmaSum += sigma;
        ++n;
    }
    double bias() const { return sum / n; }
    double sd() const { return std::sqrt((sum2 - sum * sum / n) / (n - 1)); }
    double meanSigma() const { return sigmaSum / n; }
};

}  // namespace lp_test

#endif  // LP_TESTS_MEASURE_PROFILES_H
