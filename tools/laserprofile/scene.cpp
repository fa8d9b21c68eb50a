#include "scene.h"

#include <algorithm>
#include <cmath>

namespace lp_tool {
namespace {

constexpr double kDeg = kDegToRad;

// splitmix64: a tiny generator whose stream is fixed by its seed on every platform.
struct Rng {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Sum of twelve uniforms: close enough to a unit Gaussian for sensor noise, and free of
    // library maths, so the noise does not depend on the platform's libm.
    double gauss() {
        double s = 0.0;
        for (int i = 0; i < 12; ++i) s += uniform();
        return s - 6.0;
    }
};

double sq(double v) { return v * v; }

// Footprints along x of the long objects on the right of the plate.
constexpr double kLongX0 = 200.0, kLongX1 = 470.0;
constexpr double kBarY[3] = {50.0, 76.0, 102.0};
constexpr double kBarR = 12.0;
constexpr double kSlotY0 = 160.0, kSlotY1 = 172.0, kSlotDepth = 10.0;
// The slot runs slightly askew to the lines, 2 along y over the 210 of the demo's measured lines
// (four point pitches): its walls fall at every phase between two samples, as on a real part.
constexpr double kSlotSkew = 2.0 / 210.0;
double slotShift(double x) { return kSlotSkew * (x - kLongX0); }
constexpr double kGrooveY = 225.0, kGrooveHalf = 10.0, kGrooveDepth = 8.0;
constexpr double kRidgeY = 285.0, kRidgeHalf = 8.0, kRidgeHeight = 6.0;
constexpr double kBoxX0 = 30.0, kBoxX1 = 130.0, kBoxY0 = 30.0, kBoxY1 = 130.0, kBoxH = 40.0;
constexpr double kRingX = 90.0, kRingY = 340.0, kRingR = 45.0, kRingTube = 7.0;
// A bead between its toes, flanks at 30 and 40 degrees under a flat cap; a block whose right
// edge rounds (radius 6) into a wall falling at 60 degrees.
constexpr double kBeadY0 = 312.0, kBeadY1 = 328.0, kBeadTop = 4.0;
constexpr double kBlockY0 = 350.0, kBlockEdge = 362.0, kBlockH = 10.0, kBlockR = 6.0;

}  // namespace

double sceneRelief(double x, double y) {
    if (x >= kBoxX0 && x <= kBoxX1 && y >= kBoxY0 && y <= kBoxY1) return kBoxH;
    const double d = std::sqrt(sq(x - kRingX) + sq(y - kRingY));
    // A torus lying on the plate: its tube's upper half, centred one tube radius up.
    if (std::fabs(d - kRingR) < kRingTube)
        return kRingTube + std::sqrt(sq(kRingTube) - sq(d - kRingR));
    if (x < kLongX0 || x > kLongX1) return 0.0;
    for (double yc : kBarY) {
        const double dy = y - yc;
        // Seen from above, a bar lying on the plate shows its upper half only.
        if (std::fabs(dy) < kBarR) return kBarR + std::sqrt(sq(kBarR) - sq(dy));
    }
    if (y >= kSlotY0 + slotShift(x) && y <= kSlotY1 + slotShift(x)) return -kSlotDepth;
    if (std::fabs(y - kGrooveY) < kGrooveHalf)
        return -kGrooveDepth * (1.0 - std::fabs(y - kGrooveY) / kGrooveHalf);
    if (std::fabs(y - kRidgeY) < kRidgeHalf)
        return kRidgeHeight * (1.0 - sq((y - kRidgeY) / kRidgeHalf));
    if (y > kBeadY0 && y < kBeadY1)
        return std::min({(y - kBeadY0) * std::tan(30 * kDeg), (kBeadY1 - y) * std::tan(40 * kDeg),
                         kBeadTop - 0.02 * sq(y - 0.5 * (kBeadY0 + kBeadY1))});
    const double arcEnd = kBlockEdge + kBlockR * std::sin(60 * kDeg);
    if (y >= kBlockY0 && y <= kBlockEdge) return kBlockH;
    if (y > kBlockEdge && y <= arcEnd)
        return kBlockH - kBlockR + std::sqrt(sq(kBlockR) - sq(y - kBlockEdge));
    const double wall = kBlockH - kBlockR * (1 - std::cos(60 * kDeg)) -
                        (y - arcEnd) * std::tan(60 * kDeg);
    if (y > arcEnd && wall > 0) return wall;
    return 0.0;
}

SceneTruth sceneTruth(const SceneSpec& setup) {
    SceneTruth t;
    t.tiltAlongXDeg = setup.tiltAlongXDeg;
    t.tiltAlongYDeg = setup.tiltAlongYDeg;
    const double a = std::tan(setup.tiltAlongXDeg * kDeg);
    const double b = std::tan(setup.tiltAlongYDeg * kDeg);
    const double norm = std::sqrt(1.0 + a * a + b * b);
    t.tiltDeg = std::acos(1.0 / norm) / kDeg;
    // The levelling rotation keeps distances: the plane z = h0 + a x + b y ends at h0 / |n|.
    t.levelledGroundHeight = setup.baseHeight / norm;
    if (setup.objects) {
        t.objects = {
            {"box", kBoxX0, kBoxX1, kBoxY0, kBoxY1, kBoxH},
            {"ring", kRingX - kRingR - kRingTube, kRingX + kRingR + kRingTube,
             kRingY - kRingR - kRingTube, kRingY + kRingR + kRingTube, 2 * kRingTube},
            {"bar", kLongX0, kLongX1, kBarY[0] - kBarR, kBarY[0] + kBarR, 2 * kBarR},
            {"bar", kLongX0, kLongX1, kBarY[1] - kBarR, kBarY[1] + kBarR, 2 * kBarR},
            {"bar", kLongX0, kLongX1, kBarY[2] - kBarR, kBarY[2] + kBarR, 2 * kBarR},
            {"slot", kLongX0, kLongX1, kSlotY0, kSlotY1 + slotShift(kLongX1), -kSlotDepth},
            {"v-groove", kLongX0, kLongX1, kGrooveY - kGrooveHalf, kGrooveY + kGrooveHalf,
             -kGrooveDepth},
            {"ridge", kLongX0, kLongX1, kRidgeY - kRidgeHalf, kRidgeY + kRidgeHalf, kRidgeHeight},
            {"bead", kLongX0, kLongX1, kBeadY0, kBeadY1, kBeadTop},
            {"block", kLongX0, kLongX1, kBlockY0,
             kBlockEdge + kBlockR * std::sin(60 * kDeg) +
                 (kBlockH - kBlockR * (1 - std::cos(60 * kDeg))) / std::tan(60 * kDeg),
             kBlockH},
        };
    }
    return t;
}

Scan makeScene(const SceneSpec& setup) {
    const int lines = setup.lines > 0 ? setup.lines : 0;
    const int points = setup.points > 0 ? setup.points : 0;
    const double a = std::tan(setup.tiltAlongXDeg * kDeg);
    const double b = std::tan(setup.tiltAlongYDeg * kDeg);
    Scan scan(static_cast<size_t>(lines));
    for (int i = 0; i < lines; ++i) {
        // One stream per line, so that a line does not depend on how many draws the others made.
        Rng rng{setup.seed ^ (0xD1B54A32D192ED03ull * static_cast<uint64_t>(i + 1))};
        Line& line = scan[static_cast<size_t>(i)];
        line.resize(static_cast<size_t>(points));
        const double x = i * setup.linePitch;
        int dropStart = -1, dropEnd = -1;
        if (points > 0 && rng.uniform() < setup.dropoutRate) {
            dropStart = static_cast<int>(rng.uniform() * points);
            dropEnd = dropStart + 5 + static_cast<int>(rng.uniform() * 20);
        }
        for (int k = 0; k < points; ++k) {
            const double y = k * setup.pointPitch;
            const double ground = setup.baseHeight + a * x + b * y;
            double z =
                ground + (setup.objects ? sceneRelief(x, y) : 0.0) + setup.noiseSigma * rng.gauss();
            const double u = rng.uniform();
            if (u < setup.missingRate || (k >= dropStart && k < dropEnd)) {
                z = 0.0;
            } else if (u < setup.missingRate + setup.speckRate) {
                z = rng.uniform() < 0.5 ? ground + 15.0 + 45.0 * rng.uniform()
                                        : ground - 5.0 - 15.0 * rng.uniform();
            }
            SKrNL3DPosition& p = line[static_cast<size_t>(k)];
            p.ptIdx = k;
            p.pt3D = {x, y, z};
        }
    }
    return scan;
}

}  // namespace lp_tool
