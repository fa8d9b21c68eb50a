#include "stages/measure_stage.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "json_file.h"
#include "lp_io/file_io.h"
#include "options.h"
#include "scan.h"
#include "tool_error.h"

namespace lp_tool {
namespace {

// The tools' names joined for a message: "line, circle, ...".
std::string toolKindList() {
    std::string known;
    for (const ToolKindRow& k : kToolKinds) known += std::string(known.empty() ? "" : ", ") + k.name;
    return known;
}

const char* const kOptionFields[] = {"rejectSigma",     "maxRounds",       "edgeDrop",
                                     "widthLevel",      "bottomHalfWidth", "noiseSigma",
                                     "correlatedSigma", "correlationLength", "feature",
                                     "index",           "toeLevel",        "flankLength",
                                     "peakHalfWidth",   "golden",          "goldenPitch",
                                     "band",            "fitAngle",        "fitLength",
                                     "cornerGap"};
// The sensor's noise model, per tool or for the whole job ("noise": {...}).
const char* const kNoiseFields[] = {"noiseSigma", "correlatedSigma", "correlationLength"};

// Reads the noise fields of object o into fit; a correlated part needs its length.
void parseNoise(const nlohmann::json& o, const std::string& where, lp::FitOptions& fit);

struct FeatureName {
    lp::FeatureKind kind;
    const char* name;
};
const FeatureName kFeatures[] = {{lp::FeatureKind::highest, "highest"},
                                 {lp::FeatureKind::lowest, "lowest"},
                                 {lp::FeatureKind::corner, "corner"},
                                 {lp::FeatureKind::stretchStart, "stretch-start"},
                                 {lp::FeatureKind::stretchEnd, "stretch-end"},
                                 {lp::FeatureKind::grooveCenter, "groove-center"}};

struct AnchorName {
    Anchor anchor;
    const char* name;
};
const AnchorName kAnchors[] = {{Anchor::None, "none"},
                               {Anchor::FirstCorner, "first-corner"},
                               {Anchor::LastCorner, "last-corner"},
                               {Anchor::Highest, "highest"},
                               {Anchor::Lowest, "lowest"}};

double number(const nlohmann::json& v, const std::string& where) {
    if (!v.is_number() || !std::isfinite(v.get<double>()))
        throw ToolError(where + ": expected a finite number");
    return v.get<double>();
}

Measurement measureTemplateTool(const ToolSpec& t, const SKrNL3DPosition* p, int n,
                                const std::vector<lp::Window>& w, ToolDetail* d);
Measurement measureDimensionTool(const ToolSpec& t, const SKrNL3DPosition* p, int n,
                                 const std::vector<lp::Window>& w, ToolDetail* d);

// The position tool's call options from its fields; a dimension's points start from its own.
lp::PositionOptions positionOptions(const ToolSpec& t) {
    lp::PositionOptions o;
    o.kind = t.feature;
    o.index = t.index;
    o.fit = t.fit;
    o.peakHalfWidth = t.peakHalfWidth;
    o.fitLength = t.fitLength;
    o.cornerGap = t.cornerGap;
    return o;
}

// The golden profile of a template tool: a file of y,z rows (a header line may come first),
// found beside the TOOLS.json file when the path is relative, on goldenPitch (default: the
// file's median spacing).
// The median spacing of successive y.
double medianSpacing(const std::vector<SKrNL3DPosition>& pts) {
    std::vector<double> steps;
    for (size_t i = 1; i < pts.size(); ++i) steps.push_back(pts[i].pt3D.y - pts[i - 1].pt3D.y);
    std::nth_element(steps.begin(), steps.begin() + static_cast<long>(steps.size() / 2),
                     steps.end());
    return steps[steps.size() / 2];
}

std::shared_ptr<const lp::ProfileTemplate> goldenOf(const nlohmann::json& t, const std::string& where,
                                                    const std::string& source) {
    const std::string f = where + ": field \"golden\"";
    if (!t.contains("golden") || !t["golden"].is_string())
        throw ToolError(f + ": missing (a file of y,z rows, or {\"lines\": \"A:B\"})");
    std::string path = t["golden"].get<std::string>();
    const size_t slash = source.find_last_of('/');
    if (!path.empty() && path[0] != '/' && slash != std::string::npos)
        path = source.substr(0, slash + 1) + path;
    std::vector<SKrNL3DPosition> pts;
    std::istringstream in(readFile(path));
    std::string row;
    int lineNo = 0;
    while (std::getline(in, row)) {
        ++lineNo;
        if (row.empty() || row == "\r") continue;
        double y = 0, z = 0;
        char comma = 0;
        std::istringstream r(row);
        if (!(r >> y >> comma >> z) || comma != ',') {
            if (lineNo == 1) continue;  // a header
            throw ToolError(path + ": line " + std::to_string(lineNo) + ": expected y,z");
        }
        SKrNL3DPosition p{};
        p.ptIdx = static_cast<int>(pts.size());
        p.pt3D = {0, y, z};
        pts.push_back(p);
    }
    if (pts.size() < 2) throw ToolError(path + ": a golden profile needs two points or more");
    double pitch = 0;
    if (t.contains("goldenPitch")) {
        pitch = number(t["goldenPitch"], where + ": field \"goldenPitch\"");
    } else {
        pitch = medianSpacing(pts);
    }
    auto golden = std::make_shared<lp::ProfileTemplate>();
    const lp::Status st = lp::makeTemplate(pts.data(), static_cast<int>(pts.size()),
                                           {-HUGE_VAL, HUGE_VAL}, pitch, *golden);
    if (st == lp::Status::tooFewPoints)
        throw ToolError(path + ": a golden profile needs two measured points or more (heights "
                        "below 1e-4 are unmeasured)");
    if (st != lp::Status::ok)
        throw ToolError(path + ": not a golden profile on pitch " + std::to_string(pitch) +
                        " (y must increase, the pitch be positive and give at most 1,000,000 samples)");
    return golden;
}

// A tool's anchor on another tool, by names, until all the tools are read.
struct AnchorRef {
    std::string tool, value;
};

std::string windowText(const lp::Window& w) {
    char b[96];
    std::snprintf(b, sizeof b, "[%g, %g]", w.yMin, w.yMax);
    return b;
}

void checkWindowPair(const ToolKindRow& k, const std::vector<lp::Window>& w,
                     const std::string& where) {
    if (w.size() != 2 || k.pair == WindowPair::Any) return;
    const std::string a = std::string("\"") + k.windows[0] + "\" " + windowText(w[0]);
    const std::string b = std::string("\"") + k.windows[1] + "\" " + windowText(w[1]);
    if (w[0].yMin == w[1].yMin && w[0].yMax == w[1].yMax)
        throw ToolError(where + ": fields \"" + k.windows[0] + "\" and \"" + k.windows[1] +
                        "\": the same window " + windowText(w[0]) + " twice");
    if (k.pair == WindowPair::LeftOfRight && w[0].yMax > w[1].yMin)
        throw ToolError(where + ": fields \"" + k.windows[0] + "\" and \"" + k.windows[1] +
                        "\": " + a + " must lie left of " + b +
                        (w[0].yMin > w[1].yMin ? " (swapped?)" : " (they overlap)"));
}

// {"lines": "A:B"}: the golden profile from the mean of scan lines A to B, made when the scan
// is levelled. A live run measures each line as it comes, with no lines to make it from before.
void goldenLinesOf(const nlohmann::json& t, const std::string& where, bool scanAtHand,
                   ToolSpec& s) {
    const std::string f = where + ": field \"golden\"";
    const nlohmann::json& g = t["golden"];
    if (g.size() != 1 || !g.contains("lines") || !g["lines"].is_string())
        throw ToolError(f + ": expected a file of y,z rows or {\"lines\": \"A:B\"}");
    if (!scanAtHand)
        throw ToolError(f +
                        ": {\"lines\": ...} takes the golden profile from lines of the scan "
                        "measured, which only `measure` has: a live run measures each line as it "
                        "comes, before any golden line could be seen; give a file of y,z rows "
                        "(`measure` writes golden-" +
                        s.name + ".csv from those lines)");
    const std::string text = g["lines"].get<std::string>();
    const size_t colon = text.find(':');
    char* end = nullptr;
    const long a = std::strtol(text.c_str(), &end, 10);
    const bool first = colon != std::string::npos && end == text.c_str() + colon && colon > 0;
    const long b = first ? std::strtol(text.c_str() + colon + 1, &end, 10) : 0;
    if (!first || *end != '\0' || colon + 1 == text.size() || a < 0 || b < a || b > INT_MAX)
        throw ToolError(f + ": lines \"" + text + "\": expected A:B, whole line numbers, A <= B");
    if (t.contains("anchor"))
        throw ToolError(f +
                        ": a golden from lines is taken in the tool's window at its own y: "
                        "no anchor");
    s.goldenFirst = static_cast<int>(a);
    s.goldenLast = static_cast<int>(b);
    if (t.contains("goldenPitch")) {
        s.goldenPitch = number(t["goldenPitch"], where + ": field \"goldenPitch\"");
        if (!(s.goldenPitch > 0))
            throw ToolError(where + ": field \"goldenPitch\": expected above 0");
    }
}

// A dimension's points named by tool ("first": {"tool": name}), until all the tools are read.
using PointRefs = std::map<std::string, std::array<std::string, 2>>;

ToolSpec parseTool(const nlohmann::json& t, size_t index, const std::string& source,
                   const lp::FitOptions& jobNoise, std::map<std::string, AnchorRef>& anchorRefs,
                   PointRefs& pointRefs, bool scanAtHand) {
    const std::string at = source + ": tool " + std::to_string(index + 1);
    if (!t.is_object()) throw ToolError(at + ": expected an object");
    ToolSpec s;
    s.fit = jobNoise;
    if (!t.contains("name") || !t["name"].is_string() || t["name"].get<std::string>().empty())
        throw ToolError(at + ": field \"name\": expected a non-empty string");
    s.name = t["name"].get<std::string>();
    for (char c : s.name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'))
            throw ToolError(at + " (\"" + s.name +
                            "\"): field \"name\": only letters, digits, '-', '_' and '.'");
    const std::string where = source + ": tool \"" + s.name + "\"";
    if (!t.contains("tool") || !t["tool"].is_string())
        throw ToolError(where + ": field \"tool\": expected one of " + toolKindList());
    const std::string kind = t["tool"].get<std::string>();
    const ToolKindRow* ki = findToolKind(kind);
    if (!ki)
        throw ToolError(where + ": field \"tool\": unknown tool '" + kind + "' (known: " +
                        toolKindList() + ")");
    s.kind = ki;
    for (auto it = t.begin(); it != t.end(); ++it) {
        const std::string& key = it.key();
        bool known = key == "name" || key == "tool" || key == "tolerance" || key == "anchor" ||
                     key == "measure";
        for (const char* w : ki->windows) known = known || key == w;
        for (const char* o : kOptionFields) known = known || key == o;
        if (!known) throw ToolError(where + ": field \"" + key + "\": not a field of a " + kind);
    }
    const bool dimension = ki->measure == measureDimensionTool;
    for (const char* w : ki->windows) {
        const std::string f = where + ": field \"" + w + "\"";
        if (!t.contains(w)) throw ToolError(f + ": missing (a window [yMin, yMax])");
        const nlohmann::json& v = t[w];
        if (dimension && v.is_object()) {
            if (v.size() != 1 || !v.contains("tool") || !v["tool"].is_string())
                throw ToolError(f +
                                ": expected a window [yMin, yMax] or {\"tool\": a position tool}");
            pointRefs[s.name][s.windows.size()] = v["tool"].get<std::string>();
            s.windows.push_back({0, 0});  // the named tool's window, placed on each line
            continue;
        }
        if (!v.is_array() || v.size() != 2) throw ToolError(f + ": expected [yMin, yMax]");
        const lp::Window win{number(v[0], f), number(v[1], f)};
        if (win.yMin > win.yMax) throw ToolError(f + ": yMin is greater than yMax");
        if (win.yMin == win.yMax) throw ToolError(f + ": a window of zero width");
        s.windows.push_back(win);
    }
    checkWindowPair(*ki, s.windows, where);
    s.quantity = 0;
    if (t.contains("measure")) {
        const std::string f = where + ": field \"measure\"";
        if (!t["measure"].is_string()) throw ToolError(f + ": expected a string");
        const std::string q = t["measure"].get<std::string>();
        s.quantity = quantityIndex(*ki, q);
        if (s.quantity < 0) {
            std::string known;
            for (const char* k : ki->quantities)
                known += std::string(known.empty() ? "" : ", ") + k;
            throw ToolError(f + ": '" + q + "' is not a value of a " + kind + " (" + known + ")");
        }
    }
    if (t.contains("rejectSigma")) {
        s.fit.rejectSigma = number(t["rejectSigma"], where + ": field \"rejectSigma\"");
        if (s.fit.rejectSigma < 0) throw ToolError(where + ": field \"rejectSigma\": below 0");
    }
    if (t.contains("maxRounds")) {
        const nlohmann::json& v = t["maxRounds"];
        if (!v.is_number_integer() || v.get<int>() < 0)
            throw ToolError(where + ": field \"maxRounds\": expected a whole number, 0 or more");
        s.fit.maxRounds = v.get<int>();
    }
    // strict: a level of 0 is met by the panel or shoulder itself, so no edge is ever found.
    auto positive = [&](const char* key, double& out, bool strict) {
        if (!t.contains(key)) return;
        out = number(t[key], where + ": field \"" + key + "\"");
        if (out < 0 || (strict && out == 0))
            throw ToolError(where + ": field \"" + key + "\": expected a number above 0" +
                            (strict ? "" : " or 0") + ", got " + t[key].dump());
    };
    parseNoise(t, where, s.fit);
    positive("edgeDrop", s.edgeDrop, true);
    positive("widthLevel", s.widthLevel, true);
    positive("bottomHalfWidth", s.bottomHalfWidth, false);
    positive("toeLevel", s.toeLevel, true);
    positive("flankLength", s.flankLength, true);
    positive("peakHalfWidth", s.peakHalfWidth, false);
    positive("fitLength", s.fitLength, true);
    positive("cornerGap", s.cornerGap, false);
    positive("band", s.band, false);
    if (t.contains("fitAngle")) {
        if (!t["fitAngle"].is_boolean())
            throw ToolError(where + ": field \"fitAngle\": expected true or false");
        s.fitAngle = t["fitAngle"].get<bool>();
    }
    if (ki->measure == measureTemplateTool) {
        if (t.contains("golden") && t["golden"].is_object())
            goldenLinesOf(t, where, scanAtHand, s);
        else
            s.golden = goldenOf(t, where, source);
    }
    // A dimension takes one feature and index for both points or a pair [first, second].
    auto pair = [&](const char* key) {
        const nlohmann::json& v = t[key];
        if (!dimension || !v.is_array()) return std::array<nlohmann::json, 2>{v, v};
        if (v.size() != 2)
            throw ToolError(where + ": field \"" + key +
                            "\": expected one or a pair [first, second]");
        return std::array<nlohmann::json, 2>{v[0], v[1]};
    };
    lp::FeatureKind features[2] = {s.feature, s.feature};
    int indices[2] = {s.index, s.index};
    if (t.contains("feature")) {
        const std::string f = where + ": field \"feature\"";
        const std::array<nlohmann::json, 2> vs = pair("feature");
        for (size_t k = 0; k < 2; ++k) {
            const std::string v = vs[k].is_string() ? vs[k].get<std::string>() : "";
            bool ok = false;
            std::string known;
            for (const FeatureName& n : kFeatures) {
                known += std::string(known.empty() ? "" : ", ") + n.name;
                if (v == n.name) {
                    features[k] = n.kind;
                    ok = true;
                }
            }
            if (!ok) throw ToolError(f + ": expected one of " + known);
        }
        s.feature = features[0];
    }
    if (t.contains("index")) {
        const std::array<nlohmann::json, 2> vs = pair("index");
        for (size_t k = 0; k < 2; ++k) {
            if (!vs[k].is_number_integer())
                throw ToolError(where +
                                ": field \"index\": expected a whole number (-1: the last)");
            indices[k] = vs[k].get<int>();
        }
        s.index = indices[0];
    }
    for (size_t k = 0; k < 2; ++k) {
        s.point[k] = positionOptions(s);
        s.point[k].kind = features[k];
        s.point[k].index = indices[k];
    }
    if (t.contains("tolerance")) {
        const std::string f = where + ": field \"tolerance\"";
        const nlohmann::json& v = t["tolerance"];
        if (!v.is_object() || !v.contains("min") || !v.contains("max") || v.size() != 2)
            throw ToolError(f + ": expected {\"min\": number, \"max\": number}");
        s.hasTolerance = true;
        s.tolMin = number(v["min"], f + ".min");
        s.tolMax = number(v["max"], f + ".max");
        if (s.tolMin > s.tolMax) throw ToolError(f + ": min is greater than max");
    }
    if (t.contains("anchor")) {
        const std::string f = where + ": field \"anchor\"";
        const nlohmann::json& v = t["anchor"];
        // Another tool's value: resolved to an index once all the tools are read.
        if (v.is_object()) {
            if (!v.contains("tool") || !v["tool"].is_string() || v.size() > 2 ||
                (v.size() == 2 && (!v.contains("value") || !v["value"].is_string())))
                throw ToolError(f + ": expected {\"tool\": name, \"value\": one of its values}");
            s.anchor = Anchor::Tool;
            anchorRefs[s.name] = {v["tool"].get<std::string>(),
                                  v.contains("value") ? v["value"].get<std::string>() : ""};
            return s;
        }
        const std::string a = v.is_string() ? v.get<std::string>() : "";
        bool ok = false;
        for (const AnchorName& n : kAnchors)
            if (a == n.name) {
                s.anchor = n.anchor;
                ok = true;
            }
        if (!ok)
            throw ToolError(f +
                            ": expected one of none, first-corner, last-corner, highest, lowest "
                            "or {\"tool\": name, \"value\": one of its values}");
    }
    return s;
}

// The anchor's y on the line; false when the line has no such feature.
bool anchorY(Anchor a, const Line& line, const std::vector<double>& cornerY, double& y) {
    switch (a) {
        case Anchor::None:
        case Anchor::Tool:  // placed by measureTool from the other tool's measurement
            y = 0;
            return true;
        case Anchor::FirstCorner:
        case Anchor::LastCorner:
            if (cornerY.empty()) return false;
            y = a == Anchor::FirstCorner ? cornerY.front() : cornerY.back();
            return true;
        case Anchor::Highest:
        case Anchor::Lowest: {
            bool found = false;
            double best = 0;
            for (const SKrNL3DPosition& p : line) {
                const double z = p.pt3D.z;
                if (!(z >= kMinValidZ) || !std::isfinite(z)) continue;
                if (!found || (a == Anchor::Highest ? z > best : z < best)) {
                    best = z;
                    y = p.pt3D.y;
                    found = true;
                }
            }
            return found;
        }
    }
    return false;
}

void parseNoise(const nlohmann::json& o, const std::string& where, lp::FitOptions& fit) {
    double* fields[] = {&fit.noiseSigma, &fit.correlatedSigma, &fit.correlationLength};
    for (size_t k = 0; k < 3; ++k) {
        const char* key = kNoiseFields[k];
        if (!o.contains(key)) continue;
        *fields[k] = number(o[key], where + ": field \"" + key + "\"");
        if (*fields[k] < 0) throw ToolError(where + ": field \"" + key + "\": below 0");
    }
    if (fit.correlatedSigma > 0 && !(fit.correlationLength > 0))
        throw ToolError(where + ": field \"correlationLength\": a correlated part (correlatedSigma) "
                        "needs a length above 0");
}

Measurement pick(lp::Status status, const lp::Estimate& e, bool correlated = false) {
    Measurement m;
    m.status = status;
    m.value = e.value;
    m.sigma = e.sigma;
    m.correlated = correlated;
    return m;
}

// The measure calls of the rows below; each reads t.quantity as an index into its row's
// quantities, in the order the row lists them.
using Points = const SKrNL3DPosition*;
using Windows = std::vector<lp::Window>;

Measurement measureLine(const ToolSpec& t, Points p, int n, const Windows& w, ToolDetail* d) {
    const lp::LineFit f = lp::fitLine(p, n, w[0], t.fit);
    if (d && f.status == lp::Status::ok) d->lines.push_back(f);
    return t.quantity == 1 ? pick(f.status, {f.rms, 0}) : pick(f.status, f.angleDeg, f.correlated);
}

Measurement measureCircle(const ToolSpec& t, Points p, int n, const Windows& w, ToolDetail* d) {
    const lp::CircleFit f = lp::fitCircle(p, n, w[0], t.fit);
    if (d && f.status == lp::Status::ok) {
        d->hasCircle = true;
        d->circle = f;
    }
    const lp::Estimate values[] = {f.radius, f.yc, f.zc};
    return pick(f.status, values[t.quantity], f.correlated);
}

Measurement measureStepTool(const ToolSpec& t, Points p, int n, const Windows& w, ToolDetail* d) {
    const lp::StepResult r = lp::measureStep(p, n, w[0], w[1], t.fit);
    if (d && r.status == lp::Status::ok) d->lines.push_back(r.reference);
    return pick(r.status, r.height, r.correlated);
}

Measurement measureGapFlushTool(const ToolSpec& t, Points p, int n, const Windows& w,
                                ToolDetail* d) {
    const lp::GapFlushResult r = lp::measureGapFlush(p, n, w[0], w[1], {t.edgeDrop, t.fit});
    if (d && r.status == lp::Status::ok) {
        d->lines = {r.left, r.right};
        d->marks = {{r.leftEdgeY, r.leftEdgeZ}, {r.rightEdgeY, r.rightEdgeZ}};
    }
    return pick(r.status, t.quantity == 1 ? r.flush : r.gap, r.correlated);
}

Measurement measureGrooveTool(const ToolSpec& t, Points p, int n, const Windows& w,
                              ToolDetail* d) {
    const lp::GrooveResult r =
        lp::measureGroove(p, n, w[0], w[1], {t.widthLevel, t.bottomHalfWidth, t.fit});
    if (d && r.status == lp::Status::ok) {
        d->lines = {r.reference};
        d->marks = {{r.bottomY, r.bottomZ}};
        // The width's two crossings, widthLevel below the reference line.
        const lp::LineFit& f = r.reference;
        if (std::fabs(f.dy) > 0)
            for (double side : {-0.5, 0.5}) {
                const double y = r.center.value + side * r.width.value;
                d->marks.push_back({y, f.z0 + (y - f.y0) / f.dy * f.dz - t.widthLevel / f.dy});
            }
    }
    const lp::Estimate values[] = {r.depth, r.width, r.center};
    return pick(r.status, values[t.quantity], r.correlated);
}

Measurement measureIntersect(const ToolSpec& t, Points p, int n, const Windows& w,
                             ToolDetail* d) {
    const lp::LineFit a = lp::fitLine(p, n, w[0], t.fit);
    const lp::LineFit b = lp::fitLine(p, n, w[1], t.fit);
    if (a.status != lp::Status::ok || b.status != lp::Status::ok) {
        Measurement m;
        m.status = a.status != lp::Status::ok ? a.status : b.status;
        return m;
    }
    const lp::IntersectResult r = lp::intersect(a, b);
    if (d && r.status == lp::Status::ok) {
        d->lines = {a, b};
        d->marks = {{r.y.value, r.z.value}};
    }
    const lp::Estimate values[] = {r.angleDeg, r.y, r.z};
    return pick(r.status, values[t.quantity], a.correlated || b.correlated);
}

Measurement measureAreaTool(const ToolSpec& t, Points p, int n, const Windows& w, ToolDetail* d) {
    const lp::LineFit base = lp::fitLine(p, n, w[1], t.fit);
    if (base.status != lp::Status::ok) {
        Measurement m;
        m.status = base.status;
        return m;
    }
    const lp::AreaResult r = lp::measureArea(p, n, w[0], base);
    if (d && r.status == lp::Status::ok) d->lines = {base};
    return pick(r.status, t.quantity == 1 ? r.below : r.above, base.correlated);
}

Measurement measurePositionTool(const ToolSpec& t, Points p, int n, const Windows& w,
                                ToolDetail* d) {
    const lp::PositionResult r = lp::measurePosition(p, n, w[0], positionOptions(t));
    if (d && r.status == lp::Status::ok) d->marks = {{r.y.value, r.z.value}};
    return pick(r.status, t.quantity == 1 ? r.z : r.y, r.correlated);
}

Measurement measureBoxTool(const ToolSpec& t, Points p, int n, const Windows& w, ToolDetail* d) {
    const lp::BoundingBoxResult r = lp::measureBoundingBox(p, n, w[0], {t.peakHalfWidth, t.fit});
    if (d && r.status == lp::Status::ok)
        d->marks = {{r.yMin.value, r.zMin.value}, {r.yMax.value, r.zMax.value}};
    const lp::Estimate values[] = {r.width, r.height, r.centerY, r.centerZ,
                                   r.yMin,  r.yMax,   r.zMin,    r.zMax};
    return pick(r.status, values[t.quantity], r.correlated);
}

Measurement measureRoundCornerTool(const ToolSpec& t, Points p, int n, const Windows& w,
                                   ToolDetail* d) {
    const lp::RoundCornerResult r = lp::measureRoundCorner(p, n, w[0], w[1], {0, t.fit});
    if (d && r.status == lp::Status::ok) {
        d->lines = {r.flat, r.wall};
        d->hasCircle = true;
        d->circle = lp::CircleFit{};
        d->circle.status = r.status;
        d->circle.points = r.arcPoints;
        d->circle.yc = r.centerY;
        d->circle.zc = r.centerZ;
        d->circle.radius = r.radius;
        d->marks = {{r.flatY.value, r.flatZ.value}, {r.wallY.value, r.wallZ.value}};
    }
    const lp::Estimate values[] = {r.radius, r.centerY, r.centerZ, r.flatY,
                                   r.flatZ,  r.wallY,   r.wallZ};
    return pick(r.status, values[t.quantity], r.correlated);
}

Measurement measureBeadTool(const ToolSpec& t, Points p, int n, const Windows& w, ToolDetail* d) {
    lp::BeadOptions o;
    o.toeLevel = t.toeLevel;
    o.flankLength = t.flankLength;
    o.peakHalfWidth = t.peakHalfWidth;
    o.fit = t.fit;
    const lp::BeadResult r = lp::measureBead(p, n, w[0], w[1], o);
    if (d && r.status == lp::Status::ok) {
        d->lines = {r.left, r.right};
        d->marks = {{r.leftToeY, r.leftToeZ}, {r.rightToeY, r.rightToeZ}, {r.peakY, r.peakZ}};
    }
    const lp::Estimate values[] = {r.height,          r.width,           r.area,
                                   r.leftToeAngleDeg, r.rightToeAngleDeg, r.mismatch};
    return pick(r.status, values[t.quantity], r.correlated);
}

// The window limits which points are compared with the golden profile.
Measurement measureTemplateTool(const ToolSpec& t, Points p, int n, const Windows& w,
                                ToolDetail* d) {
    if (!t.golden) return Measurement{};
    lp::TemplateOptions o;
    o.fitAngle = t.fitAngle;
    o.band = t.band;
    o.peakHalfWidth = t.peakHalfWidth;
    o.fit = t.fit;
    // The window's points only: the rest of the line is left out by copying that stretch.
    std::vector<SKrNL3DPosition> part;
    for (int i = 0; i < n; ++i)
        if (p[i].pt3D.y >= w[0].yMin && p[i].pt3D.y <= w[0].yMax) part.push_back(p[i]);
    const lp::TemplateResult r =
        lp::compareTemplate(part.data(), static_cast<int>(part.size()), *t.golden, o);
    if (d && r.status == lp::Status::ok)
        d->marks = {{r.maxAtY, 0}, {r.minAtY, 0}};
    const lp::Estimate values[] = {r.maxDeviation, r.minDeviation, r.rms,     r.outsideLength,
                                   r.shiftY,       r.shiftZ,       r.angleDeg};
    return pick(r.status, values[t.quantity], r.correlated);
}

// From the first point to the second: distance, width (b.y - a.y) or height (b.z - a.z).
Measurement measureDimensionTool(const ToolSpec& t, Points p, int n, const Windows& w,
                                 ToolDetail* d) {
    const lp::PositionResult a = lp::measurePosition(p, n, w[0], t.point[0]);
    const lp::PositionResult b = lp::measurePosition(p, n, w[1], t.point[1]);
    if (a.status != lp::Status::ok || b.status != lp::Status::ok) {
        Measurement m;
        m.status = a.status != lp::Status::ok ? a.status : b.status;
        return m;
    }
    const lp::DimensionKind kinds[] = {lp::DimensionKind::distance, lp::DimensionKind::width,
                                       lp::DimensionKind::height};
    const lp::DimensionResult r = lp::measureDimension(a, b, kinds[t.quantity]);
    if (d && r.status == lp::Status::ok)
        d->marks = {{a.y.value, a.z.value}, {b.y.value, b.z.value}};
    return pick(r.status, r.value, a.correlated || b.correlated);
}

}  // namespace

const std::vector<ToolKindRow> kToolKinds = {
    {"line", {"window"}, {"angle", "rms"}, measureLine},
    {"circle", {"window"}, {"radius", "yc", "zc"}, measureCircle},
    {"step", {"reference", "target"}, {"height"}, measureStepTool, WindowPair::Distinct},
    {"gapflush", {"left", "right"}, {"gap", "flush"}, measureGapFlushTool, WindowPair::LeftOfRight},
    {"groove",
     {"left", "right"},
     {"depth", "width", "center"},
     measureGrooveTool,
     WindowPair::LeftOfRight},
    {"intersect", {"first", "second"}, {"angle", "y", "z"}, measureIntersect, WindowPair::Distinct},
    {"area", {"window", "base"}, {"above", "below"}, measureAreaTool},
    {"position", {"window"}, {"y", "z"}, measurePositionTool},
    {"box",
     {"window"},
     {"width", "height", "centerY", "centerZ", "yMin", "yMax", "zMin", "zMax"},
     measureBoxTool},
    {"roundcorner",
     {"flat", "wall"},
     {"radius", "centerY", "centerZ", "flatY", "flatZ", "wallY", "wallZ"},
     measureRoundCornerTool,
     WindowPair::Distinct},
    {"bead",
     {"left", "right"},
     {"height", "width", "area", "leftToeAngle", "rightToeAngle", "mismatch"},
     measureBeadTool,
     WindowPair::LeftOfRight},
    {"template",
     {"window"},
     {"maxDeviation", "minDeviation", "rms", "outsideLength", "shiftY", "shiftZ", "angle"},
     measureTemplateTool},
    {"dimension", {"first", "second"}, {"distance", "width", "height"}, measureDimensionTool},
};

const ToolKindRow* findToolKind(const std::string& name) {
    for (const ToolKindRow& k : kToolKinds)
        if (name == k.name) return &k;
    return nullptr;
}

std::vector<std::string> toolOptionFields() {
    return {std::begin(kOptionFields), std::end(kOptionFields)};
}

int quantityIndex(const ToolKindRow& kind, const std::string& quantity) {
    for (size_t i = 0; i < kind.quantities.size(); ++i)
        if (quantity == kind.quantities[i]) return static_cast<int>(i);
    return -1;
}

const char* statusName(lp::Status s) {
    switch (s) {
        case lp::Status::ok:
            return "ok";
        case lp::Status::tooFewPoints:
            return "tooFewPoints";
        case lp::Status::degenerate:
            return "degenerate";
        case lp::Status::notFound:
            return "notFound";
        case lp::Status::badInput:
            return "badInput";
    }
    return "?";
}

std::vector<ToolSpec> parseTools(const nlohmann::json& j, const std::string& source,
                                 bool scanAtHand) {
    const nlohmann::json* list = &j;
    lp::FitOptions jobNoise;
    if (j.is_object()) {
        const bool noise = j.contains("noise");
        if (!j.contains("tools") || j.size() != 1u + (noise ? 1u : 0u))
            throw ToolError(source + ": expected {\"tools\": [ ... ], \"noise\": { ... }}");
        list = &j["tools"];
        if (noise) {
            const std::string where = source + ": \"noise\"";
            const nlohmann::json& n = j["noise"];
            if (!n.is_object()) throw ToolError(where + ": expected an object");
            for (auto it = n.begin(); it != n.end(); ++it) {
                bool known = false;
                for (const char* k : kNoiseFields) known = known || it.key() == k;
                if (!known)
                    throw ToolError(where + ": field \"" + it.key() +
                                    "\": not one of noiseSigma, correlatedSigma, correlationLength");
            }
            parseNoise(n, where, jobNoise);
        }
    }
    if (!list->is_array() || list->empty())
        throw ToolError(source + ": \"tools\": expected a non-empty list of tools");
    std::vector<ToolSpec> tools;
    std::map<std::string, AnchorRef> refs;
    PointRefs pointRefs;
    for (size_t i = 0; i < list->size(); ++i) {
        tools.push_back(parseTool((*list)[i], i, source, jobNoise, refs, pointRefs, scanAtHand));
        for (size_t k = 0; k + 1 < tools.size(); ++k)
            if (tools[k].name == tools.back().name)
                throw ToolError(source + ": tool \"" + tools.back().name +
                                "\": field \"name\": used by an earlier tool");
    }
    // Anchors on tools by index, then the order once, so that a cycle is refused here.
    for (ToolSpec& t : tools) {
        if (t.anchor != Anchor::Tool) continue;
        const AnchorRef& ref = refs[t.name];
        const std::string f = source + ": tool \"" + t.name + "\": field \"anchor\"";
        for (size_t k = 0; k < tools.size(); ++k)
            if (tools[k].name == ref.tool) t.anchorTool = static_cast<int>(k);
        if (t.anchorTool < 0) throw ToolError(f + ": no tool named \"" + ref.tool + "\"");
        const ToolSpec& other = tools[static_cast<size_t>(t.anchorTool)];
        t.anchorQuantity = ref.value.empty() ? other.quantity : quantityIndex(*other.kind, ref.value);
        if (t.anchorQuantity < 0)
            throw ToolError(f + ": '" + ref.value + "' is not a value of a " + other.kind->name);
        if (other.kind->measure == measureDimensionTool)
            throw ToolError(f + ": \"" + ref.tool + "\" is a dimension, no place on the line");
    }
    // A dimension's points named by tool: position tools, by index. No anchor is on a dimension,
    // so the points add no cycle to the anchors'.
    for (ToolSpec& t : tools) {
        auto it = pointRefs.find(t.name);
        if (it == pointRefs.end()) continue;
        for (size_t k = 0; k < 2; ++k) {
            const std::string& name = it->second[k];
            if (name.empty()) continue;
            const std::string f =
                source + ": tool \"" + t.name + "\": field \"" + t.kind->windows[k] + "\"";
            for (size_t j = 0; j < tools.size(); ++j)
                if (tools[j].name == name) t.pointTool[k] = static_cast<int>(j);
            if (t.pointTool[k] < 0) throw ToolError(f + ": no tool named \"" + name + "\"");
            if (tools[static_cast<size_t>(t.pointTool[k])].kind->measure != measurePositionTool)
                throw ToolError(f + ": \"" + name + "\" is not a position tool");
        }
    }
    for (const ToolSpec& t : tools)
        if (t.anchor == Anchor::Tool) {
            // Walking the anchors from a tool comes back to it on a cycle.
            size_t at = static_cast<size_t>(t.anchorTool), steps = 0;
            while (tools[at].anchor == Anchor::Tool && steps++ <= tools.size()) {
                if (tools[at].name == t.name)
                    throw ToolError(source + ": tool \"" + t.name +
                                    "\": field \"anchor\": the anchors form a cycle");
                at = static_cast<size_t>(tools[at].anchorTool);
            }
        }
    return tools;
}

std::vector<size_t> measurementOrder(const std::vector<ToolSpec>& tools) {
    std::vector<size_t> order;
    std::vector<char> placed(tools.size(), 0);
    // Each sweep places the tools whose anchor is placed; a sweep without progress means a
    // cycle, which parseTools refuses, and ends the walk.
    bool progress = true;
    while (order.size() < tools.size() && progress) {
        progress = false;
        for (size_t i = 0; i < tools.size(); ++i) {
            if (placed[i]) continue;
            const ToolSpec& t = tools[i];
            if (t.anchor == Anchor::Tool && !placed[static_cast<size_t>(t.anchorTool)]) continue;
            if ((t.pointTool[0] >= 0 && !placed[static_cast<size_t>(t.pointTool[0])]) ||
                (t.pointTool[1] >= 0 && !placed[static_cast<size_t>(t.pointTool[1])]))
                continue;
            placed[i] = 1;
            order.push_back(i);
            progress = true;
        }
    }
    return order;
}

std::vector<ToolSpec> readToolsFile(const std::string& path, bool scanAtHand) {
    return parseTools(readJsonFile(path), path, scanAtHand);
}

std::vector<ToolSpec> goldensFromLines(const std::vector<ToolSpec>& tools, const Scan& levelled,
                                       int firstLine) {
    std::vector<ToolSpec> out = tools;
    const int lastLine = firstLine + static_cast<int>(levelled.size()) - 1;
    for (ToolSpec& t : out) {
        if (t.goldenFirst < 0) continue;
        const std::string f = "tool \"" + t.name + "\": field \"golden\": lines " +
                              std::to_string(t.goldenFirst) + ":" + std::to_string(t.goldenLast);
        if (t.goldenFirst < firstLine || t.goldenLast > lastLine)
            throw ToolError(f + ": not among the lines measured (" + std::to_string(firstLine) +
                            " to " + std::to_string(lastLine) + ")");
        const auto from = levelled.begin() + (t.goldenFirst - firstLine);
        const std::vector<Line> lines(from, from + (t.goldenLast - t.goldenFirst + 1));
        // Without goldenPitch, the spacing of the first line that has points in the window.
        double pitch = t.goldenPitch;
        for (size_t k = 0; k < lines.size() && !(pitch > 0); ++k) {
            Line in;
            for (const SKrNL3DPosition& p : lines[k])
                if (p.pt3D.z >= kMinValidZ && p.pt3D.y >= t.windows[0].yMin &&
                    p.pt3D.y <= t.windows[0].yMax)
                    in.push_back(p);
            if (in.size() >= 2) pitch = medianSpacing(in);
        }
        auto golden = std::make_shared<lp::ProfileTemplate>();
        const lp::Status st = pitch > 0 ? lp::averageTemplate(lines, t.windows[0], pitch, *golden)
                                        : lp::Status::tooFewPoints;
        if (st != lp::Status::ok)
            throw ToolError(f + ": no golden profile in the window " + windowText(t.windows[0]) +
                            " (" + statusName(st) + ")");
        t.golden = golden;
    }
    return out;
}

bool toolsNeedCorners(const std::vector<ToolSpec>& tools) {
    for (const ToolSpec& t : tools)
        if (t.anchor == Anchor::FirstCorner || t.anchor == Anchor::LastCorner) return true;
    return false;
}

Measurement measureTool(const ToolSpec& t, const Line& line, const std::vector<double>& cornerY,
                        ToolDetail* detail, const std::vector<ToolSpec>* tools,
                        const std::vector<Measurement>* done) {
    double y0 = 0;
    if (!anchorY(t.anchor, line, cornerY, y0)) return Measurement{};
    if (t.anchor == Anchor::Tool) {
        // The other tool's value again, where its own anchor put its windows on this line.
        if (!tools || !done) return Measurement{};
        const size_t k = static_cast<size_t>(t.anchorTool);
        const Measurement& other = (*done)[k];
        if (other.status != lp::Status::ok) return Measurement{};
        ToolSpec again = (*tools)[k];
        again.anchor = Anchor::None;
        again.quantity = t.anchorQuantity;
        again.hasTolerance = false;
        for (lp::Window& x : again.windows) {
            x.yMin += other.anchorY;
            x.yMax += other.anchorY;
        }
        const Measurement v = measureTool(again, line, cornerY);
        if (v.status != lp::Status::ok) return Measurement{};
        y0 = v.value;
    }
    std::vector<lp::Window> w = t.windows;
    for (lp::Window& x : w) {
        x.yMin += y0;
        x.yMax += y0;
    }
    // A dimension's point named by tool: that tool's window where its anchor put it on this
    // line, and its options.
    ToolSpec resolved;
    const ToolSpec* use = &t;
    for (size_t k = 0; k < 2; ++k) {
        if (t.pointTool[k] < 0) continue;
        if (!tools || !done) return Measurement{};
        const size_t j = static_cast<size_t>(t.pointTool[k]);
        const Measurement& other = (*done)[j];
        if (other.status != lp::Status::ok) return Measurement{};
        const ToolSpec& ref = (*tools)[j];
        if (use == &t) resolved = t;
        use = &resolved;
        w[k] = {ref.windows[0].yMin + other.anchorY, ref.windows[0].yMax + other.anchorY};
        resolved.point[k] = positionOptions(ref);
    }
    if (detail) detail->windows = w;
    Measurement m = use->kind->measure(*use, line.data(), static_cast<int>(line.size()), w, detail);
    m.anchorY = y0;
    if (m.status != lp::Status::ok) {
        m.value = m.sigma = 0;
        m.pass = false;
        m.correlated = false;
        return m;
    }
    m.pass = !t.hasTolerance || (m.value >= t.tolMin && m.value <= t.tolMax);
    return m;
}

}  // namespace lp_tool
