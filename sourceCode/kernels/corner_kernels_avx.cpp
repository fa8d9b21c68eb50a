#include "kernels/avx_target.h"
// The AVX forms of the corner kernels: the sse2 forms in their three-operand VEX encoding, which
// saves most register copies of the two-operand form. No FMA, so every result keeps its bits.
#include "kernels/corner_measure_sse2.h"

namespace lp::kernels {

LP_CORNER_KERNELS_DEFINE(avx, measurePairs)

}  // namespace lp::kernels
