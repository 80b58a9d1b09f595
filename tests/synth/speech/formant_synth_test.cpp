// Formant synthesis: noise source, resonators, targets and the spectrum of rendered elements.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "speech_fixture.h"

namespace {

// Frames per speechRender call. Frames are interleaved left and right, so a buffer for one block
// holds 2 * kBlock floats.
constexpr int kBlock = 128;

// Renders blocks of a steady element from a pulse train at 44100 / period Hz in the left
// channel; returns the left output.
std::vector<float> renderElement(SpeechVoice& v, int element, int blocks, int period, float pulse = 1.0f) {
  // With the same element on both sides and t at 0 the target is the element itself. speechStep is
  // not called here, so that target stays in force for every block. The first block still ramps
  // from what the voice held before, so callers measure only the later part of the output.
  computeTarget(v.synth, element, element, 0.0f, v.synth.target);
  std::vector<float> out;
  float frames[2 * kBlock];
  // Counts frames across blocks, so the pulse spacing does not restart at a block edge: with
  // period 441 the second pulse falls in the fourth block at index 57.
  long n = 0;
  for (int b = 0; b < blocks; ++b) {
    for (int i = 0; i < kBlock; ++i, ++n) {
      // Period 0 means no pulses at all; testing it first also keeps the modulo from dividing by
      // zero.
      frames[2 * i] = period > 0 && n % period == 0 ? pulse : 0.0f;
      frames[2 * i + 1] = 0.0f;
    }
    speechRender(v, frames, kBlock);
    for (int i = 0; i < kBlock; ++i) {
      // Only the left input carries the pulses, yet both outputs must be equal.
      EXPECT_EQ(frames[2 * i], frames[2 * i + 1]);
      out.push_back(frames[2 * i]);
    }
  }
  return out;
}

// Needs from < to, since the sum is divided by the number of samples.
double rms(const std::vector<float>& x, size_t from, size_t to) {
  double s = 0;
  for (size_t i = from; i < to; ++i) s += double(x[i]) * x[i];
  return std::sqrt(s / double(to - from));
}

// Magnitude of the DFT of x[from, from + length) at frequency f.
double magnitude(const std::vector<float>& x, size_t from, size_t length, double f) {
  // The sums are not divided by length, so magnitudes compare only between calls of equal length.
  double re = 0, im = 0;
  for (size_t i = 0; i < length; ++i) {
    double a = 2.0 * M_PI * f * double(i) / 44100.0;
    re += x[from + i] * std::cos(a);
    im -= x[from + i] * std::sin(a);
  }
  return std::hypot(re, im);
}

}  // namespace

TEST(FormantSynth, NoiseFromSeedZero) {
  uint32_t seed = 0;
  float memory = 0.0f;
  // With the memory starting at 0, the first draw is a quarter of the new memory: -0.5773504 *
  // 0.25 = -0.1443376.
  float first = speechNoiseDraw(seed, memory);
  EXPECT_EQ(seed, 907633515u);
  EXPECT_FLOAT_EQ(memory, -0.5773504f);
  EXPECT_FLOAT_EQ(first, -0.1443376f);
  // Uniform in [-1, 1) through the one-pole: the draws stay within 0.25 / (1 - 0.75).
  double sum = 0;
  for (int i = 0; i < 100000; ++i) {
    float d = speechNoiseDraw(seed, memory);
    ASSERT_LT(std::fabs(d), 1.0f);
    sum += d;
  }
  EXPECT_NEAR(sum / 100000, 0.0, 0.01);
}

TEST(FormantSynth, ResonatorHasUnitGainAtZeroHertz) {
  SpeechVoice v;
  initVoice(v, "");
  for (float f : {270.0f, 790.0f, 2500.0f, 6000.0f}) {
    float abc[3];
    speechResonatorCoefficients(v.synth, f, 90.0f, 1.0f, abc);
    float y1 = 0, y2 = 0, y = 0;
    // 20000 steps of constant input, about 0.45 s at 44100 Hz, let the ringing die away, so y is
    // the settled output.
    for (int i = 0; i < 20000; ++i) y = resonatorStep(abc, y1, y2, 0.5f);
    EXPECT_NEAR(y, 0.5f, 1e-4f) << f;
  }
}

TEST(FormantSynth, TargetAtTZeroIsTheElementWhateverTheOther) {
  SpeechVoice v;
  initVoice(v, "");
  float a[kSynthValues], b[kSynthValues];
  for (int e = 0; e < kElements; ++e) {
    computeTarget(v.synth, e, e, 0.0f, a);
    for (int p : {0, 18, 47, 54, 68}) {
      // Exact equality is wanted: at t = 0 the other element may not leave even a rounding
      // difference.
      computeTarget(v.synth, e, p, 0.0f, b);
      for (int i = 0; i < kSynthValues; ++i) ASSERT_EQ(a[i], b[i]) << e << " " << p;
    }
  }
  // The pause: voicing gain 2^(-70/6), every resonator at the gain of level -16.
  computeTarget(v.synth, 18, 18, 0.0f, a);
  EXPECT_NEAR(a[21], 0.000308f, 2e-6f);
  float pauseResonator[3];
  // A level L gives the gain 2^((L - 70) / 6), so level -16 gives 2^(-86/6). Each resonator has
  // three consecutive values, so index 6 is the first coefficient of resonator 2.
  speechResonatorCoefficients(v.synth, 1480.0f, 90.0f, exp2(-86.0f / 6.0f), pauseResonator);
  EXPECT_EQ(a[6], pauseResonator[0]);
}

