// Oscillator: pitch increments, waveform values, box-filtered corners, noise, combination rules.
#include "synth/voice/oscillator.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "synth/engine_state.h"
#include "synth/rate_constants.h"
#include "synth/voice/fast_math.h"
#include "tests/support/native_width.h"
#include "tests/synth/rate_support.h"
#include "tests/synth/voice/lane_widths.h"

namespace {

EngineState gTestEngine;
const float* const testAux[2] = {gTestEngine.auxBus1, gTestEngine.auxBus2};

class OscillatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rateConstantsCompute(testRate, 44100);
    std::memset(&gTestEngine, 0, sizeof gTestEngine);
  }
};

// waveform, ring, transpose, detune, color, level
Oscillator makeOsc(float waveform, float pitch, float color = 64.0f, float level = 128.0f,
                   float ring = 0.0f) {
  Oscillator osc{};
  oscillatorReset(osc, 0);
  osc.pitch = pitch;
  const float p[6] = {waveform, ring, 64.0f, 64.0f, color, level};
  oscillatorSetup(osc, p, testRate);
  return osc;
}

float renderOne(Oscillator& osc, uint32_t phase, uint32_t increment) {
  osc.phase = phase;
  osc.increment = increment;
  float w = 0.0f;
  oscillatorRender(osc, &w, 1, testAux);
  return w;
}

double frac23(uint32_t v) { return static_cast<double>(v >> 9) / 8388608.0; }

// Integral of the ideal waveform from 0 to x (0 <= x <= 1), in double precision.
double primitive(int waveform, double c, double g, double x) {
  if (waveform == 2) return x < c ? g * x : g * c - g * (x - c);
  if (x < c) return -g * x + g * x * x / c;
  double t = x - c;  // the rising part integrates to 0 over [0, c]
  return g * t - g * t * t / (1.0 - c);
}

// Mean of the ideal waveform over [p - f, p] modulo 1.
double boxMean(int waveform, uint32_t phase, uint32_t inc, uint32_t colorPhase, double g) {
  double p = frac23(phase), f = frac23(inc), c = frac23(colorPhase);
  double lo = p - f;
  double s = lo >= 0.0 ? primitive(waveform, c, g, p) - primitive(waveform, c, g, lo)
                       : primitive(waveform, c, g, p) + primitive(waveform, c, g, 1.0) -
                             primitive(waveform, c, g, lo + 1.0);
  return s / f;
}

TEST_F(OscillatorTest, IncrementFromPitchAndSaturation) {
  struct Case { float pitch; uint32_t increment; };
  const Case cases[] = {{69.0f, 21426142u}, {57.0f, 10713071u}, {60.0f, 12740060u},
                        {149.0f, 0x80000000u}, {400.0f, 0x80000000u}};
  for (const Case& c : cases) {
    EXPECT_EQ(makeOsc(1.0f, c.pitch).increment, c.increment) << "pitch " << c.pitch;
  }
  EXPECT_LT(makeOsc(1.0f, 148.0f).increment, 0x80000000u);
  // Transpose and detune: +12 semitones and +64/128 semitone.
  Oscillator osc{};
  osc.pitch = 57.0f;
  const float p[6] = {1.0f, 0.0f, 76.0f, 128.0f, 64.0f, 128.0f};
  oscillatorSetup(osc, p, testRate);
  EXPECT_FLOAT_EQ(osc.detune, 12.5f);
  EXPECT_NEAR(static_cast<double>(osc.increment), 21426142.0 * portableExp2(0.5 / 12.0), 3.0);
}

