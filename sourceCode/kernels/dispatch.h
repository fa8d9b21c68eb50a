// The one choice of instruction set for every vector kernel of the library.
//
// Each hot loop that has vector forms lives in this folder as a small function with a scalar
// twin: `name_scalar` (the definition, plain C++), `name_sse2` and `name_avx` (the same results,
// bit for bit). A kernel's avx file starts by including kernels/avx_target.h (the target pragma),
// so no build rule singles it out. Algorithm files call the dispatching form `name(...)`, which switches on
// activeIsa(); tests call every variant directly and compare them with the scalar twin.
#ifndef LP_KERNELS_DISPATCH_H
#define LP_KERNELS_DISPATCH_H

namespace lp::kernels {

enum class Isa : int { scalar = 0, sse2 = 1, avx = 2 };

// The best instruction set this processor runs, within what the build allows (the LP_SIMD
// CMake option: scalar, sse2 or avx; default avx).
Isa supportedIsa();

// The instruction set the kernels use: supportedIsa(), lowered by the environment variable
// LP_SIMD (scalar, sse2 or avx) when it is set. Read once per process; a value that asks for
// more than the processor has, or is not one of the three names, leaves supportedIsa().
Isa activeIsa();

// "scalar", "sse2" or "avx".
const char* isaName(Isa isa);

}  // namespace lp::kernels

#endif  // LP_KERNELS_DISPATCH_H
