// Tone filter: one-pole high-pass then one-pole low-pass, bypassed exactly at B = 1.
#include "synth/effects/tone_filter.h"

void toneFilterSetup(ToneFilter& t, float value11, float value12) {
  float a = (value11 + 1.0f) / 128.0f;
  float b = (value12 + 1.0f) / 128.0f;
  t.highpassCoefficient = a * a;
  t.lowpassCoefficient = b * b;
}

namespace {

template <bool kLowPass>
void render(ToneFilter& t, float* frames, int n) {
  const float a = t.highpassCoefficient;
  const float b = t.lowpassCoefficient;
  float hl = t.highpassLeft, hr = t.highpassRight;
  float ll = t.lowpassLeft, lr = t.lowpassRight;
  for (int i = 0; i < n; ++i) {
    float hp = frames[2 * i] - hl;
    hl = hl + a * hp;
    if (kLowPass) {
      ll = ll + b * (hp - ll);
      hp = ll;
    }
    frames[2 * i] = hp;
    hp = frames[2 * i + 1] - hr;
    hr = hr + a * hp;
    if (kLowPass) {
      lr = lr + b * (hp - lr);
      hp = lr;
    }
    frames[2 * i + 1] = hp;
  }
  t.highpassLeft = hl;
  t.highpassRight = hr;
  t.lowpassLeft = ll;
  t.lowpassRight = lr;
}

}  // namespace

void toneFilterRender(ToneFilter& t, float* frames, int n) {
  // A low-pass coefficient of exactly 1 switches the low-pass off and keeps its memory.
  if (t.lowpassCoefficient == 1.0f) {
    render<false>(t, frames, n);
  } else {
    render<true>(t, frames, n);
  }
}
