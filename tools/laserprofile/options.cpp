#include "options.h"

#include <cmath>
#include <limits>
#include <sstream>

#include "lp_io/file_io.h"
#include "scan.h"
#include "stages/extract.h"
#include "tool_error.h"

namespace lp_tool {

// Fields of o are filled as they are read, so a throw can leave storedCalib partly overwritten;
// haveStoredCalib then still has its former value.
void loadStoredCalibration(PipelineOptions& o, const nlohmann::json& report, const std::string& source) {
    const nlohmann::json* cal = report.is_object() && report.contains("calibration") ? &report["calibration"] : nullptr;
    if (!cal || !cal->is_object() || !cal->value("made", false))
        throw ToolError(source + ": holds no calibration (expected a report.json whose calibration was made)");
    // out must have room for nine doubles, which are copied in the order of the JSON array.
    auto matrix = [&](const char* name, double* out) {
        const nlohmann::json& m = (*cal)[name];
        if (!m.is_array() || m.size() != 9) throw ToolError(source + ": calibration." + name + ": expected 9 numbers");
        for (size_t i = 0; i < 9; ++i) {
            if (!m[i].is_number()) throw ToolError(source + ": calibration." + name + ": expected 9 numbers");
            out[i] = m[i].get<double>();
        }
    };
    matrix("planeCalib", o.storedCalib.planeCalib);
    matrix("invRMatrix", o.storedCalib.invRMatrix);
    // Both numbers are checked before either is stored.
    for (const char* name : {"planeHeight", "groundLevel"})
        if (!cal->contains(name) || !(*cal)[name].is_number())
            throw ToolError(source + ": calibration." + name + ": expected a number");
    o.storedCalib.planeHeight = (*cal)["planeHeight"].get<double>();
    o.storedGroundLevel = (*cal)["groundLevel"].get<double>();
    // Set last, so that the flag is raised just for a record that was read completely.
    o.haveStoredCalib = true;
}

CalibMethod parseCalibMethod(const std::string& name) {
    if (name == "plane") return CalibMethod::Plane;
    if (name == "histogram") return CalibMethod::Histogram;
    if (name == "rois") return CalibMethod::Rois;
    if (name == "hole") return CalibMethod::Hole;
    if (name == "none") return CalibMethod::None;
    throw ToolError("unknown calibration method '" + name + "' (known: plane, histogram, rois, hole, none)");
}

// Must keep the spellings parseCalibMethod accepts, so that a written name can be read back.
std::string calibMethodName(CalibMethod m) {
    switch (m) {
        case CalibMethod::Plane: return "plane";
        case CalibMethod::Histogram: return "histogram";
        case CalibMethod::Rois: return "rois";
        case CalibMethod::Hole: return "hole";
        case CalibMethod::None: return "none";
    }
    return "?";
}

// Shared by the corner, jump, gap and ring sections, so a field added here appears in all four.
std::vector<Field> cornerFields(SSG_cornerParam& c) {
    return {{"jumpWidth", &c.jumpWidth, nullptr},
            {"jumpHeight", &c.jumpHeight, nullptr},
            {"scale", &c.scale, nullptr},
            {"minCornerAngle", &c.minCornerAngle, nullptr, Rule::Angle},
            {"steepAngle", &c.steepAngle, nullptr, Rule::Angle},
            {"flatAngle", &c.flatAngle, nullptr, Rule::Angle}};
}

std::vector<Field> slopeFields(SSG_slopeParam& s) {
    return {{"winLen", &s.winLen, nullptr},
            {"minDeltaZ", &s.minDeltaZ, nullptr, Rule::NonNegative},
            {"jumpDeltaZ", &s.jumpDeltaZ, nullptr},
            {"maxGapY", &s.maxGapY, nullptr, Rule::NonNegative}};
}

std::vector<Field> rightAngleFields(SSG_lineRightAngleParam& r) {
    return {{"hLen", &r.hLen, nullptr},
            {"vLen", &r.vLen, nullptr},
            {"tol", &r.tol, nullptr, Rule::NonNegative}};
}

std::vector<Section> paramSections(Params& p) {
    std::vector<Section> s;
    s.push_back({"outlier", {{"continuityTh", &p.outlier.continuityTh, nullptr},
                             {"outlierTh", &p.outlier.outlierTh, nullptr}}});
    for (const ExtractorRow& row : kExtractorRows)
        for (Section& sec : row.sections(p)) s.push_back(std::move(sec));
    s.push_back({"grow",
                 {{"yDeviationMax", &p.grow.yDeviationMax, nullptr},
                  {"zDeviationMax", &p.grow.zDeviationMax, nullptr},
                  {"maxLineSkipNum", nullptr, &p.grow.maxLineSkipNum, Rule::NonNegative},
                  {"maxSkipDistance", &p.grow.maxSkipDistance, nullptr, Rule::NonNegative},
                  {"minLTypeTreeLen", &p.grow.minLTypeTreeLen, nullptr, Rule::NonNegative},
                  {"minVTypeTreeLen", &p.grow.minVTypeTreeLen, nullptr, Rule::NonNegative}}});
    s.push_back({"image",
                 {{"objectHeight", &p.objectHeight, nullptr, Rule::Finite},
                  {"peakWindow", nullptr, &p.peakWindow},
                  {"minPeakDistance", &p.minPeakDistance, nullptr, Rule::NonNegative},
                  {"clusterStride", nullptr, &p.clusterStride}}});
    return s;
}

nlohmann::ordered_json paramsToJson(const Params& params) {
    Params copy = params;
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const Section& s : paramSections(copy)) {
        nlohmann::ordered_json o = nlohmann::ordered_json::object();
        for (const Field& f : s.fields) {
            if (f.d)
                o[f.name] = *f.d;
            else
                o[f.name] = *f.i;
        }
        j[s.name] = o;
    }
    return j;
}

