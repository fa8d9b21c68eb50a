// laserprofile: the numbers of the feature records' contract.
//
// featureType codes, the treeState and treeType values of the trees, and the marks some
// operations leave in ptIdx. A code keeps its meaning within one producer; related producers
// share a code for related kinds, and the growing compares codes alone.
#ifndef SG_FEATURECODES_H
#define SG_FEATURECODES_H

#include <cstdint>

namespace lp {

// featureType. 1 and 2: z rises or falls (a step or jump, or the corner classes of the corner
// extractors: 1 arrives rising steeply, 2 leaves falling steeply; 1 and 2 of the reference
// corners: the incoming or the outgoing side is not steep).
inline constexpr int32_t kFeatureRise = 1;
inline constexpr int32_t kFeatureFall = 2;
inline constexpr int32_t kFeatureSlopeRise = 3;  // a steep slope along which z rises
inline constexpr int32_t kFeatureSlopeFall = 4;
inline constexpr int32_t kFeatureVBottom = 5;
inline constexpr int32_t kFeatureRangeFirst = 6;  // first point of a continuous stretch (endings)
inline constexpr int32_t kFeatureRangeLast = 7;   // its last point
// Right angles: a flat side and a wall, the wall ahead of or behind the corner, z rising or
// falling along the wall in line order.
inline constexpr int32_t kFeatureWallAheadFalls = 9;
inline constexpr int32_t kFeatureWallAheadRises = 10;
inline constexpr int32_t kFeatureWallBehindFalls = 11;
inline constexpr int32_t kFeatureWallBehindRises = 12;
// 13: a peak (a local minimum of z for the local peaks, the crest of a ridge or a raised feature
// for the others); 14: the local maxima of z of the local peaks.
inline constexpr int32_t kFeaturePeak = 13;
inline constexpr int32_t kFeatureValley = 14;
inline constexpr int32_t kFeatureCorner = 15;  // a corner of no other class
// Codes lie in 0..15; 0, 8 and anything outside never grow beyond one node.
inline constexpr int32_t kFeatureCodeCount = 16;

// treeState of every tree record.
inline constexpr int32_t kTreeGrowing = 1;
inline constexpr int32_t kTreeEnded = 2;
// treeType of the trees that do not take it from their first feature.
inline constexpr int32_t kGapTreeType = 1;
inline constexpr int32_t kSegmentTreeType = 0;

// The peak contour scan reads the feature codes above as edge codes; a boundary-marked point is
// an edge of its own type and takes the walk's reserved label (up 5, down 6, left 7, right 8).
inline constexpr int32_t kEdgeBoundaryMarked = 8;
inline constexpr int32_t kUpWalkLabel = 5;
inline constexpr int32_t kDownWalkLabel = 6;
inline constexpr int32_t kLeftWalkLabel = 7;
inline constexpr int32_t kRightWalkLabel = 8;

// SSG_featureSemiCircle::flag. The host may set 1 or 3 (the feature starts a tree of its own and
// joins none) or 2 or 4 (a tree ending on it takes no further node); the operations write 0 on
// new features and 5 on those a join has used up or discarded.
inline constexpr int32_t kSemiCircleOrdinary = 0;
inline constexpr int32_t kSemiCircleAloneA = 1;
inline constexpr int32_t kSemiCircleClosingA = 2;
inline constexpr int32_t kSemiCircleAloneB = 3;
inline constexpr int32_t kSemiCircleClosingB = 4;
inline constexpr int32_t kSemiCircleUsed = 5;

// ptIdx marks. The flat-line peaks write 16 on the ends of a jump and 13 on feature points; the
// reference corners OR a corner code into bits 16-19 and the segment ends into bits 20 and 21.
inline constexpr int32_t kJumpMark = 16;
inline constexpr int32_t kFeatureMark = kFeaturePeak;
inline constexpr int kCornerMarkShift = 16;
inline constexpr int32_t kCornerMarkBits = 0xF;
inline constexpr int32_t kSegmentFirstMark = 0x100000;
inline constexpr int32_t kSegmentLastMark = 0x200000;

}  // namespace lp

#endif  // SG_FEATURECODES_H
