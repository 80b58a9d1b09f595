// DC blocker: one-pole high-pass at about 20 Hz, mono and interleaved stereo.
#include "synth/voice/dc_blocker.h"

#include "synth/voice/dc_blocker_render.h"

// The render is written over lanes in dc_blocker_render.h; these run it at the build's native
// width, or at one lane in a build whose block render has that width only (the size build).
#if defined(BW_WIDTH_1) && !defined(BW_WIDTH_4) && !defined(BW_WIDTH_8)
constexpr int kWrapperWidth = 1;
#else
constexpr int kWrapperWidth = BW_LANES_ISA::kNativeWidth;
#endif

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
