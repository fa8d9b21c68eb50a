// The one choice of instruction set for every vector kernel of the library (docs/kernels.md).
//
// A kernel has a scalar twin `scalar::name` (the definition) and vector forms `sse2::name`,
// `avx::name`, `avx2::name` with the twin's results bit for bit, each the kernel's `name_packed.h`
// body compiled for its instruction set by lp_kernel() (cmake/LaserprofileKernels.cmake). The
// kernel's header lists its forms in one KernelForms table, which both the dispatching `name(...)`
// and the tests read.
#ifndef LP_KERNELS_DISPATCH_H
#define LP_KERNELS_DISPATCH_H

namespace lp::kernels {

enum class Isa : int { scalar = 0, sse2 = 1, avx = 2, avx2 = 3 };
inline constexpr int kIsaCount = 4;

// The best instruction set this processor runs (avx2 also asks for FMA), whatever the build.
Isa processorIsa();

// processorIsa() within what the build allows (the LP_SIMD CMake option: scalar, sse2, avx or
// avx2; default avx2).
Isa supportedIsa();

// The instruction set the kernels use: supportedIsa(), lowered by the environment variable
// LP_SIMD (scalar, sse2, avx or avx2) when it is set. Read once per process; a value that asks
// for more than supportedIsa(), or is none of the four names, leaves supportedIsa().
Isa activeIsa();

// "scalar", "sse2", "avx" or "avx2".
const char* isaName(Isa isa);

// The forms of one kernel, by instruction set; a set the kernel has no form for is null and
// falls to the next one below it. Fn is a function pointer type.
template <class Fn>
struct KernelForms {
    Fn scalar;
    Fn sse2 = nullptr;
    Fn avx = nullptr;
    Fn avx2 = nullptr;

    // The form for `isa` itself, or null.
    constexpr Fn at(Isa isa) const {
        const Fn forms[kIsaCount] = {scalar, sse2, avx, avx2};
        return forms[static_cast<int>(isa)];
    }

    // The widest form not beyond `isa`.
    constexpr Fn upTo(Isa isa) const {
        for (int k = static_cast<int>(isa); k > 0; --k)
            if (Fn f = at(static_cast<Isa>(k))) return f;
        return scalar;
    }

    // The form of activeIsa().
    Fn chosen() const { return upTo(activeIsa()); }
};

// The form of activeIsa() from a kernel's table, chosen at the first call: the one dispatch line
// of a kernel is `return chosenForm<kNameForms>()(args...);`.
template <const auto& kForms>
auto chosenForm() {
    static const auto form = kForms.chosen();
    return form;
}

}  // namespace lp::kernels

#endif  // LP_KERNELS_DISPATCH_H