TEST_F(OscillatorTest, SetupFields) {
  Oscillator osc = makeOsc(10.6f, 60.0f, 32.0f, 64.0f, 2.5f);
  EXPECT_EQ(osc.waveform, 11);  // low three bits select Sine
  EXPECT_EQ(osc.ring, 2);       // ties to even: ring bit clear
  EXPECT_EQ(osc.colorPhase, 0x40000000u);
  EXPECT_FLOAT_EQ(osc.noiseDamping, 0.5f);
  EXPECT_FLOAT_EQ(osc.level, 0.5f);
  EXPECT_EQ(makeOsc(1.0f, 60.0f, 128.0f).colorPhase, 0u);  // color 128 acts as 0
  EXPECT_EQ(makeOsc(1.0f, 60.0f, 0.0f).colorPhase, 0u);
  // Raw color bytes above 128 keep the noise filter's damping non-negative.
  EXPECT_EQ(makeOsc(4.0f, 60.0f, 200.0f).noiseDamping, 0.0f);
}

TEST_F(OscillatorTest, SineAtQuarterPhases) {
  Oscillator osc = makeOsc(3.0f, 60.0f, 64.0f, 128.0f);
  EXPECT_EQ(renderOne(osc, 0u, 1000u), 0.0f);
  EXPECT_NEAR(renderOne(osc, 0x40000000u, 1000u), 0.9999935f, 2e-7f);
  EXPECT_NEAR(renderOne(osc, 0x80000000u, 1000u), -4.8e-7f, 1e-7f);
  EXPECT_NEAR(renderOne(osc, 0xC0000000u, 1000u), -0.9999936f, 2e-7f);
  EXPECT_EQ(osc.phase, 0xC0000000u + 1000u);
  // Level scales the output.
  Oscillator half = makeOsc(3.0f, 60.0f, 64.0f, 64.0f);
  EXPECT_NEAR(renderOne(half, 0x40000000u, 1000u), 0.5f * 0.9999935f, 2e-7f);
}

TEST_F(OscillatorTest, PulseStraddlingBothEdgesAtNyquistIsZero) {
  Oscillator osc = makeOsc(2.0f, 60.0f, 64.0f, 128.0f);
  EXPECT_EQ(renderOne(osc, 0x40000000u, 0x80000000u), 0.0f);
  // Intervals inside one half are exactly +g or -g.
  EXPECT_EQ(renderOne(osc, 0x30000000u, 0x10000000u), 1.0f);
  EXPECT_EQ(renderOne(osc, 0xB0000000u, 0x10000000u), -1.0f);
}

// Every crossing case of both band-limited waveforms against the exact mean of the ideal shape.
TEST_F(OscillatorTest, BoxFilteredMeanMatchesIdealWaveform) {
  std::mt19937 rng(12345);
  for (int waveform : {1, 2}) {
    for (int k = 0; k < 20000; ++k) {
      uint32_t inc = (rng() >> 1) | 0x00100000u;  // from 2^20 to 2^31
      uint32_t phase = rng();
      float color = static_cast<float>(rng() % 129);
      float level = static_cast<float>(1 + rng() % 127);
      Oscillator osc = makeOsc(static_cast<float>(waveform), 60.0f, color, level);
      double g = level / 128.0;
      double want = boxMean(waveform, phase, inc, osc.colorPhase, g);
      float got = renderOne(osc, phase, inc);
      double tolerance = 2e-7 * g / frac23(inc) + 1e-6;
      ASSERT_NEAR(got, want, tolerance) << "waveform " << waveform << " inc " << inc << " phase "
                                        << phase << " color " << color;
    }
  }
}

TEST_F(OscillatorTest, BandLimitedShapesStayWithinLevelAtEveryFrequency) {
  for (int waveform : {1, 2}) {
    for (float color : {0.0f, 1.0f, 20.0f, 64.0f, 100.0f, 127.0f}) {
      for (float pitch = -150.0f; pitch <= 160.0f; pitch += 7.3f) {
        Oscillator osc = makeOsc(static_cast<float>(waveform), pitch, color, 96.0f);
        osc.phase = 0x12345678u;
        std::vector<float> w(280, 0.0f);
        for (int block = 0; block < 40; ++block) {
          std::fill(w.begin(), w.end(), 0.0f);
          oscillatorRender(osc, w.data(), 280, testAux);
          for (float s : w) {
            ASSERT_TRUE(std::fabs(s) <= 0.75f)
                << "waveform " << waveform << " color " << color << " pitch " << pitch << " value " << s;
          }
        }
      }
    }
  }
}

