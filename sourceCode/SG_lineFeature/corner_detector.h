// The corner detector shared by every corner-based extractor of a scan line.
//
// An extractor lists the measured points of its line (buildWorkList, optionally cut into
// segments), asks findCorners for the corners under a pairing and a suppression rule, then
// classifies and reports them. Indices handed between the steps are working-list indices.
// The stages and the bounds they rely on: docs/corner_detector.md.
#ifndef LP_SG_LINEFEATURE_CORNER_DETECTOR_H
#define LP_SG_LINEFEATURE_CORNER_DETECTOR_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "SG_baseDataType.h"
#include "SG_baseFunc/constants.h"
#include "SG_featureCodes.h"
#include "kernels/corner_kernels.h"

namespace lp::detail {

// A point takes part in the corner family only when z > 1e-4: z exactly 1e-4 is not measured.
inline bool isCornerMeasured(const SKrNL3DPosition& p) { return isMeasuredStrict(p.pt3D.z); }

// An allocator that leaves elements added by resize default-initialised: the working arrays
// are sized per line and then written in full, so zero-filling them first would double the
// stores.
template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() = default;
    template <typename U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
template <typename T>
using WorkVector = std::vector<T, DefaultInitAllocator<T>>;

// The measured points an extractor works on, in line order: pos[w] is the array position of
// point w, y[w] and z[w] its coordinates side by side; arc[w] the y-z path length from the first
// point (arc[size()] = infinity, an end mark). tame: finite coordinates no two of which lie
// farther apart than 1e150. ptIdxOf(w): the array position, or the input ptIdx as it was when
// the list was built (WorkPtIdx::keepInput), so that later marks in the caller's line do not show.
struct CornerWorkList {
    const SKrNL3DPosition* line = nullptr;
    WorkVector<int> pos;
    WorkVector<double> y;
    WorkVector<double> z;
    WorkVector<int32_t> inputPtIdx;  // filled only with WorkPtIdx::keepInput
    WorkVector<double> arc;
    bool tame = true;
    int yDescents = 0;  // points whose y is below their predecessor's
    int size() const { return static_cast<int>(pos.size()); }
    const SKrNL3DPoint& pt(int w) const { return line[pos[w]].pt3D; }
    int32_t ptIdxOf(int w) const { return inputPtIdx.empty() ? pos[w] : inputPtIdx[w]; }
    // The copy of point w as a record of its own (with the copy's ptIdx).
    SKrNL3DPosition position(int w) const { return SKrNL3DPosition{ptIdxOf(w), pt(w)}; }
};

// What the copy's ptIdx holds.
enum class WorkPtIdx { arrayPosition, keepInput };
// Which measured points are listed.
enum class WorkMask { all, onlyMaskValue };

// A segment as a working-list index range [first, last]; kept is cleared when it is joined
// into the next segment.
struct CornerSegment {
    int first;
    int last;
    bool kept;
};

// How consecutive working-list points are cut into segments:
//   holes: a hole in the caller's array ends the segment; a step continues it while
//          |dz| <= jumpHeight;
//   steps: a step of |dz| >= jumpHeight starts a new segment;
//   stepsAndGaps: so does a step of |dy| >= jumpWidth.
using SegmentCut = kernels::CornerCut;
struct SegmentRule {
    SegmentCut cut = SegmentCut::none;
    double jumpHeight = 0.0;
    double jumpWidth = 0.0;
};

struct WorkListRule {
    WorkPtIdx ptIdx = WorkPtIdx::arrayPosition;
    WorkMask mask = WorkMask::all;
    int maskValue = 0;
    SegmentRule segments;  // cut none: no segments
};

// Lists the measured points of line[0 .. count-1] (count < 1: none) and, when the rule cuts and
// segs is given, the segments of the list.
void buildWorkList(const SKrNL3DPosition* line, int count, const WorkListRule& rule,
                   CornerWorkList& work, std::vector<CornerSegment>* segs = nullptr);

// Joins consecutive segments whose facing ends are closer than jumpWidth in y and jumpHeight in
// z (both strict): the earlier one is no longer kept, the later one starts at its first point.
void joinSegments(const CornerWorkList& work, double jumpWidth, double jumpHeight,
                  std::vector<CornerSegment>& segs);

// Appends code 6 at the first and code 7 at the last point of every kept segment
// (jumpPos2D.y = array position, featureValue 0).
void appendSegmentEndings(const CornerWorkList& work, const std::vector<CornerSegment>& segs,
                          int lineIdx, std::vector<SSG_basicFeature1D>& endings);

// ORs bit 20 into the caller's ptIdx at each segment's first point and bit 21 at its last.
void markSegmentEnds(SKrNL3DPosition* line, const CornerWorkList& work,
                     const std::vector<CornerSegment>& segs);

// Whether a point with one side only still gets a direction record (other angle 0).
enum class PairSides { both, oneSidedToo };

// The distance rule of direction pairing: the after (before) point of w is the first point
// after (before) it whose y-z distance is at least scale; the gated form drops it unless it is
// also below gate (and then w has no such side).
struct PairingRule {
    double scale;
    double gate = std::numeric_limits<double>::infinity();
    PairSides sides = PairSides::both;
};

// The direction pairs of a working list: per point its after and before point (-1 when that
// side is missing) and, where the stages computed them, the corner angles. record(w) is the
// point's direction record: no pair (-1, zero angles) unless both sides exist, or one in the
// one-sided form, whose missing angle and corner angle are then 0.
struct DirectionTable {
    WorkVector<int> after;
    WorkVector<int> before;
    WorkVector<double> forward;
    WorkVector<double> backward;
    WorkVector<double> corner;
    bool oneSided = false;
    // Set when the extremes lack weak ones (docs/corner_detector.md, "Bounded scan").
    bool reduced = false;
    bool signGated = false;
    // With reduced: the working-list points whose y is below their predecessor's, in order.
    std::vector<int> descents;
    int size() const { return static_cast<int>(after.size()); }
    // after and before are -1 or a valid index: both present when their OR is not negative,
    // either present when their AND is not.
    bool paired(int w) const {
        return oneSided ? (after[w] & before[w]) >= 0 : (after[w] | before[w]) >= 0;
    }
    SSG_pntDirAngle record(const CornerWorkList& work, int w) const;
};

// Which local extremes of the corner angle count: all, or only maxima with a positive and minima
// with a negative angle (not when an unpaired last point closes the run).
enum class ExtremumGate { any, signMatches };

enum class SuppressMode {
    none,           // this side is not wanted
    signedAngle,    // v = cornerAngle: the strongest convex corner wins
    absoluteAngle,  // v = |cornerAngle|
    mirrored,       // a candidate needs cornerAngle <= -t; the most negative corner wins
};

// Keeps the extremes (in line order) that reach t and that no extreme of the same side within
// the squared y window window2 beats strictly.
struct SuppressionRule {
    SuppressMode mode = SuppressMode::none;
    double window2 = 0.0;
};

struct CornerRule {
    PairingRule pairing;
    ExtremumGate gate = ExtremumGate::any;
    double minAngle = 0.0;  // t
    SuppressionRule maxima;
    SuppressionRule minima;
};

struct CornerResult {
    DirectionTable dirs;  // record() is valid for every point
    std::vector<SSG_pntDirAngle> maxima;
    std::vector<SSG_pntDirAngle> minima;
};

// The corners of a working list: pairing (inside each segment when segs is given, else over the
// whole list), extremum scan and the suppression of each wanted side. The kept extremes are the
// direction records of the plain definition (docs/corner_detector.md), bit for bit.
void findCorners(const CornerWorkList& work, const std::vector<CornerSegment>* segs,
                 const CornerRule& rule, CornerResult& out);

// The rule of an extractor's parameters: pairing at scale, threshold minCornerAngle; the caller
// adds the suppression of each side it reports.
inline CornerRule cornerRuleOf(const SSG_cornerParam& param,
                               ExtremumGate gate = ExtremumGate::any) {
    CornerRule rule;
    rule.pairing = PairingRule{param.scale};
    rule.gate = gate;
    rule.minAngle = param.minCornerAngle;
    return rule;
}

// Corner class of the whole-line extractors: kFeatureRise for a steep arrival, kFeatureFall for
// a steep departure, else kFeatureCorner.
int classifyCornerSlope(const SSG_pntDirAngle& d, double steepAngle, double flatAngle);

// Which side is not steep while the other is not flat: incoming when |b| < steep and |f| > flat
// (tested first), outgoing when |f| < steep and |b| > flat. The backward side is the incoming.
enum class GentleSide { none, incoming, outgoing };
GentleSide classifyGentleSide(const SSG_pntDirAngle& d, double steepAngle, double flatAngle);

// Class of the reference-height corners: kFeatureRise when |b| < steep, else kFeatureFall when
// |f| < steep, else kNoCornerClass.
constexpr int kNoCornerClass = 0;
int classifyNotSteepSide(const SSG_pntDirAngle& d, double steepAngle);

// A point feature at working-list point w: jumpPos2D = (lineIdx, ptIndex), jumpPos = its x, y, z.
SSG_basicFeature1D makeCornerFeature(const CornerWorkList& work, int w, int code, int lineIdx,
                                     int ptIndex, double value);

// Line order of direction records and of point features.
inline bool compareByIdx(const SSG_pntDirAngle& a, const SSG_pntDirAngle& b) {
    return a.pntIdx < b.pntIdx;
}
inline bool compareByPtIdx(const SSG_basicFeature1D& a, const SSG_basicFeature1D& b) {
    return a.jumpPos2D.y < b.jumpPos2D.y;
}

// The working arrays of the corner family, one set per thread, reused from line to line with
// clear(): sized once for the longest line a thread has seen, they spare the allocator its round
// trips. An operation takes the set at its start; the stages use their own fields.
struct CornerScratch {
    CornerWorkList work;
    std::vector<CornerSegment> segs;
    CornerResult result;
    std::vector<SSG_pntDirAngle> labelled;
    // The stages' own.
    WorkVector<int> reachFrom;
    WorkVector<uint8_t> state;
    WorkVector<int> cutStarts;
    WorkVector<int> extremes;
    WorkVector<double> suppress;
    WorkVector<double> fullSuppress;
    WorkVector<double> fullCorner;
    std::vector<int> maxIdx;
    std::vector<int> minIdx;
    std::vector<int> keptIdx;
    std::vector<int> fullMax;
    std::vector<int> fullMin;
};
CornerScratch& cornerScratch();

// Numbers the points of line (ptIdx = array position) and lists them into s.work, cut into
// s.segs at steps of |dz| >= jumpHeight.
void listStepSegments(std::vector<SKrNL3DPosition>& line, double jumpHeight, CornerScratch& s);

}  // namespace lp::detail

#endif  // LP_SG_LINEFEATURE_CORNER_DETECTOR_H
