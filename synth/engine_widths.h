// The lane widths the engine's render units are built at, as seen from this unit's instruction set.
#pragma once
#include "synth/lanes.h"

// The engine builds its block render at each width of BW_WIDTH_1, _4 and _8 in units of its own
// (synth/render/): widths 1 and 4 on the base instruction set, 8 on AVX2. BW_ENGINE_AT_W says
// that the engine holds the heavy loops at width W in this unit's instruction set, so a unit
// calls those instead of building them again.
#if defined(BW_LANES_AVX2)
#if defined(BW_WIDTH_8)
#define BW_ENGINE_AT_8 1
#endif
#else
#if defined(BW_WIDTH_1)
#define BW_ENGINE_AT_1 1
#endif
#if defined(BW_WIDTH_4)
#define BW_ENGINE_AT_4 1
#endif
#endif

namespace BW_LANES_ISA {

// The width plain entry points (functions, not templates: the fast math's many-value forms,
// the tests' renders of one unit) run a lane template at: the build's native width, or one
// lane in a build whose block render has that width only (the size build).
#if defined(BW_WIDTH_1) && !defined(BW_WIDTH_4) && !defined(BW_WIDTH_8)
inline constexpr int kWrapperWidth = 1;
#else
inline constexpr int kWrapperWidth = kNativeWidth;
#endif

}  // namespace BW_LANES_ISA
