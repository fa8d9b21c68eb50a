#include "outputs/plot.h"

#include <cmath>

namespace lp_tool {

double niceStep(double span, int parts) {
    const double raw = span / parts;
    if (!(raw > 0) || !std::isfinite(raw)) return 1;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * p >= raw) return m * p;
    return 10 * p;
}

std::vector<double> ticks(double lo, double hi, double step, double slack) {
    std::vector<double> at;
    if (!(step > 0) || !std::isfinite(lo) || !std::isfinite(hi)) return at;
    for (double v = std::ceil(lo / step) * step; v <= hi + slack * step; v += step) at.push_back(v);
    return at;
}

std::string tickLabel(double v) { return formatNumber("%g", std::fabs(v) < 1e-9 ? 0.0 : v); }

std::string axisName(const std::string& name, const std::string& unit) {
    return unit.empty() ? name : name + " (" + unit + ")";
}

std::string lengthLabel(double v, const std::string& unit) {
    return tickLabel(v) + (unit.empty() ? " (scan units)" : " " + unit);
}

}  // namespace lp_tool
