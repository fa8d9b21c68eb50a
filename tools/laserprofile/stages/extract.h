// The extraction stage: every extractor is one row of a table holding its name, its parameter
// sections, its colour in the pictures, the kind of record its features are, its per-line call,
// its growing call and whether it runs live. The command-line names, the --params sections, the
// pictures' colours and the report's type names all come from the rows: adding an extractor is
// adding a row (and its test).
#ifndef LP_TOOL_EXTRACT_H
#define LP_TOOL_EXTRACT_H

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "options.h"
#include "results.h"
#include "scan.h"

namespace lp_tool {

// The features of one kind found on one line; each kind fills the vector of its record type.
struct KindFeatures {
    int lineIdx = 0;
    std::vector<SSG_basicFeature1D> basic;
    std::vector<SSG_basicFeatureGap> gaps;
    std::vector<SSG_featureSemiCircle> semis;
    std::vector<SWD_segFeature> segs;
    long long count() const;
};

// What the per-line calls need besides the line: the parameters and the ground level.
struct ExtractContext {
    const Params* params = nullptr;
    double groundZ = 0;
    const std::vector<size_t>* toolOrder = nullptr;  // measurementOrder of the run's tools, once
};

// A tree that ended, with its creation number: sorting by it gives the library's tree order.
struct EndedTree {
    long long id = 0;
    TreeSummary tree;
};

// The growing state of one kind: only the open trees, ended ones leave as they end.
struct GrowState {
    std::vector<SSG_featureTree> trees;
    std::vector<SSG_gapFeatureTree> gapTrees;
    std::vector<long long> ids;  // creation numbers of the open trees
    std::vector<SSG_semiCircleFeatureTree> semiOpen, semiValid, semiInvalid;
    std::vector<std::vector<SWD_segFeature>> segLines;  // kinds grown only at the end
    long long nextId = 0;
};

// What an extractor's features are: points that carry the library's feature codes, or records
// whose kind is their type (gaps, semicircles, segments).
enum class RecordKind { Point, Gap, SemiCircle, Segment };

struct ExtractorRow {
    const char* name;
    // The parameter sections it reads, over the fields of p (the keys of --params).
    std::vector<Section> (*sections)(Params& p);
    cv::Scalar colour;  // BGR, of its features and trees in the pictures
    RecordKind record;
    // Finds the features of line i (levelled and cleaned); scratch is a line to copy into.
    void (*extract)(const ExtractContext& ctx, int i, Line& line, Line& scratch, KindFeatures& out);
    // Grows line i's features; `last` ends every open tree. Ended trees go to `ended`.
    void (*grow)(GrowState& state, KindFeatures& f, int i, bool last, const SSG_treeGrowParam& g,
                 std::vector<EndedTree>& ended);
    // Whether its growing keeps only open trees, as a run without end needs.
    bool live;
};

extern const std::vector<ExtractorRow> kExtractorRows;

// The row's bit in an extractor set (bit k is row k).
unsigned extractorBit(const ExtractorRow& row);
// Every row's bit.
unsigned allExtractors();
// The row of that name, or null.
const ExtractorRow* findExtractor(const std::string& name);
// The rows chosen by a bit set, in table order.
std::vector<const ExtractorRow*> chosenRows(unsigned extractors);

// "all", "none" or a comma-separated list of row names; ToolError on an unknown name.
unsigned parseExtractors(const std::string& list);

}  // namespace lp_tool

#endif  // LP_TOOL_EXTRACT_H
