// The forms of a kernel that the harness compares with its scalar twin: every form this
// processor runs, whatever the build's ceiling, and the dispatching one.
#ifndef LP_TEST_KERNEL_VARIANTS_H
#define LP_TEST_KERNEL_VARIANTS_H

#include <vector>

namespace lp_test {

template <class Fn>
struct KernelVariant {
    const char* name;
    Fn fn;
};

template <class Fn>
std::vector<KernelVariant<Fn>> kernelVariants(Fn sse2, Fn avx, Fn dispatched) {
    std::vector<KernelVariant<Fn>> v{{"sse2", sse2}};
    if (__builtin_cpu_supports("avx")) v.push_back({"avx", avx});
    v.push_back({"dispatched", dispatched});
    return v;
}

}  // namespace lp_test

#endif  // LP_TEST_KERNEL_VARIANTS_H
