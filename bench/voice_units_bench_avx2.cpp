// Speed of the filter, shaper, DC blocker and voice stages at eight lanes (AVX2).
#include "bench/voice_units_bench.h"

static_assert(BW_LANES_ISA::kNativeWidth == 8, "this unit is built with the AVX2 instruction set");

BW_VOICE_UNIT_BENCHMARKS(8);
