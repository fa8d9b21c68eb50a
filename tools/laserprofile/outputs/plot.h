// What every picture and text of the program shares: round tick steps, their values and labels,
// and the one number formatter.
#ifndef LP_TOOL_PLOT_H
#define LP_TOOL_PLOT_H

#include <cstdio>
#include <string>
#include <vector>

namespace lp_tool {

// A tick step of 1, 2 or 5 times a power of ten that splits span into about `parts` ticks.
double niceStep(double span, int parts);
// The multiples of step from lo to hi, hi included up to `slack` steps beyond it; summed step by
// step, as every axis of the pictures places them.
std::vector<double> ticks(double lo, double hi, double step, double slack = 0);
// A tick's label: %g, and 0 for what rounding left of it.
std::string tickLabel(double v);
// An axis name with the scan's unit: "y (mm)"; the bare name when the unit is not known.
std::string axisName(const std::string& name, const std::string& unit);
// A length with the scan's unit: "10 mm", or "10 (scan units)" when the unit is not known.
std::string lengthLabel(double v, const std::string& unit);

// printf-style formatting of numbers into a string ("%.3f", "%.*g", ...).
template <typename... Args>
std::string formatNumber(const char* format, Args... args) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

}  // namespace lp_tool

#endif  // LP_TOOL_PLOT_H
