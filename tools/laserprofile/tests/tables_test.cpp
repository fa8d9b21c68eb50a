// The extractor and tool tables are the one place a kind is declared: the command-line names,
// the --params sections, the report schema and the TOOLS.json fields all follow the rows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "lp_io/file_io.h"
#include "options.h"
#include "stages/extract.h"
#include "stages/measure_stage.h"
#include "tool_error.h"

using namespace lp_tool;

TEST(ExtractorTable, NamesBitsSectionsAndSchemaFollowTheRows) {
    ASSERT_FALSE(kExtractorRows.empty());
    EXPECT_STREQ(kExtractorRows[0].name, "corner");  // kCorner is row 0's bit
    EXPECT_EQ(extractorBit(kExtractorRows[0]), kCorner);
    EXPECT_EQ(parseExtractors("all"), allExtractors());

    Params p;
    const nlohmann::ordered_json params = paramsToJson(p);
    const nlohmann::json schema =
        nlohmann::json::parse(readFile(LP_SOURCE_DIR "/docs/report.schema.json"));
    const nlohmann::json& kindEnum =
        schema["properties"]["features"]["items"]["properties"]["kind"]["enum"];
    ASSERT_EQ(kindEnum.size(), kExtractorRows.size());

    std::set<unsigned> bits;
    for (size_t r = 0; r < kExtractorRows.size(); ++r) {
        const ExtractorRow& row = kExtractorRows[r];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parseExtractors(row.name), extractorBit(row));
        EXPECT_EQ(findExtractor(row.name), &row);
        EXPECT_TRUE(bits.insert(extractorBit(row)).second);
        EXPECT_EQ(kindEnum[r].get<std::string>(), row.name);
        // Each section the row declares is a --params key that takes its own values back.
        for (const Section& s : row.sections(p)) {
            ASSERT_TRUE(params.contains(s.name)) << s.name;
            EXPECT_NO_THROW(applyParamsJson(p, nlohmann::json{{s.name, params[s.name]}}, "t"));
        }
    }
    try {
        parseExtractors("corner,nope");
        ADD_FAILURE() << "accepted an unknown extractor";
    } catch (const ToolError& e) {
        for (const ExtractorRow& row : kExtractorRows)
            EXPECT_NE(std::string(e.what()).find(row.name), std::string::npos) << e.what();
    }
}

TEST(ToolTable, EveryRowParsesWithEachOfItsValuesAndMeasures) {
    Line line;
    for (int k = 0; k < 200; ++k) {
        SKrNL3DPosition pt{};
        pt.ptIdx = k;
        pt.pt3D = {0.0, 0.1 * k, k < 100 ? 10.0 + 0.01 * k : 5.0};
        line.push_back(pt);
    }
    // A template's golden profile: the same plate, as a file of y,z rows.
    const std::string golden =
        (std::filesystem::temp_directory_path() / ("lp_tables_golden_" + std::to_string(getpid()) + ".csv"))
            .string();
    std::string rows = "y,z\n";
    for (int k = 0; k <= 400; ++k) rows += std::to_string(0.1 * k) + ",10\n";
    writeFileAtomic(golden, rows);
    for (const ToolKindRow& kind : kToolKinds) {
        for (size_t q = 0; q < kind.quantities.size(); ++q) {
            nlohmann::json t = {{"name", "t"}, {"tool", kind.name}, {"measure", kind.quantities[q]}};
            if (kind.measure == findToolKind("template")->measure) t["golden"] = golden;
            double y = 0.5;
            for (const char* w : kind.windows) {
                t[w] = {y, y + 3};
                y += 12;
            }
            SCOPED_TRACE(t.dump());
            const std::vector<ToolSpec> tools = parseTools(nlohmann::json::array({t}), "t.json");
            ASSERT_EQ(tools.size(), 1u);
            EXPECT_EQ(tools[0].kind, &kind);
            EXPECT_EQ(tools[0].quantity, static_cast<int>(q));
            EXPECT_STREQ(tools[0].quantityName(), kind.quantities[q]);
            const Measurement m = measureTool(tools[0], line, {});
            if (m.status != lp::Status::ok) {
                EXPECT_EQ(m.value, 0.0);
            }
        }
    }
    std::filesystem::remove(golden);
    try {
        parseTools(nlohmann::json::array({{{"name", "t"}, {"tool", "nope"}}}), "t.json");
        ADD_FAILURE() << "accepted an unknown tool";
    } catch (const ToolError& e) {
        for (const ToolKindRow& kind : kToolKinds)
            EXPECT_NE(std::string(e.what()).find(kind.name), std::string::npos) << e.what();
    }
}
