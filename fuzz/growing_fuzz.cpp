// Feature growing: random feature streams (codes inside and outside the table, NaN and huge
// coordinates, line indices out of order) and tree vectors that the host carries between calls,
// as earlier calls leave them or filled by hand.
#include <cstdint>
#include <vector>

#include "SG_featureGrow.h"
#include "fuzz_input.h"

namespace {

// Drives tree growing routines with one parameter set and a vector of starting trees, both built
// before a byte modulo 10 picks the routine. Features are built bottom up: feature() makes one,
// lineOfFeatures() a line of them, lineFeatures() a stream of lines, while featureTrees()
// completes the trees begun by handTrees(). Cases that call a routine repeatedly pass the same
// tree vectors again, so what one call leaves is input to the next. The gap, semicircle and
// segment cases use vectors of their own.
SSG_treeGrowParam growParam(lp_fuzz::Input& in) {
    SSG_treeGrowParam p;
    p.yDeviationMax = in.param(5.0);
    p.zDeviationMax = in.param(5.0);
    p.maxLineSkipNum = in.flag() ? static_cast<int32_t>(in.range(-1, 6)) : in.anyInt();
    p.maxSkipDistance = in.param(5.0);
    p.minLTypeTreeLen = in.param(3.0);
    p.minVTypeTreeLen = in.param(3.0);
    return p;
}

int featureCode(lp_fuzz::Input& in) {
    const uint8_t b = in.byte();
    // Of the 256 byte values, 200 give codes 0 to 15, 30 a range reaching past both ends of that,
    // and 26 any integer. A byte of 37, for example, gives 5.
    if (b < 200) return static_cast<int>(b % 16);
    if (b < 230) return static_cast<int>(in.range(-3, 40));
    return in.anyInt();
}

// A feature near a slowly drifting track, so that features of consecutive lines join trees.
SSG_basicFeature1D feature(lp_fuzz::Input& in, int line) {
    SSG_basicFeature1D f;
    f.featureType = featureCode(in);
    f.jumpPos2D = {line, static_cast<int32_t>(in.range(0, 200))};
    const uint8_t sel = in.byte();
    if (sel < 220)
        f.jumpPos = {0.5 * line, static_cast<double>(f.jumpPos2D.y) * 0.1 + in.range(0, 8) * 0.1,
                     10.0 + in.range(0, 8) * 0.25};
    else
        f.jumpPos = in.point();
    if (in.byte() < 16) f.jumpPos2D.x = in.anyInt();
    f.featureValue = in.param(1.0);
    return f;
}

std::vector<SSG_basicFeature1D> lineOfFeatures(lp_fuzz::Input& in, int line) {
    std::vector<SSG_basicFeature1D> v(static_cast<size_t>(in.range(0, 6)));
    for (SSG_basicFeature1D& f : v) f = feature(in, line);
    return v;
}

std::vector<SSG_lineFeature> lineFeatures(lp_fuzz::Input& in) {
    std::vector<SSG_lineFeature> lines(static_cast<size_t>(in.range(0, 40)));
    for (size_t k = 0; k < lines.size(); ++k) {
        int idx = static_cast<int>(k);
        // About one line in thirteen has its index redrawn, as any integer or one close by. At k =
        // 10 an offset of -2 yields 8, which can repeat an earlier index and breaks the rising
        // order.
        if (in.byte() < 20) idx = in.flag() ? in.anyInt() : static_cast<int>(k) + static_cast<int>(in.range(-3, 3));
        lines[k].lineIdx = idx;
        lines[k].features = lineOfFeatures(in, idx);
        lines[k].endings = lineOfFeatures(in, idx);
        for (SSG_basicFeature1D& e : lines[k].endings)
            if (in.byte() < 200) e.featureType = 6 + (in.byte() & 1);
    }
    return lines;
}

// Trees the host hands in: none, trees of a first growing call, or records filled by hand
// (any state, type and reference index, now and then without nodes).
template <typename Tree>
void handTrees(lp_fuzz::Input& in, std::vector<Tree>& trees) {
    const int n = static_cast<int>(in.range(0, 4));
    for (int t = 0; t < n; ++t) {
        Tree tree{};
        tree.treeState = static_cast<int32_t>(in.range(0, 3));
        tree.sLineIdx = static_cast<int32_t>(in.range(0, 20));
        tree.eLineIdx = tree.sLineIdx;
        const int nodes = in.byte() < 24 ? 0 : static_cast<int>(in.range(1, 5));
        for (int k = 0; k < nodes; ++k) tree.treeNodes.push_back(feature(in, tree.sLineIdx + k));
        tree.eLineIdx = tree.sLineIdx + (nodes > 0 ? nodes - 1 : 0);
        trees.push_back(tree);
    }
}

void featureTrees(lp_fuzz::Input& in, std::vector<SSG_featureTree>& trees) {
    handTrees(in, trees);
    for (SSG_featureTree& t : trees) {
        t.treeType = featureCode(in);
        t.refNodeIdx = in.flag() ? -1 : static_cast<int32_t>(in.range(-2, 8));
        t.roiX = {0, -1};
        t.roiY = {0, -1};
    }
}

void run(lp_fuzz::Input& in) {
    const SSG_treeGrowParam gp = growParam(in);
    std::vector<SSG_featureTree> trees;
    featureTrees(in, trees);
    switch (in.byte() % 10) {
        case 0: {
            std::vector<SSG_lineFeature> lines = lineFeatures(in);
            sg_getFeatureGrowingTrees(lines, trees, gp);
            // After a batch with at least one line no tree may be left in state 1. Without lines
            // the check is skipped, because handTrees() may itself have supplied trees in that
            // state.
            if (!lines.empty())
                for (const SSG_featureTree& t : trees)
                    if (t.treeState == 1) __builtin_trap();
            // A second scan on the same vector: the retained trees take part as ended trees.
            std::vector<SSG_lineFeature> more = lineFeatures(in);
            sg_getFeatureGrowingTrees(more, trees, gp);
            break;
        }
        case 1: {
            const int lines = static_cast<int>(in.range(0, 40));
            for (int k = 0; k < lines; ++k) {
                const int idx = in.byte() < 16 ? in.anyInt() : k;
                std::vector<SSG_basicFeature1D> f = lineOfFeatures(in, idx);
                // The second argument is true on the last line and now and then earlier, so more
                // lines can follow a call that was told it was the last.
                sg_lineFeaturesGrowing(idx, k == lines - 1 || in.byte() < 4, f, trees, gp);
            }
            break;
        }
        case 2: {
            std::vector<SSG_lineFeature> lines = lineFeatures(in);
            std::vector<SSG_featureTree> endingTrees;
            featureTrees(in, endingTrees);
            wd_getFeatureGrowingTrees_noTypeMatch(lines, trees, endingTrees, gp);
            break;
        }
        case 3:
        case 4: {
            // End points address a scan, as the region analysis finds them; now and then they
            // address nothing at all.
            std::vector<std::vector<SKrNL3DPosition>> scan = in.scan(24, 64);
            std::vector<SKrNL3DLaserLine> view = lp_fuzz::arrayView(scan);
            const bool lineMajor = in.flag();
            std::vector<SSG_2DValueI> pts(static_cast<size_t>(in.range(0, 64)));
            int x = 0;
            // The array form carries no line count: a line index past the scan cannot be told
            // from a real line, so positions keep their line inside the scan (or negative);
            // point indices may lie anywhere.
            const int lineCount = static_cast<int>(view.size());
            for (SSG_2DValueI& p : pts) {
                // Runs on as an accumulator: draws of 1, 0, 2 give x = 1, 1, 3, so it repeats or
                // skips but does not go back. Overriding p.x below leaves x intact for later
                // points.
                x += static_cast<int>(in.range(0, 2));
                p = {x, static_cast<int32_t>(in.range(0, 64)), 0, 0.0, 0};
                if (in.byte() < 24) p.x = in.anyInt(40);
                if (in.byte() < 24) p.y = in.anyInt(80);
                // A reference, so the correction on the next line writes into whichever coordinate
                // names the scan line. With ten lines, 23 becomes 3; negative values pass
                // unchanged, and an empty scan gives -1 instead of a division by zero.
                int32_t& line = lineMajor ? p.x : p.y;
                if (line >= lineCount) line = lineCount > 0 ? line % lineCount : -1;
            }
            const int endingType = in.flag() ? 6 + (in.byte() & 1) : featureCode(in);
            SKrNL3DLaserLine* lines = view.empty() ? nullptr : view.data();
            if (lines == nullptr) break;  // a scan pointer the positions cannot address
            if (in.flag()) sg_getEndingGrowingTrees(pts, lines, lineMajor, endingType, trees, gp);
            else sg_getEndingGrowingTrees_angleCheck(pts, lines, lineMajor, endingType, trees, gp, in.param(5.0));
            lp_fuzz::checkHostData(view);
            break;
        }
        case 5:
        case 6: {
            std::vector<std::vector<SSG_basicFeature1D>> peaks(static_cast<size_t>(in.range(0, 40)));
            for (size_t k = 0; k < peaks.size(); ++k) peaks[k] = lineOfFeatures(in, static_cast<int>(k));
            if (in.flag()) sg_getPeakGrowingTrees(peaks, trees, gp);
            else sg_peakFeatureGrowing(peaks, trees, gp);
            break;
        }
        case 7: {
            std::vector<SSG_gapFeatureTree> gapTrees;
            const int lines = static_cast<int>(in.range(0, 30));
            for (int k = 0; k < lines; ++k) {
                std::vector<SSG_basicFeatureGap> gaps(static_cast<size_t>(in.range(0, 4)));
                for (SSG_basicFeatureGap& g : gaps) {
                    g = SSG_basicFeatureGap{};
                    g.lineIdx = in.byte() < 16 ? in.anyInt() : k;
                    const SSG_basicFeature1D a = feature(in, k), b = feature(in, k);
                    // Two independent draws on the same line, so the gap's end can lie before its
                    // start or coincide with it.
                    g.gapStart = {a.jumpPos2D.y, a.jumpPos};
                    g.gapEnd = {b.jumpPos2D.y, b.jumpPos};
                }
                sg_lineGapsGrowing(k, k == lines - 1, gaps, gapTrees, gp);
            }
            break;
        }
        case 8: {
            std::vector<SSG_semiCircleFeatureTree> sc, valid, invalid;
            const int lineNum = static_cast<int>(in.range(0, 30));
            // Runs one step past lineNum - 1, so a call with k equal to lineNum is made as well:
            // lineNum = 2 gives k = 0, 1, 2, and lineNum = 0 still gives one call.
            for (int k = 0; k < lineNum + 1; ++k) {
                std::vector<SSG_featureSemiCircle> f(static_cast<size_t>(in.range(0, 4)));
                for (SSG_featureSemiCircle& s : f) {
                    const SSG_basicFeature1D a = feature(in, k);
                    s = {static_cast<int32_t>(in.range(0, 6)), in.byte() < 16 ? in.anyInt() : k, a.jumpPos2D.y,
                         a.jumpPos2D.y + 4, a.jumpPos2D.y + 2, a.jumpPos, in.param(4.0), a.jumpPos.z};
                }
                sg_getFeatureGrowingTrees_semiCircle(f, k, lineNum, sc, valid, invalid, gp);
            }
            break;
        }
        default: {
            if (in.flag()) {
                std::vector<std::vector<SWD_segFeature>> segs(static_cast<size_t>(in.range(0, 30)));
                for (size_t k = 0; k < segs.size(); ++k) {
                    segs[k].resize(static_cast<size_t>(in.range(0, 4)));
                    for (SWD_segFeature& s : segs[k]) {
                        const SSG_basicFeature1D a = feature(in, static_cast<int>(k)), b = feature(in, static_cast<int>(k));
                        s = {in.byte() < 16 ? in.anyInt() : static_cast<int32_t>(k), a.jumpPos2D.y, b.jumpPos2D.y,
                             a.jumpPos, b.jumpPos};
                    }
                }
                std::vector<SWD_segFeatureTree> segTrees;
                wd_getSegFeatureGrowingTrees(segs, segTrees, gp);
            } else {
                std::vector<SSG_lineFeature> lines = lineFeatures(in);
                std::vector<SSG_2DValueI> starts, ends;
                // Unlike the segment branch, this one hands over the starting trees, so growth may
                // meet trees that no earlier call produced.
                sg_LVFeatureGrowing(lines, trees, {in.param(40.0), in.param(60.0), in.param(10.0)}, gp, starts, ends);
            }
            break;
        }
    }
}

}  // namespace

// run() has internal linkage and no other caller here, so this line is what ties it to the fuzzer.
LP_FUZZ_TARGET(run)
