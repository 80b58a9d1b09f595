// Speed of the effect units, the channel chain and the master stage at eight lanes (AVX2).
#include "bench/effects_bench.h"

static_assert(BW_LANES_ISA::kNativeWidth == 8, "this unit is built with the AVX2 instruction set");

BW_EFFECTS_BENCHMARKS(8);
