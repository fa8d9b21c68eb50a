// Geometry primitives: fits, implicit 2D line algebra, mean height, the line rasteriser.
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "SG_baseFunc.h"
#include "SG_baseFunc/constants.h"

// Fits lines, circles and parabolas by least squares, does algebra on 2D lines and steps along a
// line on an integer grid. Lines mostly travel as coefficients of a*x + b*y + c = 0 whose scale is
// not normalised, so code that needs a true length divides by the size of (a, b). The functions
// share no state and can be called in any order; results come back through pointers, references or
// the return value.
void lineFitting(std::vector<SKrNL3DPoint>& pts, double* k, double* b) {
    const int n = static_cast<int>(pts.size());
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (const SKrNL3DPoint& p : pts) {
        sx += p.x;
        sy += p.y;
        sxx += p.x * p.x;
        sxy += p.x * p.y;
    }
    // Zero when the points all have the same x, so callers need some spread in x. For (0,1),
    // (1,3), (2,5), d = 3*5 - 3*3 = 6, k = (39 - 27)/6 = 2 and b = (45 - 39)/6 = 1.
    const double d = n * sxx - sx * sx;
    *k = (n * sxy - sx * sy) / d;
    *b = (sxx * sy - sx * sxy) / d;
}

// Regresses along the longer axis so that steep lines stay solvable. With fewer than two points
// the outputs keep their old values.
void lineFitting_abc(std::vector<SKrNL3DPoint>& pts, double* a, double* b, double* c) {
    if (pts.size() < 2) return;
    const SKrNL3DPoint& first = pts.front();
    const SKrNL3DPoint& last = pts.back();
    double k = 0.0, b0 = 0.0;
    // Only the end points choose the regression direction, not the spread of the whole set.
    if (std::fabs(first.y - last.y) > std::fabs(first.x - last.x)) {
        // Swapping a copy leaves the caller's points alone. The fit is then x = k*y + b0: (2,0),
        // (2,4) give k = 0, b0 = 2, hence x - 2 = 0.
        std::vector<SKrNL3DPoint> swapped(pts);
        for (SKrNL3DPoint& p : swapped) std::swap(p.x, p.y);
        lineFitting(swapped, &k, &b0);
        *a = 1.0;
        *b = -k;
        *c = -b0;
    } else {
        lineFitting(pts, &k, &b0);
        *a = k;
        *b = -1.0;
        *c = b0;
    }
}

// Solves x² + y² + D*x + E*y + F = 0 by linear least squares. The result is the largest squared
// distance from the centre minus radius², in squared units; points inside the circle add nothing
// to it. Below three points it returns the largest double and leaves center and radius untouched.
double fitCircleByLeastSquare(const std::vector<SKrNL3DPoint>& pts, SKrNL3DPoint& center,
                              double& radius) {
    const int n = static_cast<int>(pts.size());
    if (n < 3) return std::numeric_limits<double>::max();
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, sxxx = 0, syyy = 0, sxyy = 0, sxxy = 0;
    for (const SKrNL3DPoint& p : pts) {
        const double x = p.x, y = p.y;
        sx += x;
        sy += y;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
        sxxx += x * x * x;
        syyy += y * y * y;
        sxyy += x * y * y;
        sxxy += x * x * y;
    }
    // P, Q and R are the centred second moments times n². P*Q - R*R vanishes for collinear points,
    // which determine no circle.
    const double P = n * sxx - sx * sx;
    const double Q = n * syy - sy * sy;
    const double R = n * sxy - sx * sy;
    const double G = n * (sxxx + sxyy) - (sxx + syy) * sx;
    const double H = n * (sxxy + syyy) - (sxx + syy) * sy;
    const double D = (R * H - G * Q) / (P * Q - R * R);
    const double E = (P * H - R * G) / (R * R - P * Q);
    const double F = -(sxx + syy + D * sx + E * sy) / n;
    center.x = -D / 2.0;
    center.y = -E / 2.0;
    radius = std::sqrt(D * D + E * E - 4.0 * F) / 2.0;
    const double r2 = radius * radius;
    double maxExcess = 0.0;
    for (const SKrNL3DPoint& p : pts) {
        const double dx = p.x - center.x, dy = p.y - center.y;
        maxExcess = std::max(maxExcess, dx * dx + dy * dy - r2);
    }
    return maxExcess;
}

// Residuals are measured along y, not perpendicular to the curve. At least three points are
// required; mse divides by n, not by the degrees of freedom.
bool leastSquareParabolaFitEigen(const std::vector<cv::Point_<double>>& pts, double& a, double& b,
                                 double& c, double& mse, double& maxErr) {
    const Eigen::Index n = static_cast<Eigen::Index>(pts.size());
    if (n <= 2) return false;
    Eigen::MatrixXd A(n, 3);
    Eigen::VectorXd y(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const double x = pts[static_cast<size_t>(i)].x;
        A(i, 0) = x * x;
        A(i, 1) = x;
        A(i, 2) = 1.0;
        y(i) = pts[static_cast<size_t>(i)].y;
    }
    const Eigen::BDCSVD<Eigen::MatrixXd> svd(A, Eigen::ComputeThinU | Eigen::ComputeThinV);
    // A non-finite point (or x*x overflowing) makes BDCSVD refuse the matrix without building
    // its singular values; solving then would read them anyway. No fit: outputs untouched.
    if (svd.info() != Eigen::Success) return false;
    const Eigen::Vector3d sol = svd.solve(y);
    a = sol(0);
    b = sol(1);
    c = sol(2);
    double sumSq = 0.0, worst = 0.0;
    for (const cv::Point_<double>& p : pts) {
        const double r = a * p.x * p.x + b * p.x + c - p.y;
        sumSq += r * r;
        worst = std::max(worst, std::fabs(r));
    }
    mse = sumSq / static_cast<double>(n);
    maxErr = worst;
    return true;
}

