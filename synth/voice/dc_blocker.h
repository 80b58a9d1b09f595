// DC blocker: one-pole high-pass at about 20 Hz, mono and interleaved stereo.
#pragma once

struct DcBlocker {
  float x1Left;
  float y1Left;
  float x1Right;
  float y1Right;
};

inline void dcBlockerClear(DcBlocker& s) { s = DcBlocker{}; }
// The render is written over lanes in dc_blocker_render.h (dcBlockMono<W> and its stereo and
// many-buffer forms at a block render width).
