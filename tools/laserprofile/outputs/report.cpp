#include "outputs/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "stages/extract.h"

namespace lp_tool {

namespace {

// What the printed ground level is, and what the calibration's own planeHeight means beside it:
// each method fills that field differently, and only the plane's is the ground itself.
std::string groundLevelSource(const CalibrationResult& c) {
    const std::string own = formatNumber("%.3f", c.para.planeHeight);
    if (c.method == "plane") return "the fitted ground plane's height";
    if (c.method == "stored") return "from the calibration file";
    if (c.method == "hole")
        return "median levelled height; the calibration's mean ground height " + own;
    return "median levelled height; the calibration's lowest ground point " + own;
}

// Rounded for the report, so that the last bits of a sum do not make two reports differ.
double r6(double v) { return std::round(v * 1e6) / 1e6; }

enum class BoxAxes { kXY, kXYZ };

nlohmann::ordered_json boxJson(const Box2& b, BoxAxes axes) {
    nlohmann::ordered_json j;
    j["x"] = {r6(b.xMin), r6(b.xMax)};
    j["y"] = {r6(b.yMin), r6(b.yMax)};
    if (axes == BoxAxes::kXYZ) j["z"] = {r6(b.zMin), r6(b.zMax)};
    return j;
}

nlohmann::ordered_json regionsJson(const std::vector<RegionSummary>& regions,
                                   const char* countName) {
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    for (const RegionSummary& r : regions) {
        nlohmann::ordered_json j;
        j["label"] = r.label;
        j[countName] = r.pixels;
        const nlohmann::ordered_json b = boxJson(r.box, BoxAxes::kXY);
        j["x"] = b["x"];
        j["y"] = b["y"];
        a.push_back(j);
    }
    return a;
}

}  // namespace

std::string featureTypeName(int type) {
    switch (type) {
        case lp::kFeatureRise:
            return "rising edge";
        case lp::kFeatureFall:
            return "falling edge";
        case lp::kFeatureSlopeRise:
            return "rising slope";
        case lp::kFeatureSlopeFall:
            return "falling slope";
        case lp::kFeatureVBottom:
            return "V bottom";
        case lp::kFeatureRangeFirst:
            return "segment start";
        case lp::kFeatureRangeLast:
            return "segment end";
        case lp::kFeatureWallAheadFalls:
        case lp::kFeatureWallAheadRises:
        case lp::kFeatureWallBehindFalls:
        case lp::kFeatureWallBehindRises:
            return "right angle";
        case lp::kFeaturePeak:
            return "crest";
        case lp::kFeatureCorner:
            return "corner";
        default:
            return "type " + std::to_string(type);
    }
}

namespace {

// Points carry the library's feature codes; the other records are named by their kind.
bool hasFeatureCodes(const std::string& kind) {
    const ExtractorRow* row = findExtractor(kind);
    return !row || row->record == RecordKind::Point;
}

}  // namespace

std::string typeNameOf(const std::string& kind, int type) {
    return hasFeatureCodes(kind) ? featureTypeName(type) : kind;
}

namespace {

nlohmann::ordered_json pointJson(const FeaturePoint& p, const std::string& kind) {
    nlohmann::ordered_json j;
    j["line"] = p.line;
    j["point"] = p.point;
    j["x"] = r6(p.x);
    j["y"] = r6(p.y);
    j["z"] = r6(p.z);
    j["type"] = p.type;
    j["typeName"] = typeNameOf(kind, p.type);
    return j;
}

void appendCsvNumber(std::string& out, double v) { out += formatNumber("%.6f", r6(v)); }

void appendCsvPoint(std::string& out, const FeaturePoint& p) {
    out += std::to_string(p.line) + "," + std::to_string(p.point) + ",";
    appendCsvNumber(out, p.x);
    out += ',';
    appendCsvNumber(out, p.y);
    out += ',';
    appendCsvNumber(out, p.z);
}

}  // namespace

std::string featuresCsv(const PipelineResult& r) {
    std::string out = "kind,line,point,x,y,z,type,typeName\n";
    for (const KindResult& k : r.kinds)
        for (const FeaturePoint& p : k.points) {
            out += k.kind + ",";
            appendCsvPoint(out, p);
            out += "," + std::to_string(p.type) + "," + typeNameOf(k.kind, p.type) + "\n";
        }
    return out;
}

std::string treesCsv(const PipelineResult& r) {
    std::string out = "kind,tree,type,typeName,node,line,point,x,y,z\n";
    for (const KindResult& k : r.kinds)
        for (size_t t = 0; t < k.trees.size(); ++t) {
            const TreeSummary& tree = k.trees[t];
            const std::string head = k.kind + "," + std::to_string(t) + "," +
                                     std::to_string(tree.type) + "," +
                                     typeNameOf(k.kind, tree.type) + ",";
            for (size_t n = 0; n < tree.nodeList.size(); ++n) {
                out += head + std::to_string(n) + ",";
                appendCsvPoint(out, tree.nodeList[n]);
                out += '\n';
            }
        }
    return out;
}

nlohmann::ordered_json reportJson(const ReportInput& in) {
    const PipelineResult& r = *in.result;
    nlohmann::ordered_json j;
    j["reportVersion"] = kReportVersion;
    j["source"] = in.source;
    if (!r.unit.empty()) j["unit"] = r.unit;
    j["scan"] = {{"lines", r.lines}, {"points", r.points}, {"validPoints", r.validPoints}};
    nlohmann::ordered_json cal;
    cal["method"] = r.calib.method;
    cal["made"] = r.calib.made;
    if (r.calib.made) {
        cal["tiltAlongXDeg"] = r6(r.calib.tiltAlongXDeg);
        cal["tiltAlongYDeg"] = r6(r.calib.tiltAlongYDeg);
        cal["tiltDeg"] = r6(r.calib.tiltDeg);
        cal["planeHeight"] = r6(r.calib.para.planeHeight);
        cal["groundLevel"] = r6(r.calib.groundLevel);
        cal["planeCalib"] = nlohmann::ordered_json::array();
        cal["invRMatrix"] = nlohmann::ordered_json::array();
        for (int i = 0; i < 9; ++i) {
            cal["planeCalib"].push_back(r.calib.para.planeCalib[i]);
            cal["invRMatrix"].push_back(r.calib.para.invRMatrix[i]);
        }
    }
    if (in.truth) {
        cal["truth"] = {{"tiltAlongXDeg", in.truth->tiltAlongXDeg},
                        {"tiltAlongYDeg", in.truth->tiltAlongYDeg},
                        {"tiltDeg", r6(in.truth->tiltDeg)},
                        {"groundLevel", r6(in.truth->levelledGroundHeight)}};
    }
    cal["levelled"] = r.levelled;
    j["calibration"] = cal;
    j["noiseFilter"] = {
        {"ran", r.noiseFiltered}, {"status", r.noiseStatus}, {"pointsRemoved", r.pointsRemoved}};
    nlohmann::ordered_json kinds = nlohmann::ordered_json::array();
    for (const KindResult& k : r.kinds) {
        nlohmann::ordered_json kj;
        kj["kind"] = k.kind;
        kj["features"] = k.features;
        nlohmann::ordered_json points = nlohmann::ordered_json::array();
        for (const FeaturePoint& p : k.points) points.push_back(pointJson(p, k.kind));
        kj["points"] = points;
        nlohmann::ordered_json trees = nlohmann::ordered_json::array();
        for (const TreeSummary& t : k.trees) {
            nlohmann::ordered_json tj;
            tj["type"] = t.type;
            tj["typeName"] = typeNameOf(k.kind, t.type);
            tj["lines"] = {t.sLine, t.eLine};
            tj["nodes"] = t.nodes;
            const nlohmann::ordered_json b = boxJson(t.box, BoxAxes::kXYZ);
            tj["x"] = b["x"];
            tj["y"] = b["y"];
            tj["z"] = b["z"];
            nlohmann::ordered_json nodes = nlohmann::ordered_json::array();
            for (const FeaturePoint& p : t.nodeList) nodes.push_back(pointJson(p, k.kind));
            tj["nodeList"] = nodes;
            trees.push_back(tj);
        }
        kj["trees"] = trees;
        kinds.push_back(kj);
    }
    j["features"] = kinds;
    if (r.incrementalAgrees >= 0) j["incrementalGrowingAgrees"] = r.incrementalAgrees == 1;
    if (r.image.ran) {
        nlohmann::ordered_json im;
        im["pixelSize"] = r6(r.image.scale);
        nlohmann::ordered_json peaks = nlohmann::ordered_json::array();
        for (const PeakSummary& p : r.image.peaks)
            peaks.push_back({{"x", r6(p.x)}, {"y", r6(p.y)}, {"distance", r6(p.distance)}});
        im["peaks"] = peaks;
        im["watershedRegions"] = regionsJson(r.image.watershedRegions, "pixels");
        im["labelledRegions"] = regionsJson(r.image.labelledRegions, "pixels");
        im["clusters"] = regionsJson(r.image.clusters, "samples");
        j["image"] = im;
    }
    if (in.truth) {
        nlohmann::ordered_json objs = nlohmann::ordered_json::array();
        for (const SceneObject& o : in.truth->objects)
            objs.push_back({{"kind", o.kind},
                            {"x", {o.xMin, o.xMax}},
                            {"y", {o.yMin, o.yMax}},
                            {"height", o.height}});
        j["sceneObjects"] = objs;
    }
    j["notes"] = r.notes;
    j["parameters"] = paramsToJson(*in.params);
    return j;
}

namespace {

bool isFlat(const nlohmann::ordered_json& j) {
    if (!j.is_structured()) return true;
    for (const auto& v : j)
        if (v.is_structured()) return false;
    return true;
}

void writeJson(std::string& out, const nlohmann::ordered_json& j, int depth) {
    if (isFlat(j)) {
        out += j.dump();
        return;
    }
    const std::string pad(static_cast<size_t>(2 * (depth + 1)), ' ');
    const bool object = j.is_object();
    out += object ? "{\n" : "[\n";
    bool first = true;
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (!first) out += ",\n";
        first = false;
        out += pad;
        if (object) out += nlohmann::ordered_json(it.key()).dump() + ": ";
        writeJson(out, *it, depth + 1);
    }
    out += "\n" + std::string(static_cast<size_t>(2 * depth), ' ') + (object ? "}" : "]");
}

}  // namespace

