#include "commands/common_options.h"

#include <charconv>

#include <CLI/CLI.hpp>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "lp_io/file_io.h"
#include "json_file.h"
#include "stages/extract.h"
#include "scan.h"
#include "tool_error.h"

namespace lp_tool {
namespace {

SKrNL3DRangeD parseRoi(const std::string& s) {
    double v[6];
    std::stringstream in(s);
    std::string part;
    int n = 0;
    while (std::getline(in, part, ',')) {
        if (n == 6) break;
        try {
            size_t used = 0;
            v[n] = std::stod(part, &used);
            if (used != part.size()) throw std::invalid_argument(part);
        } catch (const std::exception&) {
            throw ToolError("--calib-roi " + s +
                            ": expected six numbers xmin,xmax,ymin,ymax,zmin,zmax");
        }
        ++n;
    }
    if (n != 6 || std::getline(in, part))
        throw ToolError("--calib-roi " + s +
                        ": expected six numbers xmin,xmax,ymin,ymax,zmin,zmax");
    for (int k = 0; k < 6; ++k)
        if (!std::isfinite(v[k])) throw ToolError("--calib-roi " + s + ": expected finite numbers");
    static const char* axes[] = {"x", "y", "z"};
    for (int a = 0; a < 3; ++a)
        if (v[2 * a] > v[2 * a + 1])
            throw ToolError("--calib-roi " + s + ": " + axes[a] + "min is greater than " + axes[a] +
                            "max");
    return {{v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}};
}

}  // namespace

void addCommon(CLI::App* cmd, Common& c, const std::string& defaultOut, unsigned parts) {
    c.outDir = defaultOut;
    if (parts & kOutputSwitches)
        cmd->add_option("--out", c.outDir, "Output folder for report.json and topview.png")
            ->capture_default_str();
    if (parts & kThreadSwitch)
        cmd->add_option("--threads", c.threads,
                        "Threads for the per-line work (default: all cores)")
            ->check(CLI::Range(1, 1024));
    cmd->add_flag("--quiet,-q", c.quiet, "No progress bar and no report on standard output");
    cmd->add_option("--params", c.paramsFile, "JSON file of parameter records (see report.json)");
    cmd->add_option(
        "--extractors", c.extractors,
        "all, none or a list of corner,jump,gap,v,semicircle,ring,glove,right-angle,flat-peak");
    cmd->add_option("--calib", c.calib, "Ground calibration: plane, histogram, rois, hole or none")
        ->capture_default_str()
        ->each([&c](const std::string&) { c.calibGiven = true; });
    cmd->add_option("--level-offset", c.levelOffset,
                    "Added to the levelled heights (keeps surfaces below the ground measured)");
    cmd->add_option("--calib-roi", c.calibRois,
                    "Ground box xmin,xmax,ymin,ymax,zmin,zmax (with --calib rois)");
    if (parts & kImageRoadSwitches) {
        cmd->add_flag("--image-road", c.imageRoad,
                      "Run the top-view analysis (projection, peaks, watershed, labels)");
        cmd->add_flag("--no-image-road", c.noImageRoad, "Skip the top-view analysis");
    }
    cmd->add_flag("--no-filter", c.noFilter, "Skip the noise filter");
    if (parts & kOutputSwitches) {
        cmd->add_flag("--no-picture", c.noPicture, "Do not write the pictures");
        cmd->add_option("--profile-line", c.profileLine,
                        "The scan line drawn in profile.png (run) or profile-<tool>.png "
                        "(measure; default there: the middle measured line)")
            ->check(CLI::Validator(
            [](std::string& v) -> std::string {
                int n = -1;
                const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
                if (r.ec != std::errc() || r.ptr != v.data() + v.size() || n < 0)
                    return "expected a scan line number, 0 or more, got " + v;
                return "";
            },
            "LINE"));
    }
    cmd->add_option("--corner-scale", c.cornerScale, "Corner detector scale (scan units)");
    cmd->add_option("--min-corner-angle", c.minCornerAngle, "Smallest corner angle (degrees)");
    cmd->add_option("--y-deviation", c.yDeviation, "Growing: largest y step between lines");
    cmd->add_option("--z-deviation", c.zDeviation, "Growing: largest z step between lines");
    cmd->add_option("--continuity", c.continuityTh, "Noise filter: z jump that ends a run");
    cmd->add_option("--min-run", c.outlierTh, "Noise filter: runs with fewer points are removed");
    if (parts & kImageRoadSwitches)
        cmd->add_option("--object-height", c.objectHeight,
                        "Image road: height above the ground of objects");
}

void addFormat(CLI::App* cmd, HeightMapOverrides& f) {
    cmd->add_option("--line-pitch", f.linePitch,
                    "Height maps: x step between rows (default: from the sidecar)");
    cmd->add_option("--point-pitch", f.pointPitch,
                    "Height maps: y step between columns (default: sidecar or 1)");
    cmd->add_option("--z-scale", f.zScale, "Height maps: z per pixel unit (default: sidecar or 1)");
    cmd->add_option("--z-offset", f.zOffset,
                    "Height maps: z added after scaling (default: sidecar or 0)");
    cmd->add_option("--invalid", f.invalidValue,
                    "Height maps: pixel value of missing points (default: 0)");
}

void addCalibSource(CLI::App* cmd, Common& c, const std::string& scanHelp,
                    const std::string& fileHelp) {
    cmd->add_option("--calib-scan", c.calibScan, scanHelp);
    cmd->add_option("--calib-file", c.calibFile, fileHelp);
}

Params makeParams(const Common& c) {
    Params p;
    if (!c.paramsFile.empty()) {
        nlohmann::json j = readJsonFile(c.paramsFile);
        // Accept a whole report.json too: its "parameters" section is the record set.
        if (j.is_object() && j.contains("parameters")) j = j["parameters"];
        applyParamsJson(p, j, c.paramsFile);
    }
    // Flags go through the same checks as the file's fields.
    const std::pair<const std::optional<double>*, std::vector<std::pair<const char*, const char*>>>
        flags[] = {
            {&c.cornerScale,
             {{"corner.scale", "--corner-scale"}, {"jump.scale", "--corner-scale"}}},
            {&c.minCornerAngle,
             {{"corner.minCornerAngle", "--min-corner-angle"},
              {"jump.minCornerAngle", "--min-corner-angle"}}},
            {&c.yDeviation, {{"grow.yDeviationMax", "--y-deviation"}}},
            {&c.zDeviation, {{"grow.zDeviationMax", "--z-deviation"}}},
            {&c.continuityTh, {{"outlier.continuityTh", "--continuity"}}},
            {&c.outlierTh, {{"outlier.outlierTh", "--min-run"}}},
            {&c.objectHeight, {{"image.objectHeight", "--object-height"}}},
        };
    for (const auto& [value, targets] : flags)
        if (*value)
            for (const auto& [field, flag] : targets) setParam(p, field, **value, flag);
    return p;
}

PipelineOptions makeOptions(const Common& c, unsigned defaultExtractors, ImageRoad imageRoad) {
    PipelineOptions o;
    if (c.imageRoad && c.noImageRoad)
        throw ToolError("--image-road and --no-image-road exclude each other");
    if (!c.calibFile.empty() && c.calibGiven)
        throw ToolError("--calib " + c.calib +
                        " and --calib-file exclude each other (the file's calibration is used)");
    o.calib = parseCalibMethod(c.calib);
    if (!c.calibRois.empty() && o.calib != CalibMethod::Rois)
        throw ToolError("--calib-roi needs --calib rois");
    for (const std::string& r : c.calibRois) o.calibRois.push_back(parseRoi(r));
    if (o.calib == CalibMethod::Rois && o.calibRois.empty())
        throw ToolError("--calib rois needs at least one --calib-roi box");
    o.extractors = c.extractors.empty() ? defaultExtractors : parseExtractors(c.extractors);
    o.imageRoad = c.noImageRoad ? false : (c.imageRoad || imageRoad == ImageRoad::kOnByDefault);
    o.noiseFilter = !c.noFilter;
    o.threads = c.threads;
    o.progress = !c.quiet;
    if (!std::isfinite(c.levelOffset)) throw ToolError("--level-offset: expected a finite number");
    o.levelOffset = c.levelOffset;
    return o;
}

double msSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

void checkProfileLine(int line, const Scan& scan) {
    if (line >= 0 && static_cast<size_t>(line) >= scan.size())
        throw ToolError("--profile-line " + std::to_string(line) + ": the scan has lines 0 to " +
                        std::to_string(static_cast<long long>(scan.size()) - 1));
}

void checkOutDir(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(dir, ec) && !fs::is_directory(dir, ec))
        throw ToolError(dir + ": exists and is not a folder");
}