// A block gives the bits of rendering its samples one at a time (which takes every phase by
// its own case): runs inside one part, groups with crossings near the corner and the wrap,
// corners at 0 and at the end of the cycle, and increments up to half a cycle.
TEST_F(OscillatorTest, BlockRenderMatchesSampleBySample) {
  std::mt19937 rng(777);
  const uint32_t incs[] = {600u, 12740060u, 0x01000000u, 0x10000001u, 0x3FFFFFFFu, 0x55555555u, 0x80000000u};
  for (int waveform : {1, 2}) {
    for (float color : {0.0f, 0.5f, 37.0f, 64.0f, 127.0f, 128.0f}) {
      for (uint32_t inc : incs) {
        for (int trial = 0; trial < 20; ++trial) {
          Oscillator block = makeOsc(static_cast<float>(waveform), 60.0f, color, 96.0f, static_cast<float>(trial & 1));
          block.increment = trial < 10 ? inc : (rng() >> (1 + trial % 8)) + 512u;
          block.phase = trial == 0 ? block.colorPhase - 2u * block.increment : rng();
          Oscillator single = block;
          float want[131], got[131];
          for (int i = 0; i < 131; ++i) want[i] = got[i] = 0.25f + 0.001f * static_cast<float>(i);
          oscillatorRender(block, got, 131, testAux);
          for (int i = 0; i < 131; ++i) oscillatorRender(single, want + i, 1, testAux);
          ASSERT_EQ(block.phase, single.phase);
          for (int i = 0; i < 131; ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(want[i]))
                << "waveform " << waveform << " color " << color << " inc " << block.increment << " sample " << i;
        }
      }
    }
  }
}

// Noise oscillators run side by side, among others and in groups of every size, each giving
// (with its generator and filter state) what it alone gives; with and without ring lanes.
TEST_F(OscillatorTest, ManyMatchesOneByOne) {
  for (int count : {1, 4, 7, 12, 16, 21, 40, -4, -7, -12, -16, -21}) {
    const bool rings = count > 0;
    count = count > 0 ? count : -count;
    std::vector<Oscillator> many(count), alone(count);
    std::vector<std::vector<float>> a(count, std::vector<float>(131)), b(count);
    std::vector<Oscillator*> osc(count);
    std::vector<float*> buffers(count);
    for (int k = 0; k < count; ++k) {
      const float waveform = k % 5 == 2 ? 1.0f : 4.0f;
      many[k] = alone[k] = makeOsc(waveform, 40.0f + k, 10.0f + 3.0f * k, 100.0f, rings ? static_cast<float>(k & 1) : 0.0f);
      many[k].noiseSeed = alone[k].noiseSeed = 0x9E3779B9u * static_cast<uint32_t>(k + 1);
      for (int i = 0; i < 131; ++i) a[k][i] = ((i + 5 * k) % 11) * 0.05f - 0.25f;
      b[k] = a[k];
      osc[k] = &many[k];
      buffers[k] = a[k].data();
      oscillatorRender(alone[k], b[k].data(), 131, testAux);
    }
    oscillatorRenderMany(osc.data(), buffers.data(), count, 131, testAux);
    for (int k = 0; k < count; ++k) {
      ASSERT_EQ(a[k], b[k]) << "count " << count << " oscillator " << k;
      EXPECT_EQ(std::memcmp(&many[k], &alone[k], sizeof(Oscillator)), 0) << "count " << count << " oscillator " << k;
    }
  }
}

// The waveforms read literally, one frame at a time: each frame's value from the state, its
// combination with the buffer, then the phase's advance.
float fracOf(uint32_t v) { return static_cast<float>(static_cast<int32_t>(v >> 9)) * 1.1920928955078125e-07f; }

