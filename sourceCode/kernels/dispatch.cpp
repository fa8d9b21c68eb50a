#include "kernels/dispatch.h"

#include <cstdlib>
#include <cstring>

#ifndef LP_SIMD_CEILING
#define LP_SIMD_CEILING 2
#endif

namespace lp::kernels {

namespace {

Isa probe() {
    Isa best = Isa::scalar;
#if defined(__x86_64__)
    // SSE2 is part of the x86-64 baseline; AVX is asked of the processor.
    best = Isa::sse2;
    if (__builtin_cpu_supports("avx")) best = Isa::avx;
#endif
    const int ceiling = LP_SIMD_CEILING;
    return static_cast<int>(best) > ceiling ? static_cast<Isa>(ceiling) : best;
}

Isa fromEnvironment(Isa supported) {
    const char* v = std::getenv("LP_SIMD");
    if (v == nullptr) return supported;
    Isa wanted;
    if (std::strcmp(v, "scalar") == 0)
        wanted = Isa::scalar;
    else if (std::strcmp(v, "sse2") == 0)
        wanted = Isa::sse2;
    else if (std::strcmp(v, "avx") == 0)
        wanted = Isa::avx;
    else
        return supported;
    return static_cast<int>(wanted) > static_cast<int>(supported) ? supported : wanted;
}

}  // namespace

Isa supportedIsa() {
    static const Isa isa = probe();
    return isa;
}

Isa activeIsa() {
    // Chosen once: a kernel never changes form in the middle of a process.
    static const Isa isa = fromEnvironment(supportedIsa());
    return isa;
}

const char* isaName(Isa isa) {
    switch (isa) {
        case Isa::scalar:
            return "scalar";
        case Isa::sse2:
            return "sse2";
        case Isa::avx:
            return "avx";
    }
    return "scalar";
}

}  // namespace lp::kernels
