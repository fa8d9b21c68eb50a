// What the processor offers beyond the build's baseline, asked once.
#ifndef LP_SG_BASEFUNC_CPU_FEATURES_H
#define LP_SG_BASEFUNC_CPU_FEATURES_H

namespace lp::detail {

#if defined(__x86_64__) || defined(__i386__)
// Whether AVX instructions run here: the loops that also have a VEX-encoded form (the same
// instructions, three-operand, no FMA) choose it with this.
inline bool cpuHasAvx() {
    static const bool has = __builtin_cpu_supports("avx") != 0;
    return has;
}
#endif

}  // namespace lp::detail

#endif  // LP_SG_BASEFUNC_CPU_FEATURES_H
