// Run building of the outlier removal, shared by the per-line removals and the two-directional
// noise filter. A run is a maximal stretch of valid entries (z > 1e-4) in which every valid entry
// continues the previous valid one; invalid entries in between neither end a run nor count in it.
#ifndef LP_SG_LINEFEATURE_OUTLIER_RUNS_H
#define LP_SG_LINEFEATURE_OUTLIER_RUNS_H

#include <cmath>
#include <type_traits>

#include "SG_baseDataType.h"
#include "SG_baseFunc/constants.h"

namespace lp::detail {

// A closed run: first and last valid index and the number of valid entries in between.
struct OutlierRun {
    int first;
    int last;
    int count;
};

// Jump measures between a valid entry and the previous valid one.
struct ZJump {
    double operator()(const SKrNL3DPoint& prev, const SKrNL3DPoint& cur) const {
        return std::fabs(cur.z - prev.z);
    }
    double operator()(double prevZ, double curZ) const { return std::fabs(curZ - prevZ); }
};

struct DistJump {
    double operator()(const SKrNL3DPoint& prev, const SKrNL3DPoint& cur) const {
        const double dx = cur.x - prev.x;
        const double dy = cur.y - prev.y;
        const double dz = cur.z - prev.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
};

inline double sampleZ(const SKrNL3DPoint& p) { return p.z; }
inline double sampleZ(double z) { return z; }

// The run building one entry at a time: step(i, cur) takes entry i (indices rising), finish()
// closes the last run. onRun(run) is called as each run closes. A run closes before the next one
// opens and covers only indices already stepped, so onRun may invalidate the run's entries
// without disturbing the rest of the pass. Many of these side by side follow many sequences at
// once (the columns of a scan, read line by line).
template <class Value>
struct OutlierRunState {
    bool open = false;
    OutlierRun run{0, 0, 0};
    Value prev{};

    template <class Jump, class OnRun>
    inline void step(int i, const Value& cur, Jump jump, double continuityTh, OnRun onRun) {
        if (!lp::isMeasuredStrict(sampleZ(cur))) return;
        if (open && jump(prev, cur) < continuityTh) {
            ++run.count;
            run.last = i;
        } else {
            if (open) onRun(run);
            run = OutlierRun{i, i, 1};
            open = true;
        }
        prev = cur;
    }

    template <class OnRun>
    inline void finish(OnRun onRun) {
        if (open) onRun(run);
        open = false;
    }
};

// Visits the runs of entries 0 .. n-1 in index order. sample(i) yields entry i (a point or a
// bare z), jump measures the step from the previous valid entry, and onRun(run) is called as each
// run closes, with the guarantees of OutlierRunState.
template <class Sample, class Jump, class OnRun>
inline void forEachOutlierRun(int n, Sample sample, Jump jump, double continuityTh, OnRun onRun) {
    OutlierRunState<std::decay_t<decltype(sample(0))>> state;
    for (int i = 0; i < n; ++i) state.step(i, sample(i), jump, continuityTh, onRun);
    state.finish(onRun);
}

// The outlier rule: the count is compared as a double, strictly.
inline bool isOutlierRun(const OutlierRun& run, double outlierTh) {
    return static_cast<double>(run.count) < outlierTh;
}

// Eight entries at a time where they only continue the open run (the common case on a measured
// surface), entry by entry elsewhere: bit for bit the run building above, with one branch per
// eight entries on the common path.
constexpr int kRunBlock = 8;

// 1 when z, measured, continues a run whose last valid entry was prev, else 0 (no branch).
inline unsigned continuesRun(double prev, double z, double continuityTh) {
    return static_cast<unsigned>(isMeasuredStrict(z)) &
           static_cast<unsigned>(ZJump{}(prev, z) < continuityTh);
}

// The in-place z-jump removal on line[0 .. n-1]: the z of every point of an outlier run
// becomes 0.
inline void removeLineOutliers(SKrNL3DPosition* line, int n, const SSG_outlierFilterParam& param) {
    const double th = param.continuityTh;
    auto onRun = [line, &param](const OutlierRun& run) {
        if (!isOutlierRun(run, param.outlierTh)) return;
        for (int k = run.first; k <= run.last; ++k) line[k].pt3D.z = 0.0;
    };
    OutlierRunState<double> state;
    int i = 0;
    for (; i + kRunBlock <= n; i += kRunBlock) {
        if (state.open) {
            double prev = state.prev;
            unsigned all = 1;
            for (int b = 0; b < kRunBlock; ++b) {
                const double z = line[i + b].pt3D.z;
                all &= continuesRun(prev, z, th);
                prev = z;
            }
            if (all) {
                state.run.count += kRunBlock;
                state.run.last = i + kRunBlock - 1;
                state.prev = prev;
                continue;
            }
        }
        for (int b = 0; b < kRunBlock; ++b) state.step(i + b, line[i + b].pt3D.z, ZJump{}, th, onRun);
    }
    for (; i < n; ++i) state.step(i, line[i].pt3D.z, ZJump{}, th, onRun);
    state.finish(onRun);
}

}  // namespace lp::detail

#endif  // LP_SG_LINEFEATURE_OUTLIER_RUNS_H
