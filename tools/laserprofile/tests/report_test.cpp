// report.json against its published schema (docs/report.schema.json), and the CSV files beside
// it against the report. The validator covers the part of JSON Schema the schema uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "lp_io/file_io.h"
#include "scan.h"
#include "tool_error.h"
#include "program_fixture.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// type, enum, properties, required, additionalProperties, items, minItems, maxItems, minimum
// and local $ref; every keyword the schema uses must be one of these, so that nothing is
// silently not checked.
class Validator {
  public:
    // Only a reference to the schema is kept, so the schema must outlive the validator. In the
    // tests below the fixture owns it.
    explicit Validator(const json& root) : root_(root) {}

    // The error list is cleared first, so one validator can check many values. The result is a
    // copy that a later check does not change.
    std::vector<std::string> check(const json& value) {
        errors_.clear();
        visit(root_, value, "$");
        return errors_;
    }

  private:
    // Recording an error does not stop the walk. A caller that cannot go on returns by itself, and
    // otherwise one check gathers several errors.
    void fail(const std::string& where, const std::string& what) {
        errors_.push_back(where + ": " + what);
    }

    // A type is a name or a list of names ("number", "null").
    static bool hasType(const json& v, const json& types) {
        if (types.is_array()) {
            for (const json& t : types)
                if (hasType(v, t)) return true;
            return false;
        }
        const std::string t = types;
        if (t == "null") return v.is_null();
        if (t == "object") return v.is_object();
        if (t == "array") return v.is_array();
        if (t == "string") return v.is_string();
        if (t == "boolean") return v.is_boolean();
        if (t == "integer") return v.is_number_integer();
        if (t == "number") return v.is_number();
        return false;
    }

    void visit(const json& schema, const json& v, const std::string& where) {
        static const char* known[] = {"$schema",     "$id",      "title",
                                      "description", "type",     "enum",
                                      "properties",  "required", "additionalProperties",
                                      "items",       "minItems", "maxItems",
                                      "minimum",     "$ref",     "$defs"};
        for (auto it = schema.begin(); it != schema.end(); ++it)
            if (std::find(std::begin(known), std::end(known), it.key()) == std::end(known))
                fail(where,
                     "the schema uses '" + it.key() + "', which this validator does not check");
        if (schema.contains("$ref")) {
            const std::string ref = schema["$ref"];
            const std::string prefix = "#/$defs/";
            if (ref.rfind(prefix, 0) != 0 || !root_["$defs"].contains(ref.substr(prefix.size()))) {
                fail(where, "unknown $ref " + ref);
                return;
            }
            visit(root_["$defs"][ref.substr(prefix.size())], v, where);
        }
        if (schema.contains("type") && !hasType(v, schema["type"])) {
            const json& t = schema["type"];
            fail(where, "expected " + (t.is_string() ? t.get<std::string>() : t.dump()) + ", got " +
                            v.dump().substr(0, 60));
            return;
        }
        if (schema.contains("enum") &&
            std::find(schema["enum"].begin(), schema["enum"].end(), v) == schema["enum"].end())
            fail(where, v.dump() + " is not one of " + schema["enum"].dump());
        if (schema.contains("minimum") && v.is_number() &&
            v.get<double>() < schema["minimum"].get<double>())
            fail(where, v.dump() + " is below " + schema["minimum"].dump());
        if (v.is_object()) {
            for (const auto& r : schema.value("required", json::array()))
                if (!v.contains(r.get<std::string>()))
                    fail(where, "missing " + r.get<std::string>());
            for (auto it = v.begin(); it != v.end(); ++it) {
                const std::string at = where + "." + it.key();
                if (schema.contains("properties") && schema["properties"].contains(it.key()))
                    visit(schema["properties"][it.key()], *it, at);
                else if (schema.contains("additionalProperties")) {
                    const json& extra = schema["additionalProperties"];
                    if (extra.is_boolean() && !extra.get<bool>()) fail(at, "not in the schema");
                    if (extra.is_object()) visit(extra, *it, at);
                }
            }
        }
        if (v.is_array()) {
            if (schema.contains("minItems") && v.size() < schema["minItems"].get<size_t>())
                fail(where, "too few items");
            if (schema.contains("maxItems") && v.size() > schema["maxItems"].get<size_t>())
                fail(where, "too many items");
            if (schema.contains("items"))
                for (size_t i = 0; i < v.size(); ++i)
                    visit(schema["items"], v[i], where + "[" + std::to_string(i) + "]");
        }
    }

