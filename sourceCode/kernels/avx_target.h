// Included first by every *_avx.cpp: the functions defined after it are compiled with the AVX
// (VEX) encoding. The avx forms use no instruction beyond SSE2, so their bits are the sse2
// forms'; the three-operand encoding only saves register copies. clang has no target pragma:
// there the avx forms keep the two-operand encoding, still the same instructions and bits.
// Header helpers that an avx file uses must be inline-always or internal, so that no AVX copy of
// them is linked into the other forms.
#if defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
#pragma GCC target("avx")
#endif
