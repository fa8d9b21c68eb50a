// What the page's tool editor offers, described from the program's tool table (kToolKinds), so
// that a kind added there appears in the page as it is: its windows, its values, and the
// options the editor shows for it.
#ifndef LP_WEB_TOOL_KINDS_H
#define LP_WEB_TOOL_KINDS_H

#include <nlohmann/json.hpp>
#include <vector>

namespace lp_web {

// One option field of a tool, as the editor shows it.
struct EditorOption {
    const char* field;  // as TOOLS.json names it
    const char* label;
    const char* type;   // "number", "integer", "boolean", "choice" or "golden" (a file beside TOOLS.json)
    bool hasMin = false;
    double min = 0;
    bool aboveMin = false;  // the value must lie above min, not only at it
    std::vector<const char*> choices;
    std::vector<const char*> kinds;  // the kinds that read it; empty: every kind
};

extern const std::vector<EditorOption> kEditorOptions;
// The anchors a tool may name beside another tool's value.
extern const std::vector<const char*> kFeatureAnchors;

// {"kinds": [{name, windows, values, pair, options: [field]}], "options": {field: {label, type,
// min, aboveMin, choices}}, "anchors": [...]}: the kinds in the table's order.
nlohmann::ordered_json toolKindsJson();

}  // namespace lp_web

#endif  // LP_WEB_TOOL_KINDS_H
