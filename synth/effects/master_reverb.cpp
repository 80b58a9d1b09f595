// Master reverb: four low-pass feedback combs and two allpasses per side, high-passed output.
#include "synth/effects/master_reverb.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "synth/fp_mode.h"
#include "synth/rate_constants.h"
#include "synth/voice/fast_math.h"

namespace {

constexpr float kCombBase[4] = {0.9663845896720886f, 0.9581863880157471f, 0.9537839293479919f,
                                0.9509331583976746f};
constexpr float kAllpassBase[2] = {0.9942600727081299f, 0.9980447292327881f};

struct LineOffsets {
  int start[12];
};

constexpr LineOffsets makeOffsets() {
  LineOffsets o{};
  int at = 0;
  for (int i = 0; i < 12; ++i) {
    o.start[i] = at;
    at += kReverbLineLengths[i];
  }
  return o;
}

constexpr LineOffsets kOffsets = makeOffsets();

// Reads the oldest sample of line l, writes v in its place and advances the index.
struct Line {
  float* data;
  int32_t length;
  int32_t index;
  float read() const { return data[index]; }
  void writeAndAdvance(float v) {
    data[index] = v;
    if (++index == length) index = 0;
  }
};

// One side: combs at lines first..first+3, allpasses at first+4, first+5.
inline float side(Line* line, float* combState, float& highpass, const float* g, const float* ag,
                  float damping, float hpCoefficient, float x) {
  float s1 = combState[0], s2 = combState[1], s3 = combState[2], s4 = combState[3];
  // Combs 2 and 4 take the input with inverted sign.
  s1 = s1 + damping * ((x + g[0] * line[0].read()) - s1);
  line[0].writeAndAdvance(s1);
  s2 = s2 + damping * ((g[1] * line[1].read() - x) - s2);
  line[1].writeAndAdvance(s2);
  s3 = s3 + damping * ((x + g[2] * line[2].read()) - s3);
  line[2].writeAndAdvance(s3);
  s4 = s4 + damping * ((g[3] * line[3].read() - x) - s4);
  line[3].writeAndAdvance(s4);
  combState[0] = s1;
  combState[1] = s2;
  combState[2] = s3;
  combState[3] = s4;
  float y = s1 + s2 + s3 + s4;
  for (int k = 0; k < 2; ++k) {
    float z = line[4 + k].read();
    float v = y + ag[k] * z;
    line[4 + k].writeAndAdvance(v);
    y = z - ag[k] * v;
  }
  highpass = highpass + hpCoefficient * (y - highpass);
  return y - highpass;
}

// The next four samples of a line, oldest first, and the writing of four in their place.
inline __m128 readFour(const Line& l) {
  if (l.index + 4 <= l.length) return _mm_loadu_ps(l.data + l.index);
  float t[4];
  for (int k = 0, j = l.index; k < 4; ++k, j = j + 1 == l.length ? 0 : j + 1) t[k] = l.data[j];
  return _mm_loadu_ps(t);
}

inline void writeFourAndAdvance(Line& l, __m128 v) {
  if (l.index + 4 <= l.length) {
    _mm_storeu_ps(l.data + l.index, v);
    l.index += 4;
    if (l.index == l.length) l.index = 0;
  } else {
    float t[4];
    _mm_storeu_ps(t, v);
    for (float x : t) l.writeAndAdvance(x);
  }
}

// Four samples of one side, as four calls of side() compute them: the four combs run side by
// side in a vector (the sign of the input per lane), the allpasses take the four samples at
// once (their lines are longer than four), and the high-pass goes sample by sample.
inline void sideFour(Line* line, float* combState, float& highpass, const __m128 g, const __m128 ag0,
                     const __m128 ag1, const __m128 damping, float hpCoefficient, __m128 x, float* out) {
  __m128 r0 = readFour(line[0]), r1 = readFour(line[1]), r2 = readFour(line[2]), r3 = readFour(line[3]);
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);  // now sample by sample, combs in the lanes
  const __m128 inverted = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0));
  __m128 s = _mm_loadu_ps(combState);
  __m128 c[4];
  const __m128 r[4] = {r0, r1, r2, r3};
  alignas(16) float xs[4];
  _mm_store_ps(xs, x);
  for (int t = 0; t < 4; ++t) {
    // x + g r, or g r - x: the product plus the input of the lane's sign.
    const __m128 input = _mm_xor_ps(_mm_set1_ps(xs[t]), inverted);
    const __m128 u = _mm_add_ps(_mm_mul_ps(g, r[t]), input);
    s = _mm_add_ps(s, _mm_mul_ps(damping, _mm_sub_ps(u, s)));
    c[t] = s;
  }
  _mm_storeu_ps(combState, s);
  _MM_TRANSPOSE4_PS(c[0], c[1], c[2], c[3]);  // back to comb by comb
  for (int k = 0; k < 4; ++k) writeFourAndAdvance(line[k], c[k]);
  __m128 y = _mm_add_ps(_mm_add_ps(_mm_add_ps(c[0], c[1]), c[2]), c[3]);
  const __m128 ag[2] = {ag0, ag1};
  for (int k = 0; k < 2; ++k) {
    const __m128 z = readFour(line[4 + k]);
    const __m128 v = _mm_add_ps(y, _mm_mul_ps(ag[k], z));
    writeFourAndAdvance(line[4 + k], v);
    y = _mm_sub_ps(z, _mm_mul_ps(ag[k], v));
  }
  alignas(16) float ys[4];
  _mm_store_ps(ys, y);
  float h = highpass;
  for (int t = 0; t < 4; ++t) {
    h = h + hpCoefficient * (ys[t] - h);
    out[t] = ys[t] - h;
  }
  highpass = h;
}

