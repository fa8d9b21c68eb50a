// The gathering pass of the ground calibration's histogram selection, one scan line at a time:
// the plane sums of the points whose z lies in the window, and per block of points the bounds of
// their single-precision coordinates, which let the height pass leave out blocks. Every form
// gives the bits of scalar::windowSums.
#ifndef LP_KERNELS_WINDOW_SUMS_H
#define LP_KERNELS_WINDOW_SUMS_H

#include <cstddef>
#include <cstdint>

#include "SG_baseDataType.h"
#include "kernels/dispatch.h"

namespace lp::kernels {

// Positions of a line per block summary.
constexpr int kScanBlock = 16;

// Measured heights of a block (z not below 1e-4 and finite); +inf, -inf and 0 without any.
struct HeightSpan {
    double lo, hi;
    int count;
};

// Bounds of the window points' rounded x, y, z (the fourth entry is 0); lo[2] > hi[2] for a
// block without window points.
struct BlockBounds {
    float lo[4];
    float hi[4];
};

// Helpers of this header are always inlined and call nothing from the standard library: vector
// bodies include them, and an out-of-line copy built for a wider set could be linked into the
// scalar code.
inline __attribute__((always_inline)) BlockBounds noBounds() {
    const float inf = __builtin_inff();
    return BlockBounds{{inf, inf, inf, 0.0f}, {-inf, -inf, -inf, 0.0f}};
}

// A block's span until the gathering pass replaces it by its bounds.
union BlockSummary {
    HeightSpan span;
    BlockBounds bounds;
};

// The eight plane sums of the window points, each added in line and point order, of the
// coordinates rounded to single precision (x, y, z, x*x, y*y, x*y, x*z, y*z).
struct WindowSums {
    double sx = 0.0, sy = 0.0, sz = 0.0;
    double sxx = 0.0, syy = 0.0, sxy = 0.0, sxz = 0.0, syz = 0.0;
    std::size_t n = 0;
};

// Rounds to single precision in a way the optimiser keeps: GCC 12 at -O3, vectorising loops that
// call this, has been seen to drop the double-float-double round trip of some coordinates.
inline __attribute__((always_inline)) float toSingle(double v) {
    float f = static_cast<float>(v);
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    asm("" : "+x"(f));
#else
    volatile float pinned = f;
    f = pinned;
#endif
    return f;
}

// Asks for the points kAhead positions past p, a cache line of two points at a time, for a block.
// The passes do enough work per point that the processor alone would not keep enough of the scan
// in flight, and its stream prefetch stops at page boundaries. Nothing is read through it.
inline __attribute__((always_inline)) void prefetchBlock(const SKrNL3DPosition* p) {
    constexpr int kAhead = 64;
    const std::uintptr_t at =
        reinterpret_cast<std::uintptr_t>(p) + kAhead * sizeof(SKrNL3DPosition);
    for (int i = 0; i < kScanBlock; i += 2)
        __builtin_prefetch(reinterpret_cast<const void*>(at + i * sizeof(SKrNL3DPosition)));
}

// pts[0 .. n) with one summary per block of kScanBlock positions, each holding its span: a block
// whose span misses [zLow, zHigh] gets noBounds(); any other adds its points with zLow <= z <=
// zHigh to sums and gets their bounds.
void windowSums(const SKrNL3DPosition* pts, int n, double zLow, double zHigh,
                BlockSummary* summaries, WindowSums& sums);

using WindowSumsFn = void(const SKrNL3DPosition* pts, int n, double zLow, double zHigh,
                          BlockSummary* summaries, WindowSums& sums);
namespace scalar {
WindowSumsFn windowSums;
}
namespace sse2 {
WindowSumsFn windowSums;
}
inline constexpr KernelForms<WindowSumsFn*> kWindowSumsForms{scalar::windowSums, sse2::windowSums};

// Window points are measured, so a block whose measured span misses the window has none.
inline __attribute__((always_inline)) bool outsideWindow(const HeightSpan& span, double zLow,
                                                         double zHigh) {
    return span.count == 0 || span.hi < zLow || span.lo > zHigh;
}

inline __attribute__((always_inline)) bool inWindow(double z, double zLow, double zHigh) {
    return z >= zLow && z <= zHigh;
}

// The walk shared by every variant: Block is the variant's accumulator of one block.
template <class Block>
inline __attribute__((always_inline)) void walkWindowBlocks(const SKrNL3DPosition* pts, int n,
                                                            double zLow, double zHigh,
                                                            BlockSummary* out, Block& acc) {
    for (int s = 0; s < n; s += kScanBlock, ++out) {
        if (outsideWindow(out->span, zLow, zHigh)) {
            out->bounds = noBounds();
            continue;
        }
        prefetchBlock(pts + s);
        acc.startBlock();
        const int e = n < s + kScanBlock ? n : s + kScanBlock;
        for (int i = s; i < e; ++i)
            if (inWindow(pts[i].pt3D.z, zLow, zHigh)) acc.add(pts[i].pt3D);
        out->bounds = acc.endBlock();
    }
}

}  // namespace lp::kernels

#endif  // LP_KERNELS_WINDOW_SUMS_H