void loadCalibrationFile(const CalibSource& c, PipelineOptions& o) {
    if (c.calibFile.empty()) return;
    if (!c.calibScan.empty()) throw ToolError("--calib-file and --calib-scan exclude each other");
    const nlohmann::json j = readJsonFile(c.calibFile);
    loadStoredCalibration(o, j, c.calibFile);
}

Scan prepareCalibration(const CalibSource& c, const HeightMapOverrides& format,
                        PipelineOptions& o) {
    loadCalibrationFile(c, o);
    if (c.calibScan.empty()) return {};
    return readScanFile(c.calibScan, format);
}

void addAnchorExtractors(PipelineOptions& o, const std::vector<ToolSpec>& tools) {
    if (toolsNeedCorners(tools)) o.extractors |= kCorner;
}

void addLiveCommon(CLI::App* cmd, Common& c) {
    addCommon(cmd, c, "", 0);
    std::string live;
    for (const ExtractorRow& r : kExtractorRows)
        if (r.live) live += std::string(live.empty() ? "" : ",") + r.name;
    cmd->get_option("--extractors")
        ->description("all (those that run live: " + live + "), none or a list of them");
}

PipelineOptions liveOptions(const Common& c) {
    PipelineOptions o = makeOptions(c, kCorner, ImageRoad::kOffByDefault);
    // "all" live is every extractor that can run on one profile at a time.
    if (c.extractors == "all") {
        o.extractors = 0;
        for (const ExtractorRow& r : kExtractorRows)
            if (r.live) o.extractors |= extractorBit(r);
    }
    o.threads = 1;
    o.progress = false;
    return o;
}

void checkLive(const PipelineOptions& o) {
    for (const ExtractorRow* r : chosenRows(o.extractors))
        if (!r->live)
            throw ToolError(
                std::string("the ") + r->name +
                " extractor grows its trees only over a whole scan; it cannot run live");
}


}  // namespace lp_tool
