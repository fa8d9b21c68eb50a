// laserprofile measure SCAN --tools TOOLS.json: the tools on every line of a stored scan, the
// measurements and pictures written into the output folder all at once.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "commands/command.h"
#include "commands/common_options.h"
#include "lp_io/scan_io.h"
#include "outputs/progress.h"
#include "outputs/report.h"
#include "stages/measure_job.h"
#include "tool_error.h"

namespace lp_tool {
namespace {

// The exit status of a measured part out of tolerance (with --verdict); errors exit with 1.
constexpr int kPartFailed = 3;

struct MeasureArgs {
    std::string scan, tools, outDir;
    std::string lines, x;  // "A:B" and "MIN:MAX", empty: every line
    bool verdict = false;
    CalibSource calib;
    HeightMapOverrides format;
    int profileLine = -1;
    bool pictures = true;
    bool quiet = false;
};

// "A:B" as two numbers; ToolError naming the option otherwise.
std::pair<double, double> rangeOf(const std::string& text, const char* option) {
    const size_t colon = text.find(':');
    const std::string msg = std::string(option) + " " + text + ": expected FROM:TO (FROM <= TO)";
    if (colon == std::string::npos) throw ToolError(msg);
    try {
        size_t used = 0;
        const std::string a = text.substr(0, colon), b = text.substr(colon + 1);
        const double from = std::stod(a, &used);
        if (used != a.size()) throw ToolError(msg);
        const double to = std::stod(b, &used);
        if (used != b.size() || !(from <= to) || !std::isfinite(from) || !std::isfinite(to))
            throw ToolError(msg);
        return {from, to};
    } catch (const std::logic_error&) {
        throw ToolError(msg);
    }
}

// The lines to measure: A to B by number, or from the first to the last line whose first
// measured point's x lies in MIN:MAX; the scan is cut to them and the first one's number kept.
int chooseLines(const MeasureArgs& a, Scan& scan) {
    if (a.lines.empty() && a.x.empty()) return 0;
    if (!a.lines.empty() && !a.x.empty()) throw ToolError("--lines and --x: give one of them");
    const int n = static_cast<int>(scan.size());
    int first = 0, last = n - 1;
    if (!a.lines.empty()) {
        const auto [from, to] = rangeOf(a.lines, "--lines");
        if (from != std::floor(from) || to != std::floor(to) || from < 0 || to >= n)
            throw ToolError("--lines " + a.lines + ": whole line numbers from 0 to " +
                            std::to_string(n - 1));
        first = static_cast<int>(from);
        last = static_cast<int>(to);
    } else {
        const auto [lo, hi] = rangeOf(a.x, "--x");
        first = n;
        last = -1;
        for (int i = 0; i < n; ++i)
            for (const SKrNL3DPosition& p : scan[static_cast<size_t>(i)]) {
                if (!(p.pt3D.z >= kMinValidZ)) continue;
                if (p.pt3D.x >= lo && p.pt3D.x <= hi) {
                    first = std::min(first, i);
                    last = std::max(last, i);
                }
                break;
            }
        if (last < first) throw ToolError("--x " + a.x + ": no line of the scan lies there");
    }
    scan = Scan(scan.begin() + first, scan.begin() + last + 1);
    return first;
}

// What a tool's lines gave instead of a value, the most frequent first ("tooFewPoints on all 150
// lines"): a window off the parts says so, a setting that never suits the profiles too.
std::string failureCounts(const PipelineResult& r, size_t tool) {
    std::map<std::string, long long> counts;
    for (const auto& line : r.measurements) ++counts[statusName(line[tool].status)];
    std::vector<std::pair<long long, std::string>> order;
    for (const auto& [name, n] : counts) order.emplace_back(-n, name);
    std::sort(order.begin(), order.end());
    if (order.size() == 1)
        return order[0].second + " on all " + std::to_string(-order[0].first) + " lines";
    std::string out;
    for (size_t k = 0; k < order.size() && k < 3; ++k)
        out += std::string(k ? ", " : "") + order[k].second + " on " +
               std::to_string(-order[k].first);
    return out + " lines";
}

// A tool that measured on no line is a job that failed, not a result: its windows lie off the
// parts or off the scan. Nothing is written, and the scan's y range says where they could lie.
void checkEveryToolMeasured(const PipelineResult& r, const Scan& scan) {
    std::string unmeasured;
    for (size_t t = 0; t < r.tools.size(); ++t) {
        if (summariseTool(r, t).count > 0) continue;
        const ToolSpec& ts = r.tools[t];
        unmeasured += std::string(unmeasured.empty() ? "" : "; ") + "\"" + ts.name + "\" (";
        for (size_t w = 0; w < ts.windows.size(); ++w)
            unmeasured += std::string(w ? ", " : "") + ts.kind->windows[w] +
                          (w < 2 && ts.pointTool[w] >= 0
                               ? " the point of \"" +
                                     r.tools[static_cast<size_t>(ts.pointTool[w])].name + "\""
                               : " [" + formatNumber("%g", ts.windows[w].yMin) + ", " +
                                     formatNumber("%g", ts.windows[w].yMax) + "]");
        unmeasured += ts.anchor == Anchor::None ? "" : " from its anchor";
        unmeasured += "; " + failureCounts(r, t) + ")";
    }
    if (unmeasured.empty()) return;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (const Line& l : scan)
        for (const SKrNL3DPosition& p : l)
            if (p.pt3D.z >= kMinValidZ) {
                lo = std::min(lo, p.pt3D.y);
                hi = std::max(hi, p.pt3D.y);
            }
    throw ToolError("no line measured by tool " + unmeasured + "; the scan's measured points lie " +
                    (hi >= lo ? "at y " + formatNumber("%g", lo) + " to " + formatNumber("%g", hi)
                              : std::string("nowhere")) +
                    " (nothing written)");
}

int measureScan(const MeasureArgs& a, const Params& params, PipelineOptions options) {
    const std::vector<ToolSpec> tools = readToolsFile(a.tools, true);
    checkJobFileNames(a.outDir, tools, a.tools);
    addAnchorExtractors(options, tools);
    const Scan calib = prepareCalibration(a.calib, a.format, options);
    ProgressBar bar(options.progress);
    Scan scan = readScanFile(a.scan, a.format);
    options.unit = lp_io::scanUnit(a.scan, a.format);
    checkProfileLine(a.profileLine, scan);
    // Chosen lines are levelled as the whole scan would be: without a calibration source of
    // its own, the whole scan is the calibration's.
    const Scan whole = a.lines.empty() && a.x.empty() ? Scan{} : scan;
    const int firstLine = chooseLines(a, scan);
    options.firstLine = firstLine;
    const Scan* calibOn = !a.calib.calibScan.empty() ? &calib : whole.empty() ? nullptr : &whole;
    PipelineResult r = runPipeline(
        scan, calibOn, params, options,
        [&](const std::string& s, long long d, long long t) { bar.update(s, d, t); }, tools);
    r.firstLine = firstLine;
    bar.finish();
    checkEveryToolMeasured(r, scan);
    // Everything is made in memory first: a failure leaves the folder as it was.
    const int shown = a.profileLine >= 0 ? a.profileLine - firstLine : -1;
    const auto files = measureOutputs(scan, r, a.scan, shown, a.pictures);
    writeJobFolder(a.outDir, files);
    // The part's verdict: every tool with a tolerance measured within it on every line.
    std::string failedTools;
    for (size_t t = 0; t < r.tools.size(); ++t) {
        if (!r.tools[t].hasTolerance) continue;
        const ToolSummary s = summariseTool(r, t);
        if (s.outOfTolerance == 0 && s.failed == 0) continue;
        failedTools += "  " + r.tools[t].name + ": " + std::to_string(s.outOfTolerance) +
                       " lines out of tolerance, " + std::to_string(s.failed) +
                       " not measured\n";
    }
    const int status = a.verdict && !failedTools.empty() ? kPartFailed : 0;
    if (a.verdict && !failedTools.empty()) std::cerr << "verdict: FAIL\n" << failedTools;
    if (a.quiet) return status;
    std::cout << "Measured " << r.lines << " lines of " << a.scan << "\n";
    for (size_t t = 0; t < r.tools.size(); ++t) {
        const ToolSummary s = summariseTool(r, t);
        std::cout << "  " << r.tools[t].name << ": ";
        if (s.count == 0) {
            std::cout << "no line measured\n";
            continue;
        }
        std::cout << "mean " << formatNumber("%.6g", s.mean) << "  sd "
                  << formatNumber("%.3g", s.stddev) << "  on " << s.count << " lines";
        if (s.failed) std::cout << " (" << s.failed << " not measured)";
        if (r.tools[t].hasTolerance) std::cout << "  out of tolerance " << s.outOfTolerance;
        if (s.hasCp)
            std::cout << "  Cp " << formatNumber("%.3g", s.cp) << "  Cpk "
                      << formatNumber("%.3g", s.cpk);
        std::cout << "\n";
    }
    for (const std::string& n : r.notes) std::cout << "note: " << n << "\n";
    std::cout << "wrote " << files.size() << " files to " << a.outDir << "\n";
    if (a.verdict && failedTools.empty()) std::cout << "verdict: PASS\n";
    return status;
}

class MeasureCommand : public Command {
  public:
    void addSwitches(CLI::App& cmd) override {
        cmd.add_option("scan", args_.scan,
                       "Scan file: .csv (line,point,x,y,z), .lps, .png/.tif height map, - for stdin")
            ->required();
        cmd.add_option("--tools", args_.tools,
                       "TOOLS.json: the tools to measure (docs/measure_tools.md)")
            ->required();
        cmd.add_option("--lines", args_.lines,
                       "A:B: measure only scan lines A to B (numbers as in measurements.csv)");
        cmd.add_option("--x", args_.x,
                       "MIN:MAX: measure only the lines whose first measured point's x lies there");
        cmd.add_flag("--verdict", args_.verdict,
                     "Exit with status 3 when a tool with a tolerance is out of it or not measured "
                     "on any line, naming those tools");
        addCommon(&cmd, opts_, "laserprofile-measure");
        addFormat(&cmd, opts_.format);
        addCalibSource(&cmd, opts_, "Scan of the bare ground to calibrate on",
                       "report.json whose calibration levels this scan");
    }

    int execute() override {
        checkOutDir(opts_.outDir);
        args_.outDir = opts_.outDir;
        args_.calib = {opts_.calibScan, opts_.calibFile};
        args_.format = opts_.format;
        args_.pictures = !opts_.noPicture;
        args_.profileLine = opts_.profileLine;  // -1: the middle measured line
        args_.quiet = opts_.quiet;
        return measureScan(args_, makeParams(opts_),
                           makeOptions(opts_, 0, ImageRoad::kOffByDefault));
    }

  private:
    MeasureArgs args_;
    Common opts_;
};

}  // namespace

std::unique_ptr<Command> makeMeasureCommand() { return std::make_unique<MeasureCommand>(); }

}  // namespace lp_tool
