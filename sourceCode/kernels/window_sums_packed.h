// The vector body of the window sums, compiled once per instruction set by lp_kernel().
#ifndef LP_KERNEL_ISA
#error "compiled by lp_kernel() only (cmake/LaserprofileKernels.cmake)"
#endif

#include <immintrin.h>

#include "kernels/window_sums.h"

namespace lp::kernels {
namespace {

// The sums two to a register, (sx, sy), (sz, sxy), (sxx, syy), (sxz, syz), each lane adding in
// point order as the scalar twin does.
class PackedBlock {
  public:
    explicit PackedBlock(const WindowSums& s)
        : sxy_(_mm_set_pd(s.sy, s.sx)),
          szxy_(_mm_set_pd(s.sxy, s.sz)),
          sq_(_mm_set_pd(s.syy, s.sxx)),
          sxyz_(_mm_set_pd(s.syz, s.sxz)),
          count_(s.n) {}
    void startBlock() {
        lo_ = _mm_setr_ps(__builtin_inff(), __builtin_inff(), __builtin_inff(), 0.0f);
        hi_ = _mm_setr_ps(-__builtin_inff(), -__builtin_inff(), -__builtin_inff(), 0.0f);
    }
    void add(const SKrNL3DPoint& p) {
        __m128 xyf = _mm_cvtpd_ps(_mm_loadu_pd(&p.x));
        __m128 zf = _mm_cvtsd_ss(_mm_setzero_ps(), _mm_load_sd(&p.z));
        asm("" : "+x"(xyf), "+x"(zf));  // kept as floats, as toSingle keeps its rounding
        const __m128d xy = _mm_cvtps_pd(xyf);
        const __m128d z = _mm_cvtss_sd(_mm_setzero_pd(), zf);
        const __m128d cross = _mm_mul_pd(xy, _mm_shuffle_pd(xy, xy, 1));  // x*y, y*x
        sxy_ = _mm_add_pd(sxy_, xy);
        szxy_ = _mm_add_pd(szxy_, _mm_unpacklo_pd(z, cross));
        sq_ = _mm_add_pd(sq_, _mm_mul_pd(xy, xy));
        sxyz_ = _mm_add_pd(sxyz_, _mm_mul_pd(xy, _mm_unpacklo_pd(z, z)));
        ++count_;
        // min_ps(p, lo) keeps lo where p is NaN, as the scalar compare does.
        const __m128 xyz = _mm_movelh_ps(xyf, zf);
        lo_ = _mm_min_ps(xyz, lo_);
        hi_ = _mm_max_ps(xyz, hi_);
    }
    BlockBounds endBlock() const {
        BlockBounds b;
        _mm_storeu_ps(b.lo, lo_);
        _mm_storeu_ps(b.hi, hi_);
        return b;
    }
    void finish(WindowSums& s) const {
        double t[8];
        _mm_storeu_pd(t, sxy_);
        _mm_storeu_pd(t + 2, szxy_);
        _mm_storeu_pd(t + 4, sq_);
        _mm_storeu_pd(t + 6, sxyz_);
        s.sx = t[0];
        s.sy = t[1];
        s.sz = t[2];
        s.sxy = t[3];
        s.sxx = t[4];
        s.syy = t[5];
        s.sxz = t[6];
        s.syz = t[7];
        s.n = count_;
    }

  private:
    __m128d sxy_, szxy_, sq_, sxyz_;
    std::size_t count_;
    __m128 lo_ = _mm_setzero_ps(), hi_ = _mm_setzero_ps();
};

}  // namespace

void LP_KERNEL_ISA::windowSums(const SKrNL3DPosition* pts, int n, double zLow, double zHigh,
                               BlockSummary* summaries, WindowSums& sums) {
    PackedBlock block(sums);
    walkWindowBlocks(pts, n, zLow, zHigh, summaries, block);
    block.finish(sums);
}

}  // namespace lp::kernels
