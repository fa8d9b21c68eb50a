#include "kernels/dispatch.h"

#include <cstdlib>
#include <cstring>

#ifndef LP_SIMD_CEILING
#define LP_SIMD_CEILING 3
#endif

namespace lp::kernels {

namespace {

constexpr const char* kIsaNames[kIsaCount] = {"scalar", "sse2", "avx", "avx2"};

Isa probe() {
#if defined(__x86_64__)
    // SSE2 is part of the x86-64 baseline; the avx2 forms are built with FMA allowed too (their
    // own intrinsics only: contraction is off), so that level asks for both.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return Isa::avx2;
    if (__builtin_cpu_supports("avx")) return Isa::avx;
    return Isa::sse2;
#else
    return Isa::scalar;
#endif
}

Isa atMost(Isa isa, int ceiling) {
    return static_cast<int>(isa) > ceiling ? static_cast<Isa>(ceiling) : isa;
}

Isa fromEnvironment(Isa supported) {
    const char* v = std::getenv("LP_SIMD");
    if (v == nullptr) return supported;
    for (int k = 0; k < kIsaCount; ++k)
        if (std::strcmp(v, kIsaNames[k]) == 0) return atMost(supported, k);
    return supported;
}

}  // namespace

Isa processorIsa() {
    static const Isa isa = probe();
    return isa;
}

Isa supportedIsa() {
    static const Isa isa = atMost(processorIsa(), LP_SIMD_CEILING);
    return isa;
}

Isa activeIsa() {
    // Chosen once: a kernel never changes form in the middle of a process.
    static const Isa isa = fromEnvironment(supportedIsa());
    return isa;
}

const char* isaName(Isa isa) {
    const int k = static_cast<int>(isa);
    return k >= 0 && k < kIsaCount ? kIsaNames[k] : kIsaNames[0];
}

}  // namespace lp::kernels