float referenceValue(const Oscillator& osc, float in, const float* const* aux, int i) {
  const float g = osc.level;
  const uint32_t phase = osc.phase, inc = osc.increment, cp = osc.colorPhase;
  const float c = fracOf(cp), f = fracOf(inc), p = fracOf(phase);
  const int cases = (((phase - inc) < cp) << 2) | ((phase < inc) << 1) | (phase < cp);
  switch (osc.waveform & 7) {
    case 1: {
      const float a = c > 0.0f ? g / c : 0.0f, b = -g / (1.0f - c);
      const float x = p - c;
      if (f == 0.0f) return phase < cp ? g + a * (2.0f * x) : g + b * (2.0f * x);
      const float fi = 1.0f / f;
      switch (cases) {
        case 0: return g + b * (2.0f * x - f);
        case 5: return g + a * (2.0f * x - f);
        case 4: return g + fi * (b * (x * x) - a * ((x - f) * (x - f)));
        case 3: return g - fi * (b * ((1.0f + x - f) * (1.0f + x - f)) - a * (x * x) + g);
        case 2: return g - fi * (b * (2.0f * x + 1.0f - f) * (1.0f - f) + g);
        case 7: return g - fi * (a * (2.0f * x + 1.0f - f) * (1.0f - f) + g);
        default: ADD_FAILURE() << "impossible sweep case " << cases; return 0.0f;
      }
    }
    case 2: {
      if (f == 0.0f) return phase < cp ? g : -g;
      const float g2 = 2.0f * (g / f);
      switch (cases) {
        case 0: return -g;
        case 5: return g;
        case 4: return g2 * (c - p) + g;
        case 3: return g2 * p - g;
        case 2: return g2 * c - g;
        case 7: return g2 * (c - 1.0f) + g;
        default: ADD_FAILURE() << "impossible sweep case " << cases; return 0.0f;
      }
    }
    case 3: {
      uint32_t u = phase + 0x40000000u;
      if (u >= 0x80000000u) u = ~u;
      const float v = static_cast<float>(static_cast<int32_t>(u >> 8)) * 1.1920928955078125e-07f;
      return g * fastMathDetail::sinPolynomial(3.1415927410125732f * (1.0f + v) - 4.71238899230957f);
    }
    case 5: return g * fastSin(6.2831854820251465f * (1.0f + p + 2.0f * in));
    case 6:
    case 7: {
      const float* bus = aux[(osc.waveform & 7) - 6];
      return (bus[2 * i] + bus[2 * i + 1]) * g * 0.6000000238418579f;
    }
    default: return 0.0f;
  }
}

void referenceRender(Oscillator& osc, float* w, int n, const float* const* aux) {
  const int waveform = osc.waveform & 7;
  if (waveform == 0) return;
  const bool replaces = waveform >= 5;
  for (int i = 0; i < n; ++i) {
    float o;
    if (waveform == 4) {
      const float k = osc.noiseCoefficient, d = osc.noiseDamping;
      osc.noiseSeed = osc.noiseSeed * 196314165u + 907633515u;
      const float x = static_cast<float>(static_cast<int32_t>(osc.noiseSeed >> 9)) * 2.384185791015625e-07f - 1.0f;
      osc.noiseLow = osc.noiseLow + k * osc.noiseBand;
      const float high = x - d * osc.noiseBand - osc.noiseLow;
      osc.noiseBand = osc.noiseBand + k * high;
      o = osc.level * (d * (high + osc.noiseLow) + osc.noiseBand);
    } else {
      o = referenceValue(osc, w[i], aux, i);
    }
    w[i] = (osc.ring & 1) ? w[i] * o : (replaces ? o : w[i] + o);
    if (waveform != 4 && waveform < 6) osc.phase += osc.increment;
  }
}

