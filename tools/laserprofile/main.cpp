// laserprofile: the command-line program around the library.
//
//   laserprofile demo [--out DIR]          the built-in scene through the three roads
//   laserprofile run SCAN [--out DIR]      a scan from a CSV file or a height-map image
//   laserprofile scene --out FILE          writes the demo's scene (.csv, .png, .tif)
//   laserprofile measure SCAN --tools T    the tools of T.json on every line of a scan
//   laserprofile stream --tools T          profiles from standard input, JSON lines out
//   laserprofile replay SCAN --rate HZ     a stored scan through the live stages, with latencies
#include <CLI/CLI.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "atomic_file.h"
#include "commands.h"
#include "options.h"
#include "parallel.h"
#include "picture.h"
#include "pipeline.h"
#include "progress.h"
#include "report.h"
#include "scan_io.h"
#include "scene.h"

using namespace lp_tool;

namespace {

// Values of the flags that most commands share. Each command has its own object, so a default
// changed for one, such as demo's histogram calibration, does not reach the others. The option
// parser writes into these fields through references, so an object must stay in place until
// parsing is over.
struct Common {
    std::string outDir;
    int threads = hardwareThreads();
    bool quiet = false;
    std::string paramsFile;
    std::string extractors;
    std::string calib = "plane";
    double levelOffset = 0;
    std::vector<std::string> calibRois;
    std::string calibScan;
    std::string calibFile;
    bool imageRoad = false;
    bool noImageRoad = false;
    bool noFilter = false;
    bool noPicture = false;
    HeightMapOverrides format;
    // Minus one means that no line was chosen. The flag's own check refuses negative input, so the
    // value can only come from this default.
    int profileLine = -1;
    // A few parameters that users tune most, as flags; everything else through --params.
    std::optional<double> cornerScale, minCornerAngle, yDeviation, zDeviation;
    // An empty optional leaves the value from the defaults or the --params file alone; makeParams
    // writes only the ones that hold a number.
    std::optional<double> continuityTh, outlierTh, objectHeight;
    bool calibGiven = false;  // --calib on the command line, not the default
};

// Binds the shared flags to c by reference, so c has to outlive the parse in main. The default
// folder is stored before the option is declared, because capture_default_str copies the current
// value into the help text.
void addCommon(CLI::App* cmd, Common& c, const std::string& defaultOut) {
    c.outDir = defaultOut;
    cmd->add_option("--out", c.outDir, "Output folder for report.json and topview.png")
        ->capture_default_str();
    cmd->add_option("--threads", c.threads, "Threads for the per-line work (default: all cores)")
        ->check(CLI::Range(1, 1024));
    cmd->add_flag("--quiet,-q", c.quiet, "No progress bar and no report on standard output");
    cmd->add_option("--params", c.paramsFile, "JSON file of parameter records (see report.json)");
    cmd->add_option(
        "--extractors", c.extractors,
        "all, none or a list of corner,jump,gap,v,semicircle,ring,glove,right-angle,flat-peak");
    // The text alone cannot tell a typed "plane" from the default "plane", so the each callback
    // records that the flag was used. makeOptions needs this to refuse --calib together with
    // --calib-file without refusing --calib-file on its own.
    cmd->add_option("--calib", c.calib, "Ground calibration: plane, histogram, rois, hole or none")
        ->capture_default_str()
        ->each([&c](const std::string&) { c.calibGiven = true; });
    cmd->add_option("--level-offset", c.levelOffset,
                    "Added to the levelled heights (keeps surfaces below the ground measured)");
    cmd->add_option("--calib-roi", c.calibRois,
                    "Ground box xmin,xmax,ymin,ymax,zmin,zmax (with --calib rois)");
    cmd->add_flag("--image-road", c.imageRoad,
                  "Run the top-view analysis (projection, peaks, watershed, labels)");
    cmd->add_flag("--no-image-road", c.noImageRoad, "Skip the top-view analysis");
    cmd->add_flag("--no-filter", c.noFilter, "Skip the noise filter");
    cmd->add_flag("--no-picture", c.noPicture, "Do not write the pictures");
    cmd->add_option("--profile-line", c.profileLine,
                    "The scan line drawn in profile.png (run) or profile-<tool>.png (measure; "
                    "default there: the middle measured line)")
        ->check(CLI::NonNegativeNumber);
    cmd->add_option("--corner-scale", c.cornerScale, "Corner detector scale (scan units)");
    cmd->add_option("--min-corner-angle", c.minCornerAngle, "Smallest corner angle (degrees)");
    cmd->add_option("--y-deviation", c.yDeviation, "Growing: largest y step between lines");
    cmd->add_option("--z-deviation", c.zDeviation, "Growing: largest z step between lines");
    cmd->add_option("--continuity", c.continuityTh, "Noise filter: z jump that ends a run");
    cmd->add_option("--min-run", c.outlierTh, "Noise filter: runs with fewer points are removed");
    cmd->add_option("--object-height", c.objectHeight,
                    "Image road: height above the ground of objects");
}

// Called for run, measure and replay, which read a scan file that may be a height map.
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

// The two ways to give a command its ground other than its own scan; the help says what the
// command levels with it.
void addCalibSource(CLI::App* cmd, Common& c, const std::string& scanHelp,
                    const std::string& fileHelp) {
    cmd->add_option("--calib-scan", c.calibScan, scanHelp);
    cmd->add_option("--calib-file", c.calibFile, fileHelp);
}

// Turns "0,10,-5,5,1,2" into x 0 to 10, y -5 to 5 and z 1 to 2. Fewer than six parts, a part that
// is not a number, a number that is not finite and a minimum above its maximum all end in a
// ToolError that quotes the text.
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
            // stod stops at the first character it cannot use, so "5mm" would pass as 5. Comparing
            // the used length with the whole part catches that, and the throw lands in the handler
            // just below, which turns it into the ToolError.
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
    // stod also accepts "inf" and "nan". A NaN has to be stopped here, since the comparison of
    // minimum and maximum below is false for it and would let it through.
    for (int k = 0; k < 6; ++k)
        if (!std::isfinite(v[k])) throw ToolError("--calib-roi " + s + ": expected finite numbers");
    static const char* axes[] = {"x", "y", "z"};
    // Axis a has its minimum at v[2a] and its maximum at v[2a + 1], so z sits at 4 and 5. Equal
    // bounds pass: a box may be flat along an axis.
    for (int a = 0; a < 3; ++a)
        if (v[2 * a] > v[2 * a + 1])
            throw ToolError("--calib-roi " + s + ": " + axes[a] + "min is greater than " + axes[a] +
                            "max");
    return {{v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}};
}

