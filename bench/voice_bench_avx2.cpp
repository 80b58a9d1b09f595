// Speed of the oscillators and the many-value fast math at eight lanes (AVX2).
#include "bench/voice_bench.h"

static_assert(BW_LANES_ISA::kNativeWidth == 8, "this unit is built with the AVX2 instruction set");

BW_VOICE_BENCHMARKS(8);