TEST(FormantSynth, InitAndResetLeaveBothSetsAtThePause) {
  SpeechVoice v;
  initVoice(v, "");
  // The resonators point into the current set instead of holding copies, so a change to the set
  // reaches them directly. Seven resonators take values 0 to 20, which puts the voicing gain at
  // 21.
  for (int k = 0; k < 7; ++k) EXPECT_EQ(v.synth.resonators[k].coefficients, v.synth.current + 3 * k);
  // The first sets are computed at formant scale 0: every resonator at 0 Hz.
  float zeroHz[3];
  speechResonatorCoefficients(v.synth, 0.0f, 90.0f, exp2(-86.0f / 6.0f), zeroHz);
  EXPECT_EQ(v.synth.current[6], zeroHz[0]);
  EXPECT_EQ(v.synth.current[7], zeroHz[1]);
  EXPECT_EQ(v.synth.formantScale, 1.0f);
  // The reset recomputes both sets at scale 1, replacing the 0 Hz ones, and leaves nothing to
  // ramp.
  speechReset(v);
  float pause[kSynthValues];
  computeTarget(v.synth, 18, 18, 0.0f, pause);
  for (int i = 0; i < kSynthValues; ++i) {
    EXPECT_EQ(v.synth.current[i], pause[i]);
    EXPECT_EQ(v.synth.target[i], pause[i]);
  }
  EXPECT_EQ(v.currentElement, 18);
  EXPECT_EQ(v.elementPosition, 4);
}

