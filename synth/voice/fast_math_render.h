// The fast sine, its polynomial and the fast arctangent over lanes, with their once-rounded steps.
#pragma once
#include <cstdint>

#include "synth/lanes.h"
#include "synth/voice/fast_math.h"

namespace BW_LANES_ISA {

// The one-value forms stay callable next to the lane forms.
using ::fastAtan;
using ::fastAtanMany;
using ::fastSin;
using ::fastSinMany;
using ::fastSinPolyMany;

namespace fastMathLanes {

inline constexpr float kSinW = 6.2831854820251465f;  // 2pi as a float
inline constexpr float kSinH = 1.5707963705062866f;  // pi/2
inline constexpr float kSinK = 4.71238899230957f;    // 3pi/2
inline constexpr float kSmallestNormal = 1.17549435e-38f;
inline constexpr float kLargest = 3.4028234663852886e38f;

// The steps that round a float-double product or sum once to float, as mulRound and addRound
// do, and the remainder by 2pi from 2^24 on. The arithmetic below takes them from one of three
// kinds:
//
// ExactSteps, for one value: every step takes the exact path where it must.
struct ExactSteps {
  // mulRound and addRound, inlined: the one-value forms are the one-lane forms of the size
  // build, and a call per step costs them a quarter of their speed there.
  BW_INLINE F32<1> mul(F32<1> a, double c) {
    const double p = static_cast<double>(a.v) * c;
    if (!fastMathDetail::needsExactRounding(p)) [[likely]]
      return F32<1>(static_cast<float>(p));
    return F32<1>(fastMathDetail::mulRoundExact(a.v, c));
  }
  BW_INLINE F32<1> add(double c, F32<1> a) {
    const double s = c + static_cast<double>(a.v);
    if (!fastMathDetail::needsExactRounding(s)) [[likely]]
      return F32<1>(static_cast<float>(s));
    return F32<1>(fastMathDetail::addRoundExact(c, a.v));
  }
  BW_INLINE F32<1> remainderFar(F32<1> r, F32<1> x, M32<1> far) {
    return far.v ? F32<1>(fastMathDetail::remainderTwoPi(x.v)) : r;
  }
  // The steps of form, which only the lanes in used keep.
  template <class Form>
  BW_INLINE F32<1> only(M32<1>, Form form) {
    return form(*this);
  }
};

// MarkedSteps, for N lanes: the double result converts directly, and a lane whose result could
// round differently from the exact value it stands for (see needsExactRounding) is marked, to
// be computed again by the one-value form.
template <int N>
struct MarkedSteps {
  M32<N> marks = U32<N>(0u) == 1u;

