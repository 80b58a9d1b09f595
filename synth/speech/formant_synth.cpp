// Formant synthesizer: element targets, the noise source and the parallel formant bank.
#include "synth/speech/formant_synth.h"

#include "synth/voice/fast_math.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Columns of the element table that feed each formant resonator; -1 for a fixed value.
struct ResonatorColumns {
  int frequency, bandwidth, level;
  float fixedFrequency, fixedBandwidth;
};
// Row k fills the triple at 3k, and formantRender feeds rows 0 and 1 a different signal from the
// rest, so the order matters.
constexpr ResonatorColumns kResonatorColumns[7] = {
    {6, -1, 15, 0.0f, 100.0f},   // nasal
    {0, 1, 11, 0.0f, 0.0f},      // F1
    {2, 3, 12, 0.0f, 0.0f},      // F2
    {4, 5, 13, 0.0f, 0.0f},      // F3
    {-1, -1, 14, 3200.0f, 200.0f},
    {-1, -1, 16, 4000.0f, 500.0f},
    {-1, -1, 16, 6000.0f, 800.0f},
};

// Six level units double the gain: 70 gives 1, 76 gives 2. Level 0 still gives about 0.0003, not
// silence.
float levelToGain(float level) { return exp2((level - 70.0f) / 6.0f); }

}  // namespace

void speechResonatorCoefficients(const FormantSynth& v, float frequency, float bandwidth, float gain, float* triple) {
  // The pole radius: below 1 for a positive bandwidth, so the ringing decays; a negative one would
  // make it grow.
  float r = exactExpf(v.negPiOverRate * bandwidth);
  float c = -(r * r);
  float b = 2.0f * r * exactCosf(v.twoPiOverRate * frequency);
  // A steady input x settles at A x / (1 - B - C), so this factor makes the gain at 0 Hz equal
  // gain.
  triple[0] = gain * (1.0f - b - c);
  triple[1] = b;
  triple[2] = c;
}

// Runs before formantInit, which computes coefficients from these factors; a later rate change
// leaves existing triples as they were.
void formantRateSetup(FormantSynth& v, int32_t sampleRate) {
  v.negPiOverRate = divRound(-kPi, float(sampleRate));
  v.twoPiOverRate = divRound(2.0 * kPi, float(sampleRate));
}

void computeTarget(FormantSynth& v, int currentElement, int fromElement, float t, float* destination) {
  const float* a = v.elementTable[currentElement];
  const float* b = v.elementTable[fromElement];
  auto lerp = [&](int column) { return a[column] + (b[column] - a[column]) * t; };
  for (int k = 0; k < 7; ++k) {
    const ResonatorColumns& rc = kResonatorColumns[k];
    // Levels are interpolated before the exponential: halfway from 70 to 58 is 64, a gain of 0.5,
    // not the 0.625 between gains 1 and 0.25.
    float gain = levelToGain(lerp(rc.level));
    float bandwidth = rc.bandwidth >= 0 ? lerp(rc.bandwidth)
                                        : rc.fixedBandwidth + (rc.fixedBandwidth - rc.fixedBandwidth) * t;
    float frequency = rc.frequency >= 0 ? lerp(rc.frequency)
                                        : rc.fixedFrequency + (rc.fixedFrequency - rc.fixedFrequency) * t;
    speechResonatorCoefficients(v, frequency * v.formantScale, bandwidth, gain, destination + 3 * k);
  }
  destination[21] = levelToGain(lerp(7));
  destination[22] = levelToGain(lerp(8));
  destination[23] = levelToGain(lerp(9));
  destination[24] = levelToGain(lerp(10));
}

// The coefficient pointers aim into v itself, so a copied struct would still read the source's
// sets until this runs on it. The resonators' y1 and y2 are kept.
void formantReset(FormantSynth& v) {
  for (int k = 0; k < 7; ++k) v.resonators[k].coefficients = v.current + 3 * k;
  v.outputResonator.coefficients = v.outputTriple;
  computeTarget(v, kPauseElement, kPauseElement, 0.0f, v.current);
  computeTarget(v, kPauseElement, kPauseElement, 0.0f, v.target);
}

