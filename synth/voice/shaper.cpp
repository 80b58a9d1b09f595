// Shaper: arctangent overdrive, hard clip, bit crusher, decimator or a filter, mono and stereo.
#include "synth/voice/shaper.h"

#include "synth/voice/fast_math.h"

namespace {

enum ShaperMode { kOff = 0, kOverdrive = 1, kClip = 2, kBitCrush = 3, kDecimate = 4 };

void overdrive(const Shaper& s, float* x, int n) {
  const float drive = s.drive, bias = s.bias, gain = s.outputGain;
  for (int i = 0; i < n; ++i) x[i] = x[i] * drive + bias;
  fastAtanMany(x, x, n);
  for (int i = 0; i < n; ++i) x[i] = x[i] * gain;
}

void clip(const Shaper& s, float* x, int n) {
  const float drive = s.drive, bias = s.bias, gain = s.outputGain;
  for (int i = 0; i < n; ++i) {
    float v = x[i] * drive + bias;
    v = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
    x[i] = v * gain;
  }
}

void bitCrush(const Shaper& s, float* x, int n) {
  const float scale = s.crushScale;
  const uint32_t factor = static_cast<uint32_t>(s.crushFactor);
  const int32_t mask = s.crushMask;
  for (int i = 0; i < n; ++i) {
    // The re-scale wraps like the 32-bit integer product it is.
    int32_t k = static_cast<int32_t>(static_cast<uint32_t>(roundToInt(x[i] * scale)) * factor);
    k = k < -32767 ? -32767 : (k > 32767 ? 32767 : k);
    k = k ^ mask;
    x[i] = static_cast<float>(k) * 3.0517578125e-05f;
  }
}

// Applies the stateless modes 0-3 to n consecutive samples.
void renderStateless(const Shaper& s, int mode, float* x, int n) {
  switch (mode) {
    case kOverdrive:
      overdrive(s, x, n);
      break;
    case kClip:
      clip(s, x, n);
      break;
    case kBitCrush:
      bitCrush(s, x, n);
      break;
    default:
      break;
  }
}

}  // namespace

void shaperSetup(Shaper& s, const float* p, const RateConstants& rate) {
  s.mode = roundToInt(p[0]);
  s.drive = exp2((p[1] - 32.0f) * 0.0625f);
  const int mode = s.mode & 15;
  switch (mode) {
    case kOff:
      break;
    case kOverdrive:
      // Scaled by the exact arctangent so that an input of 1 comes out at about p2/128.
      s.outputGain = (p[2] * 0.0078125f) / exactAtanf(s.drive);
      s.bias = (p[3] - 64.0f) * 0.0078125f * 2.0f * s.drive;
      break;
    case kClip:
      s.outputGain = p[2] * 0.0078125f;
      s.bias = (p[3] - 64.0f) * 0.0078125f * 2.0f * s.drive;
      break;
    case kBitCrush: {
      const float steps = 256.0f * p[2] + 1.0f;
      s.crushFactor = roundToInt(steps);
      s.crushScale = s.drive * 32768.0f / steps;
      s.crushMask = static_cast<int32_t>(static_cast<uint32_t>(roundToInt(p[3])) << 9);
      break;
    }
    case kDecimate:
      s.holdIncrement = 2u * roundToU32Mod(exp2Range10(p[2] * 0.0078125f) * 2147483648.0f);
      break;
    default: {
      const float fp[3] = {static_cast<float>(mode - 4), p[2], p[3]};
      filterSetup(s.filterLeft, fp, rate);
      filterSetup(s.filterRight, fp, rate);
      break;
    }
  }
}

void shaperRenderMono(Shaper& s, float* buffer, int n) {
  const int mode = s.mode & 15;
  if (mode <= kBitCrush) {
    renderStateless(s, mode, buffer, n);
  } else if (mode == kDecimate) {
    uint32_t phase = s.holdPhase;
    const uint32_t inc = s.holdIncrement;
    float held = s.heldLeft;
    for (int i = 0; i < n; ++i) {
      const uint32_t next = phase + inc;
      if (next < phase) held = buffer[i];  // passed the end of a hold period
      phase = next;
      buffer[i] = held;
    }
    s.holdPhase = phase;
    s.heldLeft = held;
  } else {
    s.filterLeft.stride = 1;
    filterRender(s.filterLeft, buffer, buffer, n);
  }
}

void shaperRenderStereo(Shaper& s, float* frames, int n) {
  const int mode = s.mode & 15;
  if (mode <= kBitCrush) {
    renderStateless(s, mode, frames, 2 * n);
  } else if (mode == kDecimate) {
    uint32_t phase = s.holdPhase;
    const uint32_t inc = s.holdIncrement;
    float left = s.heldLeft, right = s.heldRight;
    for (int i = 0; i < n; ++i) {
      const uint32_t next = phase + inc;
      if (next < phase) {
        left = frames[2 * i];
        right = frames[2 * i + 1];
      }
      phase = next;
      frames[2 * i] = left;
      frames[2 * i + 1] = right;
    }
    s.holdPhase = phase;
    s.heldLeft = left;
    s.heldRight = right;
  } else {
    s.filterLeft.stride = 2;
    s.filterRight.stride = 2;
    filterRender(s.filterLeft, frames, frames, n);
    filterRender(s.filterRight, frames + 1, frames + 1, n);
  }
}

void shaperReset(Shaper& s) {
  s.holdPhase = 0;
  s.heldLeft = 0.0f;
  s.heldRight = 0.0f;
  filterClear(s.filterLeft);
  filterClear(s.filterRight);
}