namespace {

// Why v cannot be meant for the field, or "" when it can.
std::string valueProblem(const Field& f, double v) {
    // Comes first because infinity would pass the Positive rule and NaN would slip through the
    // NonNegative comparison.
    if (!std::isfinite(v)) return "expected a finite number";
    // Flags arrive as doubles, so 4.0 is fine for an int field and 4.5 is not.
    if (f.i && v != std::floor(v)) return "expected an integer";
    switch (f.rule) {
        case Rule::Positive:
            if (!(v > 0)) return "must be greater than 0";
            break;
        case Rule::NonNegative:
            if (v < 0) return "must not be negative";
            break;
        case Rule::Angle:
            if (!(v > 0) || v > 180) return "must be an angle in degrees above 0 and at most 180";
            break;
        case Rule::Finite:
            break;
    }
    // Makes the cast to int in setField well defined; a double beyond the int range may not be
    // converted.
    if (f.i && (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()))
        return "is out of range";
    return "";
}

// The one place a parameter value is checked and set, for --params files and flags alike.
void setField(const Field& f, double v, const std::string& where) {
    // The field is written only after the value has passed.
    const std::string problem = valueProblem(f, v);
    if (!problem.empty()) throw ToolError(where + ": " + problem);
    if (f.d)
        *f.d = v;
    else
        *f.i = static_cast<int>(v);
}

// Relations between fields, checked once every value is in.
void checkRelations(const Params& p, const std::string& source) {
    if (p.gapRange.min > p.gapRange.max)
        throw ToolError(source + ": gap.gapMin must not be greater than gap.gapMax");
    // The Positive rule lets a window of 1 through, so the stricter minimum is applied here.
    if (p.peakWindow < 2) throw ToolError(source + ": image.peakWindow must be at least 2");
    if (p.clusterStride < 1) throw ToolError(source + ": image.clusterStride must be at least 1");
}

}  // namespace

void applyParamsJson(Params& p, const nlohmann::json& j, const std::string& source) {
    if (!j.is_object()) throw ToolError(source + ": expected a JSON object of parameter sections");
    std::vector<Section> all = paramSections(p);
    for (auto it = j.begin(); it != j.end(); ++it) {
        const Section* sec = nullptr;
        for (const Section& s : all)
            if (s.name == it.key()) sec = &s;
        if (!sec) throw ToolError(source + ": unknown parameter section '" + it.key() + "'");
        if (!it.value().is_object()) throw ToolError(source + ": section '" + it.key() + "' must be an object");
        for (auto f = it.value().begin(); f != it.value().end(); ++f) {
            const Field* field = nullptr;
            for (const Field& cand : sec->fields)
                if (f.key() == cand.name) field = &cand;
            const std::string where = source + ": " + it.key() + "." + f.key();
            if (!field) throw ToolError(where + ": unknown parameter");
            if (!f.value().is_number()) throw ToolError(where + ": expected a number");
            if (field->i && !f.value().is_number_integer())
                throw ToolError(where + ": expected an integer");
            setField(*field, f.value().get<double>(), where);
        }
    }
    checkRelations(p, source);
}

void setParam(Params& p, const std::string& dotted, double value, const std::string& source) {
    const size_t dot = dotted.find('.');
    std::vector<Section> all = paramSections(p);
    for (const Section& s : all) {
        if (s.name != dotted.substr(0, dot)) continue;
        for (const Field& f : s.fields) {
            if (dotted.substr(dot + 1) != f.name) continue;
            setField(f, value, source);
            checkRelations(p, source);
            return;
        }
    }
    throw ToolError(source + ": unknown parameter " + dotted);
}

}  // namespace lp_tool
