// Shaper: overdrive, clip, bit crusher, decimator and filter modes in mono and stereo form.
#include "synth/voice/shaper.h"

#include <gtest/gtest.h>

#include <vector>

#include "synth/rate_constants.h"
#include "synth/voice/fast_math.h"
#include "tests/support/native_width.h"
#include "tests/synth/rate_support.h"

namespace {

// Builds shapers at a 44100 Hz rate through reset and set-up, then checks derived settings, single
// samples and whole buffers against exact or closely bounded values. The curve modes are probed
// one sample at a time, while the decimator and the filter modes need longer runs because their
// output depends on state kept in the Shaper. Rendering works in place, so tests keep a copy of
// the input or of the state wherever they compare afterwards.
class ShaperTest : public ::testing::Test {
 protected:
  void SetUp() override { rateConstantsCompute(testRate, 44100); }
};

// mode, drive, value 1, value 2
Shaper makeShaper(float mode, float drive, float v1, float v2) {
  // Reset has to come with construction because set-up alone keeps the filter memories, as the
  // last test here checks.
  Shaper s{};
  shaperReset(s);
  const float p[4] = {mode, drive, v1, v2};
  shaperSetup(s, p, testRate);
  return s;
}

// The sample is a by-value copy rendered in place; the shaper is a reference, so any state a mode
// keeps carries over to the next call.
float shapeOne(Shaper& s, float x) {
  shaperRenderMono(s, &x, 1);
  return x;
}

TEST_F(ShaperTest, SetupDriveAndRates) {
  struct Case { float p; float drive; };
  // The three points fit 0.25 * 2^(p / 16): 32 gives 0.25 * 4 = 1.
  for (const Case& c : {Case{0, 0.25f}, Case{32, 1.0f}, Case{128, 64.0f}}) {
    EXPECT_EQ(makeShaper(1, c.p, 64, 64).drive, c.drive) << c.p;
  }
  EXPECT_EQ(makeShaper(4, 32, 128, 0).holdIncrement, 0u);
  EXPECT_EQ(makeShaper(4, 32, 0, 0).holdIncrement, 2u * 2097152u);
  // Value 1 sets the step as 256 * 2 + 1 = 513, and value 2 gives the bits to flip, moved up by 9.
  Shaper crush = makeShaper(3, 32, 2, 3);
  EXPECT_EQ(crush.crushFactor, 513);
  EXPECT_FLOAT_EQ(crush.crushScale, 32768.0f / 513.0f);
  EXPECT_EQ(crush.crushMask, 3 << 9);
}

TEST_F(ShaperTest, OverdriveAndClip) {
  Shaper od = makeShaper(1, 32, 128, 64);
  EXPECT_NEAR(shapeOne(od, 1.0f), 1.0f, 2e-5f);
  const float limit = fastAtan(100.0f) / exactAtanf(1.0f);
  EXPECT_NEAR(limit, 1.9873f, 1e-4f);
  EXPECT_FLOAT_EQ(shapeOne(od, 100.0f), limit);
  // The arctangent is an approximation, so this guards against the curve folding back down at very
  // large inputs.
  for (float x : {200.0f, 1e4f, 1e8f}) EXPECT_GE(shapeOne(od, x), shapeOne(od, 100.0f)) << x;
  EXPECT_EQ(shapeOne(od, -100.0f), -shapeOne(od, 100.0f));
  // Bias shifts the curve: value 2 at 96 adds 0.5 * drive before the arctangent.
  Shaper biased = makeShaper(1, 32, 128, 96);
  EXPECT_FLOAT_EQ(shapeOne(biased, 0.0f), fastAtan(0.5f) / exactAtanf(1.0f));

  // Drive 128 is a gain of 64: 0.0078125 becomes 0.5 and comes out halved as 0.25, while 0.02
  // reaches 1.28 and is held at 0.5.
  Shaper cl = makeShaper(2, 128, 64, 64);
  struct Case { float in, out; };
  for (const Case& c : {Case{0.02f, 0.5f}, Case{5.0f, 0.5f}, Case{-0.02f, -0.5f}, Case{0.0f, 0.0f},
                        Case{0.0078125f, 0.25f}}) {
    EXPECT_EQ(shapeOne(cl, c.in), c.out) << c.in;
  }
  // Modes of 16 and more use their low four bits.
  Shaper wrapped = makeShaper(17, 32, 128, 64);
  EXPECT_EQ(shapeOne(wrapped, 0.5f), shapeOne(od, 0.5f));
}

TEST_F(ShaperTest, BitCrush) {
  // The steps are 1, 1 and 257; only flip has a mask, 1 << 9 = 512.
  Shaper q = makeShaper(3, 32, 0, 0), flip = makeShaper(3, 32, 0, 1), coarse = makeShaper(3, 32, 1, 0);
  struct Case { float in; float q, flip, coarse; };
  const Case cases[] = {
      {0.3f, 9830.0f / 32768, (9830 ^ 512) / 32768.0f, 9766.0f / 32768},  // round(0.3*32768/257)*257
      {-0.3f, -9830.0f / 32768, (-9830 ^ 512) / 32768.0f, -9766.0f / 32768},
      {2.0f, 32767.0f / 32768, (32767 ^ 512) / 32768.0f, 32767.0f / 32768},  // limited
      {0.0f, 0.0f, 512.0f / 32768, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shapeOne(q, c.in), c.q) << c.in;
    EXPECT_EQ(shapeOne(flip, c.in), c.flip) << c.in;
    EXPECT_EQ(shapeOne(coarse, c.in), c.coarse) << c.in;
  }
  // Beyond 2^31 the rounded value (whole already) wraps modulo 2^32 before the re-scale, and
  // NaN rounds to 0; in every position of a buffer, whether it falls in a block or the tail.
  const float wide[] = {1e10f, -3e9f, 2147483648.0f, 5e11f, NAN};
  for (const Shaper* s : {&q, &flip, &coarse}) {
    for (float x : wide) {
      const float v = x * s->crushScale;
      // Going through int64_t keeps the conversion defined for these sizes, and the narrowing to
      // 32 bits then wraps. With q, 2147483648 scales to 2^46, whose low 32 bits are 0, so the
      // output is 0.
      const uint32_t r = v != v ? 0u : static_cast<uint32_t>(static_cast<int64_t>(v));
      int32_t k = static_cast<int32_t>(r * static_cast<uint32_t>(s->crushFactor));
      // The limit comes before the flip, so the mask acts on the limited value.
      k = (k < -32767 ? -32767 : (k > 32767 ? 32767 : k)) ^ s->crushMask;
      const float want = static_cast<float>(k) * 3.0517578125e-05f;
      Shaper one = *s;
      const float plain = shapeOne(one, 0.3f);
      for (int at = 0; at < 17; ++at) {
        std::vector<float> buffer(17, 0.3f);
        buffer[at] = x;
        Shaper t = *s;
        shaperRenderMono(t, buffer.data(), 17);
        EXPECT_EQ(buffer[at], want) << x << " at " << at;
        // The modulo makes index 0 the neighbour of the last position.
        EXPECT_EQ(buffer[(at + 1) % 17], plain) << "neighbour of " << x;
      }
    }
  }
}

TEST_F(ShaperTest, DecimateHoldsSamples) {
  Shaper fast = makeShaper(4, 32, 127, 0);
  std::vector<float> x(10000);
  // Every sample is distinct and none is 0, so a fresh sample can't be mistaken for a held one or
  // for the reset value.
  for (int i = 0; i < 10000; ++i) x[i] = static_cast<float>(i + 1);
  std::vector<float> y = x;
  shaperRenderMono(fast, y.data(), 10000);
  int fresh = 0;
  for (int i = 0; i < 10000; ++i) {
    fresh += y[i] == x[i];
    ASSERT_TRUE(y[i] == x[i] || y[i] == (i > 0 ? y[i - 1] : 0.0f)) << i;
  }
  EXPECT_NEAR(fresh / 10000.0, 0.9473, 0.001);
  Shaper frozen = makeShaper(4, 32, 128, 0);
  y = x;
  shaperRenderMono(frozen, y.data(), 100);
  // An increment of 0 never takes a new sample, so the 0 held since reset is repeated.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(y[i], 0.0f);
  // The stereo form holds both sides on the same frames.
  Shaper st = makeShaper(4, 32, 100, 0);
  std::vector<float> frames(400);
  for (int i = 0; i < 200; ++i) {
    frames[2 * i] = static_cast<float>(i + 1);
    frames[2 * i + 1] = -static_cast<float>(i + 1);
  }
  shaperRenderStereo(st, frames.data(), 200);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(frames[2 * i + 1], -frames[2 * i]) << i;
  // A positive held value proves that the loop above did not pass on zeros alone, and gives the
  // reset something to clear.
  EXPECT_GT(st.heldLeft, 0.0f);
  shaperReset(st);
  EXPECT_EQ(st.heldLeft, 0.0f);
  EXPECT_EQ(st.heldRight, 0.0f);
  EXPECT_EQ(st.holdPhase, 0u);
}

TEST_F(ShaperTest, StereoFormMatchesMonoPerSide) {
  for (float mode : {0.0f, 1.0f, 2.0f, 3.0f, 5.0f, 7.0f, 10.0f, 11.0f}) {
    // Both mono copies are taken before any rendering, so all three start from the same state.
    Shaper st = makeShaper(mode, 50, 90, 70), left = st, right = st;
    std::vector<float> frames(256), l(128), r(128);
    for (int i = 0; i < 128; ++i) {
      l[i] = frames[2 * i] = static_cast<float>(portableSin(i * 0.21)) * 0.8f;
      r[i] = frames[2 * i + 1] = static_cast<float>(portableSin(i * 0.05 + 1.0)) * 0.6f;
    }
    shaperRenderStereo(st, frames.data(), 128);
    shaperRenderMono(left, l.data(), 128);
    shaperRenderMono(right, r.data(), 128);
    for (int i = 0; i < 128; ++i) {
      ASSERT_EQ(frames[2 * i], l[i]) << "mode " << mode << " frame " << i;
      ASSERT_EQ(frames[2 * i + 1], r[i]) << "mode " << mode << " frame " << i;
    }
  }
}

TEST_F(ShaperTest, FilterModesUseTheirFilter) {
  Shaper s = makeShaper(6, 0, 80, 30);  // band-pass
  EXPECT_EQ(s.filterLeft.type, 2);
  EXPECT_EQ(s.filterRight.type, 2);
  // Copied before rendering, since the render advances the filter's memory.
  Filter ref = s.filterLeft;
  std::vector<float> a(64), b(64);
  for (int i = 0; i < 64; ++i) a[i] = b[i] = (i % 9) * 0.1f;
  shaperRenderMono(s, a.data(), 64);
  filterRender(ref, b.data(), b.data(), 64);
  EXPECT_EQ(a, b);
  // A set-up keeps the filter memories.
  const float p[4] = {6, 0, 100, 30};
  shaperSetup(s, p, testRate);
  // ref has run over the same 64 samples, so this holds only if the new cutoff left the memory as
  // the render ended.
  EXPECT_EQ(s.filterLeft.band, ref.band);
}

}  // namespace
