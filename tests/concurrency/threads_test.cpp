// Eight threads run the per-line extractors, the line transforms, growing and the image
// operations at once, each on its own data, and must get exactly what one thread gets alone.
// Built under ThreadSanitizer in CI, where any shared mutable state shows as a report.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "laserprofile.h"

namespace {

// Sets both the number of threads and the range of k, which picks the data set each thread works
// on. The start gate in the test also waits for exactly this count.
constexpr int kThreads = 8;

// Field-wise hashing: the records have padding whose bytes mean nothing.
struct Digest {
    // Running state that the add overloads feed through mix. Since each byte is xored in before
    // the multiplication, the result depends on the order of the fields as well as their values,
    // so both runs must add them in the same sequence.
    uint64_t h = 1469598103934665603ull;
    void mix(const void* p, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    // Integer fields are cast to int64_t by the callers because a plain int converts equally well
    // to int64_t and double, which would make the overloaded call ambiguous.
    void add(int64_t v) { mix(&v, sizeof v); }
    // Hashes the bit pattern, not the numeric value: 0.0 and -0.0 compare equal but give different
    // digests, so a match means bit-identical results.
    void add(double v) { mix(&v, sizeof v); }
    void add(const SKrNL3DPoint& p) { add(p.x), add(p.y), add(p.z); }
    void add(const SKrNL3DPosition& p) { add(static_cast<int64_t>(p.ptIdx)), add(p.pt3D); }
    void add(const SSG_basicFeature1D& f) {
        add(static_cast<int64_t>(f.featureType)), add(static_cast<int64_t>(f.jumpPos2D.x));
        add(static_cast<int64_t>(f.jumpPos2D.y)), add(f.jumpPos), add(f.featureValue);
    }
    void add(const SSG_2DValueI& v) {
        add(static_cast<int64_t>(v.x)), add(static_cast<int64_t>(v.y)), add(static_cast<int64_t>(v.value));
        add(v.valueD), add(static_cast<int64_t>(v.tag));
    }
    template <typename T>
    void addAll(const std::vector<T>& v) {
        // The length goes in first so that the borders between consecutive lists count: {a}, {b}
        // and {a, b}, {} hold the same elements but hash differently.
        add(static_cast<int64_t>(v.size()));
        for (const T& x : v) add(x);
    }
    void add(const cv::Mat& m) {
        add(static_cast<int64_t>(m.rows)), add(static_cast<int64_t>(m.cols)), add(static_cast<int64_t>(m.type()));
        // Goes row by row because a cv::Mat may have unused bytes between its rows; only cols *
        // elemSize bytes of each row are image data.
        for (int r = 0; r < m.rows; ++r) mix(m.ptr(r), m.cols * m.elemSize());
    }
};

// A profile with flats, steps, a V, a ridge and gaps; k shifts and scales it so that every
// thread works on different data.
std::vector<SKrNL3DPosition> profile(int k, int line, int n = 600) {
    std::vector<SKrNL3DPosition> pts(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double y = 0.1 * i;
        double z = 50.0 + 0.5 * k;
        const int s = (i + 7 * k + 3 * line) % 200;
        if (s >= 40 && s < 70) z += 10.0;                       // block
        // Starts level with the flat at s = 90 and is deepest at s = 100, where 0.8 * 10 takes z
        // from 50 to 42 for k = 0.
        if (s >= 90 && s < 110) z -= 0.8 * (10 - std::abs(s - 100));  // V groove
        if (s >= 130 && s < 160) z += 5.0 * std::sin((s - 130) * 0.105);  // rounded ridge
        // Assigns instead of adding, so the gap is exactly 0 for every k, whatever the base
        // height.
        if (s >= 175 && s < 180) z = 0.0;                       // gap
        pts[static_cast<size_t>(i)] = {i, {0.5 * line, y, z}};
    }
    return pts;
}

// Runs the single-line functions over six profiles and folds their results into one hash. Calls
// that might write to their points mostly get a copy, so that p stays the common input and one
// extractor does not feed the next.
uint64_t perLine(int k) {
    Digest d;
    const SSG_cornerParam cp{2.0, 2.0, 1.0, 15.0, 60.0, 20.0};
    for (int line = 0; line < 6; ++line) {
        std::vector<SKrNL3DPosition> p = profile(k, line);
        std::vector<SSG_basicFeature1D> a, b;
        sg_getLineDownJumps(p.data(), static_cast<int>(p.size()), line, 2.0, a);
        sg_getLineLocalPeaks(p.data(), static_cast<int>(p.size()), line, 3.0, a, b);
        d.addAll(a), d.addAll(b);

        SSG_lineFeature lv;
        sg_getLineLVFeature(p.data(), static_cast<int>(p.size()), line, {5.0, 2.0, 8.0, 1.0}, {4.0, 20.0}, &lv);
        d.addAll(lv.features), d.addAll(lv.endings);

        SSG_lineFeature corners;
        sg_getLineCornerFeature(p.data(), static_cast<int>(p.size()), line, cp, &corners);
        d.addAll(corners.features), d.addAll(corners.endings);

        // This copy is hashed after the call too, so the digest also covers whatever the extractor
        // does to the points.
        std::vector<SKrNL3DPosition> psm = p;
        SSG_lineFeature psmF;
        wd_getLineCornerFeature_PSM(psm.data(), static_cast<int>(psm.size()), line, 58.0, cp, &psmF);
        d.addAll(psmF.features), d.addAll(psm);

        std::vector<SSG_basicFeature1D> jumps, masked, bq, ground, arcs, flat;
        sg_getLineJumpFeature_cornerMethod(p.data(), static_cast<int>(p.size()), line, cp, jumps);
        sg_maskData_getLineCornerFeature(p, line, 0, cp, masked);
        std::vector<SKrNL3DPosition> bqLine = p;
        sg_getLineCornerFeature_BQ(bqLine.data(), static_cast<int>(bqLine.size()), line, 55.0, cp, bq);
        // One entry per point, with every third set: indices 0, 3, up to 597 for 600 points.
        std::vector<int> mask(p.size(), 0);
        for (size_t i = 0; i < mask.size(); i += 3) mask[i] = 1;
        sg_getLineContourCornerFeature_groundMask_BQ(p, mask, line, 5.0, cp, ground);
        wd_getLineGloveArcs(p, line, {1.0, 3.0, 30.0}, arcs);
        std::vector<SKrNL3DPosition> flatLine = p;
        sg_getFlatLineLocalPeaks_vector(flatLine, line, 1.0, 2.0, 5.0, flat);
        d.addAll(jumps), d.addAll(masked), d.addAll(bq), d.addAll(ground), d.addAll(arcs), d.addAll(flat);

        std::vector<SKrNL3DPosition> gapLine = p, ringLine = p;
        std::vector<SSG_basicFeatureGap> gaps;
        sg_getLineGapFeature(gapLine, line, cp, {0.5, 10.0}, gaps);
        d.add(static_cast<int64_t>(gaps.size()));
        for (const SSG_basicFeatureGap& g : gaps) d.add(g.gapStart), d.add(g.gapEnd);
        std::vector<SWD_segFeature> segs;
        wd_getRingArcFeature(ringLine, line, cp, 3.0, segs);
        d.add(static_cast<int64_t>(segs.size()));
        for (const SWD_segFeature& s : segs) d.add(s.startPt), d.add(s.endPt);

        SSG_lineFeature right;
        const SSG_lineRightAngleParam ra{1.0, 1.0, 0.3};
        sg_getLineRigthAngleFeature(p.data(), static_cast<int>(p.size()), line, ra, ra, ra, ra, &right);
        d.addAll(right.features);

        std::vector<SSG_featureSemiCircle> sc;
        // One row per point of the line. The matrix is not part of the digest; only the entries in
        // sc are.
        cv::Mat labels = cv::Mat::zeros(static_cast<int>(p.size()), 8, CV_32SC1);
        std::vector<SKrNL3DPosition> scLine = p;
        sg_getLineUpperSemiCircleFeature(scLine.data(), static_cast<int>(scLine.size()), line, 2.0,
                                         {2.0, 1.0, 5.0, 0.5}, sc, labels);
        d.add(static_cast<int64_t>(sc.size()));
        for (const SSG_featureSemiCircle& s : sc) d.add(s.midPt), d.add(s.width), d.add(s.minZ);

        // Order matters here: the outlier filter changes cleaned in place, and both smoothings and
        // the interval search then read that filtered line.
        std::vector<SKrNL3DPosition> cleaned = p, smooth, seg;
        wd_vectorDataRemoveOutlier_overwrite(cleaned, {2.0, 5.0});
        sg_lineDataSmoothing(cleaned, 5, smooth);
        sg_lineSegSmoothing(cleaned, 1.0, 1.0, 5, seg);
        d.addAll(cleaned), d.addAll(smooth), d.addAll(seg);
        std::vector<SSG_RUN> runs;
        wd_getLineDataIntervals(cleaned, {1.0, 1.0, 0.5}, runs);
        d.add(static_cast<int64_t>(runs.size()));
    }
    return d.h;
}

uint64_t transformsAndGrowing(int k) {
    Digest d;
    // Line transforms with a levelling rotation from a ground calibration of this thread's scan.
    std::vector<std::vector<SKrNL3DPosition>> scan;
    for (int line = 0; line < 40; ++line) scan.push_back(profile(k, line, 300));
    // Taken before the loop below passes the scan's lines to the transforms, so the calibration
    // describes the scan as profile made it.
    const SSG_planeCalibPara calib = sg_getPlaneCalibPara2(scan);
    d.mix(calib.planeCalib, sizeof calib.planeCalib), d.add(calib.planeHeight);
    SSG_EulerAngles e{1.0 + k, -2.0, 0.5 * k};
    double R[3][3];
    eulerToRotationMatrixZYX(e, R);
    std::vector<SKrNL3DLaserLine> view(scan.size());
    for (size_t i = 0; i < scan.size(); ++i) {
        lineDataRT_vector(scan[i], &R[0][0], 70.0);
        // Holds a raw pointer into scan[i], so it is set up only after lineDataRT_vector has had
        // the vector itself. Neither scan nor its lines may be resized until the range query on
        // view is done.
        view[i] = {scan[i].data(), static_cast<int32_t>(scan[i].size()), {}};
        lineDataRT(&view[i], calib.planeCalib, 0.0);
        d.addAll(scan[i]);
    }
    const SKrNL3DRangeD roi = sg_getScanDataROI(view.data(), static_cast<int>(view.size()));
    d.add(roi.xRange.min), d.add(roi.zRange.max);

    // Growing: corner features of every line, in one batch and line by line.
    const SSG_cornerParam cp{2.0, 2.0, 1.0, 15.0, 60.0, 20.0};
    std::vector<SSG_lineFeature> lines(40);
    for (int line = 0; line < 40; ++line) {
        std::vector<SKrNL3DPosition> p = profile(k, line, 300);
        sg_getLineCornerFeature(p.data(), static_cast<int>(p.size()), line, cp, &lines[line]);
    }
    const SSG_treeGrowParam gp{1.0, 2.0, 3, 2.0, 2.0, 2.0};
    std::vector<SSG_featureTree> trees, incremental;
    sg_getFeatureGrowingTrees(lines, trees, gp);
    // The second argument is true only for the last line, 39, telling the incremental growing that
    // no more lines follow.
    for (int line = 0; line < 40; ++line)
        sg_lineFeaturesGrowing(line, line == 39, lines[line].features, incremental, gp);
    // Also runs on the worker threads. It has to be an EXPECT, since ASSERT macros return without
    // a value and do not compile in a function that returns uint64_t. Only the tree counts are
    // compared; the digest takes the batch trees alone.
    EXPECT_EQ(trees.size(), incremental.size());
    for (const SSG_featureTree& t : trees) d.add(static_cast<int64_t>(t.treeType)), d.addAll(t.treeNodes);
    std::vector<SSG_featureTree> lv;
    std::vector<SSG_2DValueI> starts, ends;
    std::vector<SSG_lineFeature> lvLines(40);
    for (int line = 0; line < 40; ++line) {
        std::vector<SKrNL3DPosition> p = profile(k, line, 300);
        lvLines[line].lineIdx = line;
        sg_getLineLVFeature(p.data(), static_cast<int>(p.size()), line, {5.0, 2.0, 8.0, 1.0}, {4.0, 20.0}, &lvLines[line]);
    }
    sg_LVFeatureGrowing(lvLines, lv, {10.0, 20.0, 5.0}, gp, starts, ends);
    d.add(static_cast<int64_t>(lv.size())), d.addAll(starts), d.addAll(ends);

    int status = 0;
    // A copy of the scan as the transforms above left it, not of the raw profiles.
    std::vector<std::vector<SKrNL3DPosition>> noisy = scan;
    wd_noiseFilter(noisy, {2.0, 3.0}, &status);
    for (const auto& l : noisy) d.addAll(l);
    return d.h;
}

uint64_t images(int k) {
    Digest d;
    // The side grows with k, from 96 to 152 pixels. The pattern below consists of blocks 7 + k
    // high and 9 wide, set where the block row plus block column divides by 3: for k = 0, pixel
    // (7, 18) gives 1 + 2 = 3 and is set, while (7, 0) gives 1 and is not.
    const int n = 96 + 8 * k;
    cv::Mat bw = cv::Mat::zeros(n, n, CV_8UC1);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            bw.at<uint8_t>(r, c) = ((r / (7 + k)) + (c / 9)) % 3 == 0 ? 1 : 0;
    cv::Mat labels;
    std::vector<SSG_Region> regions;
    SG_TwoPassLabel(bw, labels, regions, 8);
    d.add(labels), d.add(static_cast<int64_t>(regions.size()));

    cv::Mat src(n, n, CV_32FC1);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) src.at<float>(r, c) = bw.at<uint8_t>(r, c) ? 1e6f : 0.0f;
    cv::Mat dist;
    sg_distanceTrans(src, dist, 0);
    std::vector<SSG_2DValueI> peaks;
    sg_getLocalPeaks_distTransform(dist, peaks, {8, 8});
    d.add(dist), d.addAll(peaks);

