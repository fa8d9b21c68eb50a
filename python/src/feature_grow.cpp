// Linking per-line features into trees across lines. Trees are in-out arguments in C++; here
// they are taken (default: none) and the grown trees are returned.
#include "common.h"

namespace lp_py {
namespace {

template <typename T>
std::vector<T> listOf(const py::handle& obj, const char* name) {
    if (obj.is_none()) return {};
    const std::string expected =
        "a list of " + py::str(py::type::of<T>().attr("__name__")).cast<std::string>() + " or None";
    return castArg<std::vector<T>>(obj, name, expected.c_str());
}

std::vector<SSG_lineFeature> lineFeatureList(const py::handle& obj) {
    return castArg<std::vector<SSG_lineFeature>>(obj, "lineFeatures",
                                                 "a list of SSG_lineFeature (one per line)");
}

}  // namespace

void initFeatureGrow(py::module_& m) {
    m.def(
        "sg_getFeatureGrowingTrees",
        [](const List& features, const OptionalList& trees, const SSG_treeGrowParam& p) {
            auto lineFeatures = lineFeatureList(features);
            auto t = listOf<SSG_featureTree>(trees, "trees");
            {
                py::gil_scoped_release release;
                sg_getFeatureGrowingTrees(lineFeatures, t, p);
            }
            return t;
        },
        py::arg("lineFeatures"), py::arg("trees"), py::arg("growParam"),
        "Grows the features of all lines into trees (the open trees given take part) -> trees; "
        "every tree that was open is ended and either retained (treeState 2) or erased. A "
        "feature joins the first fitting open tree in order (not the nearest); new trees are "
        "appended. Only lineIdx and features of each entry are read.");
    m.def(
        "sg_lineFeaturesGrowing",
        [](int lineIdx, bool isLastLine, const Array& features, const OptionalList& trees,
           const SSG_treeGrowParam& p) {
            auto f = recordVector<SSG_basicFeature1D>(features, "lineFeatures");
            auto t = listOf<SSG_featureTree>(trees, "trees");
            sg_lineFeaturesGrowing(lineIdx, isLastLine, f, t, p);
            return t;
        },
        py::arg("lineIdx"), py::arg("isLastLine"), py::arg("lineFeatures"), py::arg("trees"),
        py::arg("growParam"),
        "Feeds one line's features (basic_feature_dtype) -> trees; isLastLine ends every open "
        "tree after placing them. Feeding a scan line by line gives exactly the trees of one "
        "sg_getFeatureGrowingTrees call.");
    m.def(
        "wd_getFeatureGrowingTrees_noTypeMatch",
        [](const List& features, const OptionalList& featureTrees, const OptionalList& endingTrees,
           const SSG_treeGrowParam& p) {
            auto lineFeatures = lineFeatureList(features);
            auto ft = listOf<SSG_featureTree>(featureTrees, "featureTrees"),
                 et = listOf<SSG_featureTree>(endingTrees, "endingTrees");
            {
                py::gil_scoped_release release;
                wd_getFeatureGrowingTrees_noTypeMatch(lineFeatures, ft, et, p);
            }
            return py::make_tuple(ft, et);
        },
        py::arg("lineFeatures"), py::arg("featureTrees"), py::arg("endingTrees"),
        py::arg("growParam"),
        "Growing without type match -> (featureTrees, endingTrees): features into featureTrees, "
        "endings into endingTrees; the last entry ends the open trees of both.");
    auto ending = [](bool angleCheck) {
        return [angleCheck](const Array& endPts, const Lines& scan, bool lineMajor, int endingType,
                            const OptionalList& trees, const SSG_treeGrowParam& p, double refDist) {
            auto e = recordVector<SSG_2DValueI>(endPts, "endPts");
            auto s = scanArg(scan, Access::read, "scanLines");
            auto lines = s.arrayForm();
            // The library cannot see the line count: entries past it are refused here.
            for (const auto& pt : e) {
                const int line = lineMajor ? pt.x : pt.y;
                if (line >= static_cast<int>(lines.size()))
                    throw py::value_error("endPts: line index " + std::to_string(line) +
                                          " past the scan's " + std::to_string(lines.size()) +
                                          " lines");
            }
            auto t = listOf<SSG_featureTree>(trees, "trees");
            py::gil_scoped_release release;
            if (angleCheck)
                sg_getEndingGrowingTrees_angleCheck(e, lines.data(), lineMajor, endingType, t, p,
                                                    refDist);
            else
                sg_getEndingGrowingTrees(e, lines.data(), lineMajor, endingType, t, p);
            return t;
        };
    };
    m.def(
        "sg_getEndingGrowingTrees",
        [f = ending(false)](const Array& endPts, const Lines& scan, bool lineMajor, int endingType,
                            const OptionalList& trees, const SSG_treeGrowParam& p) {
            return f(endPts, scan, lineMajor, endingType, trees, p, 0);
        },
        py::arg("endPts"), py::arg("scanLines"), py::arg("lineMajor"), py::arg("endingType"),
        py::arg("trees"), py::arg("growParam"),
        "Grows end points given by grid position (value2d_dtype; lineMajor: x = line, y = point; "
        "else transposed) -> trees. Each entry becomes a feature of type endingType with value 0 "
        "on line index x; entries must come with x not decreasing. Entries with a negative "
        "index, on a line without points or past the line's point count are skipped; a line "
        "index past the scan is refused with ValueError.");
    m.def("sg_getEndingGrowingTrees_angleCheck", ending(true), py::arg("endPts"),
          py::arg("scanLines"), py::arg("lineMajor"), py::arg("endingType"), py::arg("trees"),
          py::arg("growParam"), py::arg("refDist"),
          "As sg_getEndingGrowingTrees with the direction check: once a position lies refDist or "
          "more from a tree's first node, the step from the tree's reference node must stay "
          "within 45 degrees of the across-lines direction.");
    m.def(
        "sg_getPeakGrowingTrees",
        [](const Lines& linePeaks, const OptionalList& trees, const SSG_treeGrowParam& p) {
            auto lp = recordLists<SSG_basicFeature1D>(linePeaks, "linePeaks");
            auto t = listOf<SSG_featureTree>(trees, "trees");
            {
                py::gil_scoped_release release;
                sg_getPeakGrowingTrees(lp, t, p);
            }
            return t;
        },
        py::arg("linePeaks"), py::arg("trees"), py::arg("growParam"),
        "Grows per-line peaks (a list with one basic_feature_dtype array per line) -> trees; the "
        "last line ends every open tree.");
    m.def(
        "sg_peakFeatureGrowing",
        [](const Lines& linePeaks, const OptionalList& trees, const SSG_treeGrowParam& p) {
            auto lp = recordLists<SSG_basicFeature1D>(linePeaks, "linePeaks");
            auto t = listOf<SSG_featureTree>(trees, "trees");
            {
                py::gil_scoped_release release;
                sg_peakFeatureGrowing(lp, t, p);
            }
            return t;
        },
        py::arg("linePeaks"), py::arg("trees"), py::arg("growParam"),
        "As sg_getPeakGrowingTrees, then fills roiX and roiY of every tree (0 for a tree without "
        "nodes).");
    m.def(
        "sg_lineGapsGrowing",
        [](int lineIdx, bool isLastLine, const Array& gaps, const OptionalList& trees,
           const SSG_treeGrowParam& p) {
            auto g = recordVector<SSG_basicFeatureGap>(gaps, "lineGaps");
            auto t = listOf<SSG_gapFeatureTree>(trees, "trees");
            sg_lineGapsGrowing(lineIdx, isLastLine, g, t, p);
            return t;
        },
        py::arg("lineIdx"), py::arg("isLastLine"), py::arg("lineGaps"), py::arg("trees"),
        py::arg("growParam"),
        "Feeds one line's gaps (gap_feature_dtype) -> trees; they join by their midpoints. Ended "
        "trees longer than minLTypeTreeLen stay with state 2, the rest are erased.");
    m.def(
        "sg_getFeatureGrowingTrees_semiCircle",
        [](const List& features, int lineIdx, int lineNum, const OptionalList& trees,
           const OptionalList& validTrees, const OptionalList& invalidTrees,
           const SSG_treeGrowParam& p) {
            auto f = recordVector<SSG_featureSemiCircle>(features, "lineFeatures");
            auto t = listOf<SSG_semiCircleFeatureTree>(trees, "trees");
            auto v = listOf<SSG_semiCircleFeatureTree>(validTrees, "validTrees"),
                 iv = listOf<SSG_semiCircleFeatureTree>(invalidTrees, "invalidTrees");
            sg_getFeatureGrowingTrees_semiCircle(f, lineIdx, lineNum, t, v, iv, p);
            storeRecords(features, f);
            return py::make_tuple(t, v, iv);
        },
        py::arg("lineFeatures"), py::arg("lineIdx"), py::arg("lineNum"), py::arg("trees"),
        py::arg("validTrees"), py::arg("invalidTrees"), py::arg("growParam"),
        "Feeds one line's semicircles (semicircle_dtype) -> (trees, validTrees, invalidTrees); "
        "ended trees move to validTrees (longer than minVTypeTreeLen) or invalidTrees. "
        "Candidates that fit the same tree compete: the one closest in y joins. The last line is "
        "lineIdx == lineNum - 1.\n\nWrites into lineFeatures when it is a writable array: flag 5 "
        "on the competing candidates.");
    m.def(
        "wd_getSegFeatureGrowingTrees",
        [](const Lines& lineSegs, const OptionalList& trees, const SSG_treeGrowParam& p) {
            auto s = recordLists<SWD_segFeature>(lineSegs, "lineSegs");
            auto t = listOf<SWD_segFeatureTree>(trees, "trees");
            {
                py::gil_scoped_release release;
                wd_getSegFeatureGrowingTrees(s, t, p);
            }
            return t;
        },
        py::arg("lineSegs"), py::arg("trees"), py::arg("growParam"),
        "Grows per-line segments (one seg_feature_dtype array per line) -> trees; ended trees "
        "whose length across the lines does not exceed minLTypeTreeLen are erased.");
    m.def(
        "sg_LVFeatureGrowing",
        [](const py::list& lineFeatures, const OptionalList& trees, const SSG_bagParam& bag,
           const SSG_treeGrowParam& p) {
            auto f = lineFeatureList(lineFeatures);
            auto t = listOf<SSG_featureTree>(trees, "trees");
            std::vector<SSG_2DValueI> startPts, endPts;
            {
                py::gil_scoped_release release;
                sg_LVFeatureGrowing(f, t, bag, p, startPts, endPts);
            }
            // Written back into the records given; an entry converted from a tuple has none.
            for (size_t i = 0; i < f.size(); ++i)
                if (py::isinstance<SSG_lineFeature>(lineFeatures[i]))
                    lineFeatures[i].cast<SSG_lineFeature&>() = f[i];
            return py::make_tuple(t, recordArray(std::move(startPts)),
                                  recordArray(std::move(endPts)));
        },
        py::arg("lineFeatures"), py::arg("trees"), py::arg("bagParam"), py::arg("growParam"),
        "L/V growing with head and tail extension -> (trees, startPts, endPts) (value2d_dtype). "
        "lineFeatures must hold line k at position k. Small slope and V trees are erased; roiX "
        "and roiY of the others are filled.\n\nWrites into the SSG_lineFeature objects of "
        "lineFeatures: segment ends absorbed by a tree are retyped to the tree's type.");
}

}  // namespace lp_py