    const json& root_;
    std::vector<std::string> errors_;
};

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    // Ten errors are enough to see what is wrong, and a fault repeated at every point would
    // otherwise fill the log.
    for (size_t i = 0; i < v.size() && i < 10; ++i) s += v[i] + "\n";
    return s;
}

// Counts line ends and takes off the header, so the last row must end in one. Empty text wraps
// round to the largest size_t, which matches no real count, so an empty file fails the comparison.
size_t rowsOf(const std::string& csv) {
    return static_cast<size_t>(std::count(csv.begin(), csv.end(), '\n')) - 1;
}

class Report : public lp_tool::ProgramFixture {
  protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        schema_ = json::parse(lp_tool::readFile(LP_SOURCE_DIR "/docs/report.schema.json"));
        measureSchema_ =
            json::parse(lp_tool::readFile(LP_SOURCE_DIR "/docs/measure_report.schema.json"));
    }

    json schema_, measureSchema_;
};

}  // namespace

// The three reports differ in their calibration: made from the scan, none, and taken from a file.
// The demo must run first because the third run reads its report as the calibration file.
TEST_F(Report, EveryReportFollowsTheSchemaAndTheCsvFilesHoldItsFeatures) {
    ASSERT_EQ(run("demo --quiet --lines 560 --points 512 --out demo").exitCode, 0);
    ASSERT_EQ(run("scene --lines 100 --points 256 --out s.csv").exitCode, 0);
    ASSERT_EQ(
        run("run s.csv --quiet --calib none --extractors gap,ring,semicircle --out plain").exitCode,
        0);
    ASSERT_EQ(run("run s.csv --quiet --calib-file demo/report.json --out stored").exitCode, 0);
    Validator validator(schema_);
    for (const char* out : {"demo", "plain", "stored"}) {
        const json report = json::parse(lp_tool::readFile(path(std::string(out) + "/report.json")));
        const std::vector<std::string> errors = validator.check(report);
        EXPECT_TRUE(errors.empty()) << out << ":\n" << joined(errors);
        // Totals over all kinds, since each CSV file lists the kinds together and its row count
        // can only be compared with the sum.
        size_t points = 0, nodes = 0;
        for (const json& k : report["features"]) {
            EXPECT_EQ(k["points"].size(), k["features"].get<size_t>()) << out << " " << k["kind"];
            points += k["points"].size();
            for (const json& t : k["trees"]) {
                EXPECT_EQ(t["nodeList"].size(), t["nodes"].get<size_t>());
                EXPECT_FALSE(t["typeName"].get<std::string>().empty());
                nodes += t["nodeList"].size();
            }
        }
        // The run without calibration may find nothing, so an empty feature list is allowed for
        // it. The other two must find points, or the count comparisons would hold trivially at
        // zero.
        if (std::string(out) != "plain") {
            EXPECT_GT(points, 0u) << out;
        }
        EXPECT_EQ(rowsOf(lp_tool::readFile(path(std::string(out) + "/features.csv"))), points)
            << out;
        EXPECT_EQ(rowsOf(lp_tool::readFile(path(std::string(out) + "/trees.csv"))), nodes) << out;
    }
    // Names come with the codes, in the report and in the CSV alike.
    const std::string features = lp_tool::readFile(path("demo/features.csv"));
    EXPECT_EQ(features.rfind("kind,line,point,x,y,z,type,typeName\n", 0), 0u);
    EXPECT_NE(features.find(",1,rising edge\n"), std::string::npos);
    const std::string trees = lp_tool::readFile(path("demo/trees.csv"));
    // The leading line end ties the match to the start of a row, so a kind's name further along a
    // row does not count.
    for (const char* kind : {"\ncorner,0,", "\ngap,0,", "\nsemicircle,0,"})
        EXPECT_NE(trees.find(kind), std::string::npos) << kind;
}