    SWD_waterShedImage ws;
    ws.width = n;
    ws.height = n;
    ws.grayImg.assign(static_cast<size_t>(n), std::vector<int32_t>(static_cast<size_t>(n)));
    ws.markerImg.assign(static_cast<size_t>(n), std::vector<int32_t>(static_cast<size_t>(n), 0));
    // Truncates the distance and wraps it at 32, so 33.7 becomes 1. Non-negative distances thus
    // stay within 0 to 31, matching the highest level of 31 given to wd_seedWatershed below.
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) ws.grayImg[r][c] = static_cast<int32_t>(dist.at<float>(r, c)) % 32;
    // Must be copied before watershed runs, as that call writes its labels into markerImg and the
    // seeded flood needs the empty grid.
    SWD_waterShedImage seeded = ws;
    watershed(ws);
    // A copy, because wd_seedWatershed writes labels into its seeds. The size is only ever cut
    // down; resizing a shorter list to 6 would append zero-filled seeds.
    std::vector<SSG_2DValueI> seeds = peaks;
    if (seeds.size() > 6) seeds.resize(6);
    wd_seedWatershed(seeded, seeds, 31, 2);
    for (int r = 0; r < n; ++r) {
        for (int32_t v : ws.markerImg[r]) d.add(static_cast<int64_t>(v));
        for (int32_t v : seeded.markerImg[r]) d.add(static_cast<int64_t>(v));
    }

