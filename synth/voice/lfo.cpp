// LFO: saw, triangle, square, sine and sample-and-hold, stepped once per block.
#include "synth/voice/lfo.h"

#include "synth/voice/fast_math.h"
#include "synth/voice/noise.h"

namespace {
constexpr float kFrac23 = 1.1920928955078125e-07f;  // 2^-23
constexpr uint32_t kHalf = 0x80000000u;

// Dropping nine bits leaves 23, which a float holds exactly, so the result stays in [0, 1) and
// never rounds up to 1.
inline float frac23(uint32_t v) { return static_cast<float>(static_cast<int32_t>(v >> 9)) * kFrac23; }
}  // namespace

void lfoSetup(Lfo& lfo, const float* p) {
  lfo.waveform = roundToInt(p[0]);
  lfo.keySync = roundToInt(p[1]);
  lfo.oneShot = roundToInt(p[2]);
  lfo.rate = roundToU32Mod(exp2Range10(p[3] * 0.0078125f) * 2147483648.0f * 0.5f);
  // Doubling wraps modulo 2^32: 64 gives half a cycle, 128 comes back to 0.
  lfo.startPhase = 2u * roundToU32Mod(p[4] * 0.0078125f * 2147483648.0f);
  const float a = p[6];
  const int32_t polarity = roundToInt(p[5]);
  // As w runs from 0 to 1, polarity 2 spans -a/2 to a/2, polarity 1 spans 0 to -a, others 0 to a.
  lfo.offset = polarity == 2 ? -a * 0.5f : 0.0f;
  lfo.amount = polarity == 1 ? -a : a;
}

bool lfoStepExceptSine(Lfo& lfo, float& sineArgument) {
  const uint32_t phase = lfo.phase;
  const int32_t waveform = lfo.waveform & 7;
  float w = 0.0f;
  switch (waveform) {
    case kLfoTriangle: {
      uint32_t t = phase << 1;
      // The complement makes the second half fall: phase 0x40000000 gives 0.5, 0x80000000 almost
      // 1, 0xC0000000 just under 0.5.
      w = frac23(phase >= kHalf ? ~t : t);
      break;
    }
    case kLfoSquare:
      w = phase < kHalf ? 0.0f : 0.99999988079071044921875f;  // 1 - 2^-23
      break;
    case kLfoSine:
      sineArgument = frac23(phase) * 6.2831854820251465f;
      break;
    case kLfoSampleHold:
      // A new value once per cycle: whenever the phase has wrapped since the last step.
      if (phase < lfo.lastPhase) lfo.seed = noiseNext(lfo.seed);
      lfo.lastPhase = phase;
      w = frac23(lfo.seed);
      break;
    default:  // kLfoSaw
      w = frac23(phase);
      break;
  }
  // For Sine the previous output stays until lfoSineOutput runs, though the phase below already
  // advances.
  if (waveform != kLfoSine) lfo.output = w * lfo.amount + lfo.offset;
  // A sum below phase means the 32-bit addition wrapped. From the held 0xFFFFFFFF any nonzero rate
  // wraps again, so the hold lasts until the phase is reset.
  const uint32_t next = phase + lfo.rate;
  // A one-shot LFO that passes the end of its cycle holds there.
  lfo.phase = (next < phase && lfo.oneShot) ? 0xFFFFFFFFu : next;
  return waveform == kLfoSine;
}

void lfoSineOutput(Lfo& lfo, float sine) {
  const float w = 0.5f + 0.5f * sine;
  lfo.output = w * lfo.amount + lfo.offset;
}

void lfoStep(Lfo& lfo) {
  float sineArgument;
  if (lfoStepExceptSine(lfo, sineArgument)) lfoSineOutput(lfo, fastSin(sineArgument));
}

void lfoInit(Lfo& lfo, uint32_t seed) {
  lfo.phase = 0;
  // Phase 0 is not below 0, so the first sample-and-hold step outputs the given seed itself.
  lfo.lastPhase = 0;
  lfo.seed = seed;
}

void lfoNoteStart(Lfo& lfo) {
  if (!lfo.keySync) return;
  lfo.phase = lfo.startPhase;
  // startPhase is even, hence below this value, so sample-and-hold draws anew on the note's first
  // step.
  lfo.lastPhase = 0xFFFFFFFFu;
}
