#include "stages/measure_stage.h"

#include <cmath>

#include "json_file.h"
#include "lp_io/file_io.h"
#include "scan.h"
#include "tool_error.h"
#include "options.h"

namespace lp_tool {
namespace {

struct KindInfo {
    ToolKind kind;
    const char* name;
    const char* windows[2];
    const char* quantities[3];
};

// The window fields and the quantities of every tool, the first quantity the default.
const KindInfo kKinds[] = {
    {ToolKind::Line, "line", {"window", nullptr}, {"angle", "rms", nullptr}},
    {ToolKind::Circle, "circle", {"window", nullptr}, {"radius", "yc", "zc"}},
    {ToolKind::Step, "step", {"reference", "target"}, {"height", nullptr, nullptr}},
    {ToolKind::GapFlush, "gapflush", {"left", "right"}, {"gap", "flush", nullptr}},
    {ToolKind::Groove, "groove", {"left", "right"}, {"depth", "width", "center"}},
    {ToolKind::Intersect, "intersect", {"first", "second"}, {"angle", "y", "z"}},
    {ToolKind::Area, "area", {"window", "base"}, {"above", "below", nullptr}},
};

const KindInfo& info(ToolKind k) {
    for (const KindInfo& i : kKinds)
        if (i.kind == k) return i;
    return kKinds[0];
}

const char* const kOptionFields[] = {"rejectSigma", "maxRounds", "edgeDrop", "widthLevel",
                                     "bottomHalfWidth"};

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

ToolSpec parseTool(const nlohmann::json& t, size_t index, const std::string& source) {
    const std::string at = source + ": tool " + std::to_string(index + 1);
    if (!t.is_object()) throw ToolError(at + ": expected an object");
    ToolSpec s;
    if (!t.contains("name") || !t["name"].is_string() || t["name"].get<std::string>().empty())
        throw ToolError(at + ": field \"name\": expected a non-empty string");
    s.name = t["name"].get<std::string>();
    for (char c : s.name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'))
            throw ToolError(at + " (\"" + s.name +
                            "\"): field \"name\": only letters, digits, '-', '_' and '.'");
    const std::string where = source + ": tool \"" + s.name + "\"";
    if (!t.contains("tool") || !t["tool"].is_string())
        throw ToolError(where +
                        ": field \"tool\": expected one of line, circle, step, gapflush, "
                        "groove, intersect, area");
    const std::string kind = t["tool"].get<std::string>();
    const KindInfo* ki = nullptr;
    for (const KindInfo& k : kKinds)
        if (kind == k.name) ki = &k;
    if (!ki)
        throw ToolError(where + ": field \"tool\": unknown tool '" + kind +
                        "' (known: line, circle, step, gapflush, groove, intersect, area)");
    s.kind = ki->kind;
    for (auto it = t.begin(); it != t.end(); ++it) {
        const std::string& key = it.key();
        bool known = key == "name" || key == "tool" || key == "tolerance" || key == "anchor" ||
                     key == "measure";
        for (const char* w : ki->windows) known = known || (w && key == w);
        for (const char* o : kOptionFields) known = known || key == o;
        if (!known) throw ToolError(where + ": field \"" + key + "\": not a field of a " + kind);
    }
    for (const char* w : ki->windows) {
        if (!w) continue;
        const std::string f = where + ": field \"" + w + "\"";
        if (!t.contains(w)) throw ToolError(f + ": missing (a window [yMin, yMax])");
        const nlohmann::json& v = t[w];
        if (!v.is_array() || v.size() != 2) throw ToolError(f + ": expected [yMin, yMax]");
        const lp::Window win{number(v[0], f), number(v[1], f)};
        if (win.yMin > win.yMax) throw ToolError(f + ": yMin is greater than yMax");
        s.windows.push_back(win);
    }
    s.quantity = ki->quantities[0];
    if (t.contains("measure")) {
        const std::string f = where + ": field \"measure\"";
        if (!t["measure"].is_string()) throw ToolError(f + ": expected a string");
        const std::string q = t["measure"].get<std::string>();
        bool ok = false;
        std::string known;
        for (const char* k : ki->quantities) {
            if (!k) continue;
            ok = ok || q == k;
            known += std::string(known.empty() ? "" : ", ") + k;
        }
        if (!ok)
            throw ToolError(f + ": '" + q + "' is not a value of a " + kind + " (" + known + ")");
        s.quantity = q;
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
    auto positive = [&](const char* key, double& out) {
        if (!t.contains(key)) return;
        out = number(t[key], where + ": field \"" + key + "\"");
        if (out < 0) throw ToolError(where + ": field \"" + key + "\": below 0");
    };
    positive("edgeDrop", s.edgeDrop);
    positive("widthLevel", s.widthLevel);
    positive("bottomHalfWidth", s.bottomHalfWidth);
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
        const std::string a = t["anchor"].is_string() ? t["anchor"].get<std::string>() : "";
        bool ok = false;
        for (const AnchorName& n : kAnchors)
            if (a == n.name) {
                s.anchor = n.anchor;
                ok = true;
            }
        if (!ok)
            throw ToolError(f +
                            ": expected one of none, first-corner, last-corner, highest, lowest");
    }
    return s;
}

// The anchor's y on the line; false when the line has no such feature.
bool anchorY(Anchor a, const Line& line, const std::vector<double>& cornerY, double& y) {
    switch (a) {
        case Anchor::None:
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

Measurement pick(lp::Status status, const lp::Estimate& e) {
    Measurement m;
    m.status = status;
    m.value = e.value;
    m.sigma = e.sigma;
    return m;
}

}  // namespace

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

const char* toolKindName(ToolKind k) { return info(k).name; }

std::vector<ToolSpec> parseTools(const nlohmann::json& j, const std::string& source) {
    const nlohmann::json* list = &j;
    if (j.is_object()) {
        if (!j.contains("tools") || j.size() != 1)
            throw ToolError(source + ": expected {\"tools\": [ ... ]}");
        list = &j["tools"];
    }
    if (!list->is_array() || list->empty())
        throw ToolError(source + ": \"tools\": expected a non-empty list of tools");
    std::vector<ToolSpec> tools;
    for (size_t i = 0; i < list->size(); ++i) {
        tools.push_back(parseTool((*list)[i], i, source));
        for (size_t k = 0; k + 1 < tools.size(); ++k)
            if (tools[k].name == tools.back().name)
                throw ToolError(source + ": tool \"" + tools.back().name +
                                "\": field \"name\": used by an earlier tool");
    }
    return tools;
}

std::vector<ToolSpec> readToolsFile(const std::string& path) {
    return parseTools(readJsonFile(path), path);
}

bool toolsNeedCorners(const std::vector<ToolSpec>& tools) {
    for (const ToolSpec& t : tools)
        if (t.anchor == Anchor::FirstCorner || t.anchor == Anchor::LastCorner) return true;
    return false;
}

Measurement measureTool(const ToolSpec& t, const Line& line, const std::vector<double>& cornerY,
                        ToolDetail* detail) {
    double y0 = 0;
    if (!anchorY(t.anchor, line, cornerY, y0)) return Measurement{};
    std::vector<lp::Window> w = t.windows;
    for (lp::Window& x : w) {
        x.yMin += y0;
        x.yMax += y0;
    }
    if (detail) detail->windows = w;
    const SKrNL3DPosition* p = line.data();
    const int n = static_cast<int>(line.size());
    const std::string& q = t.quantity;
    Measurement m;
    switch (t.kind) {
        case ToolKind::Line: {
            const lp::LineFit f = lp::fitLine(p, n, w[0], t.fit);
            m = q == "rms" ? pick(f.status, {f.rms, 0}) : pick(f.status, f.angleDeg);
            if (detail && f.status == lp::Status::ok) detail->lines.push_back(f);
            break;
        }
        case ToolKind::Circle: {
            const lp::CircleFit f = lp::fitCircle(p, n, w[0], t.fit);
            m = pick(f.status, q == "yc" ? f.yc : q == "zc" ? f.zc : f.radius);
            if (detail && f.status == lp::Status::ok) {
                detail->hasCircle = true;
                detail->circle = f;
            }
            break;
        }
        case ToolKind::Step: {
            const lp::StepResult r = lp::measureStep(p, n, w[0], w[1], t.fit);
            m = pick(r.status, r.height);
            if (detail && r.status == lp::Status::ok) detail->lines.push_back(r.reference);
            break;
        }
        case ToolKind::GapFlush: {
            const lp::GapFlushResult r = lp::measureGapFlush(p, n, w[0], w[1], {t.edgeDrop, t.fit});
            m = pick(r.status, q == "flush" ? r.flush : r.gap);
            if (detail && r.status == lp::Status::ok) {
                detail->lines = {r.left, r.right};
                detail->marks = {{r.leftEdgeY, r.leftEdgeZ}, {r.rightEdgeY, r.rightEdgeZ}};
            }
            break;
        }
        case ToolKind::Groove: {
            const lp::GrooveResult r =
                lp::measureGroove(p, n, w[0], w[1], {t.widthLevel, t.bottomHalfWidth, t.fit});
            m = pick(r.status, q == "width" ? r.width : q == "center" ? r.center : r.depth);
            if (detail && r.status == lp::Status::ok) {
                detail->lines = {r.reference};
                detail->marks = {{r.bottomY, r.bottomZ}};
            }
            break;
        }
        case ToolKind::Intersect: {
            const lp::LineFit a = lp::fitLine(p, n, w[0], t.fit);
            const lp::LineFit b = lp::fitLine(p, n, w[1], t.fit);
            if (a.status != lp::Status::ok || b.status != lp::Status::ok) {
                m.status = a.status != lp::Status::ok ? a.status : b.status;
                break;
            }
            const lp::IntersectResult r = lp::intersect(a, b);
            m = pick(r.status, q == "y"   ? lp::Estimate{r.y, 0}
                               : q == "z" ? lp::Estimate{r.z, 0}
                                          : r.angleDeg);
            if (detail && r.status == lp::Status::ok) {
                detail->lines = {a, b};
                detail->marks = {{r.y, r.z}};
            }
            break;
        }
        case ToolKind::Area: {
            const lp::LineFit base = lp::fitLine(p, n, w[1], t.fit);
            if (base.status != lp::Status::ok) {
                m.status = base.status;
                break;
            }
            const lp::AreaResult r = lp::measureArea(p, n, w[0], base);
            m = pick(r.status, {q == "below" ? r.below : r.above, 0});
            if (detail && r.status == lp::Status::ok) detail->lines = {base};
            break;
        }
    }
    m.anchorY = y0;
    if (m.status != lp::Status::ok) {
        m.value = m.sigma = 0;
        m.pass = false;
        return m;
    }
    m.pass = !t.hasTolerance || (m.value >= t.tolMin && m.value <= t.tolMax);
    return m;
}

}  // namespace lp_tool
