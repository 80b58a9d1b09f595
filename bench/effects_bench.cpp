// Speed of the effect units, the channel chain and the master stage at one lane and at four.
#include "bench/effects_bench.h"

BW_EFFECTS_BENCHMARKS(1);
BW_EFFECTS_BENCHMARKS(4);
