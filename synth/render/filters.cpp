// One part of the filter group loops at one lane width above one.
#include "synth/render/parts.h"

namespace BW_LANES_ISA {
static_assert(BW_RENDER_PARTS == filter_lanes::kGroupLoopParts<kRenderWidth>, "the build has every part");
template struct filter_lanes::GroupLoops<kRenderWidth, BW_RENDER_PART>;
}  // namespace BW_LANES_ISA
