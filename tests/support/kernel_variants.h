// The forms of a kernel that the harness compares with its scalar twin: every vector form of its
// table that this processor runs, whatever the build's ceiling, and the dispatching one.
#ifndef LP_TEST_KERNEL_VARIANTS_H
#define LP_TEST_KERNEL_VARIANTS_H

#include <cmath>
#include <limits>
#include <vector>

#include "kernels/dispatch.h"

namespace lp_test {

template <class Fn>
struct KernelVariant {
    const char* name;
    Fn fn;
};

template <class Fn>
std::vector<KernelVariant<Fn>> kernelVariants(const lp::kernels::KernelForms<Fn>& forms,
                                              Fn dispatched) {
    using lp::kernels::Isa;
    std::vector<KernelVariant<Fn>> v;
    for (int k = static_cast<int>(Isa::sse2); k <= static_cast<int>(lp::kernels::processorIsa());
         ++k)
        if (Fn f = forms.at(static_cast<Isa>(k)))
            v.push_back({lp::kernels::isaName(static_cast<Isa>(k)), f});
    v.push_back({"dispatched", dispatched});
    return v;
}

// The values vector code trips on: the measured threshold 1e-4 and its neighbours, signed zeros
// and NaNs, infinities, the extremes; `extra` adds a kernel's own thresholds.
inline std::vector<double> specialValues(std::vector<double> extra = {}) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> v = {1e-4,
                             std::nextafter(1e-4, 0.0),
                             std::nextafter(1e-4, 1.0),
                             -1e-4,
                             0.0,
                             -0.0,
                             inf,
                             -inf,
                             nan,
                             -nan,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::denorm_min()};
    v.insert(v.end(), extra.begin(), extra.end());
    return v;
}

}  // namespace lp_test

#endif  // LP_TEST_KERNEL_VARIANTS_H
