// The per-line extractors that are not built on the corner detector: down jumps and local peaks,
// V shapes, upper semicircles, glove arcs, flat-line peaks and right angles. Lines of 0 to a few
// thousand points with edge values, and parameters of any sign and size.
#include <cstdint>
#include <vector>

#include "SG_lineFeature.h"
#include "fuzz_input.h"

namespace {

bool sameFeature(const SSG_basicFeature1D& a, const SSG_basicFeature1D& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Output vectors come with some entries already in them: they must survive in front.
std::vector<SSG_basicFeature1D> someFeatures(lp_fuzz::Input& in) {
    // Gives 0, 1 or 2 entries, so the extractors also meet an empty output vector; a byte of 5
    // gives 2.
    std::vector<SSG_basicFeature1D> v(in.byte() % 3);
    for (SSG_basicFeature1D& f : v) {
        // Clears the padding along with the fields, since sameFeature compares whole records and
        // assigning fields alone would leave the padding undefined.
        std::memset(&f, 0, sizeof f);
        f.featureType = 99;
        f.featureValue = 42.0;
    }
    return v;
}

SSG_lineRightAngleParam rightAngleParam(lp_fuzz::Input& in) {
    // A braced list is evaluated left to right, so hLen, vLen and tol take their input in that
    // order on every compiler.
    return {in.param(3.0), in.param(3.0), in.param(0.5)};
}

// Draws the operation, line, count and line index before branching, so each case starts from the
// same input layout. Where a case makes a snapshot, it does so before the call and compares
// afterwards.
void run(lp_fuzz::Input& in) {
    const uint8_t op = in.byte() % 7;
    std::vector<SKrNL3DPosition> line = in.line();
    int count = static_cast<int>(line.size());
    // Replaces the true count with 0 to -3 while the pointer may still be valid, so the count
    // alone has to mark the line as empty. It never exceeds the buffer. Cases 4 and 5 take the
    // vector and ignore it.
    if (in.byte() < 24) count = -static_cast<int>(in.range(0, 3));
    // An empty vector may still return a non-null data(), so null is passed explicitly. It only
    // ever goes with a count of 0 or less.
    SKrNL3DPosition* data = line.empty() ? nullptr : line.data();
    const int lineIdx = in.flag() ? static_cast<int>(in.range(0, 100)) : in.anyInt();
    switch (op) {
        case 0: {
            std::vector<SSG_basicFeature1D> jumps = someFeatures(in);
            const auto before = jumps;
            sg_getLineDownJumps(data, count, lineIdx, in.param(2.0), jumps);
            lp_fuzz::checkPrefix(before, jumps, sameFeature);
            break;
        }
        case 1: {
            std::vector<SSG_basicFeature1D> valleys = someFeatures(in), peaks = someFeatures(in);
            const auto vb = valleys, pb = peaks;
            sg_getLineLocalPeaks(data, count, lineIdx, in.param(5.0), valleys, peaks);
            lp_fuzz::checkPrefix(vb, valleys, sameFeature);
            lp_fuzz::checkPrefix(pb, peaks, sameFeature);
            break;
        }
        case 2: {
            SSG_lineFeature lf;
            lf.lineIdx = -5;
            lf.features = someFeatures(in);
            lf.endings = someFeatures(in);
            // The two lists are snapshotted separately, because each must keep its own prefix.
            const auto fb = lf.features, eb = lf.endings;
            sg_getLineLVFeature(data, count, lineIdx, {in.param(5.0), in.param(5.0), in.param(20.0), in.param(2.0)},
                                {in.param(4.0), in.param(50.0)}, &lf);
            lp_fuzz::checkPrefix(fb, lf.features, sameFeature);
            lp_fuzz::checkPrefix(eb, lf.endings, sameFeature);
            break;
        }
        case 3: {
            // Starts with no record or one zeroed record. The results are not compared in this
            // case.
            std::vector<SSG_featureSemiCircle> sc(in.byte() % 2);
            // The label image addresses (point, line); any size, sometimes of the wrong type.
            cv::Mat labels = in.image(96, in.flag() ? CV_32SC1 : -1);
            sg_getLineUpperSemiCircleFeature(data, count, lineIdx, in.param(2.0),
                                             {in.param(5.0), in.param(5.0), in.param(20.0), in.param(2.0)}, sc,
                                             labels);
            break;
        }
        case 4: {
            std::vector<SSG_basicFeature1D> arcs = someFeatures(in);
            const auto before = arcs;
            wd_getLineGloveArcs(line, lineIdx, {in.param(3.0), in.param(10.0), in.param(60.0)}, arcs);
            lp_fuzz::checkPrefix(before, arcs, sameFeature);
            break;
        }
        case 5: {
            std::vector<SSG_basicFeature1D> features = someFeatures(in);
            const auto before = features;
            sg_getFlatLineLocalPeaks_vector(line, lineIdx, in.param(5.0), in.param(2.0), in.param(20.0), features);
            lp_fuzz::checkPrefix(before, features, sameFeature);
            break;
        }
        default: {
            SSG_lineFeature lf;
            lf.lineIdx = -5;
            lf.features = someFeatures(in);
            const auto fb = lf.features;
            const SSG_lineRightAngleParam p1 = rightAngleParam(in), p2 = rightAngleParam(in),
                                          p3 = rightAngleParam(in), p4 = rightAngleParam(in);
            sg_getLineRigthAngleFeature(data, count, lineIdx, p1, p2, p3, p4, &lf);
            lp_fuzz::checkPrefix(fb, lf.features, sameFeature);
            // This extractor may only append to features: lineIdx must still hold the -5 set
            // above, and endings, empty from construction, must stay empty.
            if (lf.lineIdx != -5 || !lf.endings.empty()) __builtin_trap();
            break;
        }
    }
}

}  // namespace

LP_FUZZ_TARGET(run)