// Builds the parameters in layers: the defaults of Params, then the records of the --params file,
// then the single flags. The order matters, since a later layer overwrites an earlier one and a
// flag is meant to win over the file.
Params makeParams(const Common& c) {
    Params p;
    if (!c.paramsFile.empty()) {
        nlohmann::json j;
        try {
            j = nlohmann::json::parse(readFile(c.paramsFile));
        } catch (const nlohmann::json::parse_error& e) {
            throw ToolError(c.paramsFile + ": not valid JSON (" + e.what() + ")");
        }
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
    // One flag may set several fields: --corner-scale 2 writes 2 to both corner.scale and
    // jump.scale, which keeps the two detectors alike. The flag's name goes along to setParam
    // beside the field.
    for (const auto& [value, targets] : flags)
        if (*value)
            for (const auto& [field, flag] : targets) setParam(p, field, **value, flag);
    return p;
}

// Whether the top-view analysis runs when neither --image-road nor --no-image-road is given.
enum class ImageRoad { kOffByDefault, kOnByDefault };

// Turns the flags into pipeline options and refuses combinations that contradict each other. The
// two last arguments are the command's own defaults, used only where the user gave no flag. It
// reads no file; run loads a stored calibration into the result afterwards.
PipelineOptions makeOptions(const Common& c, unsigned defaultExtractors, ImageRoad imageRoad) {
    PipelineOptions o;
    if (c.imageRoad && c.noImageRoad)
        throw ToolError("--image-road and --no-image-road exclude each other");
    // Only a --calib that was really typed clashes with the file; the default method is set in
    // every run and must not trigger this.
    if (!c.calibFile.empty() && c.calibGiven)
        throw ToolError("--calib " + c.calib +
                        " and --calib-file exclude each other (the file's calibration is used)");
    o.calib = parseCalibMethod(c.calib);
    // Boxes and the rois method need each other: boxes with another method are refused here, and
    // the method without a box is refused after the boxes are parsed.
    if (!c.calibRois.empty() && o.calib != CalibMethod::Rois)
        throw ToolError("--calib-roi needs --calib rois");
    for (const std::string& r : c.calibRois) o.calibRois.push_back(parseRoi(r));
    if (o.calib == CalibMethod::Rois && o.calibRois.empty())
        throw ToolError("--calib rois needs at least one --calib-roi box");
    // Without --extractors the command decides: demo passes all of them, run, stream and replay
    // pass the corner extractor, and measure passes 0.
    o.extractors = c.extractors.empty() ? defaultExtractors : parseExtractors(c.extractors);
    // --no-image-road is looked at first, so it also switches off a command whose default is on.
    // Both flags at once were refused above.
    o.imageRoad = c.noImageRoad ? false : (c.imageRoad || imageRoad == ImageRoad::kOnByDefault);
    o.noiseFilter = !c.noFilter;
    o.threads = c.threads;
    o.progress = !c.quiet;
    // The offset is added to heights, so a NaN or an infinity here would spoil each height it
    // touches.
    if (!std::isfinite(c.levelOffset)) throw ToolError("--level-offset: expected a finite number");
    o.levelOffset = c.levelOffset;
    return o;
}

// The steady clock does not jump when the system time is set, so a difference cannot turn
// negative.
double msSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Checks that the output folder can be made before any work, and makes it only when writing.
void checkOutDir(const std::string& dir) {
    namespace fs = std::filesystem;
    // With an error_code these calls return false on failure and do not throw. A path that cannot
    // be examined therefore passes here, and the trouble is left to the step that makes the
    // folder.
    std::error_code ec;
    if (fs::exists(dir, ec) && !fs::is_directory(dir, ec))
        throw ToolError(dir + ": exists and is not a folder");
}

// Every file a run of this program may write into its folder; a run removes the ones it does
// not write this time, so that a folder never mixes two runs.
const char* const kOutputFiles[] = {"report.json", "features.csv", "trees.csv", "topview.png",
                                    "profile.png"};

// Writes the result files of run and demo in one go. The caller must have checked profileLine
// against the scan, as runRoads does, because the number goes straight to profilePicture.
void writeOutputs(const Common& c, const Scan& scan, const PipelineResult& result,
                  const nlohmann::ordered_json& report) {
    namespace fs = std::filesystem;
    // Everything is made in memory first, so an encoding failure leaves the folder as it was.
    std::vector<std::pair<std::string, std::string>> files;
    // The three text files are made in every run; the pictures depend on --no-picture, and
    // profile.png also needs a chosen line.
    files.emplace_back("report.json", reportFileText(report));
    files.emplace_back("features.csv", featuresCsv(result));
    files.emplace_back("trees.csv", treesCsv(result));
    if (!c.noPicture) {
        files.emplace_back("topview.png", encodePng(topViewPicture(scan, result)));
        if (c.profileLine >= 0)
            files.emplace_back("profile.png",
                               encodePng(profilePicture(scan, result, c.profileLine)));
    }
    std::error_code ec;
    // A folder that already exists is no error for create_directories, so repeated runs can share
    // one.
    fs::create_directories(c.outDir, ec);
    if (ec) throw ToolError(c.outDir + ": cannot create the folder (" + ec.message() + ")");
    // Collects the known names that this run did not produce. With --no-picture these are
    // topview.png and profile.png; with pictures but no --profile-line only profile.png is left
    // over.
    std::vector<std::string> stale;
    for (const char* name : kOutputFiles) {
        bool written = false;
        for (const auto& f : files) written = written || f.first == name;
        if (!written) stale.push_back(name);
    }
    writeFilesAtomic(c.outDir, files, stale);
}

// The stage the pipeline is in, for a message when the library cannot cope with the scan.
struct StageTracker {
    // Held for each read and write of stage, so set and get may be called from different threads.
    std::mutex mutex;
    std::string stage;
    void set(const std::string& s) {
        std::lock_guard<std::mutex> lock(mutex);
        stage = s;
    }
    std::string get() {
        std::lock_guard<std::mutex> lock(mutex);
        return stage;
    }
};

// Where the highest measured point is: a stray height is the usual cause of a stage's failure.
std::string highestPoint(const Scan& scan) {
    double top = -std::numeric_limits<double>::infinity();
    size_t line = 0, point = 0;
    for (size_t i = 0; i < scan.size(); ++i)
        for (size_t k = 0; k < scan[i].size(); ++k)
            if (scan[i][k].pt3D.z > top) {
                top = scan[i][k].pt3D.z;
                line = i;
                point = k;
            }
    std::ostringstream o;
    o << "the highest point is z = " << top << " at line " << line << " point " << point;
    return o.str();
}

// Marked noreturn because it ends in a throw in every case, so the handlers in runRoads cannot
// fall through to the report with a half-made result.
[[noreturn]] void stageFailed(const ReportInput& in, const std::string& stage,
                              const std::string& cause, const std::string& highest) {
    throw ToolError(in.source + ": the " + stage + " stage " + cause + " (" + highest +
                    "); remove stray heights or mark them unmeasured (z = 0)");
}

// The shared path of run and demo: check the profile line, run the pipeline, build the report,
// write the files, then print. scan is not const because the pipeline levels it in place, so the
// pictures, and demo's measurements afterwards, see the levelled heights. calibScan may be null,
// which means there is no separate calibration scan.
int runRoads(const Common& c, Scan& scan, const Scan* calibScan, const Params& params,
             const PipelineOptions& options, ReportInput in, double readMs) {
    // Checked before the pipeline, so a wrong number costs no computing time. A scan of 200 lines
    // accepts 0 to 199. The sign is tested first, because -1 cast to size_t would become a huge
    // number and be refused.
    if (c.profileLine >= 0 && static_cast<size_t>(c.profileLine) >= scan.size())
        throw ToolError("--profile-line " + std::to_string(c.profileLine) +
                        ": the scan has lines 0 to " +
                        std::to_string(static_cast<long long>(scan.size()) - 1));
    ProgressBar bar(options.progress);
    StageTracker stage;
    // Names the stage until the first progress call does. A stored calibration or the method none
    // leaves nothing to calibrate, so the first work is then levelling.
    stage.set(options.haveStoredCalib || options.calib == CalibMethod::None ? "levelling"
                                                                            : "ground calibration");
    // Taken before the run, for two reasons: the pipeline changes the heights of scan, and the
    // message should show the value as it was read; and after a bad_alloc there should be little
    // left to compute. With a separate calibration scan the point is looked up there.
    const std::string highest = highestPoint(calibScan ? *calibScan : scan);
    const auto start = std::chrono::steady_clock::now();
    PipelineResult result;
    try {
        // The callback feeds both the bar and the tracker, so the stage named in an error is the
        // last one that reported progress.
        result = runPipeline(scan, calibScan, params, options,
                             [&](const std::string& s, long long d, long long t) {
                                 stage.set(s);
                                 bar.update(s, d, t);
                             });
    } catch (const std::bad_alloc&) {
        bar.finish();
        stageFailed(in, stage.get(),
                    "ran out of memory: the scan's height span is too large to handle", highest);
    } catch (const std::length_error&) {
        bar.finish();
        stageFailed(in, stage.get(), "cannot size its work: the scan's height span is too large",
                    highest);
    }
    // Covers the pipeline alone: the time for reading is passed in separately, and making and
    // writing the files comes later.
    const double ms = msSince(start);
    bar.finish();
    // ReportInput keeps plain pointers to the result, parameters and options. They point at
    // objects that live until this function returns, which covers both reportJson here and
    // reportText below.
    in.readMs = readMs;
    in.result = &result;
    in.params = &params;
    in.options = &options;
    const nlohmann::ordered_json report = reportJson(in);
    // Comes before the printing, so "wrote" appears only after writeOutputs has returned without a
    // throw.
    writeOutputs(c, scan, result, report);
    if (!c.quiet) {
        std::cout << reportText(in, ms, options.threads);
        std::cout << "\nwrote " << (std::filesystem::path(c.outDir) / "report.json").string()
                  << ", features.csv, trees.csv";
        if (!c.noPicture)
            std::cout << ", topview.png" << (c.profileLine >= 0 ? ", profile.png" : "");
        std::cout << "\n";
    }
    return 0;
}

// The geometry options belong to height maps; on a CSV or binary scan they would be ignored.
Scan readScanWithProgress(const std::string& path, const HeightMapOverrides& given, bool quiet,
                          long long& bytes) {
    // Reads one scan file and shows the two phases on one bar. bytes takes the last count the
    // reader reported; if no reading callback comes, it keeps the caller's value, so callers start
    // it at 0. The callbacks hold references to the bar and to bytes and are used only during this
    // call.
    ProgressBar bar(!quiet);
    ReadProgress progress;
    progress.reading = [&](long long done, long long total) {
        bytes = done;
        bar.update("reading", done, total);
    };
    progress.parsing = [&](long long done, long long total) { bar.update("parsing", done, total); };
    Scan scan = readScanFile(path, given, progress);
    bar.finish();
    return scan;
}

}  // namespace