// Kept out of line so that no float work of the block moves across the underflow flag accesses.
[[gnu::noinline]] void renderBlock(MasterReverb& r, const float* reverbBus, float* masterBus,
                                   int frameCount) {
  Line line[12];
  for (int i = 0; i < 12; ++i) {
    line[i] = Line{r.lines + kOffsets.start[i], kReverbLineLengths[i], r.lineIndex[i]};
  }
  const float inputGain = r.inputGain;
  const float damping = r.damping;
  const float hp = r.highpassCoefficient;
  const __m128 g = _mm_loadu_ps(r.combGain);
  const __m128 ag0 = _mm_set1_ps(r.allpassGain[0]), ag1 = _mm_set1_ps(r.allpassGain[1]);
  const __m128 dampingv = _mm_set1_ps(damping);
  int i = 0;
  for (; i + 4 <= frameCount; i += 4) {
    const __m128 x = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(reverbBus + i), _mm_set1_ps(inputGain)),
                                _mm_set1_ps(denormalOffset));
    float left[4], right[4];
    sideFour(line, r.combState, r.highpassState[0], g, ag0, ag1, dampingv, hp, x, left);
    sideFour(line + 6, r.combState + 4, r.highpassState[1], g, ag0, ag1, dampingv, hp, x, right);
    for (int t = 0; t < 4; ++t) {
      masterBus[2 * (i + t)] += left[t];
      masterBus[2 * (i + t) + 1] += right[t];
    }
  }
  for (; i < frameCount; ++i) {
    float x = reverbBus[i] * inputGain + denormalOffset;
    masterBus[2 * i] += side(line, r.combState, r.highpassState[0], r.combGain, r.allpassGain,
                             damping, hp, x);
    masterBus[2 * i + 1] += side(line + 6, r.combState + 4, r.highpassState[1], r.combGain,
                                 r.allpassGain, damping, hp, x);
  }
  for (int i = 0; i < 12; ++i) r.lineIndex[i] = line[i].index;
}

}  // namespace

void masterReverbClear(MasterReverb& r) { std::memset(&r, 0, sizeof r); }

void masterReverbSetParameters(MasterReverb& r, const float* p, const RateConstants& rate) {
  float t = 64.0f / (p[0] + 1.0f);
  float e = t * t * rate.rateRatio;
  for (int i = 0; i < 4; ++i) r.combGain[i] = powXY(kCombBase[i], e);
  for (int i = 0; i < 2; ++i) r.allpassGain[i] = powXY(kAllpassBase[i], e);
  // Below 44100 Hz the rate ratio lifts both coefficients past 1, where the combs' loop gain
  // passes one (damping) and the one-pole overshoots (high-pass): the tail ran away to infinity.
  // 1 is their natural top (no damping; a high-pass that passes nothing), reached at 44100 Hz.
  float damping = p[1] / 128.0f * rate.rateRatio;
  r.damping = damping < 1.0f ? damping : 1.0f;
  float h = p[2] / 128.0f;
  float highpass = h * h * h * h * rate.rateRatio;
  r.highpassCoefficient = highpass < 1.0f ? highpass : 1.0f;
  r.inputGain = p[3] / 128.0f;
}

void masterReverbProcess(MasterReverb& r, const float* reverbBus, float* masterBus,
                         int frameCount) {
  fpClearUnderflow();
  renderBlock(r, reverbBus, masterBus, frameCount);
  // A tail that reached the subnormal range is wiped at once rather than flushed value by value.
  if (fpUnderflowRaised()) masterReverbResetState(r);
}

void masterReverbResetState(MasterReverb& r) {
  constexpr std::size_t start = offsetof(MasterReverb, lineIndex);
  std::memset(reinterpret_cast<unsigned char*>(&r) + start, 0, sizeof r - start);
}
