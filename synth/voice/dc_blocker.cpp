// DC blocker: one-pole high-pass at about 20 Hz, mono and interleaved stereo.
#include "synth/voice/dc_blocker.h"

#include "synth/engine_widths.h"
#include "synth/voice/dc_blocker_render.h"

// The render is written over lanes in dc_blocker_render.h; these run it at the wrapper width.
using BW_LANES_ISA::kWrapperWidth;

void dcBlockMono(DcBlocker& s, float* buffer, int n, float r) {
  BW_LANES_ISA::dcBlockMono<kWrapperWidth>(s, buffer, n, r);
}

void dcBlockStereo(DcBlocker& s, float* frames, int n, float r) {
  BW_LANES_ISA::dcBlockStereo<kWrapperWidth>(s, frames, n, r);
}

void dcBlockMonoMany(DcBlocker* const* s, float* const* buffers, int count, int n, float r) {
  BW_LANES_ISA::dcBlockMonoMany<kWrapperWidth>(s, buffers, count, n, r);
}

void dcBlockGainMonoMany(DcBlocker* const* s, float* const* buffers, float* gain, const float* step, int count,
                         int n, float r) {
  BW_LANES_ISA::dcBlockGainMonoMany<kWrapperWidth>(s, buffers, gain, step, count, n, r);
}

void dcBlockStereoMany(DcBlocker* const* s, float* const* frames, int count, int n, float r) {
  BW_LANES_ISA::dcBlockStereoMany<kWrapperWidth>(s, frames, count, n, r);
}
