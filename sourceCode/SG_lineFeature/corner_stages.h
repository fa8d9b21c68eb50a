// The stages behind findCorners, one file each: corner_work_list.cpp, corner_pairing.cpp,
// corner_extrema.cpp, corner_suppression.cpp. Declared here for the entry point and the tests.
#ifndef LP_SG_LINEFEATURE_CORNER_STAGES_H
#define LP_SG_LINEFEATURE_CORNER_STAGES_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "SG_baseFunc/constants.h"
#include "SG_lineFeature/corner_detector.h"

namespace lp::detail {

// Elevation angle in degrees of a direction that advances |dy| along y and dz in z; a vertical
// flank (dy = 0) divides to an infinite quotient and so gives +-90 degrees.
inline double cornerDirectionAngle(double dy, double dz) {
    return std::atan(dz / std::fabs(dy)) * 180.0 / kPi;
}

// Smallest squared distance d2 with sqrt(d2) >= dist, so that the searches compare squares and
// still decide exactly as sqrt(d2) >= dist would. NaN when dist is NaN.
double squaredReach(double dist);

// Whether the caller suppresses both sides, or only the maxima in signed mode (then minima may
// stay empty, and maxima may lack those whose cornerAngle is at most -t).
enum class ExtremesWanted { both, signedMaximaOnly };

// Pairing and extremum scan. maxima and minima receive, in line order, every extreme of the
// plain scan whose |cornerAngle| reaches t, and possibly weaker ones; after and before are set
// everywhere, corner at every listed extreme, and record() is valid for every point.
void pairAndScanExtrema(const CornerWorkList& work, const std::vector<CornerSegment>* segs,
                        const PairingRule& rule, ExtremumGate gate, double t, ExtremesWanted wanted,
                        DirectionTable& dirs, std::vector<int>& maxima, std::vector<int>& minima);

// The extremum scan over the paired points of a table with corner angles corner (one per
// point), appending the working-list indices of the extremes.
void scanTableExtrema(const DirectionTable& dirs, const double* corner, ExtremumGate gate,
                      std::vector<int>& maxima, std::vector<int>& minima);

// The extremum scan of a reduced table from its point states (kernels::kCorner*): computes the
// corner angles it needs and appends the extremes it can decide (docs, "Bounded scan").
void scanBoundedStates(const CornerWorkList& work, const uint8_t* state, ExtremumGate gate,
                       double t, DirectionTable& dirs, std::vector<int>& maxima,
                       std::vector<int>& minima);

enum class ExtremeSide { maxima, minima };

// The suppression over candidates given as working-list indices into dirs (one side of the
// extremum scan); the kept ones are appended as their direction records. For a reduced table,
// where its result could differ from that over the plain scan's full list, the full list is
// taken after all.
void suppressNeighbours(const std::vector<int>& cand, ExtremeSide side, const DirectionTable& dirs,
                        const CornerWorkList& work, double t, SuppressMode mode, double window2,
                        std::vector<SSG_pntDirAngle>& kept);

}  // namespace lp::detail

#endif  // LP_SG_LINEFEATURE_CORNER_STAGES_H
