/*
 * Checks lp::fitPlane against synthetic scans whose true plane is known in advance. A Plate holds
 * the tilt, boxes, grid and noise; build() samples it into a Scan, and the same object then
 * supplies the expected tilt, box heights and number of plate points. The tests compare these with
 * the fitted normal, offset, inlier count, rms, sigma and levelling matrices, then cover a region
 * of interest, damaged scans, rejected options and degenerate geometry. A Scan is a snapshot, so a
 * test sets the Plate fields first and builds afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "LP_measure.h"
#include "SG_baseFunc.h"

namespace {

using Scan = std::vector<std::vector<SKrNL3DPosition>>;

// Radians per degree: multiplying turns degrees into radians, dividing turns radians into degrees.
constexpr double kDeg = 0.017453292519943295;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A box standing on the plate: its top lies `height` above the plate over [x0, x1] x [y0, y1].
struct Box {
    double x0, x1, y0, y1, height;
};

// A plate z = z0 + x tan(ax) + y tan(ay) (tilted by ax about the y axis and by ay about the x
// axis) sampled on lines x = k dx, points y = i dy, carrying boxes, with Gaussian noise in z.
struct Plate {
    int lines = 100, points = 120;
    double dx = 0.5, dy = 0.25;
    double ax = 2.0 * kDeg, ay = 1.5 * kDeg, z0 = 50.0;
    std::vector<Box> boxes;
    double noise = 0.0;
    unsigned seed = 7;

    // The slopes dz/dx and dz/dy. With -1 as third component they form the unnormalised plane
    // normal that the fit is compared with.
    double a() const { return std::tan(ax); }
    double b() const { return std::tan(ay); }
    // The steepest slope is the hypotenuse of the two axis slopes, so the angles do not simply
    // add: 2 and 1.5 degrees give a tilt of about 2.5 degrees.
    double tiltDeg() const { return std::atan(std::hypot(a(), b())) / kDeg; }
    double plateZ(double x, double y) const { return z0 + a() * x + b() * y; }
    // The first box containing the point wins, so overlapping boxes do not stack. The height is
    // measured along z, not along the plate's normal.
    double boxHeight(double x, double y) const {
        for (const Box& bx : boxes)
            if (x >= bx.x0 && x <= bx.x1 && y >= bx.y0 && y <= bx.y1) return bx.height;
        return 0.0;
    }
    Scan build() const {
        // The generator is created anew from the seed on each call, so unchanged fields give the
        // identical scan.
        std::mt19937_64 rng(seed);
        // A normal distribution needs a positive standard deviation; the 1.0 merely keeps the
        // object valid when noise is 0, where no sample is drawn.
        std::normal_distribution<double> gauss(0.0, noise > 0.0 ? noise : 1.0);
        Scan scan(static_cast<size_t>(lines));
        for (int k = 0; k < lines; ++k) {
            auto& line = scan[static_cast<size_t>(k)];
            line.resize(static_cast<size_t>(points));
            for (int i = 0; i < points; ++i) {
                const double x = k * dx, y = i * dy;
                const double e = noise > 0.0 ? gauss(rng) : 0.0;
                line[static_cast<size_t>(i)] = {i, {x, y, plateZ(x, y) + boxHeight(x, y) + e}};
            }
        }
        return scan;
    }
    // Counts grid points outside the boxes, with the same k * dx and i * dy as build(), so that a
    // point on a box edge is classed alike in both. A box of height 0 would count as plate.
    long long platePoints() const {
        long long n = 0;
        for (int k = 0; k < lines; ++k)
            for (int i = 0; i < points; ++i) n += boxHeight(k * dx, i * dy) == 0.0;
        return n;
    }
};

// A plate of the given size carrying two boxes that cover 40 % of it.
Plate boxedPlate(int lines = 100, int points = 120, double dx = 0.5, double dy = 0.25) {
    Plate p;
    p.lines = lines;
    p.points = points;
    p.dx = dx;
    p.dy = dy;
    // The last line and point lie at count minus one steps: the defaults give w = 49.5 and h =
    // 29.75.
    const double w = (lines - 1) * dx, h = (points - 1) * dy;
    // Each box covers 0.4 w by 0.5 h, a fifth of the plate, and the gap from 0.5 w to 0.55 w keeps
    // them apart.
    p.boxes = {{0.1 * w, 0.5 * w, 0.1 * h, 0.6 * h, 8.0},
               {0.55 * w, 0.95 * w, 0.3 * h, 0.8 * h, 5.0}};
    return p;
}

// Signed distance of p from the plane; it is a true length because the fitted normal has unit
// length.
double planeDistance(const lp::PlaneFit& f, const SKrNL3DPoint& p) {
    return f.nx * p.x + f.ny * p.y + f.nz * p.z + f.d;
}

TEST(FitPlane, TiltOfABoxedPlateAndItsLevelling) {
    Plate plate = boxedPlate();
    const long long platePts = plate.platePoints();
    // On the default grid each box holds 40 x 60 points, leaving 7200 of 12000. The tolerance
    // covers grids that do not split so evenly.
    ASSERT_NEAR(static_cast<double>(platePts) / (plate.lines * plate.points), 0.6, 0.03);
    for (double noise : {0.0, 0.01}) {
        plate.noise = noise;
        const Scan scan = plate.build();
        const lp::PlaneFit f = lp::fitPlane(scan);
        ASSERT_EQ(f.status, lp::Status::ok) << noise;
        EXPECT_NEAR(f.tiltDeg.value, plate.tiltDeg(), 0.01) << noise;
        // The normal and its negative describe the same plane; the fit must return the one
        // pointing towards -z, or the signs of nx, ny and d checked below would flip.
        EXPECT_LT(f.nz, 0.0);
        EXPECT_NEAR(std::hypot(std::hypot(f.nx, f.ny), f.nz), 1.0, 1e-12);
        // The box tops lie metres above the band: exactly the plate points are inliers.
        EXPECT_EQ(f.inliers, platePts) << noise;
        // The tolerance is 5 % of the noise; the added 1e-12 leaves room for rounding when the
        // noise is 0.
        EXPECT_NEAR(f.rms, noise, noise * 0.05 + 1e-12);
        // Length of (a, b, -1), which scales the slopes to the components of the unit normal.
        const double len = std::sqrt(plate.a() * plate.a() + plate.b() * plate.b() + 1.0);
        EXPECT_NEAR(f.nx, plate.a() / len, 1e-4);
        EXPECT_NEAR(f.ny, plate.b() / len, 1e-4);
        if (noise == 0.0) {
            EXPECT_NEAR(f.tiltDeg.value, plate.tiltDeg(), 1e-9);
            EXPECT_LT(f.tiltDeg.sigma, 1e-12);
        }
    }

    plate.noise = 0.0;
    Scan scan = plate.build();
    const lp::PlaneFit f = lp::fitPlane(scan);
    ASSERT_EQ(f.status, lp::Status::ok);
    // invRMatrix undoes planeCalib.
    const double* R = f.levelling.planeCalib;
    // Both matrices are row-major 3 x 3, so the loop forms R times Q and compares it with the
    // identity.
    const double* Q = f.levelling.invRMatrix;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k) s += R[3 * r + k] * Q[3 * k + c];
            EXPECT_NEAR(s, r == c ? 1.0 : 0.0, 1e-12);
        }
    // Levelled by the library's line transform, the plate lies at planeHeight and each box top
    // at planeHeight plus its height across the tilted plate.
    const Scan original = scan;
    // The transform works in place, which is why the copy is needed: boxHeight must be asked with
    // the x and y from before levelling.
    for (auto& line : scan) lineDataRT_vector(line, R, 0.0);
    // Box heights run along z, so only their part along the plate's normal remains after
    // levelling: 8 becomes about 7.992 at 2.5 degrees.
    const double cosTilt = std::cos(plate.tiltDeg() * kDeg);
    for (size_t k = 0; k < scan.size(); ++k)
        for (size_t i = 0; i < scan[k].size(); ++i) {
            const SKrNL3DPoint& p = original[k][i].pt3D;
            const double h = plate.boxHeight(p.x, p.y);
            EXPECT_NEAR(scan[k][i].pt3D.z, f.levelling.planeHeight + h * cosTilt, 1e-9);
        }
    // With the normal towards -z, d is the plate's distance from the origin, z0 / len, here about
    // 49.95 rather than 50.
    EXPECT_NEAR(f.levelling.planeHeight, f.d, 1e-9);
}

TEST(FitPlane, RepeatableForASeed) {
    Plate plate = boxedPlate();
    plate.noise = 0.02;
    const Scan scan = plate.build();
    lp::PlaneOptions opt;
    opt.iterations = 50;
    const lp::PlaneFit a = lp::fitPlane(scan, opt);
    const lp::PlaneFit b = lp::fitPlane(scan, opt);
    ASSERT_EQ(a.status, lp::Status::ok);
    EXPECT_EQ(a.inliers, b.inliers);
    // Equal options must reproduce each result exactly, so the values are compared without a
    // tolerance.
    const double fa[] = {
        a.nx, a.ny, a.nz, a.d, a.tiltDeg.value, a.tiltDeg.sigma, a.rms, a.levelling.planeHeight};
    const double fb[] = {
        b.nx, b.ny, b.nz, b.d, b.tiltDeg.value, b.tiltDeg.sigma, b.rms, b.levelling.planeHeight};
    for (size_t i = 0; i < std::size(fa); ++i) EXPECT_EQ(fa[i], fb[i]) << i;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(a.levelling.planeCalib[i], b.levelling.planeCalib[i]);
    // Another seed may end in slightly different numbers, so here just closeness to the true tilt
    // is required.
    for (unsigned seed : {2u, 99u, 123456u}) {
        opt.seed = seed;
        const lp::PlaneFit c = lp::fitPlane(scan, opt);
        ASSERT_EQ(c.status, lp::Status::ok) << seed;
        EXPECT_NEAR(c.tiltDeg.value, plate.tiltDeg(), 0.01) << seed;
    }
}

// A large plate sampled by probes and a scan with ragged, empty and unmeasured lines sampled
// in one pass give the same plane.
TEST(FitPlane, LargeAndRaggedScans) {
    const Plate big = boxedPlate(400, 300, 0.125, 0.1);
    const lp::PlaneFit f = lp::fitPlane(big.build());
    ASSERT_EQ(f.status, lp::Status::ok);
    EXPECT_EQ(f.inliers, big.platePoints());
    EXPECT_NEAR(f.tiltDeg.value, big.tiltDeg(), 1e-9);

    Plate plate;
    Scan scan = plate.build();
    for (size_t k = 0; k < scan.size(); ++k) {
        if (k % 7 == 0) scan[k].clear();
        if (k % 5 == 0) scan[k].resize(scan[k].size() / 3);
        if (k % 3 == 0)
            for (auto& p : scan[k]) p.pt3D.z = 0.0;
    }
    // An empty first line catches code that would take the scan's dimensions from its front.
    scan.insert(scan.begin(), std::vector<SKrNL3DPosition>{});
    const lp::PlaneFit g = lp::fitPlane(scan);
    ASSERT_EQ(g.status, lp::Status::ok);
    EXPECT_NEAR(g.tiltDeg.value, plate.tiltDeg(), 1e-9);
}

TEST(FitPlane, NonFiniteAndHugeCoordinatesDoNotTakePart) {
    Plate plate;
    plate.ax = plate.ay = 0.0;  // level, so that a far point on the plate is an inlier
    Scan scan = plate.build();
    const long long all = static_cast<long long>(plate.lines) * plate.points;
    const SKrNL3DPoint wild[] = {{kNaN, 1.0, 50.0}, {1.0, kInf, 50.0},  {1.0, 1.0, kInf},
                                 {1.0, 1.0, kNaN},  {1e300, 1.0, 50.0}, {1.0, -1e300, 50.0},
                                 {1.0, 1.0, 1e300}, {1.0, 1.0, 1e-300}, {1.0, 1.0, -1e300}};
    // The counter runs on across lines, so the nine kinds of wild point take turns. Each line
    // loses points 0, 13, ..., 117, ten in all, which makes 1000 replaced and 11000 expected
    // inliers.
    size_t at = 0;
    for (auto& line : scan)
        for (size_t i = 0; i < line.size(); i += 13) line[i].pt3D = wild[at++ % std::size(wild)];
    const long long replaced = static_cast<long long>(at);
    const lp::PlaneFit f = lp::fitPlane(scan);
    ASSERT_EQ(f.status, lp::Status::ok);
    EXPECT_EQ(f.inliers, all - replaced);
    EXPECT_NEAR(f.tiltDeg.value, 0.0, 1e-9);
    EXPECT_NEAR(f.d, plate.z0, 1e-9);
    // One accepted coordinate of 1e300 would overflow to infinity when squared.
    EXPECT_TRUE(std::isfinite(f.rms));
}

// The roi chooses between two plates; its bounds are inclusive.
TEST(FitPlane, RoiSelectsThePoints) {
    Plate small;  // the tilted plate, x in [0, 49.5]
    Plate large;  // a level plate with more points, x from 60
    large.ax = large.ay = 0.0;
    // 200 x 120 points against 12000 on the small plate, so the level plate must win when no roi
    // is set.
    large.lines = 200;
    large.z0 = 20.0;
    Scan scan = small.build();
    for (auto& line : large.build()) {
        for (auto& p : line) p.pt3D.x += 60.0;
        scan.push_back(line);
    }
    const lp::PlaneFit whole = lp::fitPlane(scan);
    ASSERT_EQ(whole.status, lp::Status::ok);
    EXPECT_NEAR(whole.tiltDeg.value, 0.0, 1e-9);

    lp::PlaneOptions opt;
    opt.useRoi = true;
    // Lines 10 to 30 exactly, points 20 to 80 exactly, every height.
    opt.roi = {{10 * small.dx, 30 * small.dx}, {20 * small.dy, 80 * small.dy}, {0.0, 1e9}};
    const lp::PlaneFit f = lp::fitPlane(scan, opt);
    ASSERT_EQ(f.status, lp::Status::ok);
    EXPECT_NEAR(f.tiltDeg.value, small.tiltDeg(), 1e-9);
    EXPECT_EQ(f.inliers, 21 * 61);

    // The z range of the roi counts too: it can cut the plate away.
    opt.roi.zRange = {0.0, 10.0};
    // The small plate starts at z = 50 and rises, so no point survives a limit of 10.
    EXPECT_EQ(lp::fitPlane(scan, opt).status, lp::Status::tooFewPoints);
}

TEST(FitPlane, Statuses) {
    const Scan plate = Plate{}.build();
    struct Case {
        const char* name;
        lp::PlaneOptions opt;
        lp::Status want;
    };
    // Starts from default options, so a row differs from a valid call just by what its lambda
    // changes.
    auto with = [](auto change) {
        lp::PlaneOptions o;
        change(o);
        return o;
    };
    const SKrNL3DRangeD box{{0, 10}, {0, 10}, {0, 100}};
    // The accepted rows mark the limits: a NaN roi is ignored while useRoi is off, a distance of 0
    // is valid, and a huge iteration count is no error.
    const Case cases[] = {
        {"NaN distance", with([](auto& o) { o.inlierDistance = kNaN; }), lp::Status::badInput},
        {"inf distance", with([](auto& o) { o.inlierDistance = kInf; }), lp::Status::badInput},
        {"negative distance", with([](auto& o) { o.inlierDistance = -0.1; }), lp::Status::badInput},
        {"zero iterations", with([](auto& o) { o.iterations = 0; }), lp::Status::badInput},
        {"negative iterations", with([](auto& o) { o.iterations = -3; }), lp::Status::badInput},
        {"NaN roi", with([&](auto& o) {
             o.useRoi = true;
             o.roi = box;
             o.roi.yRange.max = kNaN;
         }),
         lp::Status::badInput},
        {"inverted roi", with([&](auto& o) {
             o.useRoi = true;
             o.roi = box;
             o.roi.zRange = {5, 4};
         }),
         lp::Status::badInput},
        {"NaN roi unused", with([&](auto& o) {
             o.roi = box;
             o.roi.xRange.min = kNaN;
         }),
         lp::Status::ok},
        {"zero distance", with([](auto& o) { o.inlierDistance = 0.0; }), lp::Status::ok},
        {"huge iterations", with([](auto& o) { o.iterations = 1 << 30; }), lp::Status::ok},
    };
    for (const Case& c : cases) {
        const lp::PlaneFit f = lp::fitPlane(plate, c.opt);
        EXPECT_EQ(f.status, c.want) << c.name;
        // A rejected call must leave no usable plane behind: zero inliers and a planeHeight of -1.
        if (c.want != lp::Status::ok) {
            EXPECT_EQ(f.inliers, 0) << c.name;
            EXPECT_EQ(f.levelling.planeHeight, -1.0) << c.name;
        }
    }

    auto statusOf = [](const Scan& s) { return lp::fitPlane(s).status; };
    // These three lie on z = 5 + y, hence the 45 degrees expected below.
    const SKrNL3DPosition a{0, {0, 0, 5}}, b{1, {1, 0, 5}}, c{2, {0, 1, 6}};
    const SKrNL3DPosition unmeasured{3, {2, 2, 1e-4}}, nan{4, {1, 1, kNaN}};
    EXPECT_EQ(statusOf({}), lp::Status::tooFewPoints);
    EXPECT_EQ(statusOf({{}, {}, {}}), lp::Status::tooFewPoints);
    // The z of 1e-4 counts as unmeasured and NaN is dropped, which leaves two points where a plane
    // needs three.
    EXPECT_EQ(statusOf({{a, unmeasured}, {}, {b, nan}}), lp::Status::tooFewPoints);
    const lp::PlaneFit three = lp::fitPlane({{a}, {b}, {c}});
    ASSERT_EQ(three.status, lp::Status::ok);
    EXPECT_EQ(three.inliers, 3);
    EXPECT_NEAR(three.tiltDeg.value, 45.0, 1e-9);
    EXPECT_NEAR(planeDistance(three, c.pt3D), 0.0, 1e-12);

    // Collinear everywhere: one profile of a flat plate, or a diagonal across the lines.
    Scan profile(1), diagonal;
    for (int i = 0; i < 500; ++i) profile[0].push_back({i, {3.0, i * 0.02, 10.0}});
    for (int k = 0; k < 300; ++k) diagonal.push_back({{0, {k * 1.0, k * 2.0, 10.0 + k}}});
    // There are plenty of points here, but they fix no plane, so the status differs from
    // tooFewPoints.
    EXPECT_EQ(statusOf(profile), lp::Status::degenerate);
    EXPECT_EQ(statusOf(diagonal), lp::Status::degenerate);
    // A single point many times over.
    EXPECT_EQ(statusOf(Scan(5, std::vector<SKrNL3DPosition>(50, a))), lp::Status::degenerate);
}

// Over seeded noisy plates the tilt scatters as its reported sigma says, without bias; the
// larger plate is sampled by probes, the smaller one in a pass.
TEST(FitPlane, TiltSigmaIsHonest) {
    constexpr int kPlates = 400;
    struct Case {
        double tiltDeg;
        int lines;
        unsigned seeds;
    };
    for (const Case& c : {Case{1.0, 100, 1000u}, Case{3.0, 160, 5000u}}) {
        Plate plate = boxedPlate(c.lines);
        plate.ax = c.tiltDeg * kDeg;
        // The second tilt adds to the first, so the truth is plate.tiltDeg(), about 1.22 degrees
        // for the 1.0 case, and not c.tiltDeg.
        plate.ay = 0.7 * c.tiltDeg * kDeg;
        plate.noise = 0.02;
        double sum = 0.0, sumSq = 0.0, sigma = 0.0;
        for (int t = 0; t < kPlates; ++t) {
            plate.seed = c.seeds + static_cast<unsigned>(t);
            const lp::PlaneFit f = lp::fitPlane(plate.build());
            ASSERT_EQ(f.status, lp::Status::ok);
            const double e = f.tiltDeg.value - plate.tiltDeg();
            sum += e;
            sumSq += e * e;
            sigma += f.tiltDeg.sigma;
        }
        const double mean = sum / kPlates;
        // Standard deviation of the error about its own mean, so that a bias does not widen it and
        // is judged separately.
        const double spread = std::sqrt(sumSq / kPlates - mean * mean);
        sigma /= kPlates;
        EXPECT_NEAR(spread / sigma, 1.0, 0.2) << c.tiltDeg;
        // The mean of 400 plates scatters by sigma / 20, so this limit is five such deviations
        // wide.
        EXPECT_LT(std::fabs(mean), 0.25 * sigma) << c.tiltDeg;
    }
}

}  // namespace
