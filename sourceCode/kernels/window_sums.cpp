// The scalar twin of the window sums and the choice between its forms.
#include "kernels/window_sums.h"

namespace lp::kernels {

namespace {

// The accumulator that walkWindowBlocks drives: the sums run on from block to block, while
// startBlock resets the bounds.
class ScalarBlock {
  public:
    explicit ScalarBlock(WindowSums& sums) : s_(sums) {}
    void startBlock() { bounds_ = noBounds(); }
    void add(const SKrNL3DPoint& p) {
        // Rounding comes first, so sums and bounds see the same values. The products are taken in
        // double, where two 24-bit significands multiply exactly; only the additions round.
        const float c[3] = {toSingle(p.x), toSingle(p.y), toSingle(p.z)};
        const double x = c[0], y = c[1], z = c[2];
        s_.sx += x;
        s_.sy += y;
        s_.sz += z;
        s_.sxx += x * x;
        s_.syy += y * y;
        s_.sxy += x * y;
        s_.sxz += x * z;
        s_.syz += y * z;
        ++s_.n;
        for (int d = 0; d < 3; ++d) {
            // A NaN coordinate fails both comparisons and leaves the bounds as they were.
            bounds_.lo[d] = c[d] < bounds_.lo[d] ? c[d] : bounds_.lo[d];
            bounds_.hi[d] = c[d] > bounds_.hi[d] ? c[d] : bounds_.hi[d];
        }
    }
    BlockBounds endBlock() const { return bounds_; }

  private:
    WindowSums& s_;
    BlockBounds bounds_ = noBounds();
};

}  // namespace

void scalar::windowSums(const SKrNL3DPosition* pts, int n, double zLow, double zHigh,
                        BlockSummary* summaries, WindowSums& sums) {
    WindowSums local = sums;
    ScalarBlock block(local);
    walkWindowBlocks(pts, n, zLow, zHigh, summaries, block);
    sums = local;
}

void windowSums(const SKrNL3DPosition* pts, int n, double zLow, double zHigh,
                BlockSummary* summaries, WindowSums& sums) {
    chosenForm<kWindowSumsForms>()(pts, n, zLow, zHigh, summaries, sums);
}

}  // namespace lp::kernels