// Every waveform at every lane width, alone and side by side, gives the bits and the state of
// the literal reading: groups inside one part of the cycle and across corners and the wrap,
// sub-audio and half-cycle increments, colors at the ends, ring and plain, ragged block lengths.
TEST_F(OscillatorTest, EveryWidthGivesTheWaveformsBitForBit) {
  for (int i = 0; i < 2 * kMaxBlock; ++i) {
    gTestEngine.auxBus1[i] = static_cast<float>((i * 7) % 19) * 0.05f - 0.45f;
    gTestEngine.auxBus2[i] = static_cast<float>((i * 5) % 23) * -0.03f + 0.3f;
  }
  std::mt19937 rng(2024);
  const uint32_t incs[] = {0u, 300u, 600u, 12740060u, 0x01000000u, 0x10000001u, 0x3FFFFFFFu, 0x80000000u};
  const float colors[] = {0.0f, 0.5f, 37.0f, 64.0f, 127.0f, 128.0f};
  std::vector<Oscillator> osc;
  for (int waveform = 0; waveform < 8; ++waveform) {
    for (float color : colors) {
      for (uint32_t inc : incs) {
        for (int ring = 0; ring < 2; ++ring) {
          Oscillator o = makeOsc(static_cast<float>(waveform + 8 * (ring + 1)), 60.0f, color, 96.0f, static_cast<float>(ring));
          o.increment = inc;
          // Start just before a corner, the wrap, or anywhere.
          const uint32_t starts[3] = {o.colorPhase - 3u * inc, 0u - 2u * inc, static_cast<uint32_t>(rng())};
          o.phase = starts[osc.size() % 3];
          o.noiseSeed = static_cast<uint32_t>(rng());
          osc.push_back(o);
        }
      }
    }
  }
  const int count = static_cast<int>(osc.size());
  for (const VoiceUnitsAtWidth& units : voiceUnitsAtEveryWidth()) {
    for (int n : {1, 7, 128, 131, 280}) {
      std::vector<Oscillator> many = osc, want = osc;
      std::vector<std::vector<float>> got(count, std::vector<float>(n)), ref(count);
      std::vector<Oscillator*> list(count);
      std::vector<float*> buffers(count);
      for (int k = 0; k < count; ++k) {
        for (int i = 0; i < n; ++i) got[k][i] = static_cast<float>((i * 3 + k) % 29) * 0.04f - 0.5f;
        ref[k] = got[k];
        list[k] = &many[k];
        buffers[k] = got[k].data();
        referenceRender(want[k], ref[k].data(), n, testAux);
      }
      // All at once (Noise side by side), and the first few alone.
      units.oscillatorRenderMany(list.data(), buffers.data(), count, n, testAux);
      for (int k = 0; k < count; ++k) {
        for (int i = 0; i < n; ++i)
          ASSERT_EQ(std::bit_cast<uint32_t>(got[k][i]), std::bit_cast<uint32_t>(ref[k][i]))
              << "width " << units.width << " waveform " << (osc[k].waveform & 7) << " ring " << (osc[k].ring & 1)
              << " color phase " << osc[k].colorPhase << " inc " << osc[k].increment << " n " << n << " frame " << i;
        ASSERT_EQ(std::memcmp(&many[k], &want[k], sizeof(Oscillator)), 0) << "width " << units.width << " oscillator " << k;
      }
    }
  }
}

// Sub-audio increments (no width at 23-bit precision) give the ideal waveform at the phase.
TEST_F(OscillatorTest, SubAudioIncrementGivesInstantaneousValue) {
  Oscillator saw = makeOsc(1.0f, 60.0f, 32.0f, 128.0f);
  EXPECT_FLOAT_EQ(renderOne(saw, 0x20000000u, 100u), 0.0f);  // half way up the rising part
  EXPECT_FLOAT_EQ(renderOne(saw, 0x40000000u + 50u, 100u), 1.0f);  // crossing the peak
  Oscillator pulse = makeOsc(2.0f, 60.0f, 64.0f, 128.0f);
  EXPECT_EQ(renderOne(pulse, 0x80000000u + 20u, 100u), -1.0f);  // crossing the edge
  EXPECT_EQ(renderOne(pulse, 50u, 100u), 1.0f);                   // crossing the wrap
}

