// The corner detector shared by every corner-based extractor of a scan line.
//
// Each extractor is a short composition of the procedures below:
//   working list  -> segments (optional) -> direction pairing and angles -> extremum scan
//   -> neighbourhood suppression -> classification -> the extractor's own reporting.
// All indices handed between the procedures are working-list indices; the working list keeps
// the position in the caller's array of every point it lists.
#ifndef LP_SG_LINEFEATURE_CORNER_DETECTOR_H
#define LP_SG_LINEFEATURE_CORNER_DETECTOR_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "SG_baseDataType.h"

namespace lp::detail {

// A point takes part in the corner family only when z > 1e-4: z exactly 1e-4 is not measured.
inline bool isCornerMeasured(const SKrNL3DPosition& p) { return p.pt3D.z > 1e-4; }

// Marks left in the caller's ptIdx by the segmenting extractors.
constexpr int32_t kSegmentFirstMark = 0x100000;  // bit 20
constexpr int32_t kSegmentLastMark = 0x200000;   // bit 21

// Working memory of the corner family, kept between calls on the same thread. Every operation
// sizes its working arrays anew for each line; handing one line's blocks on to the next saves
// the allocator's round trips and, above all, keeps the allocator from giving the top of its heap
// back to the system after every line and taking it again page by page, as it does once the
// arrays of a long line together pass its trim threshold. A few blocks are kept per thread and
// freed when the thread ends. Builds with AddressSanitizer keep nothing, so that every array
// keeps bounds of its own.
struct WorkMemory {
    static void* take(std::size_t bytes);
    static void give(void* block) noexcept;
};

// An allocator that leaves elements added by resize uninitialised (default-initialised): the
// working arrays are sized once per call and then written in full, so zero-filling them first
// would only double the stores. Its memory comes from WorkMemory.
template <typename T>
struct UninitAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <typename U>
    UninitAllocator(const UninitAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(WorkMemory::take(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t) noexcept { WorkMemory::give(p); }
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
using WorkVector = std::vector<T, UninitAllocator<T>>;

// The measured points an extractor works on, in line order: pos[w] is the array position of
// working-list point w, y[w] and z[w] its coordinates, copied side by side so that the pairing
// and segmenting loops read two plain arrays instead of the caller's records. Full points are
// read from the caller's line through pos; the extractors change coordinates (z = 0 on
// invalidated points) only before the list is built. ptIdxOf(w) is the ptIdx of the copy: the
// array position, or the input ptIdx as it was when the list was built (kept apart, so that
// marks written into the caller's line afterwards do not show).
//
// Building the list also measures what the pairing needs to know of it:
// arc[w], the y-z path length from the first point to point w (and arc[size()] = infinity, an
// end mark for the searches); whether the coordinates are tame (finite, and no two points
// farther apart than 1e150, so that no corner angle is NaN and products of two coordinate
// differences do not overflow); and how many points lie below their predecessor in y.
struct CornerWorkList {
    const SKrNL3DPosition* line = nullptr;
    WorkVector<int> pos;
    WorkVector<double> y;
    WorkVector<double> z;
    WorkVector<int32_t> inputPtIdx;  // filled only with WorkPtIdx::keepInput
    WorkVector<double> arc;
    bool tame = true;
    int yDescents = 0;
    int size() const { return static_cast<int>(pos.size()); }
    const SKrNL3DPoint& pt(int w) const { return line[pos[w]].pt3D; }
    int32_t ptIdxOf(int w) const { return inputPtIdx.empty() ? pos[w] : inputPtIdx[w]; }
    // The copy of point w as a record of its own (with the copy's ptIdx).
    SKrNL3DPosition position(int w) const { return SKrNL3DPosition{ptIdxOf(w), pt(w)}; }
};

// What the copy's ptIdx holds.
enum class WorkPtIdx { arrayPosition, keepInput };

// A segment as a working-list index range [first, last]; kept is cleared when it is joined
// into the next segment.
struct CornerSegment {
    int first;
    int last;
    bool kept;
};

// How consecutive working-list points are cut into segments.
struct SegmentRule {
    double jumpHeight;
    // true: a hole in the caller's array (an unmeasured point) ends the segment, and a step
    // continues it while |dz| <= jumpHeight. false: holes do not matter, and a step of
    // |dz| >= jumpHeight starts a new segment.
    bool holesSplit;
    // Also start a new segment when |dy| >= jumpWidth (only with holesSplit false).
    bool ySplit;
    double jumpWidth;
};

void segmentWorkList(const CornerWorkList& work, const SegmentRule& rule,
                     std::vector<CornerSegment>& segs);

// Lists the measured points of line[0 .. count-1] (count < 1: none). With useMask only the
// points whose ptIdx equals maskValue are listed. With a rule, segs receives in the same pass
// the segments that segmentWorkList would cut.
void buildWorkList(const SKrNL3DPosition* line, int count, WorkPtIdx ptIdxRule, bool useMask,
                   int maskValue, CornerWorkList& work, const SegmentRule* rule = nullptr,
                   std::vector<CornerSegment>* segs = nullptr);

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

// The distance rule of direction pairing. A candidate is reached when its distance in the y-z
// plane is at least scale; the gated form accepts it only if it is also below gate.
struct PairingRule {
    double scale;
    double gate = std::numeric_limits<double>::infinity();
    bool oneSided = false;  // a point with only one side still gets a record (other angle 0)
};

// Smallest squared distance d2 with sqrt(d2) >= dist, so that the hot loop compares squares
// and still decides exactly as sqrt(d2) >= dist would. NaN when dist is NaN.
double squaredReach(double dist);

// The direction pairs of a working list: per point its after and before point (-1 when that
// side is missing), the angles of both directions and the corner angle (backward - forward when
// both sides exist, else 0). record(w) gives the point's direction record: no pair (-1, zero
// angles) unless both sides exist, or one of them in the one-sided form, whose missing angle and
// corner angle are then 0.
struct DirectionTable {
    WorkVector<int> after;
    WorkVector<int> before;
    WorkVector<double> forward;
    WorkVector<double> backward;
    WorkVector<double> corner;
    bool oneSided = false;
    // Set by pairAndScanExtrema when its extremes may lack weak ones (see there).
    bool reduced = false;
    bool signGated = false;
    // With reduced: the working-list points whose y is below their predecessor's, in order.
    std::vector<int> descents;
    int size() const { return static_cast<int>(after.size()); }
    // Whether point w has a direction record (pntIdx = w).
    bool paired(int w) const {
        // after and before are -1 or a valid index: both present when their OR is not negative,
        // either present when their AND is not.
        return oneSided ? (after[w] & before[w]) >= 0 : (after[w] | before[w]) >= 0;
    }
    SSG_pntDirAngle record(const CornerWorkList& work, int w) const;
};

// Pairs every working-list point and computes its angles. Without segments the searches run
// over the whole list; with segments each point searches only its own segment.
void pairDirections(const CornerWorkList& work, const PairingRule& rule, DirectionTable& dirs);
void pairDirectionsInSegments(const CornerWorkList& work, const std::vector<CornerSegment>& segs,
                              const PairingRule& rule, DirectionTable& dirs);

// Pairing and extremum scan in one, for callers that suppress the extremes next with threshold
// t (in any mode). segs null: searches over the whole list; else inside each segment. maxima
// and minima receive, in line order, every extreme of the plain scan whose |cornerAngle| reaches
// t, and possibly weaker ones; no point that the plain scan does not report. after and before
// are set everywhere, corner at every listed extreme, and record() is valid for every point;
// forward and backward are not the angles (backward may be left empty).
// Where the line allows it (tame coordinates, scale above 0, y stepping back at few points), a
// point takes its arc tangents only when a bound from the slopes alone cannot rule out
// |cornerAngle| >= t; the table is then marked reduced, and the suppression of its index lists
// makes sure that the missing weak extremes would not have changed its result. With maximaOnly
// the caller uses only the maxima, in signed suppression: minima may then stay empty, and maxima
// may lack also those whose cornerAngle is at most -t.
void pairAndScanExtrema(const CornerWorkList& work, const std::vector<CornerSegment>* segs,
                        const PairingRule& rule, bool signGated, double t, bool maximaOnly,
                        DirectionTable& dirs, std::vector<int>& maxima, std::vector<int>& minima);

// Elevation angle in degrees of a direction that advances |dy| along y and dz in z.
double directionAngle(double dy, double dz);

// Local extremes of the corner angle in line order, as copies of their direction records. The
// sign-gated form appends a maximum only with a positive and a minimum only with a negative
// corner angle (not when closing at the end).
void scanExtrema(const std::vector<SSG_pntDirAngle>& dirs, bool signGated,
                 std::vector<SSG_pntDirAngle>& maxima, std::vector<SSG_pntDirAngle>& minima);
void scanExtrema(const CornerWorkList& work, const DirectionTable& dirs, bool signGated,
                 std::vector<SSG_pntDirAngle>& maxima, std::vector<SSG_pntDirAngle>& minima);
// The same scan over a direction table, appending the working-list indices of the extremes: on
// a noisy line most points are extremes, and only the few that survive suppression need records.
void scanExtrema(const DirectionTable& dirs, bool signGated, std::vector<int>& maxima,
                 std::vector<int>& minima);

enum class SuppressMode {
    signedAngle,    // v = cornerAngle: the strongest convex corner wins
    absoluteAngle,  // v = |cornerAngle|
    mirrored,       // a candidate needs cornerAngle <= -t; the most negative corner wins
};

// Keeps the candidates (in line order) that reach t and that no candidate within the squared
// y window window2 beats strictly. Every candidate takes part in the comparisons.
void suppressNeighbours(const std::vector<SSG_pntDirAngle>& cand, const CornerWorkList& work,
                        double t, SuppressMode mode, double window2,
                        std::vector<SSG_pntDirAngle>& kept);
// The same over candidates given as working-list indices into dirs; the kept ones are appended
// as their direction records. side tells which list of the extremum scan cand is, for a reduced
// table: where its result could differ from that of the plain scan's full list, the full list
// is taken after all.
enum class ExtremeSide { maxima, minima };
void suppressNeighbours(const std::vector<int>& cand, ExtremeSide side, const DirectionTable& dirs,
                        const CornerWorkList& work, double t, SuppressMode mode, double window2,
                        std::vector<SSG_pntDirAngle>& kept);

// Corner class of the whole-line extractors: 1 steep arrival, 2 steep departure, else 15.
int classifyCornerSlope(const SSG_pntDirAngle& d, double steepAngle, double flatAngle);

// Which side is not steep while the other is not flat:
//   kIncomingGentle: |b| < steep and |f| > flat (tested first);
//   kOutgoingGentle: |f| < steep and |b| > flat; 0: neither.
constexpr int kIncomingGentle = 1;
constexpr int kOutgoingGentle = 2;
int classifyGentleSide(const SSG_pntDirAngle& d, double steepAngle, double flatAngle);

// Class of the reference-height corners: 1 when |b| < steep, else 2 when |f| < steep, else 0.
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

// The same behaviour as sg_getLineCornerFeature_BQ under its internal name; not exported.
void sg_getLineContour_BQ(SKrNL3DPosition* line, int count, int lineIdx, double refZ,
                          SSG_cornerParam cornerParam, std::vector<SSG_basicFeature1D>& corners);

}  // namespace lp::detail

#endif  // LP_SG_LINEFEATURE_CORNER_DETECTOR_H
