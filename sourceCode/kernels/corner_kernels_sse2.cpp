// The SSE2 forms of the corner kernels. The copy and the search are the plain bodies (x86-64
// compiles them to SSE2 already); the path pass takes two steps per instruction.
#include "kernels/corner_measure_sse2.h"

namespace lp::kernels {

LP_CORNER_KERNELS_DEFINE(sse2, measurePairs)

}  // namespace lp::kernels