// Power of a real signal's DFT at bin b, normalised.
double binPower(const std::vector<float>& x, int b, const std::vector<double>& cosT,
                const std::vector<double>& sinT) {
  const int n = static_cast<int>(x.size());
  double re = 0.0, im = 0.0;
  for (int i = 0; i < n; ++i) {
    int k = static_cast<int>((static_cast<int64_t>(b) * i) % n);
    re += x[i] * cosT[k];
    im -= x[i] * sinT[k];
  }
  return re * re + im * im;
}

// Power outside the true harmonics, relative to the true harmonics, of a periodic render.
double aliasRatio(const std::vector<float>& x, int cycles) {
  const int n = static_cast<int>(x.size());
  std::vector<double> cosT(n), sinT(n);
  for (int i = 0; i < n; ++i) {
    cosT[i] = portableCos(6.283185307179586 * i / n);
    sinT[i] = portableSin(6.283185307179586 * i / n);
  }
  double harmonic = 0.0, alias = 0.0;
  for (int b = 1; b < n / 2; ++b) {
    double pw = binPower(x, b, cosT, sinT);
    (b % cycles == 0 ? harmonic : alias) += pw;
  }
  return alias / harmonic;
}

TEST_F(OscillatorTest, BandLimitedShapesAliasFarLessThanNaiveSaw) {
  const int n = 4096, cycles = 301;  // about 3.24 kHz, a whole number of cycles in the window
  const uint32_t inc = static_cast<uint32_t>((static_cast<uint64_t>(cycles) << 32) / n);
  std::vector<float> naive(n);
  for (int i = 0; i < n; ++i) {
    naive[i] = 1.0f - 2.0f * static_cast<float>(frac23(static_cast<uint32_t>(i * inc)));
  }
  double naiveRatio = aliasRatio(naive, cycles);
  for (int waveform : {1, 2}) {
    Oscillator osc = makeOsc(static_cast<float>(waveform), 60.0f, waveform == 1 ? 0.0f : 40.0f);
    osc.phase = inc;  // so frame i covers the phase interval ending at (i + 1) * inc
    osc.increment = inc;
    std::vector<float> x(n, 0.0f);
    for (int i = 0; i < n; i += 256) oscillatorRender(osc, x.data() + i, 256, testAux);
    double ratio = aliasRatio(x, cycles);
    EXPECT_LT(ratio, naiveRatio * 0.2) << "waveform " << waveform << " ratio " << ratio
                                       << " naive " << naiveRatio;
  }
}

TEST_F(OscillatorTest, NoiseSeedSequenceAndReset) {
  Oscillator osc = makeOsc(4.0f, 60.0f, 30.0f, 100.0f);
  std::vector<float> a(200, 0.0f), b(200, 0.0f);
  oscillatorRender(osc, a.data(), 1, testAux);
  EXPECT_EQ(osc.noiseSeed, 0xDEADBEEFu * 196314165u + 907633515u);
  EXPECT_EQ(osc.phase, 0u);  // noise does not advance the phase
  oscillatorRender(osc, a.data() + 1, 199, testAux);
  oscillatorReset(osc, 0);
  oscillatorRender(osc, b.data(), 200, testAux);
  EXPECT_EQ(a, b);
  float peak = 0.0f;
  for (float s : a) peak = std::max(peak, std::fabs(s));
  EXPECT_GT(peak, 0.05f);
  // The other oscillators start from their own seeds.
  oscillatorReset(osc, 1);
  EXPECT_EQ(osc.noiseSeed, 0xBAADF00Du);
  oscillatorReset(osc, 2);
  EXPECT_EQ(osc.noiseSeed, 0xD3ADC0DEu);
  EXPECT_EQ(osc.noiseLow, 0.0f);
  EXPECT_EQ(osc.noiseBand, 0.0f);
}

