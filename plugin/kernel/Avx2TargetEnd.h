// Ends the switch to AVX2 and FMA that Avx2TargetBegin.h made.
//
// No include guard: it pairs with Avx2TargetBegin.h.

#if defined (__clang__)
 #pragma clang attribute pop
#else
 #pragma GCC pop_options
#endif
