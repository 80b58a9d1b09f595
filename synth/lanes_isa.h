// The build's instruction set for lanes: its intrinsics, its namespace and the inlining marks.
#pragma once

// The instruction set the compiler targets names the vectors that hold blocks of lanes and the
// namespace of every inline function built for it.
#if defined(__AVX2__)
#include <immintrin.h>
#define BW_LANES_SSE2 1
#define BW_LANES_AVX2 1
#define BW_LANES_ISA isa_avx2
#elif defined(__SSE2__)
#include <emmintrin.h>
#include <x86intrin.h>
#define BW_LANES_SSE2 1
#define BW_LANES_ISA isa_sse2
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define BW_LANES_NEON 1
#define BW_LANES_ISA isa_neon
#else
#define BW_LANES_ISA isa_generic
#endif

#define BW_INLINE __attribute__((always_inline)) inline
// The same for a lambda, written after its parameter list.
#define BW_INLINE_LAMBDA __attribute__((always_inline))