  // d on a tie between two floats, or below the float normal range, which shows as a float f
  // of at most the smallest normal magnitude.
  static BW_INLINE M32<N> needsExact(F64<N> d, F32<N> f) {
    return ((lowWords(d) & 0x1FFFFFFFu) == 0x10000000u) | (abs(f) <= kSmallestNormal);
  }
  BW_INLINE F32<N> mul(F32<N> a, double c) {
    const F64<N> p = widen(a) * F64<N>(c);
    const F32<N> f = narrow(p);
    marks = marks | needsExact(p, f);
    return f;
  }
  BW_INLINE F32<N> add(double c, F32<N> a) {
    const F64<N> s = F64<N>(c) + widen(a);
    const F32<N> f = narrow(s);
    marks = marks | needsExact(s, f);
    return f;
  }
  BW_INLINE F32<N> remainderFar(F32<N> r, F32<N>, M32<N> far) {
    marks = marks | far;
    return r;
  }
  // The steps of form, which only the lanes in used keep: only their marks count.
  template <class Form>
  BW_INLINE F32<N> only(M32<N> used, Form form) {
    MarkedSteps inner;
    const F32<N> v = form(inner);
    marks = marks | (inner.marks & used);
    return v;
  }
};

// DirectSteps, for N lanes: every step converts directly. Only where the exact path is known
// never to change a bit: the polynomial on [-pi/2, pi/2] and the fold pi - v of fastSin (a test
// goes through every float of both).
template <int N>
struct DirectSteps {
  BW_INLINE F32<N> mul(F32<N> a, double c) { return narrow(widen(a) * F64<N>(c)); }
  BW_INLINE F32<N> add(double c, F32<N> a) { return narrow(F64<N>(c) + widen(a)); }
};

// The odd polynomial of fastSin with its double-precision coefficients, valid on [-pi/2, pi/2].
template <int N, class Steps>
BW_INLINE F32<N> sinPolynomial(F32<N> y, Steps& steps) {
  const F32<N> y2 = y * y;
  F32<N> t = steps.mul(y2, -0.00018542);
  t = steps.add(0.0083143, t);
  t = y2 * t;
  t = steps.add(-0.16666, t);
  t = y2 * t;
  t = 1.0f + t;
  return y * t;
}

// The remainder of x by 2pi brought into [0, 2pi), for |x| below 2^24: there the multiples of
// 2pi and the difference are exact in double; the truncated quotient may be one off, which the
// two corrections repair, and the remainder is rounded once, here, to float. (The quotient
// stays below 2^22: 32-bit conversions, which the 32-bit target does in SSE2.)
template <int N>
BW_INLINE F32<N> remainderTwoPiNear(F32<N> x) {
  const F64<N> xd = widen(x);
  const F64<N> wd(static_cast<double>(kSinW));
  const F64<N> q = truncate(xd * F64<N>(1.0 / static_cast<double>(kSinW)));
  F64<N> r = xd - q * wd;
  r = select(r < F64<N>(0.0), r + wd, r);
  r = select(r >= wd, r - wd, r);
  return narrow(r);
}

// fastSin: the remainder by 2pi folded onto [-pi/2, pi/2], then the polynomial.
template <int N, class Steps>
BW_INLINE F32<N> fastSin(F32<N> x, Steps& steps) {
  const F32<N> w(kSinW);
  const F32<N> w2(2.0f * kSinW);
  const F32<N> a = abs(x);
  // Below 2pi in magnitude the remainder is x itself.
  const M32<N> within = a < w;
  F32<N> r = x;
  if (!allOf(within)) {
    if (allOf(a < 4.0f * kSinW)) {
      // Below 8pi in magnitude the remainder is x less 4pi and then 2pi where it reaches them
      // (or plus them, below -2pi): every such step is exact in float, its operands within a
      // factor of two of each other, so it gives the exact remainder as the double path does.
      r = select(r >= w2, r - w2, r);
      r = select(r >= w, r - w, r);
      r = select(r <= negate(w2), r + w2, r);
      r = select(r <= negate(w), r + w, r);
    } else {
      // From 2^24 on, and for infinities and NaN, the remainder takes the exact integer path.
      const M32<N> far = !(a < 16777216.0f);
      r = steps.remainderFar(remainderTwoPiNear(select(far, F32<N>(0.0f), x)), x, far);
      r = select(within, x, r);
    }
  }
  // A negative remainder moves up by 2pi, rounded once.
  const F32<N> v = select(r < 0.0f, r + w, r);
  const M32<N> first = v <= kSinH;
  const M32<N> second = andNot(first, v <= kSinK);
  F32<N> y = select(first, v, v - w);
  // The fold and the polynomial see only [-pi/2, pi/2]: their steps convert directly.
  DirectSteps<N> direct;
  // pi - v in full precision, rounded once, where some lane takes it.
  if (anyOf(second)) y = select(second, direct.add(3.141592653589793, negate(v)), y);
  return select(a <= kLargest, sinPolynomial(y, direct), x - x);
}

// fastAtan: the rational form below 1, pi/2 minus its mirror from 1 on; each form is worked
// out only when some lane takes it, and each lane keeps its own.
template <int N, class Steps>
BW_INLINE F32<N> fastAtan(F32<N> x, Steps& steps) {
  const F32<N> a = abs(x);
  const M32<N> small = a < 1.0f;
  const M32<N> large = andNot(small, a < 4294967296.0f);
  const F32<N> a2 = a * a;
  const F32<N> a4 = a2 * a2;
  // From 2^32 on a^4 overflows (and NaN lands here too); the quotient is far below half an ulp
  // of pi/2, which is what remains: 1.5707963267948966 rounded once to float.
  F32<N> r(kSinH);
  if constexpr (N > 1) {
    if (anyOf(large) && anyOf(small)) {
      // Both forms: the product a^2 0.76443945 they share is taken once, and their quotients
      // in one division of each lane's own numerator by its own denominator.
      const F32<N> m = steps.only(large | small, [&](auto& s) BW_INLINE_LAMBDA { return s.mul(a2, 0.76443945); });
      const F32<N> numLarge = a * steps.only(large, [&](auto& s) BW_INLINE_LAMBDA { return s.add(0.43157974, a2); });
      const F32<N> denLarge = steps.only(large, [&](auto& s) BW_INLINE_LAMBDA { return s.add(0.05831938, m); }) + a4;
      const F32<N> numSmall = a * (1.0f + steps.only(small, [&](auto& s) BW_INLINE_LAMBDA { return s.mul(a2, 0.43157974); }));
      const F32<N> denSmall = (1.0f + m) + steps.only(small, [&](auto& s) BW_INLINE_LAMBDA { return s.mul(a4, 0.05831938); });
      const F32<N> q = select(large, numLarge, numSmall) / select(large, denLarge, denSmall);
      const F32<N> fromLarge = steps.only(large, [&](auto& s) BW_INLINE_LAMBDA { return s.add(1.5707963267948966, negate(q)); });
      r = select(large, fromLarge, select(small, q, r));
      return select(x < 0.0f, negate(r), r);
    }
  }
  if (anyOf(large)) {
    // pi/2 - a (0.43157974 + a^2) / (0.05831938 + 0.76443945 a^2 + a^4)
    r = select(large, steps.only(large, [&](auto& s) BW_INLINE_LAMBDA {
      F32<N> num = s.add(0.43157974, a2);
      num = a * num;
      F32<N> den = s.add(0.05831938, s.mul(a2, 0.76443945));
      den = den + a4;
      return s.add(1.5707963267948966, negate(num / den));
    }), r);
  }
  if (anyOf(small)) {
    // a (1 + 0.43157974 a^2) / (1 + 0.76443945 a^2 + 0.05831938 a^4)
    r = select(small, steps.only(small, [&](auto& s) BW_INLINE_LAMBDA {
      F32<N> num = 1.0f + s.mul(a2, 0.43157974);
      num = a * num;
      F32<N> den = 1.0f + s.mul(a2, 0.76443945);
      den = den + s.mul(a4, 0.05831938);
      return num / den;
    }), r);
  }
  return select(x < 0.0f, negate(r), r);
}

// v with the marked lanes replaced by one(x) of their argument, out of line.
template <int N>
[[gnu::noinline, gnu::cold]] F32<N> redoLanes(M32<N> marks, F32<N> v, F32<N> x, float (*one)(float)) {
  const uint32_t marked = marks.laneBits();
  float t[N], in[N];
  v.store(t);
  x.store(in);
  for (int l = 0; l < N; ++l)
    if ((marked >> l) & 1u) t[l] = one(in[l]);
  return F32<N>::load(t);
}

// A lane form: the arithmetic with marked steps, then the marked lanes by the one-value form.
template <int N, class Form>
BW_INLINE F32<N> markedOrExact(F32<N> x, Form form, float (*one)(float)) {
  MarkedSteps<N> steps;
  const F32<N> v = form(x, steps);
  if (!anyOf(steps.marks)) [[likely]]
    return v;
  return redoLanes(steps.marks, v, x, one);
}

// out[i] = form(x[i]) for n values: N lanes at a time, then native blocks, then one by one; the
// marked lanes of each group are computed again by one from their argument, read again from x
// (it may be out itself, which is written only after).
template <int N, class Form>
BW_INLINE void manyValues(const float* x, float* out, int n, Form form, float (*one)(float)) {
  if constexpr (N == 1) {
    // At one lane the one-value form is the same arithmetic, and one copy of it serves.
    for (int i = 0; i < n; ++i) out[i] = one(x[i]);
    return;
  }
  constexpr int B = floatBlock(N);
  auto group = [&]<int L>(int i) BW_INLINE_LAMBDA {
    MarkedSteps<L> steps;
    F32<L> v = form(F32<L>::load(x + i), steps);
    if (anyOf(steps.marks)) [[unlikely]]
      v = redoLanes(steps.marks, v, F32<L>::load(x + i), one);
    v.store(out + i);
  };
  int i = 0;
  for (; i + N <= n; i += N) group.template operator()<N>(i);
  if constexpr (B > 1 && B < N)
    for (; i + B <= n; i += B) group.template operator()<B>(i);
  if constexpr (N > 1)
    for (; i < n; ++i) group.template operator()<1>(i);
}

// Lanes the many-value forms take at a block render width: the long dependency chains of
// several native blocks overlap (measured: 16 for the sine and the arctangent, 8 are as fast
// for the polynomial alone).
template <int W>
inline constexpr int kSinLanes = W == 1 ? 1 : 16;
template <int W>
inline constexpr int kPolynomialLanes = W == 1 ? 1 : 8;
template <int W>
inline constexpr int kAtanLanes = W == 1 ? 1 : 16;
template <int W>
inline constexpr int kExp2Lanes = W == 1 ? 1 : 8;

// The arithmetic of each form, for the lane forms and the many-value forms.
struct SinForm {
  template <int N, class Steps>
  BW_INLINE F32<N> operator()(F32<N> x, Steps& steps) const { return fastSin(x, steps); }
};
struct SinPolynomialForm {
  template <int N, class Steps>
  BW_INLINE F32<N> operator()(F32<N> y, Steps& steps) const {
    // Within a quarter cycle, the form's domain, no step needs the exact path.
    if (allOf(abs(y) <= kSinH)) {
      DirectSteps<N> direct;
      return sinPolynomial(y, direct);
    }
    return sinPolynomial(y, steps);
  }
};
struct AtanForm {
  template <int N, class Steps>
  BW_INLINE F32<N> operator()(F32<N> x, Steps& steps) const { return fastAtan(x, steps); }
};
// exp2's fast path over lanes: 2^x = 2^r * 2^n with n = x truncated, the polynomial in double,
// and the result kept where it lies far enough from a point halfway between two floats to be
// the correctly rounded one. The other lanes are marked: those outside (-126, 127), NaN among
// them, and those that land on a power of two, where the spacing of floats changes.
struct Exp2Form {
  template <int N, class Steps>
  BW_INLINE F32<N> operator()(F32<N> x, Steps& steps) const {
    using fastMathDetail::kExp2Taylor;
    const M32<N> inside = (x > -126.0f) & (x < 127.0f);
    const F32<N> xs = select(inside, x, F32<N>(0.0f));
    const U32<N> n = truncateToInt(xs);
    const F32<N> r = xs - toFloat(n);
    const F64<N> rd = widen(r);
    const M64<N> up = F64<N>(0.5) < rd, down = rd < F64<N>(-0.5);
    const F64<N> f = rd - select(up, F64<N>(1.0), select(down, F64<N>(-1.0), F64<N>(0.0)));  // exact
    F64<N> p(kExp2Taylor.c[11]);
    for (int k = 10; k >= 0; --k) p = p * f + F64<N>(kExp2Taylor.c[k]);
    p = p * select(up, F64<N>(2.0), select(down, F64<N>(0.5), F64<N>(1.0)));
    const F64<N> v = p * widen(floatsOf(shiftLeft<23>(n + 127u)));
    const F32<N> y = narrow(v);
    const F64<N> diff = v - widen(y);
    const F64<N> d = select(diff < F64<N>(0.0), F64<N>(0.0) - diff, diff);
    const U32<N> bits = bitsOf(y);
    const F64<N> half = widen(floatsOf(bits & 0x7F800000u)) * F64<N>(0x1p-24);  // half the spacing at y
    // (half - d) - v 2^-40 keeps its sign as a float, or becomes 0, which is marked.
    const F32<N> slack = narrow((half - d) - v * F64<N>(0x1p-40));
    steps.marks = steps.marks | !inside | ((bits & 0x7FFFFFu) == U32<N>(0u)) | !(slack > 0.0f);
    return y;
  }
};

}  // namespace fastMathLanes

// The lane forms, each lane with the bits of the one-value form (at one lane that form itself,
// out of line: the size build keeps a single copy of each).
template <int N>
BW_INLINE F32<N> sinPolynomial(F32<N> y) {
  if constexpr (N == 1) {
    return F32<1>(fastMathDetail::sinPolynomial(y.v));
  } else {
    return fastMathLanes::markedOrExact(y, fastMathLanes::SinPolynomialForm{}, &fastMathDetail::sinPolynomial);
  }
}
// The polynomial for arguments known to be in [-pi/2, pi/2], where no step needs the exact path.
template <int N>
BW_INLINE F32<N> sinPolynomialWithinQuarter(F32<N> y) {
  fastMathLanes::DirectSteps<N> direct;
  return fastMathLanes::sinPolynomial(y, direct);
}
template <int N>
BW_INLINE F32<N> fastSin(F32<N> x) {
  if constexpr (N == 1) {
    return F32<1>(::fastSin(x.v));
  } else {
    return fastMathLanes::markedOrExact(x, fastMathLanes::SinForm{}, &::fastSin);
  }
}
template <int N>
BW_INLINE F32<N> fastAtan(F32<N> x) {
  if constexpr (N == 1) {
    return F32<1>(::fastAtan(x.v));
  } else {
    return fastMathLanes::markedOrExact(x, fastMathLanes::AtanForm{}, &::fastAtan);
  }
}

// The many-value forms at a block render width.
template <int W>
void fastSinMany(const float* x, float* out, int n) {
  fastMathLanes::manyValues<fastMathLanes::kSinLanes<W>>(x, out, n, fastMathLanes::SinForm{}, &::fastSin);
}

// The polynomial of fastSin (its last step, for arguments already in [-pi/2, pi/2]).
template <int W>
void fastSinPolyMany(const float* y, float* out, int n) {
  fastMathLanes::manyValues<fastMathLanes::kPolynomialLanes<W>>(y, out, n, fastMathLanes::SinPolynomialForm{},
                                                          &fastMathDetail::sinPolynomial);
}

// exp2 of n values, several at a time, with the one-value form's bits.
template <int W>
void exp2Many(const float* x, float* out, int n) {
  fastMathLanes::manyValues<fastMathLanes::kExp2Lanes<W>>(x, out, n, fastMathLanes::Exp2Form{}, &::exp2);
}

template <int W>
void fastAtanMany(const float* x, float* out, int n) {
  fastMathLanes::manyValues<fastMathLanes::kAtanLanes<W>>(x, out, n, fastMathLanes::AtanForm{}, &::fastAtan);
}

}  // namespace BW_LANES_ISA