std::string reportFileText(const nlohmann::ordered_json& report) {
    std::string out;
    writeJson(out, report, 0);
    return out + "\n";
}

std::string reportText(const ReportInput& in, double totalMs, int threads) {
    const PipelineResult& r = *in.result;
    std::ostringstream o;
    o << "laserprofile: " << in.source << ": " << r.lines << " lines, " << r.points << " points ("
      << r.validPoints << " measured)\n";
    o << "\nCalibration (" << r.calib.method << ")\n";
    if (r.calib.made) {
        o << "  tilt along x   " << formatNumber("%8.4f", r.calib.tiltAlongXDeg) << " deg";
        if (in.truth)
            o << "   truth " << formatNumber("%8.4f", in.truth->tiltAlongXDeg) << "   error "
              << formatNumber("%.4f", std::fabs(r.calib.tiltAlongXDeg - in.truth->tiltAlongXDeg));
        o << "\n  tilt along y   " << formatNumber("%8.4f", r.calib.tiltAlongYDeg) << " deg";
        if (in.truth)
            o << "   truth " << formatNumber("%8.4f", in.truth->tiltAlongYDeg) << "   error "
              << formatNumber("%.4f", std::fabs(r.calib.tiltAlongYDeg - in.truth->tiltAlongYDeg));
        o << "\n  ground level   " << formatNumber("%8.3f", r.calib.groundLevel);
        if (in.truth)
            o << "       truth " << formatNumber("%8.3f", in.truth->levelledGroundHeight)
              << "   error "
              << formatNumber("%.3f",
                              std::fabs(r.calib.groundLevel - in.truth->levelledGroundHeight));
        o << "   (" << groundLevelSource(r.calib) << ")";
        o << "\n  lines levelled: " << (r.levelled ? "yes" : "no") << "\n";
    } else {
        o << "  " << (r.calib.method == "none" ? "not asked for" : "no calibration made") << "\n";
    }
    if (r.noiseFiltered) o << "\nNoise filter: " << r.pointsRemoved << " points removed\n";
    if (!r.kinds.empty()) {
        o << "\nFeature trees (kind: features found -> trees kept)\n";
        for (const KindResult& k : r.kinds) {
            o << "  " << k.kind << ": " << k.features << " features -> " << k.trees.size()
              << " trees\n";
            // The longest few, which are the edges worth looking at.
            std::vector<const TreeSummary*> order;
            for (const TreeSummary& t : k.trees) order.push_back(&t);
            std::stable_sort(
                order.begin(), order.end(),
                [](const TreeSummary* a, const TreeSummary* b) { return a->nodes > b->nodes; });
            for (size_t i = 0; i < order.size() && i < 3; ++i) {
                const TreeSummary& t = *order[i];
                o << "      " << formatNumber("%5.0f", t.nodes) << " nodes, lines " << t.sLine
                  << "-" << t.eLine << ", x " << formatNumber("%.1f", t.box.xMin) << ".."
                  << formatNumber("%.1f", t.box.xMax) << ", y " << formatNumber("%.1f", t.box.yMin)
                  << ".." << formatNumber("%.1f", t.box.yMax) << ", z "
                  << formatNumber("%.1f", t.box.zMin) << ".." << formatNumber("%.1f", t.box.zMax);
                if (hasFeatureCodes(k.kind))
                    o << "  (" << featureTypeName(t.type) << ")";
                o << "\n";
            }
            if (order.size() > 3) o << "      ... " << order.size() - 3 << " more\n";
        }
        if (r.incrementalAgrees >= 0)
            o << "  corners grown line by line: "
              << (r.incrementalAgrees ? "same trees as the batch" : "DIFFERENT trees") << "\n";
    }
    if (r.image.ran) {
        o << "\nTop view (" << formatNumber("%.3g", r.image.scale)
          << " per pixel): " << r.image.peaks.size() << " distance peaks, "
          << r.image.watershedRegions.size() << " watershed regions, "
          << r.image.labelledRegions.size() << " labelled regions, " << r.image.clusters.size()
          << " clusters\n";
        for (const RegionSummary& g : r.image.labelledRegions)
            o << "  labelled region " << g.label << ": " << g.pixels << " px, x "
              << formatNumber("%.1f", g.box.xMin) << ".." << formatNumber("%.1f", g.box.xMax)
              << ", y " << formatNumber("%.1f", g.box.yMin) << ".."
              << formatNumber("%.1f", g.box.yMax) << "\n";
        for (const RegionSummary& g : r.image.clusters)
            o << "  cluster " << g.label << ": " << g.pixels << " samples, x "
              << formatNumber("%.1f", g.box.xMin) << ".." << formatNumber("%.1f", g.box.xMax)
              << ", y " << formatNumber("%.1f", g.box.yMin) << ".."
              << formatNumber("%.1f", g.box.yMax) << "\n";
    }
    for (const std::string& n : r.notes) o << "\nnote: " << n;
    if (!r.notes.empty()) o << "\n";
    o << "\nTimes (" << threads << (threads == 1 ? " thread" : " threads") << ")\n";
    // Stages in pipeline order, each road's stages under its total.
    auto road = [](const std::string& stage) {
        if (stage == "ground calibration" || stage == "levelling") return 0;
        if (stage == "levelling and noise filter" || stage == "noise filter" ||
            stage == "line features" || stage == "growing")
            return 1;
        return 2;
    };
    static const char* roadNames[] = {"calibration road", "feature road", "image road"};
    if (in.readMs >= 0) {
        const double mb = static_cast<double>(in.readBytes) / 1e6;
        o << "  reading the scan" << std::string(14, ' ') << formatNumber("%9.1f", in.readMs)
          << " ms  (" << formatNumber("%.1f", mb) << " MB, "
          << formatNumber("%.0f", in.readMs > 0 ? mb / (in.readMs / 1000.0) : 0.0) << " MB/s)\n";
    }
    int current = -2;
    for (size_t i = 0; i < r.times.size(); ++i) {
        const int rd = road(r.times[i].stage);
        if (rd >= 0 && rd != current) {
            double sum = 0;
            for (size_t k = i; k < r.times.size() && road(r.times[k].stage) == rd; ++k)
                sum += r.times[k].ms;
            o << "  " << roadNames[rd] << std::string(30 - std::string(roadNames[rd]).size(), ' ')
              << formatNumber("%9.1f", sum) << " ms\n";
        }
        current = rd;
        const StageTime& t = r.times[i];
        o << (rd >= 0 ? "    " : "  ") << t.stage
          << std::string(
                 t.stage.size() < (rd >= 0 ? 28u : 30u) ? (rd >= 0 ? 28 : 30) - t.stage.size() : 1,
                 ' ')
          << formatNumber("%9.1f", t.ms) << " ms\n";
    }
    o << "  total" << (in.readMs >= 0 ? " without reading" : std::string(16, ' '))
      << std::string(9, ' ') << formatNumber("%9.1f", totalMs) << " ms, "
      << formatNumber("%.0f", totalMs > 0 ? r.lines / (totalMs / 1000.0) : 0.0)
      << " lines per second\n";
    if (in.writeMs >= 0)
        o << "  writing the outputs" << std::string(11, ' ') << formatNumber("%9.1f", in.writeMs)
          << " ms  (pictures encoded, files written and renamed)\n";
    if (in.readMs >= 0 || in.writeMs >= 0) {
        const std::string label = std::string("  total with ") +
                                  (in.readMs >= 0 ? "reading" : "") +
                                  (in.readMs >= 0 && in.writeMs >= 0 ? " and " : "") +
                                  (in.writeMs >= 0 ? "writing" : "");
        o << label << std::string(label.size() < 32 ? 32 - label.size() : 1, ' ')
          << formatNumber("%9.1f", totalMs + std::max(0.0, in.readMs) + std::max(0.0, in.writeMs))
          << " ms\n";
    }
    return o.str();
}

}  // namespace lp_tool