// Declares the commands and their flags, parses the command line, then runs the one command that
// was given. A failure after parsing travels as an exception to the handlers at the end and
// becomes a message and exit status 1.
int main(int argc, char** argv) {
    CLI::App app{"laserprofile: measurement algorithms for 3D laser-line profile scanners"};
    app.set_version_flag("--version", std::string("laserprofile ") + LP_TOOL_VERSION);
    // Exactly one command has to be given, which is why the chain of tests below can treat them as
    // alternatives.
    app.require_subcommand(1);

    // These stay alive until main returns, as the options hold references to them.
    Common demoOpts, runOpts, measureOpts, streamOpts, replayOpts;
    // The demo calibrates on its bare plate, where the histogram finds the ground.
    demoOpts.calib = "histogram";
    SceneSpec demoSpec;
    CLI::App* demo =
        app.add_subcommand("demo", "Run the three roads of the library on the built-in scene");
    addCommon(demo, demoOpts, "laserprofile-demo");
    // The demo needs at least two lines and two points per line, while the scene command accepts
    // one of each.
    demo->add_option("--lines", demoSpec.lines, "Scene size: scan lines")
        ->check(CLI::Range(2, 100000));
    demo->add_option("--points", demoSpec.points, "Scene size: points per line")
        ->check(CLI::Range(2, 100000));

    std::string scanPath;
    CLI::App* run =
        app.add_subcommand("run", "Run the pipeline on a scan (CSV or height-map image)");
    run->add_option("scan", scanPath,
                    "Scan file: .csv (line,point,x,y,z), .lps, .png/.tif height map, - for stdin")
        ->required();
    addCommon(run, runOpts, "laserprofile-out");
    addFormat(run, runOpts.format);
    addCalibSource(
        run, runOpts, "Scan of the bare ground to calibrate on (default: the scan)",
        "report.json of an earlier run whose calibration levels this scan (no new calibration)");

    std::string sceneOut;
    SceneSpec sceneSpec;
    bool groundOnly = false;
    HeightMapFormat sceneFormat;
    // Set before --z-scale is declared, so the help shows it as the default. At 0.01 a height
    // difference of 1 spans 100 pixel units.
    sceneFormat.zScale = 0.01;
    CLI::App* scene = app.add_subcommand("scene", "Write the demo's scene as a scan file");
    scene
        ->add_option("--out", sceneOut,
                     "File to write: .csv, .lps (binary), .png (16-bit) or .tif (float)")
        ->required();
    scene->add_option("--lines", sceneSpec.lines, "Scan lines")->check(CLI::Range(1, 100000));
    scene->add_option("--points", sceneSpec.points, "Points per line")
        ->check(CLI::Range(1, 100000));
    scene->add_option("--z-scale", sceneFormat.zScale, "PNG: z per pixel unit")
        ->capture_default_str();
    scene->add_flag("--ground-only", groundOnly, "The bare tilted plate, for a calibration scan");

    MeasureArgs measureArgs;
    CLI::App* measure = app.add_subcommand(
        "measure", "Measure the tools of a TOOLS.json file on every line of a scan");
    measure
        ->add_option("scan", measureArgs.scan,
                     "Scan file: .csv (line,point,x,y,z) or .png/.tif height map")
        ->required();
    measure
        ->add_option("--tools", measureArgs.tools,
                     "TOOLS.json: the tools to measure (docs/measure_tools.md)")
        ->required();
    addCommon(measure, measureOpts, "laserprofile-measure");
    addFormat(measure, measureOpts.format);
    addCalibSource(measure, measureOpts, "Scan of the bare ground to calibrate on",
                   "report.json whose calibration levels this scan");

    StreamArgs streamArgs;
    CLI::App* stream =
        app.add_subcommand("stream", "Measure profiles arriving on standard input, JSON lines out");
    stream->add_option("--tools", streamArgs.tools,
                       "TOOLS.json: the tools to measure on every profile");
    addCommon(stream, streamOpts, "");
    addCalibSource(stream, streamOpts, "Scan of the bare ground to calibrate on",
                   "report.json whose calibration levels the profiles");

    ReplayArgs replayArgs;
    CLI::App* replay = app.add_subcommand(
        "replay", "Feed a stored scan into the live stages at a fixed line rate");
    replay->add_option("scan", replayArgs.scan, "Scan file: .csv or .png/.tif height map")
        ->required();
    replay
        ->add_option("--rate", replayArgs.rateHz, "Lines per second (0: as fast as the stages go)")
        ->capture_default_str();
    replay->add_option("--tools", replayArgs.tools,
                       "TOOLS.json: the tools to measure on every profile");
    replay->add_option("--json", replayArgs.jsonOut, "Also write the live JSON lines to this file");
    addCommon(replay, replayOpts, "");
    addFormat(replay, replayOpts.format);
    addCalibSource(replay, replayOpts, "Scan of the bare ground to calibrate on",
                   "report.json whose calibration levels the scan");

    // On a parse error this macro returns from main with the parser's exit code. --help and
    // --version leave the same way, so nothing below runs for them.
    CLI11_PARSE(app, argc, argv);

    try {
        // A subcommand converts to true when it appeared on the command line.
        if (*scene) {
            sceneSpec.objects = !groundOnly;
            sceneFormat.unit = "mm";
            writeScan(sceneOut, makeScene(sceneSpec), sceneFormat);
            std::cout << "wrote " << sceneOut << " (" << sceneSpec.lines << " lines of "
                      << sceneSpec.points << " points)\n";
            return 0;
        }
        if (*demo) {
            checkOutDir(demoOpts.outDir);
            const Params params = makeParams(demoOpts);
            PipelineOptions options =
                makeOptions(demoOpts, kAllExtractors, ImageRoad::kOnByDefault);
            options.checkIncremental = true;
            // The calibration road runs once per installation on a scan of the bare plate; the
            // scene is then levelled with its result.
            SceneSpec ground = demoSpec;
            // The plate is a copy of the demo's scene settings, so --lines and --points apply to
            // it too. Only the objects go, and the seed moves by one so that the two scans do not
            // share it.
            ground.objects = false;
            ground.seed = demoSpec.seed + 1;
            const Scan calibScan = makeScene(ground);
            Scan scan = makeScene(demoSpec);
            // Passed to runRoads by value, which fills in the result, parameters and options on
            // its own copy.
            ReportInput in;
            in.source = "built-in scene";
            in.truth = sceneTruth(demoSpec);
            // The scan is levelled in place by the run; the known features are measured on it.
            const int code = runRoads(demoOpts, scan, &calibScan, params, options, in, -1);
            if (!demoOpts.quiet) std::cout << demoMeasurements(scan, demoSpec);
            return code;
        }
        if (*run) {
            checkOutDir(runOpts.outDir);
            const Params params = makeParams(runOpts);
            PipelineOptions options = makeOptions(runOpts, kCorner, ImageRoad::kOffByDefault);
            // Done before the scan is read, so an error thrown here does not cost the reading of a
            // large file first.
            loadCalibrationFile({runOpts.calibScan, runOpts.calibFile}, options);
            const auto t0 = std::chrono::steady_clock::now();
            long long bytes = 0, calibBytes = 0;
            Scan scan = readScanWithProgress(scanPath, runOpts.format, runOpts.quiet, bytes);
            // Stays empty without --calib-scan. The call below then passes a null pointer, not
            // this empty scan, because the pointer is how runRoads tells the two cases apart.
            Scan calib;
            if (!runOpts.calibScan.empty())
                calib = readScanWithProgress(runOpts.calibScan, runOpts.format, runOpts.quiet,
                                             calibBytes);
            // Spans the reading of both files, just as readBytes adds both sizes, so a rate worked
            // out from the two is consistent.
            const double readMs = msSince(t0);
            ReportInput in;
            in.source = scanPath;
            in.readBytes = bytes + calibBytes;
            return runRoads(runOpts, scan, runOpts.calibScan.empty() ? nullptr : &calib, params,
                            options, in, readMs);
        }
        if (*measure) {
            // Checked before makeParams and measureCommand, so an unusable output path stops the
            // job at once.
            checkOutDir(measureOpts.outDir);
            measureArgs.outDir = measureOpts.outDir;
            measureArgs.calib = {measureOpts.calibScan, measureOpts.calibFile};
            measureArgs.format = measureOpts.format;
            measureArgs.pictures = !measureOpts.noPicture;
            measureArgs.profileLine = measureOpts.profileLine;  // -1: the middle measured line
            measureArgs.quiet = measureOpts.quiet;
            return measureCommand(measureArgs, makeParams(measureOpts),
                                  makeOptions(measureOpts, 0, ImageRoad::kOffByDefault));
        }
        if (*stream) {
            streamArgs.calib = {streamOpts.calibScan, streamOpts.calibFile};
            streamArgs.quiet = streamOpts.quiet;
            PipelineOptions o = makeOptions(streamOpts, kCorner, ImageRoad::kOffByDefault);
            // Overwrites what makeOptions took from --threads and --quiet: the live stages handle
            // one line after another, and no bar is wanted. The user's --quiet still reaches the
            // command through streamArgs.
            o.threads = 1;
            o.progress = false;
            return streamCommand(streamArgs, makeParams(streamOpts), o);
        }
        if (*replay) {
            replayArgs.calib = {replayOpts.calibScan, replayOpts.calibFile};
            replayArgs.format = replayOpts.format;
            replayArgs.quiet = replayOpts.quiet;
            PipelineOptions o = makeOptions(replayOpts, kCorner, ImageRoad::kOffByDefault);
            // As for stream: one thread and no bar, whatever the flags say.
            o.threads = 1;
            o.progress = false;
            return replayCommand(replayArgs, makeParams(replayOpts), o);
        }
    } catch (const ToolError& e) {
        // Errors go to standard error, so they do not mix with the JSON lines that stream writes
        // to standard output.
        std::cerr << "laserprofile: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "laserprofile: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