    std::vector<SKrNL3DPosition> pts = profile(k, 0, 300);
    std::vector<std::vector<SKrNL3DPosition>> clusters;
    sg_pointClustering(pts, 0.15, clusters);
    d.add(static_cast<int64_t>(clusters.size()));
    return d.h;
}

// The odd factors keep equal parts from cancelling under xor. Multiplying by an odd number is
// reversible modulo 2^64, so a change in just one part's hash always changes the result.
uint64_t all(int k) { return perLine(k) ^ (transformsAndGrowing(k) * 31) ^ (images(k) * 131); }

TEST(Concurrency, EightThreadsMatchOneThread) {
    // Computed one after another before any thread exists, which makes these the single-thread
    // reference values.
    std::vector<uint64_t> expected(kThreads);
    for (int k = 0; k < kThreads; ++k) expected[k] = all(k);
    // Every thread works on data of its own: the results differ from thread to thread.
    for (int k = 1; k < kThreads; ++k) EXPECT_NE(expected[k], expected[0]) << "thread " << k;

    // Sized up front so that each thread writes only its own element and the vector never
    // reallocates under the others.
    std::vector<uint64_t> got(kThreads, 0);
    // Start gate: each thread adds one and then spins until the count reaches kThreads. If fewer
    // threads were started, those waiting would never get past it.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k) {
        // k is captured by value because the loop goes on changing it; got and ready can be
        // captured by reference because they outlive the joins below.
        threads.emplace_back([&, k] {
            // Start together so that the calls overlap.
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            uint64_t h = 0;
            // The second round keeps the threads overlapping for longer. Only its hash is kept, so
            // the first round's result is not compared.
            for (int rep = 0; rep < 2; ++rep) h = all(k);
            got[k] = h;
        });
    }
    // Joining first guarantees that every write to got is finished and visible before the
    // comparison reads it.
    for (std::thread& t : threads) t.join();
    for (int k = 0; k < kThreads; ++k) EXPECT_EQ(got[k], expected[k]) << "thread " << k;
}

}  // namespace
