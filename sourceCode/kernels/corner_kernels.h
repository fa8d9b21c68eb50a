// The hot loops of the corner detector (sourceCode/SG_lineFeature/corner_*.cpp), as kernels with
// a scalar twin: see kernels/dispatch.h. Their rules and the bounds they rely on are in
// docs/corner_detector.md; every variant gives the scalar twin's results bit for bit.
#ifndef LP_KERNELS_CORNER_KERNELS_H
#define LP_KERNELS_CORNER_KERNELS_H

#include <cstddef>
#include <cstdint>
#include <limits>

#include "SG_baseDataType.h"
#include "kernels/dispatch.h"

namespace lp::kernels {

// ---- copying the measured points of a line --------------------------------------------------

enum class CopyPtIdx { no, yes };
enum class CopyMask { all, onlyMaskValue };

struct CornerCopyForm {
    CopyPtIdx ptIdx = CopyPtIdx::no;
    CopyMask mask = CopyMask::all;
    int maskValue = 0;
};

// Writes array position, y and z (and ptIdx into idx with CopyPtIdx::yes) of the listed points
// of line[0 .. count-1] into the first slots of arrays holding count entries; returns how many.
std::size_t cornerCopy(const SKrNL3DPosition* line, int count, const CornerCopyForm& form, int* pos,
                       double* y, double* z, int32_t* idx);

// ---- path lengths and segment starts ---------------------------------------------------------

// How consecutive points are cut into segments (see SegmentRule in corner_detector.h).
enum class CornerCut { none, holes, steps, stepsAndGaps };

struct CornerCutRule {
    CornerCut cut = CornerCut::none;
    double jumpHeight = 0.0;
    double jumpWidth = 0.0;
};

struct CornerPath {
    double length;  // arc[n - 1]
    int yDescents;  // points whose y is below their predecessor's
    int cuts;       // entries written to starts
};

// arc[0] = 0 and arc[w] the path length |p_1 - p_0| + ... + |p_w - p_{w-1}| (y-z plane) for
// w < n (n >= 1), summed four steps at a time as addFourSteps (corner_kernels_body.h) does; writes
// to starts (room for n entries) every w >= 1 at which the rule starts a new segment, in order.
CornerPath cornerMeasure(const int* pos, const double* y, const double* z, int n,
                         const CornerCutRule& rule, double* arc, int* starts);

// ---- direction search ------------------------------------------------------------------------

// Whether a found candidate must also be nearer than the gate.
enum class SearchGate { open, gated };
// Whether a point with one side only is searched on its other side too.
enum class SearchSides { both, oneSidedToo };
// What the search proves about each point's turn, into state (docs/corner_detector.md).
enum class SearchBound { none, below, belowOrNegative };

// States of a point in the bounded search and scan.
constexpr uint8_t kCornerNoPair = 0;
constexpr uint8_t kCornerBelow = 1;  // paired, |cornerAngle| < t proven without its value
constexpr uint8_t kCornerExact = 2;  // paired, cornerAngle to be computed
constexpr uint8_t kCornerNeg = 3;    // paired, cornerAngle <= -t proven without its value

struct CornerSearch {
    const double* y;
    const double* z;
    const double* arc;  // arc[n] must be +infinity (the end mark)
    int lo;
    int hi;
    double reach2;     // a candidate is reached when its squared distance is >= reach2
    double gate2;      // and accepted, when gated, only when below gate2
    double skipBelow;  // path lengths below this cannot reach the scale
    double tq = 0.0;
    double tqNeg = std::numeric_limits<double>::infinity();
    SearchGate gate = SearchGate::open;
    SearchSides sides = SearchSides::both;
    SearchBound bound = SearchBound::none;
    int* reachFrom;  // scratch, one per point
    int* after;
    int* before;
    uint8_t* state;  // written only with a bound
};

// Pairs the points lo .. hi, searching only inside lo .. hi.
void cornerSearch(const CornerSearch& s);

using CornerCopyFn = std::size_t(const SKrNL3DPosition* line, int count, const CornerCopyForm& form,
                                 int* pos, double* y, double* z, int32_t* idx);
using CornerMeasureFn = CornerPath(const int* pos, const double* y, const double* z, int n,
                                   const CornerCutRule& rule, double* arc, int* starts);
using CornerSearchFn = void(const CornerSearch& s);

namespace scalar {
CornerCopyFn cornerCopy;
CornerMeasureFn cornerMeasure;
CornerSearchFn cornerSearch;
}  // namespace scalar
namespace sse2 {
CornerCopyFn cornerCopy;
CornerMeasureFn cornerMeasure;
CornerSearchFn cornerSearch;
}  // namespace sse2
namespace avx2 {
CornerCopyFn cornerCopy;
CornerMeasureFn cornerMeasure;
CornerSearchFn cornerSearch;
}  // namespace avx2
inline constexpr KernelForms<CornerCopyFn*> kCornerCopyForms{scalar::cornerCopy, sse2::cornerCopy,
                                                             nullptr, avx2::cornerCopy};
inline constexpr KernelForms<CornerMeasureFn*> kCornerMeasureForms{
    scalar::cornerMeasure, sse2::cornerMeasure, nullptr, avx2::cornerMeasure};
inline constexpr KernelForms<CornerSearchFn*> kCornerSearchForms{
    scalar::cornerSearch, sse2::cornerSearch, nullptr, avx2::cornerSearch};

}  // namespace lp::kernels

#endif  // LP_KERNELS_CORNER_KERNELS_H