// The table is expanded first because formantReset reads it.
void formantInit(FormantSynth& v) {
  elementTableExpand(v.elementTable);
  formantReset(v);  // formantScale is still 0 here: the first sets are computed at 0 Hz
  v.formantScale = 1.0f;
  v.previousExcitation = 0.0f;
  speechResonatorCoefficients(v, 12000.0f, 4000.0f, 2.0f, v.outputTriple);
}

void formantRender(FormantSynth& v, float* frames, int frameCount) {
  float cur[kSynthValues];
  float inc[kSynthValues];
  float n = float(frameCount);
  for (int i = 0; i < kSynthValues; ++i) {
    cur[i] = v.current[i];
    // With frameCount 0 the quotient goes unused, since the loop does not run and current is
    // written back unchanged.
    inc[i] = (v.target[i] - v.current[i]) / n;
  }
  float y1[7], y2[7];
  for (int k = 0; k < 7; ++k) {
    y1[k] = v.resonators[k].y1;
    y2[k] = v.resonators[k].y2;
  }
  float outTriple[3] = {v.outputResonator.coefficients[0], v.outputResonator.coefficients[1],
                        v.outputResonator.coefficients[2]};
  float outY1 = v.outputResonator.y1, outY2 = v.outputResonator.y2;
  uint32_t seed = v.noiseSeed;
  float memory = v.noiseMemory;
  float previous = v.previousExcitation;
  float m1 = v.highpassMemory[0], m2 = v.highpassMemory[1];

  // The resonators read the running coefficients of current, triple k at 3k.
  auto resonate = [&](int k, float x) { return resonatorStep(cur + 3 * k, y1[k], y2[k], x); };

  for (int i = 0; i < frameCount; ++i) {
    // Stepping before use makes the last frame sound at the target: from 0 to 1 over 4 frames
    // gives 0.25, 0.5, 0.75, 1.
    for (int j = 0; j < kSynthValues; ++j) cur[j] += inc[j];
    float x = frames[2 * i];
    float e = speechNoiseDraw(seed, memory) * cur[22] + x * cur[21];
    float m = resonate(0, e) + resonate(1, e);
    // The voiced part reaches the higher resonators as a first difference.
    float g = speechNoiseDraw(seed, memory) * cur[23] + e - previous;
    previous = e;
    // Each step negates the sum so far, so the signs alternate: m ends as y6 - y5 + y4 - y3 + y2 -
    // (y0 + y1).
    m = resonate(2, g) - m;
    m = resonate(3, g) - m;
    m = resonate(4, g) - m;
    m = resonate(5, g) - m;
    m = resonate(6, g) - m;
    float u = cur[24] * g - m;
    // Two one-pole high-passes in series, each subtracting a slow average. The 0.012 is per
    // sample, so the cutoff follows the rate, about 84 Hz at 44100.
    float hv = u - m1;
    m1 = m1 + 0.012f * hv;
    float w = hv - m2;
    m2 = m2 + 0.012f * w;
    // The output resonator has gain 2 at 0 Hz, so subtracting its input leaves low frequencies at
    // about gain 1.
    float o = resonatorStep(outTriple, outY1, outY2, w) - w;
    frames[2 * i] = o;
    frames[2 * i + 1] = o;
  }

  // Storing the reached values, not target, lets the next block's increments absorb the rounding
  // error.
  for (int i = 0; i < kSynthValues; ++i) v.current[i] = cur[i];
  for (int k = 0; k < 7; ++k) {
    v.resonators[k].y1 = y1[k];
    v.resonators[k].y2 = y2[k];
  }
  v.outputResonator.y1 = outY1;
  v.outputResonator.y2 = outY2;
  v.noiseSeed = seed;
  v.noiseMemory = memory;
  v.previousExcitation = previous;
  v.highpassMemory[0] = m1;
  v.highpassMemory[1] = m2;
}
