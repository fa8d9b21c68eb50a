// Builders for the feature-growing tests and benchmarks: parameter blocks, scans of crossing and
// interrupted edges, and a literal reference grower that scans every tree of the vector.
#ifndef LP_TESTS_GROWING_BUILDERS_H
#define LP_TESTS_GROWING_BUILDERS_H

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "SG_baseDataType.h"
#include "scan_builders.h"

namespace lp_test {

inline SSG_treeGrowParam growParam(double yDev, double zDev, int maxSkip, double maxSkipDist,
                                   double minL = 0.0, double minV = 0.0) {
    return SSG_treeGrowParam{yDev, zDev, maxSkip, maxSkipDist, minL, minV};
}

inline SSG_lineFeature lineOf(int lineIdx, std::vector<SSG_basicFeature1D> features,
                              std::vector<SSG_basicFeature1D> endings = {}) {
    SSG_lineFeature l;
    l.lineIdx = lineIdx;
    l.features = std::move(features);
    l.endings = std::move(endings);
    return l;
}

// A feature on line `line` at across-lines position x = line (one unit per line).
inline SSG_basicFeature1D nodeAt(int type, int line, double y, double z = 0.0,
                                 double value = 0.0) {
    return makeFeature(type, line, static_cast<int>(y), static_cast<double>(line), y, z, value);
}

// A scan of `edges` edges that drift in y (so that they cross each other), drop out for a few
// lines now and then, change type among the compatible codes, and noise features in between.
// Line spacing varies so that both branches of the gap rule are used.
inline std::vector<SSG_lineFeature> randomEdgeScan(int lineCount, int edges, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    struct Edge {
        double y, dy, z;
        int type, off;
    };
    std::vector<Edge> e(static_cast<size_t>(edges));
    for (auto& ed : e)
        ed = {u(rng) * 200.0, (u(rng) - 0.5) * 1.5, u(rng) * 10.0, 1 + static_cast<int>(u(rng) * 5), 0};
    std::vector<SSG_lineFeature> scan;
    double x = 0.0;
    for (int k = 0; k < lineCount; ++k) {
        x += u(rng) < 0.1 ? 3.0 : 1.0;
        SSG_lineFeature l;
        l.lineIdx = k;
        for (auto& ed : e) {
            ed.y += ed.dy;
            if (ed.y < 0.0 || ed.y > 200.0) ed.dy = -ed.dy;
            ed.z += (u(rng) - 0.5) * 0.4;
            if (ed.off > 0) {
                --ed.off;
                continue;
            }
            if (u(rng) < 0.03) ed.off = 1 + static_cast<int>(u(rng) * 5);
            int type = ed.type;
            if (type == 1 && u(rng) < 0.2) type = 3;
            if (type == 5 && u(rng) < 0.2) type = 4;
            l.features.push_back(makeFeature(type, k, static_cast<int>(ed.y), x, ed.y, ed.z, u(rng)));
        }
        const int noise = static_cast<int>(u(rng) * 4);
        for (int n = 0; n < noise; ++n)
            l.features.push_back(makeFeature(1 + static_cast<int>(u(rng) * 8), k, 0, x,
                                             u(rng) * 200.0, u(rng) * 10.0, u(rng)));
        scan.push_back(std::move(l));
    }
    return scan;
}

// The growing rules written out literally: every tree of the vector is compared, the ending pass
// walks the whole vector from the back and erases at once. Used as the oracle for the grower.
struct PlainGrower {
    SSG_treeGrowParam p;
    bool (*typeMatch)(int, int);
    bool (*retain)(SSG_featureTree&, double, double);

    bool fits(const SSG_featureTree& t, const SSG_basicFeature1D& f) const {
        if (t.treeState == 2) return false;
        const SSG_basicFeature1D& last = t.treeNodes.back();
        if (f.jumpPos2D.x == last.jumpPos2D.x) return false;
        if (!(std::fabs(f.jumpPos.y - last.jumpPos.y) < p.yDeviationMax)) return false;
        if (!(std::fabs(f.jumpPos.z - last.jumpPos.z) < p.zDeviationMax)) return false;
        if (!(std::abs(f.jumpPos2D.x - last.jumpPos2D.x) < p.maxLineSkipNum) &&
            !(std::fabs(f.jumpPos.x - last.jumpPos.x) < p.maxSkipDistance))
            return false;
        return typeMatch(t.treeType, f.featureType);
    }

    void place(const SSG_basicFeature1D& f, int lineIdx, std::vector<SSG_featureTree>& trees) const {
        for (SSG_featureTree& t : trees) {
            if (!fits(t, f)) continue;
            t.eLineIdx = lineIdx;
            t.treeNodes.push_back(f);
            t.valueSum += f.featureValue;
            return;
        }
        SSG_featureTree t{};
        t.treeState = 1;
        t.treeType = f.featureType;
        t.sLineIdx = t.eLineIdx = lineIdx;
        t.valueSum = f.featureValue;
        t.treeNodes.push_back(f);
        t.refNodeIdx = -1;
        trees.push_back(std::move(t));
    }

    void endingPass(int lineIdx, bool isLast, std::vector<SSG_featureTree>& trees) const {
        for (size_t k = trees.size(); k-- > 0;) {
            SSG_featureTree& t = trees[k];
            if (t.treeState != 1) continue;
            const bool ends = isLast || (p.maxLineSkipNum > 0 &&
                                         std::abs(lineIdx - t.treeNodes.back().jumpPos2D.x) >
                                             p.maxLineSkipNum);
            if (!ends) continue;
            t.treeState = 2;
            if (!retain(t, p.minLTypeTreeLen, p.minVTypeTreeLen))
                trees.erase(trees.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
};

// The first difference between two tree vectors (field by field, nodes included), or "".
inline std::string treeDifference(const std::vector<SSG_featureTree>& a,
                                  const std::vector<SSG_featureTree>& b) {
    if (a.size() != b.size())
        return "tree counts " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        const SSG_featureTree& s = a[i];
        const SSG_featureTree& t = b[i];
        const std::string at = "tree " + std::to_string(i) + ": ";
        if (s.treeState != t.treeState || s.treeType != t.treeType || s.sLineIdx != t.sLineIdx ||
            s.eLineIdx != t.eLineIdx || s.refNodeIdx != t.refNodeIdx)
            return at + "header";
        if (s.valueSum != t.valueSum) return at + "valueSum";
        if (s.roiX.min != t.roiX.min || s.roiX.max != t.roiX.max || s.roiY.min != t.roiY.min ||
            s.roiY.max != t.roiY.max)
            return at + "roi";
        if (s.treeNodes.size() != t.treeNodes.size()) return at + "node count";
        for (size_t n = 0; n < s.treeNodes.size(); ++n) {
            const SSG_basicFeature1D& u = s.treeNodes[n];
            const SSG_basicFeature1D& v = t.treeNodes[n];
            if (u.featureType != v.featureType || u.jumpPos2D.x != v.jumpPos2D.x ||
                u.jumpPos2D.y != v.jumpPos2D.y || u.jumpPos.x != v.jumpPos.x ||
                u.jumpPos.y != v.jumpPos.y || u.jumpPos.z != v.jumpPos.z ||
                u.featureValue != v.featureValue)
                return at + "node " + std::to_string(n);
        }
    }
    return "";
}

}  // namespace lp_test

#endif  // LP_TESTS_GROWING_BUILDERS_H
