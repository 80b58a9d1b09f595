// One part of the overlapped voice stage loops at one lane width above one.
#include "synth/render/parts.h"

namespace BW_LANES_ISA {
static_assert(BW_RENDER_PARTS == voice_stages::kOverlapLoopParts, "the build has every part");
template struct voice_stages::OverlapLoops<kRenderWidth, BW_RENDER_PART>;
}  // namespace BW_LANES_ISA
