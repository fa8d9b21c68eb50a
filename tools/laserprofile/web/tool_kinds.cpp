#include "tool_kinds.h"

#include <algorithm>
#include <cstring>

#include "stages/measure_stage.h"

namespace lp_web {
namespace {

using Json = nlohmann::ordered_json;

const char* pairName(lp_tool::WindowPair p) {
    switch (p) {
        case lp_tool::WindowPair::Any:
            return "any";
        case lp_tool::WindowPair::Distinct:
            return "distinct";
        case lp_tool::WindowPair::LeftOfRight:
            return "leftOfRight";
    }
    return "any";
}

bool readBy(const EditorOption& o, const char* kind) {
    return o.kinds.empty() || std::any_of(o.kinds.begin(), o.kinds.end(),
                                          [&](const char* k) { return std::strcmp(k, kind) == 0; });
}

// An option with a lower bound.
EditorOption bounded(const char* field, const char* label, const char* type, double min,
                     bool above, std::vector<const char*> kinds) {
    return {field, label, type, true, min, above, {}, std::move(kinds)};
}

}  // namespace

const std::vector<EditorOption> kEditorOptions = {
    bounded("rejectSigma", "reject beyond (× rms)", "number", 0, false, {}),
    bounded("maxRounds", "max rounds", "integer", 0, false, {}),
    bounded("noiseSigma", "own white σ along z", "number", 0, false, {}),
    bounded("correlatedSigma", "own correlated σ", "number", 0, false, {}),
    bounded("correlationLength", "correlation length", "number", 0, false, {}),
    bounded("edgeDrop", "edge drop", "number", 0, true, {"gapflush"}),
    bounded("widthLevel", "width level", "number", 0, true, {"groove"}),
    bounded("bottomHalfWidth", "bottom half width", "number", 0, false, {"groove"}),
    {"feature", "feature", "choice", false, 0, false,
     {"highest", "lowest", "corner", "stretch-start", "stretch-end", "groove-center"},
     {"position", "dimension"}},
    {"index", "which one (-1: the last)", "integer", false, 0, false, {}, {"position", "dimension"}},
    bounded("toeLevel", "toe level", "number", 0, true, {"bead"}),
    bounded("flankLength", "flank length", "number", 0, true, {"bead"}),
    bounded("peakHalfWidth", "peak half width", "number", 0, false,
            {"position", "box", "bead", "template", "dimension"}),
    bounded("fitLength", "corner's line length", "number", 0, true, {"position", "dimension"}),
    bounded("cornerGap", "corner gap", "number", 0, false, {"position", "dimension"}),
    {"golden", "golden profile", "golden", false, 0, false, {}, {"template"}},
    bounded("goldenPitch", "golden pitch", "number", 0, true, {"template"}),
    bounded("band", "band", "number", 0, false, {"template"}),
    {"fitAngle", "fit the angle", "boolean", false, 0, false, {}, {"template"}},
};

const std::vector<const char*> kFeatureAnchors = {"none", "first-corner", "last-corner", "highest",
                                                  "lowest"};

Json toolKindsJson() {
    Json kinds = Json::array();
    for (const lp_tool::ToolKindRow& k : lp_tool::kToolKinds) {
        Json options = Json::array();
        for (const EditorOption& o : kEditorOptions)
            if (readBy(o, k.name)) options.push_back(o.field);
        kinds.push_back({{"name", k.name},
                         {"windows", k.windows},
                         {"values", k.quantities},
                         {"pair", pairName(k.pair)},
                         {"options", options}});
    }
    Json options = Json::object();
    for (const EditorOption& o : kEditorOptions) {
        Json d = {{"label", o.label}, {"type", o.type}};
        if (o.hasMin) {
            d["min"] = o.min;
            d["aboveMin"] = o.aboveMin;
        }
        if (!o.choices.empty()) d["choices"] = o.choices;
        options[o.field] = d;
    }
    return {{"kinds", kinds}, {"options", options}, {"anchors", kFeatureAnchors}};
}

}  // namespace lp_web