TEST_F(OscillatorTest, CombinationRules) {
  const float before[4] = {0.25f, -0.5f, 0.75f, 0.1f};
  struct Case { float waveform, ring, level; bool erased; };
  // Replacing waveforms at level 0 erase what earlier oscillators left; Off leaves it.
  const Case cases[] = {{5.0f, 0.0f, 0.0f, true}, {6.0f, 0.0f, 0.0f, true}, {7.0f, 0.0f, 0.0f, true},
                        {0.0f, 0.0f, 128.0f, false}, {0.0f, 1.0f, 128.0f, false}};
  for (const Case& c : cases) {
    Oscillator osc = makeOsc(c.waveform, 60.0f, 64.0f, c.level, c.ring);
    float w[4];
    std::memcpy(w, before, sizeof w);
    oscillatorRender(osc, w, 4, testAux);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w[i], c.erased ? 0.0f : before[i]) << c.waveform;
    if (c.waveform == 0.0f) {
      EXPECT_EQ(osc.phase, 0u);
    }
  }
  // A ring oscillator on an empty buffer is silent; Sine adds, ring Sine multiplies.
  for (float waveform : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}) {
    Oscillator osc = makeOsc(waveform, 60.0f, 64.0f, 128.0f, 1.0f);
    float w[64] = {};
    oscillatorRender(osc, w, 64, testAux);
    for (float s : w) EXPECT_EQ(s, 0.0f) << waveform;
  }
  Oscillator add = makeOsc(3.0f, 60.0f), mul = makeOsc(3.0f, 60.0f, 64.0f, 128.0f, 3.0f);
  float alone[8] = {}, added[8], multiplied[8];
  Oscillator ref = add;
  oscillatorRender(ref, alone, 8, testAux);
  for (int i = 0; i < 8; ++i) added[i] = multiplied[i] = 0.5f;
  oscillatorRender(add, added, 8, testAux);
  oscillatorRender(mul, multiplied, 8, testAux);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(added[i], 0.5f + alone[i]);
    EXPECT_EQ(multiplied[i], 0.5f * alone[i]);
  }
}

TEST_F(OscillatorTest, FmSineReadsTheBufferAsPhase) {
  Oscillator osc = makeOsc(5.0f, 60.0f, 64.0f, 128.0f);
  const uint32_t phase0 = 0x20000000u;
  osc.phase = phase0;
  const float in[3] = {0.0f, 0.5f, -0.8f};
  float w[3] = {in[0], in[1], in[2]};
  oscillatorRender(osc, w, 3, testAux);
  for (int i = 0; i < 3; ++i) {
    float p = static_cast<float>(frac23(phase0 + static_cast<uint32_t>(i) * osc.increment));
    EXPECT_EQ(w[i], fastSin(6.2831854820251465f * (1.0f + p + 2.0f * in[i])));
  }
  // Alone on an empty buffer it is a plain sine of the phase.
  EXPECT_NEAR(w[0], std::sqrt(0.5f), 1e-5f);
  EXPECT_EQ(osc.phase, phase0 + 3u * osc.increment);
}

TEST_F(OscillatorTest, AuxInputsReadTheBuses) {
  for (int i = 0; i < 4; ++i) {
    gTestEngine.auxBus1[2 * i] = 0.5f;
    gTestEngine.auxBus1[2 * i + 1] = 0.25f * i;
    gTestEngine.auxBus2[2 * i] = -1.0f;
    gTestEngine.auxBus2[2 * i + 1] = 0.0f;
  }
  Oscillator aux1 = makeOsc(6.0f, 60.0f, 64.0f, 64.0f), aux2 = makeOsc(7.0f, 60.0f);
  float w1[4] = {9.0f, 9.0f, 9.0f, 9.0f}, w2[4] = {};
  oscillatorRender(aux1, w1, 4, testAux);
  oscillatorRender(aux2, w2, 4, testAux);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(w1[i], (0.5f + 0.25f * i) * 0.5f * 0.6000000238418579f);
    EXPECT_EQ(w2[i], -0.6000000238418579f);
  }
  EXPECT_EQ(aux1.phase, 0u);
}

}  // namespace
