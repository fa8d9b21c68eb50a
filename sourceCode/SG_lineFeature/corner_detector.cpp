// The entry point of the corner detector and the classifications its extractors share.
#include "SG_lineFeature/corner_detector.h"

#include <cmath>

#include "SG_lineFeature/corner_stages.h"

namespace lp::detail {

// Turns a working list into two lists of corner records, then offers helpers that classify such a
// record and pack it as a feature. Pairing and scanning come first, because suppression reads the
// directions they leave in out.dirs and the candidate indices held in the thread's scratch. A side
// whose mode is none skips suppression, so its output stays empty after the initial clear.
void findCorners(const CornerWorkList& work, const std::vector<CornerSegment>* segs,
                 const CornerRule& rule, CornerResult& out) {
    out.maxima.clear();
    out.minima.clear();
    CornerScratch& scratch = cornerScratch();
    std::vector<int>& maxima = scratch.maxIdx;
    std::vector<int>& minima = scratch.minIdx;
    maxima.clear();
    minima.clear();
    // Only a plain signed maximum search can do without the minima; absoluteAngle or mirrored asks
    // the scan for both sides.
    const bool maximaOnly =
        rule.minima.mode == SuppressMode::none && rule.maxima.mode == SuppressMode::signedAngle;
    pairAndScanExtrema(work, segs, rule.pairing, rule.gate, rule.minAngle,
                       maximaOnly ? ExtremesWanted::signedMaximaOnly : ExtremesWanted::both,
                       out.dirs, maxima, minima);
    if (rule.maxima.mode != SuppressMode::none)
        suppressNeighbours(maxima, ExtremeSide::maxima, out.dirs, work, rule.minAngle,
                           rule.maxima.mode, rule.maxima.window2, out.maxima);
    if (rule.minima.mode != SuppressMode::none)
        suppressNeighbours(minima, ExtremeSide::minima, out.dirs, work, rule.minAngle,
                           rule.minima.mode, rule.minima.window2, out.minima);
}

int classifyCornerSlope(const SSG_pntDirAngle& d, double steepAngle, double flatAngle) {
    const double f = d.forwardAngle;
    const double b = d.backwardAngle;
    // With steep 60 and flat 10, b = 70 and f = -5 is a rise, while b = 70 and f = -70 fails both
    // tests and stays a corner.
    if (b > steepAngle && f > -flatAngle) return kFeatureRise;
    if (f < -steepAngle && b < flatAngle) return kFeatureFall;
    return kFeatureCorner;
}

GentleSide classifyGentleSide(const SSG_pntDirAngle& d, double steepAngle, double flatAngle) {
    const double f = std::fabs(d.forwardAngle);
    const double b = std::fabs(d.backwardAngle);
    // Both tests can hold: with limits 60 and 10, two angles of 30 give incoming.
    if (b < steepAngle && f > flatAngle) return GentleSide::incoming;
    if (f < steepAngle && b > flatAngle) return GentleSide::outgoing;
    return GentleSide::none;
}

int classifyNotSteepSide(const SSG_pntDirAngle& d, double steepAngle) {
    if (std::fabs(d.backwardAngle) < steepAngle) return kFeatureRise;
    if (std::fabs(d.forwardAngle) < steepAngle) return kFeatureFall;
    // Reached also when both magnitudes equal steepAngle, since the tests are strict.
    return kNoCornerClass;
}

SSG_basicFeature1D makeCornerFeature(const CornerWorkList& work, int w, int code, int lineIdx,
                                     int ptIndex, double value) {
    SSG_basicFeature1D f;
    f.featureType = code;
    // ptIndex is stored as passed and not derived from w, so the caller chooses the numbering.
    f.jumpPos2D = {lineIdx, ptIndex};
    f.jumpPos = work.pt(w);
    f.featureValue = value;
    return f;
}

}  // namespace lp::detail
