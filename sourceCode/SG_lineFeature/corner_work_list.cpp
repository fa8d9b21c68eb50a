// Stage 1 of the corner detector: the working list and its segments.
#include <cassert>
#include <cmath>
#include <cstddef>
#include <limits>

#include "SG_lineFeature/corner_detector.h"

namespace lp::detail {

namespace {

// Above this path length two coordinates may differ by so much that products of differences
// overflow: the bounded scan is then not used.
constexpr double kTamePath = 1e150;

}  // namespace

// Clears every output before the count is looked at, so an empty line leaves an empty list and no
// segments instead of what the reused scratch held before. Without segs the segment rule is
// ignored. The list keeps the line pointer as well as the copies.
void buildWorkList(const SKrNL3DPosition* line, int count, const WorkListRule& rule,
                   CornerWorkList& work, std::vector<CornerSegment>* segs) {
    work.line = line;
    work.pos.clear();
    work.y.clear();
    work.z.clear();
    work.inputPtIdx.clear();
    work.arc.clear();
    work.tame = true;
    work.yDescents = 0;
    if (segs != nullptr) segs->clear();
    if (count < 1) return;
    const std::size_t cap = static_cast<std::size_t>(count);
    const bool keep = rule.ptIdx == WorkPtIdx::keepInput;
    work.pos.resize(cap);
    work.y.resize(cap);
    work.z.resize(cap);
    if (keep) work.inputPtIdx.resize(cap);
    kernels::CornerCopyForm form;
    form.ptIdx = keep ? kernels::CopyPtIdx::yes : kernels::CopyPtIdx::no;
    form.mask = rule.mask == WorkMask::onlyMaskValue ? kernels::CopyMask::onlyMaskValue
                                                     : kernels::CopyMask::all;
    form.maskValue = rule.maskValue;
    const std::size_t n =
        kernels::cornerCopy(line, count, form, work.pos.data(), work.y.data(), work.z.data(),
                            keep ? work.inputPtIdx.data() : nullptr);
    // The arrays were sized for the whole input; a mask can leave fewer points, so they shrink to
    // the number copied.
    work.pos.resize(n);
    work.y.resize(n);
    work.z.resize(n);
    if (keep) work.inputPtIdx.resize(n);
    if (n == 0) return;

    // One entry more than there are points: the path length up to the last point stays at n - 1,
    // the infinity sits behind it.
    work.arc.resize(n + 1);
    work.arc[n] = std::numeric_limits<double>::infinity();
    kernels::CornerCutRule cut;
    if (segs != nullptr)
        cut = {rule.segments.cut, rule.segments.jumpHeight, rule.segments.jumpWidth};
    WorkVector<int>& starts = cornerScratch().cutStarts;
    // Each cut starts a later segment at its own point, so n entries are enough.
    starts.resize(cut.cut == SegmentCut::none ? 0 : n);
    const int m = static_cast<int>(n);
    const kernels::CornerPath path = kernels::cornerMeasure(
        work.pos.data(), work.y.data(), work.z.data(), m, cut, work.arc.data(), starts.data());
    // A non-finite coordinate makes every later path length non-finite, and the difference of
    // two points never exceeds the path between them: the whole path tells whether it is tame.
    work.tame = path.length <= kTamePath;
    work.yDescents = path.yDescents;
    if (cut.cut == SegmentCut::none) return;
    // Cut starts become inclusive ranges: with 10 points and cuts at 4 and 7 the segments are
    // 0..3, 4..6 and 7..9.
    int first = 0;
    for (int k = 0; k < path.cuts; ++k) {
        assert(starts[k] > first && starts[k] < m);
        segs->push_back({first, starts[k] - 1, true});
        first = starts[k];
    }
    segs->push_back({first, m - 1, true});
}

// Overwrites each ptIdx with the point's own index, so marks set earlier are lost.
void listStepSegments(std::vector<SKrNL3DPosition>& line, double jumpHeight, CornerScratch& s) {
    const int n = static_cast<int>(line.size());
    for (int i = 0; i < n; ++i) line[i].ptIdx = i;
    WorkListRule list;
    list.segments = {SegmentCut::steps, jumpHeight, 0.0};
    buildWorkList(line.data(), n, list, s.work, &s.segs);
}

// A joined segment is not erased but loses kept, and its successor takes over its start. Chains
// thus collapse into their last member: 0..3, 4..6 and 7..9, all close, leave 0..9 kept. Readers
// must check kept.
void joinSegments(const CornerWorkList& work, double jumpWidth, double jumpHeight,
                  std::vector<CornerSegment>& segs) {
    for (std::size_t k = 0; k + 1 < segs.size(); ++k) {
        const SKrNL3DPoint& e = work.pt(segs[k].last);
        const SKrNL3DPoint& s = work.pt(segs[k + 1].first);
        if (std::fabs(e.y - s.y) < jumpWidth && std::fabs(e.z - s.z) < jumpHeight) {
            segs[k].kept = false;
            segs[k + 1].first = segs[k].first;
        }
    }
}

// A one-point segment yields both endings, 6 and 7, at the same point.
void appendSegmentEndings(const CornerWorkList& work, const std::vector<CornerSegment>& segs,
                          int lineIdx, std::vector<SSG_basicFeature1D>& endings) {
    for (const CornerSegment& s : segs) {
        if (!s.kept) continue;
        endings.push_back(makeCornerFeature(work, s.first, 6, lineIdx, work.pos[s.first], 0.0));
        endings.push_back(makeCornerFeature(work, s.last, 7, lineIdx, work.pos[s.last], 0.0));
    }
}

// Does not look at kept, so it belongs before joinSegments if only kept segments are to count. The
// marks are or-ed in and leave the other bits of ptIdx alone.
void markSegmentEnds(SKrNL3DPosition* line, const CornerWorkList& work,
                     const std::vector<CornerSegment>& segs) {
    for (const CornerSegment& s : segs) {
        line[work.pos[s.first]].ptIdx |= kSegmentFirstMark;
        line[work.pos[s.last]].ptIdx |= kSegmentLastMark;
    }
}

}  // namespace lp::detail