// A return of 0.0 means no point was measured, since a mean of measured heights exceeds 1e-4.
double computeMeanZ(std::vector<SKrNL3DPoint>& pts) {
    double sum = 0.0;
    int cnt = 0;
    for (const SKrNL3DPoint& p : pts) {
        if (lp::isMeasuredStrict(p.z)) {
            sum += p.z;
            ++cnt;
        }
    }
    return cnt > 0 ? sum / cnt : 0.0;
}

// Cramer's rule; the two denominators are negatives of each other and both vanish for parallel
// lines, so the lines must cross.
SKrNL3DPoint computeLineCrossPt_abs(double a1, double b1, double c1, double a2, double b2,
                                    double c2) {
    SKrNL3DPoint p;
    p.x = (b1 * c2 - c1 * b2) / (a1 * b2 - b1 * a2);
    p.y = (a1 * c2 - c1 * a2) / (b1 * a2 - a1 * b2);
    p.z = 0.0;
    return p;
}

// Expects angles in degrees less than one turn apart, as only one wrap is added: 10 and 350 give
// -340, then 20.
double computeAngleDiff(double a, double b) {
    double d = a - b;
    if (d < 0) d += 360.0;
    if (d > 180.0) d = 360.0 - d;
    return d;
}

// Swapping the two points negates all three coefficients; coincident points give all zeros, which
// is no line.
void compute2ptLine_2(double x1, double y1, double x2, double y2, double* a, double* b,
                      double* c) {
    *a = y2 - y1;
    *b = x1 - x2;
    *c = x2 * y1 - x1 * y2;
}

void compute2ptLine(SKrNL3DPoint p1, SKrNL3DPoint p2, double* a, double* b, double* c) {
    compute2ptLine_2(p1.x, p1.y, p2.x, p2.y, a, b, c);
}

// Turns the normal clockwise (y up) and lengthens it by sqrt(2): (0, 1) becomes (1, 1), so a
// horizontal line gets slope -1.
void rotateLine45Deg(double a, double b, double c, double x0, double y0, double* ra, double* rb,
                     double* rc) {
    (void)c;  // the turned line is put through (x0, y0), so the old offset does not matter
    *ra = a + b;
    *rb = b - a;
    *rc = -(*ra * x0 + *rb * y0);
}

double getLineAngle(double a, double b, double c) {
    (void)c;
    if (a == 0) return 0.0;
    if (b == 0) return 90.0;
    return (std::atan(-a / b) + lp::kPi / 2.0) * 180.0 / lp::kPi;
}

double compute2DLen(SKrNL3DPoint p1, SKrNL3DPoint p2) {
    const double dx = p1.x - p2.x, dy = p1.y - p2.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Unsigned, so the side of the line is lost. For 3x + 4y - 5 = 0 and (3, 4) it is 20/5 = 4.
double computePtDistToLine(double x, double y, double a, double b, double c) {
    return std::fabs(a * x + b * y + c) / std::sqrt(a * a + b * b);
}

// Perpendicular foot on y = k*x + b: (0, 2) on y = x gives (1, 1). Vertical lines need the a, b, c
// form below.
SKrNL2DPointD sx_getFootPoint(double x0, double y0, double k, double b) {
    SKrNL2DPointD p;
    p.x = (x0 + k * (y0 - b)) / (1.0 + k * k);
    p.y = (k * x0 + k * k * y0 + b) / (1.0 + k * k);
    return p;
}

SKrNL2DPointD sx_getFootPoint_abc(double x0, double y0, double a, double b, double c) {
    SKrNL2DPointD p;
    const double d = a * a + b * b;
    p.x = (b * b * x0 - a * b * y0 - a * c) / d;
    p.y = (a * a * y0 - a * b * x0 - b * c) / d;
    return p;
}

// Appends to pts without clearing it, from start to end with both ends included; equal ends give
// one point.
void drawLine(int x0, int y0, int x1, int y1, std::vector<SKrNL2DPoint>& pts) {
    // 64-bit error terms: the differences of two int coordinates do not fit in an int.
    const int64_t dx = std::llabs(static_cast<int64_t>(x1) - x0);
    // Kept negative so that a single err serves both axes.
    const int64_t dy = -std::llabs(static_cast<int64_t>(y1) - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    int64_t err = dx + dy;
    int x = x0, y = y0;
    for (;;) {
        pts.push_back(SKrNL2DPoint{x, y});
        if (x == x1 && y == y1) break;
        // Taken once, before either step: the x step changes err, and the y test must still see
        // the old value.
        const int64_t e2 = 2 * err;
        // Both tests strict: they decide the ties, e.g. (0,0)-(2,1) gives (0,0), (1,0), (2,1).
        if (e2 > dy) {
            err += dy;
            x += sx;
        }
        if (e2 < dx) {
            err += dx;
            y += sy;
        }
    }
}
