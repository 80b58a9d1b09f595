// DC blocker: one-pole high-pass at about 20 Hz, mono and interleaved stereo.
#pragma once

struct DcBlocker {
  float x1Left;
  float y1Left;
  float x1Right;
  float y1Right;
};

// r: the engine's dcCoefficient.
void dcBlockMono(DcBlocker& s, float* buffer, int n, float r);
void dcBlockStereo(DcBlocker& s, float* frames, int n, float r);
// dcBlockMono on count independent buffers at once, blocker k on buffers[k].
void dcBlockMonoMany(DcBlocker* const* s, float* const* buffers, int count, int n, float r);
// dcBlockStereo on count independent interleaved buffers at once.
void dcBlockStereoMany(DcBlocker* const* s, float* const* frames, int count, int n, float r);
inline void dcBlockerClear(DcBlocker& s) { s = DcBlocker{}; }
// dcBlockMonoMany, and then each buffer k scaled by a gain that starts at gain[k] and moves
// by step[k] after every sample, all in one pass; gain[k] is left at the gain reached.
void dcBlockGainMonoMany(DcBlocker* const* s, float* const* buffers, float* gain, const float* step, int count,
                         int n, float r);