TEST(FormantSynth, FormantScaleMovesEveryResonatorButNotTheOutput) {
  SpeechVoice v;
  initVoice(v, "");
  // Copied by value before the controller changes, so the last check compares against the old
  // coefficients.
  float out[3] = {v.synth.outputResonator.coefficients[0], v.synth.outputResonator.coefficients[1],
                  v.synth.outputResonator.coefficients[2]};
  speechControllerHook(v, 5, 127);
  float t[kSynthValues], expected[3];
  computeTarget(v.synth, 0, 0, 0.0f, t);
  // Controller value 64 is neutral: 127 gives 2^((127 - 64) / 128), about 1.41. The scale enters
  // in computeTarget, so the target is computed after the hook.
  float s = exp2(63.0f / 128.0f);
  speechResonatorCoefficients(v.synth, 1480.0f * s, 90.0f, exp2(-6.0f / 6.0f), expected);
  EXPECT_EQ(t[7], expected[1]);
  speechResonatorCoefficients(v.synth, 3200.0f * s, 200.0f, exp2(-30.0f / 6.0f), expected);
  EXPECT_EQ(t[13], expected[1]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(v.synth.outputResonator.coefficients[i], out[i]);
}

TEST(FormantSynth, RampReachesTheTargetAtTheBlockEnd) {
  SpeechVoice v;
  initVoice(v, "");
  // Element 4 differs from the pause the voice starts with, so the ramp has a distance to cover.
  computeTarget(v.synth, 4, 4, 0.0f, v.synth.target);
  float frames[2] = {0.0f, 0.0f};
  speechRender(v, frames, 1);  // one frame: the coefficients jump to the target
  for (int i = 0; i < kSynthValues; ++i) EXPECT_NEAR(v.synth.current[i], v.synth.target[i], 1e-6f) << i;
}

TEST(FormantSynth, VowelSpectrumPeaksAtItsFormants) {
  // 50 Hz pulses: harmonics every 50 Hz sample the envelope finely.
  const int period = 882;
  // Ten whole periods, 8820 samples: each harmonic of 50 Hz completes whole cycles in the window
  // and does not leak into its neighbours.
  const size_t length = 10 * period;
  for (int element : {0, 1, 4, 16, 17, 19, 25, 42, 60, 61}) {
    SpeechVoice v;
    initVoice(v, "");
    std::vector<float> out = renderElement(v, element, 200, period);
    size_t from = out.size() - length;
    // Indexed by harmonic number, with entry 0 unused; harmonic 101 is there only as the right
    // neighbour of 100.
    std::vector<double> envelope(102);
    for (int h = 1; h <= 101; ++h) envelope[h] = magnitude(out, from, length, 50.0 * h);
    std::vector<double> peaks;
    for (int h = 2; h <= 100; ++h)
      if (envelope[h] > envelope[h - 1] && envelope[h] >= envelope[h + 1]) peaks.push_back(50.0 * h);
    const float* row = v.synth.elementTable[element];
    const double formants[3] = {row[0], row[2], row[4]};
    for (int i = 0; i < 3; ++i) {
      // Formants closer than 250 Hz to a neighbour merge into one peak.
      if ((i > 0 && formants[i] - formants[i - 1] < 250) || (i < 2 && formants[i + 1] - formants[i] < 250))
        continue;
      // Starts far away, so a spectrum without peaks fails the check.
      double nearest = 1e9;
      for (double p : peaks)
        if (std::fabs(p - formants[i]) < std::fabs(nearest - formants[i])) nearest = p;
      // The tolerance is 75 Hz up to a formant of 1250 Hz and 6 percent above it, for example 150
      // Hz at 2500 Hz.
      EXPECT_NEAR(nearest, formants[i], std::max(75.0, 0.06 * formants[i]))
          << "element " << element << " formant " << i + 1;
    }
  }
}

TEST(FormantSynth, PauseIsSilentFricativeIsNoiseClosureThenBurst) {
  const int period = 441;
  SpeechVoice v;
  initVoice(v, "");
  std::vector<float> vowel = renderElement(v, 0, 100, period);
  double vowelLevel = rms(vowel, vowel.size() / 2, vowel.size());
  // The later limits are fractions of this level, so it must not be near zero itself.
  ASSERT_GT(vowelLevel, 1e-3);

  // The same voice goes on from the vowel with the pulses still arriving; the first half is left
  // out so that the vowel's ring can fade.
  std::vector<float> pause = renderElement(v, 18, 100, period);
  EXPECT_LT(rms(pause, pause.size() / 2, pause.size()), 1e-3 * vowelLevel);

  // "s": the same noise whether or not the voices play; most energy above 3 kHz.
  SpeechVoice quiet, voiced;
  initVoice(quiet, "");
  initVoice(voiced, "");
  // Both voices are freshly initialised and differ only in the pulses, so their noise can be
  // compared sample by sample.
  std::vector<float> s0 = renderElement(quiet, 54, 100, 0);
  std::vector<float> s1 = renderElement(voiced, 54, 100, period);
  size_t from = s0.size() / 2, length = s0.size() / 2;
  double sLevel = rms(s0, from, s0.size());
  EXPECT_GT(sLevel, 0.05 * vowelLevel);
  double difference = 0;
  for (size_t i = from; i < s0.size(); ++i) difference += double(s1[i] - s0[i]) * (s1[i] - s0[i]);
  EXPECT_LT(std::sqrt(difference / double(length)), 0.01 * sLevel);
  double low = 0, high = 0;
  for (double f = 100; f < 1000; f += 100) low += magnitude(s0, from, 4410, f);
  // Ten probes here against nine in the low band, so the factor of 4 reflects the spectrum rather
  // than the number of probes.
  for (double f = 3000; f < 6000; f += 333.3) high += magnitude(s0, from, 4410, f);
  EXPECT_GT(high, 4 * low);
}

TEST(FormantSynth, PlosiveClosureIsSilentThenBurst) {
  // Stepper and synthesis together, block by block, as the engine drives them.
  SpeechVoice v;
  initVoice(v, "aapaa");
  const int period = 441;
  float frames[2 * kBlock];
  long n = 0;
  std::vector<std::pair<int, double>> blocks;  // (element, rms)
  for (int b = 0; b < 120; ++b) {  // "aa", "p", and into the second "aa"
    // The step sets the target first, then the render ramps to it within the same block.
    speechStep(v);
    for (int i = 0; i < kBlock; ++i, ++n) {
      frames[2 * i] = n % period == 0 ? 1.0f : 0.0f;
      frames[2 * i + 1] = 0.0f;
    }
    speechRender(v, frames, kBlock);
    double s = 0;
    for (int i = 0; i < kBlock; ++i) s += double(frames[2 * i]) * frames[2 * i];
    blocks.push_back({v.currentElement, std::sqrt(s / kBlock)});
  }
  double vowel = 0, closure = 0, burst = 0;
  int closureBlocks = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    auto [element, level] = blocks[i];
    // The window skips the onset and leaves out the second "aa".
    if (element == 4 && i > 20 && i < 40) vowel = std::max(vowel, level);
    // The last blocks of the closure, once the vowel's ring has died away.
    if (element == 47 && blocks[i + 8].first != 47) {
      closure = std::max(closure, level);
      ++closureBlocks;
    }
    if (element == 48 || element == 49) burst = std::max(burst, level);
  }
  // Block i counts only if block i + 8 has left the closure, so one closure of at least eight
  // blocks gives exactly 8.
  ASSERT_EQ(closureBlocks, 8);
  EXPECT_LT(closure, 0.02 * vowel);
  EXPECT_GT(burst, 100 * closure);
}