// Shows that the validator can fail, without which the clean results of the test above would mean
// little. The unchanged report has to pass first, so that an error found later comes from the one
// change made to it.
TEST_F(Report, TheValidatorCatchesWhatTheSchemaForbids) {
    ASSERT_EQ(run("demo --quiet --lines 120 --points 256 --extractors corner --out demo").exitCode,
              0);
    const json good = json::parse(lp_tool::readFile(path("demo/report.json")));
    Validator validator(schema_);
    ASSERT_TRUE(validator.check(good).empty()) << joined(validator.check(good));
    struct Case {
        const char* name;
        // Assigning through the pointer replaces a member that exists and creates one that does
        // not. That is how "/scan/colour" gets into the report.
        json::json_pointer at;
        json value;
        const char* message;
    };
    const Case cases[] = {
        {"a feature without its line", json::json_pointer("/features/0/points/0"),
         json{{"point", 1}}, "missing line"},
        {"a kind by code only", json::json_pointer("/features/0/kind"), 1, "expected string"},
        {"a field the schema does not know", json::json_pointer("/scan/colour"), "red",
         "$.scan.colour: not in the schema"},
        {"a short range", json::json_pointer("/features/0/trees/0/x"), json::array({1.0}),
         "too few items"},
        {"a negative count", json::json_pointer("/scan/lines"), -3, "is below 0"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so changes do not add up from one case to the next.
        json bad = good;
        bad[c.at] = c.value;
        const std::string errors = joined(validator.check(bad));
        EXPECT_NE(errors.find(c.message), std::string::npos) << c.name << ":\n" << errors;
    }
}

TEST_F(Report, MeasureReportsFollowTheirOwnSchema) {
    ASSERT_EQ(run("scene --lines 60 --points 512 --out s.csv").exitCode, 0);
    ASSERT_EQ(run("run s.csv --quiet --out ground").exitCode, 0);
    lp_tool::writeFileAtomic(path("tools.json"), R"({"tools": [
        {"name": "slot", "tool": "step", "reference": [140, 154], "target": [159, 167],
         "tolerance": {"min": -11, "max": -9}},
        {"name": "bar", "tool": "circle", "window": [70, 82]}]})");
    // A height map's sidecar names the unit, which the report states; a .csv states none.
    ASSERT_EQ(run("scene --lines 60 --points 512 --out s.png").exitCode, 0);
    Validator validator(measureSchema_);
    for (const char* args : {"s.csv --calib none", "s.csv", "s.csv --calib-file ground/report.json",
                             "s.png"}) {
        ASSERT_EQ(run(std::string("measure --tools tools.json -q --out m ") + args).exitCode, 0)
            << args;
        const json report = json::parse(lp_tool::readFile(path("m/report.json")));
        const std::vector<std::string> errors = validator.check(report);
        EXPECT_TRUE(errors.empty()) << args << ":\n" << joined(errors);
        EXPECT_TRUE(report["tools"][0]["cp"].is_number()) << args;
        EXPECT_EQ(report.value("unit", ""), std::string(args) == "s.png" ? "mm" : "") << args;
    }
    json bad = json::parse(lp_tool::readFile(path("m/report.json")));
    bad["tools"][0]["cp"] = "high";
    EXPECT_NE(joined(validator.check(bad)).find("$.tools[0].cp: expected [\"number\",\"null\"]"),
              std::string::npos)
        << joined(validator.check(bad));
}
