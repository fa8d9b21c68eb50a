#include "commands/roads.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "lp_io/file_io.h"
#include "lp_io/scan_io.h"
#include "outputs/picture.h"
#include "outputs/progress.h"
#include "scan.h"
#include "tool_error.h"

namespace lp_tool {
namespace {

// Every file a run of this program may write into its folder; a run removes the ones it does
// not write this time, so that a folder never mixes two runs.
const char* const kOutputFiles[] = {"report.json", "features.csv", "trees.csv", "topview.png",
                                    "profile.png"};

// A cloud named without a folder, or in the output folder, is one of the folder's files.
bool cloudInFolder(const Common& c) {
    namespace fs = std::filesystem;
    const fs::path parent = fs::path(c.outCloud).parent_path();
    std::error_code ec1, ec2;
    return parent.empty() ||
           fs::weakly_canonical(parent, ec1) == fs::weakly_canonical(fs::path(c.outDir), ec2);
}

void writeOutputs(const Common& c, const Scan& scan, const PipelineResult& result,
                  const nlohmann::ordered_json& report) {
    namespace fs = std::filesystem;
    // Everything is made in memory first, so an encoding failure leaves the folder as it was.
    std::vector<std::pair<std::string, std::string>> files;
    files.emplace_back("report.json", reportFileText(report));
    files.emplace_back("features.csv", featuresCsv(result));
    files.emplace_back("trees.csv", treesCsv(result));
    if (!c.noPicture) {
        files.emplace_back("topview.png", encodePng(topViewPicture(scan, result)));
        if (c.profileLine >= 0)
            files.emplace_back("profile.png",
                               encodePng(profilePicture(scan, result, c.profileLine)));
    }
    std::string cloud;
    const bool cloudHere = !c.outCloud.empty() && cloudInFolder(c);
    if (!c.outCloud.empty()) cloud = lp_io::formatPointScan(c.outCloud, scan);
    if (cloudHere) files.emplace_back(fs::path(c.outCloud).filename().string(), std::move(cloud));
    std::vector<std::string> stale;
    for (const char* name : kOutputFiles) {
        bool written = false;
        for (const auto& f : files) written = written || f.first == name;
        if (!written) stale.push_back(name);
    }
    writeFilesAtomic(c.outDir, files, stale);
    if (!c.outCloud.empty() && !cloudHere) lp_io::writeFileAtomic(c.outCloud, cloud);
}

// The stage the pipeline is in, for a message when the library cannot cope with the scan.
struct StageTracker {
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

[[noreturn]] void stageFailed(const ReportInput& in, const std::string& stage,
                              const std::string& cause, const std::string& highest) {
    throw ToolError(in.source + ": the " + stage + " stage " + cause + " (" + highest +
                    "); remove stray heights or mark them unmeasured (z = 0)");
}

}  // namespace

int runRoads(const Common& c, Scan& scan, const Scan* calibScan, const Params& params,
             const PipelineOptions& options, ReportInput in, double readMs) {
    checkProfileLine(c.profileLine, scan);
    ProgressBar bar(options.progress);
    StageTracker stage;
    stage.set(options.haveStoredCalib || options.calib == CalibMethod::None ? "levelling"
                                                                            : "ground calibration");
    const std::string highest = highestPoint(calibScan ? *calibScan : scan);
    const auto start = std::chrono::steady_clock::now();
    PipelineResult result;
    try {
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
    const double ms = msSince(start);
    bar.finish();
    in.readMs = readMs;
    in.result = &result;
    in.params = &params;
    in.options = &options;
    const nlohmann::ordered_json report = reportJson(in);
    const auto writeStart = std::chrono::steady_clock::now();
    writeOutputs(c, scan, result, report);
    in.writeMs = msSince(writeStart);
    if (!c.quiet) {
        std::cout << reportText(in, ms, options.threads);
        std::cout << "\nwrote " << (std::filesystem::path(c.outDir) / "report.json").string()
                  << ", features.csv, trees.csv";
        if (!c.noPicture)
            std::cout << ", topview.png" << (c.profileLine >= 0 ? ", profile.png" : "");
        if (!c.outCloud.empty()) std::cout << ", " << c.outCloud;
        std::cout << "\n";
    }
    return 0;
}

void checkCloudPath(const std::string& path) {
    if (path.empty() || lp_io::isPlyPath(path) || lp_io::isPcdPath(path) ||
        lp_io::isBinaryScanPath(path))
        return;
    throw ToolError("--out-cloud " + path + ": expected a .ply, .pcd or .lps file name");
}

// The geometry options belong to height maps; on a CSV or binary scan they would be ignored.
Scan readScanWithProgress(const std::string& path, const HeightMapOverrides& given, bool quiet,
                          long long& bytes) {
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

}  // namespace lp_tool
