// Lanes: N float, 32-bit integer and double lanes and their operations, one IEEE operation per lane.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "synth/lanes_isa.h"

// Every operation works lane by lane, one IEEE operation per lane in the order written, so a
// unit written over F32<N> gives each lane the bits the same unit gives it at N = 1. Vectors
// of the build's instruction set hold the blocks; wider N are blocks side by side.


// Each instruction set's code lives in a namespace of its own, so that translation units
// built for different instruction sets never share an inline function.
namespace BW_LANES_ISA {

// Widest float block of this instruction set that divides n.
constexpr int floatBlock(int n) {
#if defined(BW_LANES_AVX2)
  // The larger width is tested first because every multiple of 8 also divides by 4: 16 gives 8, 12
  // gives 4, and 6 or 2 gives 1.
  return n % 8 == 0 ? 8 : (n % 4 == 0 ? 4 : 1);
#elif defined(BW_LANES_SSE2) || defined(BW_LANES_NEON)
  // Eight floats are two blocks of four here, so F32<8> takes the generic form further down
  // instead of a native one.
  return n % 4 == 0 ? 4 : 1;
#else
  (void)n;
  // Without vector registers any N becomes N single lanes, and F32<1> does all the arithmetic.
  return 1;
#endif
}

// Widest double block that divides n.
constexpr int doubleBlock(int n) {
#if defined(BW_LANES_AVX2)
  // A register holds half as many doubles as floats, so F64<8> is two blocks of four while F32<8>
  // is one block. The conversions between the two types have to bridge that difference.
  return n % 4 == 0 ? 4 : (n % 2 == 0 ? 2 : 1);
#elif defined(BW_LANES_SSE2) || defined(BW_LANES_NEON)
  // For n = 2 this gives 2 while floatBlock(2) gives 1: a pair of doubles fills a register, but a
  // pair of floats is kept as two single lanes. F64<2> therefore converts to and from F32<2>
  // through memory.
  return n % 2 == 0 ? 2 : 1;
#else
  (void)n;
  // Both block functions return 1 in this build, so float and double blocks correspond one to one
  // in the conversions.
  return 1;
#endif
}

// The widest native float block (the build's vector width for floats).
inline constexpr int kNativeWidth = floatBlock(8 * 4);

// The types name one another in their members (a float comparison returns M32, bits returns U32),
// so all five are declared before any is defined. The specialisations for native widths follow,
// and the generic definitions for the remaining widths come after them.
template <int N>
struct F32;  // N floats
template <int N>
struct U32;  // N 32-bit integers, arithmetic modulo 2^32, signed or unsigned by operation
template <int N>
struct M32;  // N truth values for float and integer lanes
template <int N>
struct F64;  // N doubles
template <int N>
struct M64;  // N truth values for double lanes

// ---- one lane ----------------------------------------------------------------------------

template <>
struct F32<1> {
  // This form serves N = 1 and is also the block of every width that has no vector block, such as
  // F32<2>, which is two of these in each build.
  float v;
  // Leaves the lane uninitialised, so arrays of lanes used as scratch cost nothing to declare.
  // Each lane must be written before it is read.
  F32() = default;
  // Explicit, so a plain float never turns into lanes unnoticed. Mixed expressions go through the
  // operator overloads that take a float.
  BW_INLINE explicit F32(float x) : v(x) {}
  static BW_INLINE F32 load(const float* p) { return F32(*p); }
  BW_INLINE void store(float* p) const { *p = v; }
  static BW_INLINE F32 add(F32 a, F32 b) { return F32(a.v + b.v); }
  static BW_INLINE F32 sub(F32 a, F32 b) { return F32(a.v - b.v); }
  static BW_INLINE F32 mul(F32 a, F32 b) { return F32(a.v * b.v); }
  static BW_INLINE F32 div(F32 a, F32 b) { return F32(a.v / b.v); }
  // IEEE square root is correctly rounded, like the four basic operations, so the scalar and
  // vector forms give the same bits.
  static BW_INLINE F32 sqrt(F32 a) { return F32(__builtin_sqrtf(a.v)); }
  // The comparison is spelled out because its result in the unordered and equal cases matters:
  // when it is false, b is returned. min(NaN, 1) is 1, min(1, NaN) is NaN, and min(-0, +0) is +0.
  // The vector forms keep the same rule.
  static BW_INLINE F32 min(F32 a, F32 b) { return F32(a.v < b.v ? a.v : b.v); }
  // Also falls back to b when the comparison is false, so swapping the operands can change the
  // result for a NaN or for zeros of opposite sign.
  static BW_INLINE F32 max(F32 a, F32 b) { return F32(a.v > b.v ? a.v : b.v); }
  // Only declared here, because M32<1> and U32<1> are still incomplete. The bodies follow once
  // both are defined.
  static BW_INLINE M32<1> lt(F32 a, F32 b);
  static BW_INLINE M32<1> le(F32 a, F32 b);
  static BW_INLINE M32<1> eq(F32 a, F32 b);
  static BW_INLINE M32<1> ne(F32 a, F32 b);
  static BW_INLINE F32 select(M32<1> m, F32 a, F32 b);
  static BW_INLINE U32<1> bits(F32 a);
  static BW_INLINE F32 fromBits(U32<1> a);
  static BW_INLINE U32<1> truncate(F32 a);
  // The index is ignored since there is one lane. It is kept so that generic code can call lane(l)
  // at any width.
  BW_INLINE float lane(int) const { return v; }
  // Shuffles of whole blocks (below, with each width's own instructions): a block of one is
  // its own transpose, and its pair is the frame's two floats.
  static BW_INLINE void transpose(F32*) {}
  static BW_INLINE void loadPairs(const float* p, F32& even, F32& odd) {
    even = F32(p[0]);
    odd = F32(p[1]);
  }
  static BW_INLINE void storePairs(float* p, F32 even, F32 odd) {
    p[0] = even.v;
    p[1] = odd.v;
  }
};

template <>
struct U32<1> {
  // Held unsigned so that add, sub and mul wrap modulo 2^32 without undefined behaviour.
  // Operations that need a signed reading cast the value themselves.
  uint32_t v;
  U32() = default;
  BW_INLINE explicit U32(uint32_t x) : v(x) {}
  static BW_INLINE U32 load(const uint32_t* p) { return U32(*p); }
  BW_INLINE void store(uint32_t* p) const { *p = v; }
  static BW_INLINE U32 add(U32 a, U32 b) { return U32(a.v + b.v); }
  static BW_INLINE U32 sub(U32 a, U32 b) { return U32(a.v - b.v); }
  static BW_INLINE U32 mul(U32 a, U32 b) { return U32(a.v * b.v); }
  static BW_INLINE U32 band(U32 a, U32 b) { return U32(a.v & b.v); }
  static BW_INLINE U32 bor(U32 a, U32 b) { return U32(a.v | b.v); }
  static BW_INLINE U32 bxor(U32 a, U32 b) { return U32(a.v ^ b.v); }
  // Shift counts are template arguments because the NEON forms need them as immediates. Counts
  // from 1 to 31 are valid in every form in this header.
  template <int S>
  static BW_INLINE U32 shiftLeft(U32 a) { return U32(a.v << S); }
  template <int S>
  static BW_INLINE U32 shiftRight(U32 a) { return U32(a.v >> S); }
  // The cast to a signed type makes the shift copy the sign bit: 0xFFFFFFF8 (-8) shifted by 2
  // gives 0xFFFFFFFE (-2), where shiftRight<2> would give 0x3FFFFFFE.
  template <int S>
  static BW_INLINE U32 shiftRightSigned(U32 a) { return U32(static_cast<uint32_t>(static_cast<int32_t>(a.v) >> S)); }
  static BW_INLINE M32<1> eq(U32 a, U32 b);
  static BW_INLINE M32<1> below(U32 a, U32 b);
  static BW_INLINE U32 select(M32<1> m, U32 a, U32 b);
  // The lane is read as signed: 0xFFFFFFFF becomes -1.0f, not 4294967296.0f. Magnitudes above 2^24
  // may have to be rounded.
  static BW_INLINE F32<1> toFloat(U32 a) { return F32<1>(static_cast<float>(static_cast<int32_t>(a.v))); }
  // One operand is widened before the multiplication, otherwise the product would already be cut
  // to 32 bits. With a = 0x80000000 and b = 6 the product is 0x300000000, so high is 3 and low is
  // 0. The operands are taken by value, so the results may overwrite the caller's a and b, but
  // high and low must be two different variables.
  static BW_INLINE void mulWide(U32 a, U32 b, U32& high, U32& low) {
    const uint64_t p = static_cast<uint64_t>(a.v) * b.v;
    high = U32(static_cast<uint32_t>(p >> 32));
    low = U32(static_cast<uint32_t>(p));
  }
  BW_INLINE uint32_t lane(int) const { return v; }
};

template <>
struct M32<1> {
  // A plain bool here, while the vector forms hold a whole lane of ones or zeros. Code that runs
  // at every width should therefore go through the named operations or laneBits and not read v.
  bool v;
  M32() = default;
  BW_INLINE explicit M32(bool x) : v(x) {}
  static BW_INLINE M32 band(M32 a, M32 b) { return M32(a.v && b.v); }
  static BW_INLINE M32 bor(M32 a, M32 b) { return M32(a.v || b.v); }
  static BW_INLINE M32 andNot(M32 a, M32 b) { return M32(!a.v && b.v); }  // not a, and b
  static BW_INLINE M32 bnot(M32 a) { return M32(!a.v); }
  // Lane l is bit l of the result at every width, so a single lane can only set bit 0.
  BW_INLINE uint32_t laneBits() const { return v ? 1u : 0u; }
};

// A NaN on either side makes lt, le and eq false and ne true. The vector comparisons are chosen to
// agree with this.
BW_INLINE M32<1> F32<1>::lt(F32 a, F32 b) { return M32<1>(a.v < b.v); }
BW_INLINE M32<1> F32<1>::le(F32 a, F32 b) { return M32<1>(a.v <= b.v); }
BW_INLINE M32<1> F32<1>::eq(F32 a, F32 b) { return M32<1>(a.v == b.v); }
BW_INLINE M32<1> F32<1>::ne(F32 a, F32 b) { return M32<1>(a.v != b.v); }
BW_INLINE F32<1> F32<1>::select(M32<1> m, F32 a, F32 b) { return m.v ? a : b; }
// memcpy reads the pattern without breaking the aliasing rules and changes no bit: 1.0f gives
// 0x3F800000, and the payload of a NaN survives.
BW_INLINE U32<1> F32<1>::bits(F32 a) {
  uint32_t u;
  std::memcpy(&u, &a.v, sizeof u);
  return U32<1>(u);
}
BW_INLINE F32<1> F32<1>::fromBits(U32<1> a) {
  float f;
  std::memcpy(&f, &a.v, sizeof f);
  return F32<1>(f);
}
// Goes through a signed integer so that negative values keep their meaning: -2.7f becomes -2,
// stored as 0xFFFFFFFE. The value must fit a signed 32-bit integer, as the C++ cast is undefined
// outside that range.
BW_INLINE U32<1> F32<1>::truncate(F32 a) { return U32<1>(static_cast<uint32_t>(static_cast<int32_t>(a.v))); }
BW_INLINE M32<1> U32<1>::eq(U32 a, U32 b) { return M32<1>(a.v == b.v); }
BW_INLINE M32<1> U32<1>::below(U32 a, U32 b) { return M32<1>(a.v < b.v); }
BW_INLINE U32<1> U32<1>::select(M32<1> m, U32 a, U32 b) { return m.v ? a : b; }

template <>
struct F64<1> {
  // The double lanes have a smaller set of operations than the float ones: arithmetic, two
  // comparisons, selection, truncation and the conversions.
  double v;
  F64() = default;
  BW_INLINE explicit F64(double x) : v(x) {}
  static BW_INLINE F64 add(F64 a, F64 b) { return F64(a.v + b.v); }
  static BW_INLINE F64 sub(F64 a, F64 b) { return F64(a.v - b.v); }
  static BW_INLINE F64 mul(F64 a, F64 b) { return F64(a.v * b.v); }
  static BW_INLINE F64 div(F64 a, F64 b) { return F64(a.v / b.v); }
  static BW_INLINE M64<1> lt(F64 a, F64 b);
  static BW_INLINE M64<1> le(F64 a, F64 b);
  static BW_INLINE F64 select(M64<1> m, F64 a, F64 b);
  // The whole part of each lane, rounded toward zero (|x| < 2^31).
  static BW_INLINE F64 truncate(F64 a) { return F64(static_cast<double>(static_cast<int32_t>(a.v))); }
  // Every float is exactly representable as a double, so this direction never rounds.
  static BW_INLINE F64 widen(F32<1> a) { return F64(static_cast<double>(a.v)); }
  // Rounds to float in the current rounding mode, so narrow(widen(x)) gives back x for any number,
  // but a double computed in between loses its extra bits here.
  static BW_INLINE F32<1> narrow(F64 a) { return F32<1>(static_cast<float>(a.v)); }
  // The low 32 bits of each lane's pattern.
  static BW_INLINE U32<1> lowWords(F64 a) {
    // The pattern is taken as a 64-bit integer and cut to its lower half, which holds the low bits
    // of the mantissa. For 1.0 the pattern is 0x3FF0000000000000, so the result is 0.
    uint64_t u;
    std::memcpy(&u, &a.v, sizeof u);
    return U32<1>(static_cast<uint32_t>(u));
  }
};

template <>
struct M64<1> {
  // Made by the double comparisons and consumed by F64 select; unlike M32 it has no logical
  // operations or bit mask of its own.
  bool v;
  M64() = default;
  BW_INLINE explicit M64(bool x) : v(x) {}
};

BW_INLINE M64<1> F64<1>::lt(F64 a, F64 b) { return M64<1>(a.v < b.v); }
BW_INLINE M64<1> F64<1>::le(F64 a, F64 b) { return M64<1>(a.v <= b.v); }
BW_INLINE F64<1> F64<1>::select(M64<1> m, F64 a, F64 b) { return m.v ? a : b; }

// ---- SSE2: four floats, two doubles (and AVX2: eight floats, four doubles) --------------

#if defined(BW_LANES_SSE2)

template <>
struct M32<4> {
  // Each lane is all ones or all zeros. The bitwise select depends on that, since a partly set
  // lane would mix bits of both operands. Integer comparisons are cast to this float register type
  // so that one mask type serves F32 and U32.
  __m128 v;
  M32() = default;
  BW_INLINE explicit M32(__m128 x) : v(x) {}
  static BW_INLINE M32 band(M32 a, M32 b) { return M32(_mm_and_ps(a.v, b.v)); }
  static BW_INLINE M32 bor(M32 a, M32 b) { return M32(_mm_or_ps(a.v, b.v)); }
  // The instruction complements its first operand, which matches the order of andNot, so the
  // arguments pass straight through.
  static BW_INLINE M32 andNot(M32 a, M32 b) { return M32(_mm_andnot_ps(a.v, b.v)); }
  // Flips every bit by XOR with all ones. The constant is built as an integer because the same
  // bits read as a float are a NaN.
  static BW_INLINE M32 bnot(M32 a) { return M32(_mm_xor_ps(a.v, _mm_castsi128_ps(_mm_set1_epi32(-1)))); }
  // Collects the sign bit of each lane, which stands for the whole lane because mask lanes are
  // uniform. Lanes 0 and 2 true give 5.
  BW_INLINE uint32_t laneBits() const { return static_cast<uint32_t>(_mm_movemask_ps(v)); }
};

template <>
struct U32<4> {
  __m128i v;
  U32() = default;
  BW_INLINE explicit U32(__m128i x) : v(x) {}
  BW_INLINE explicit U32(uint32_t x) : v(_mm_set1_epi32(static_cast<int32_t>(x))) {}
  // The unaligned load and store let a lane set start at any element of a buffer, so callers need
  // no alignment beyond that of the element type.
  static BW_INLINE U32 load(const uint32_t* p) { return U32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
  BW_INLINE void store(uint32_t* p) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static BW_INLINE U32 add(U32 a, U32 b) { return U32(_mm_add_epi32(a.v, b.v)); }
  static BW_INLINE U32 sub(U32 a, U32 b) { return U32(_mm_sub_epi32(a.v, b.v)); }
  static BW_INLINE U32 mul(U32 a, U32 b) {
    // Low words of the even and the odd products, back in lane order.
    const __m128i even = _mm_mul_epu32(a.v, b.v);
    // SSE2 multiplies only lanes 0 and 2 of its operands, into 64-bit products. Shifting each
    // 64-bit half right by 32 brings lanes 1 and 3 into those places for the second
    // multiplication.
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a.v, 32), _mm_srli_epi64(b.v, 32));
    // Each shuffle moves the low words of its two products to the front, and the interleave then
    // yields the products of lanes 0, 1, 2, 3 in order. The high words are dropped, which is the
    // arithmetic modulo 2^32.
    return U32(_mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                  _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0))));
  }
  static BW_INLINE U32 band(U32 a, U32 b) { return U32(_mm_and_si128(a.v, b.v)); }
  static BW_INLINE U32 bor(U32 a, U32 b) { return U32(_mm_or_si128(a.v, b.v)); }
  static BW_INLINE U32 bxor(U32 a, U32 b) { return U32(_mm_xor_si128(a.v, b.v)); }
  template <int S>
  static BW_INLINE U32 shiftLeft(U32 a) { return U32(_mm_slli_epi32(a.v, S)); }
  template <int S>
  static BW_INLINE U32 shiftRight(U32 a) { return U32(_mm_srli_epi32(a.v, S)); }
  template <int S>
  static BW_INLINE U32 shiftRightSigned(U32 a) { return U32(_mm_srai_epi32(a.v, S)); }
  static BW_INLINE M32<4> eq(U32 a, U32 b) { return M32<4>(_mm_castsi128_ps(_mm_cmpeq_epi32(a.v, b.v))); }
  // SSE2 compares 32-bit integers only as signed numbers. Flipping the top bit of both sides maps
  // unsigned order onto signed order: for 1 and 0xFFFFFFFF it compares 0x80000001 with 0x7FFFFFFF,
  // which is true as it should be, whereas 1 < -1 would be false.
  static BW_INLINE M32<4> below(U32 a, U32 b) {
    const __m128i sign = _mm_set1_epi32(INT32_MIN);
    return M32<4>(_mm_castsi128_ps(_mm_cmplt_epi32(_mm_xor_si128(a.v, sign), _mm_xor_si128(b.v, sign))));
  }
  // Keeps a where the mask has ones and b where it has zeros, so it needs no blend instruction,
  // which SSE2 lacks.
  static BW_INLINE U32 select(M32<4> m, U32 a, U32 b) {
    const __m128i k = _mm_castps_si128(m.v);
    return U32(_mm_or_si128(_mm_and_si128(k, a.v), _mm_andnot_si128(k, b.v)));
  }
  // The body follows F32<4>, which is not complete at this point.
  static BW_INLINE F32<4> toFloat(U32 a);
  static BW_INLINE void mulWide(U32 a, U32 b, U32& high, U32& low) {
    const __m128i even = _mm_mul_epu32(a.v, b.v);                                         // lanes 0, 2
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a.v, 32), _mm_srli_epi64(b.v, 32));  // lanes 1, 3
    // Reorders the words from low, high, low, high to low, low, high, high, so that a single
    // interleave of e and o can pick out either half.
    const __m128i e = _mm_shuffle_epi32(even, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i o = _mm_shuffle_epi32(odd, _MM_SHUFFLE(3, 1, 2, 0));
    // The front halves of e and o are the low words of lanes 0, 2 and 1, 3. Interleaving them
    // restores lane order 0, 1, 2, 3, and the back halves do the same for the high words.
    low = U32(_mm_unpacklo_epi32(e, o));
    high = U32(_mm_unpackhi_epi32(e, o));
  }
  // The lane number is a run-time value, which an extract instruction cannot take, so the register
  // is spilled and indexed. This is costly inside a loop; scatterLanes stores once for all lanes.
  // The array is aligned because the store used here requires it.
  BW_INLINE uint32_t lane(int l) const {
    alignas(16) uint32_t t[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(t), v);
    return t[l];
  }
};

template <>
struct F32<4> {
  // One register is the whole value, so this type has no block array. Generic code reaches the
  // register through floatBlockOf and setFloatBlock.
  __m128 v;
  F32() = default;
  BW_INLINE explicit F32(__m128 x) : v(x) {}
  BW_INLINE explicit F32(float x) : v(_mm_set1_ps(x)) {}
  static BW_INLINE F32 load(const float* p) { return F32(_mm_loadu_ps(p)); }
  BW_INLINE void store(float* p) const { _mm_storeu_ps(p, v); }
  static BW_INLINE F32 add(F32 a, F32 b) { return F32(_mm_add_ps(a.v, b.v)); }
  static BW_INLINE F32 sub(F32 a, F32 b) { return F32(_mm_sub_ps(a.v, b.v)); }
  static BW_INLINE F32 mul(F32 a, F32 b) { return F32(_mm_mul_ps(a.v, b.v)); }
  static BW_INLINE F32 div(F32 a, F32 b) { return F32(_mm_div_ps(a.v, b.v)); }
  // The full-precision square root, not the approximate reciprocal instruction, whose result would
  // differ from the one-lane form.
  static BW_INLINE F32 sqrt(F32 a) { return F32(_mm_sqrt_ps(a.v)); }
  static BW_INLINE F32 min(F32 a, F32 b) { return F32(_mm_min_ps(a.v, b.v)); }  // a < b ? a : b
  static BW_INLINE F32 max(F32 a, F32 b) { return F32(_mm_max_ps(a.v, b.v)); }  // a > b ? a : b
  static BW_INLINE M32<4> lt(F32 a, F32 b) { return M32<4>(_mm_cmplt_ps(a.v, b.v)); }
  static BW_INLINE M32<4> le(F32 a, F32 b) { return M32<4>(_mm_cmple_ps(a.v, b.v)); }
  static BW_INLINE M32<4> eq(F32 a, F32 b) { return M32<4>(_mm_cmpeq_ps(a.v, b.v)); }
  // This comparison is true when either side is a NaN, as the C++ != is.
  static BW_INLINE M32<4> ne(F32 a, F32 b) { return M32<4>(_mm_cmpneq_ps(a.v, b.v)); }
  // Both operands are already computed for all lanes when the choice is made, so the mask picks
  // results and does not skip any work.
  static BW_INLINE F32 select(M32<4> m, F32 a, F32 b) {
    return F32(_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v)));
  }
  static BW_INLINE U32<4> bits(F32 a) { return U32<4>(_mm_castps_si128(a.v)); }
  static BW_INLINE F32 fromBits(U32<4> a) { return F32(_mm_castsi128_ps(a.v)); }
  // The instruction with the extra t always cuts toward zero, whatever the rounding mode.
  // Converting with the current mode would turn 2.7f into 3 under round-to-nearest.
  static BW_INLINE U32<4> truncate(F32 a) { return U32<4>(_mm_cvttps_epi32(a.v)); }
  BW_INLINE float lane(int l) const {
    alignas(16) float t[4];
    _mm_store_ps(t, v);
    return t[l];
  }
  // m[i] gets lane i of every m[j]: the 4 x 4 block transposed in place.
  static BW_INLINE void transpose(F32* m) { _MM_TRANSPOSE4_PS(m[0].v, m[1].v, m[2].v, m[3].v); }
  // The same over pairs of lanes (frames of a stereo buffer): a 2 x 2 block of pairs.
  static BW_INLINE void transposePairs(F32* m) {
    // Both rows are read before m[0] is overwritten, since the second result needs them again.
    const __m128 a = m[0].v, b = m[1].v;
    // Joins the front pairs of both rows: a0 a1 b0 b1.
    m[0] = F32(_mm_movelh_ps(a, b));
    // The instruction puts the high pair of its second operand first, hence b before a for the
    // result a2 a3 b2 b3.
    m[1] = F32(_mm_movehl_ps(b, a));
  }
  // Four interleaved pairs from p on: lane l of even gets p[2l], of odd p[2l + 1].
  static BW_INLINE void loadPairs(const float* p, F32& even, F32& odd) {
    const __m128 a = _mm_loadu_ps(p), b = _mm_loadu_ps(p + 4);
    // Takes places 0 and 2 of each half: p0 p2 from a, then p4 p6 from b. The next shuffle takes
    // places 1 and 3 for the odd set.
    even = F32(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    odd = F32(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  // Interleaving the front halves gives e0 o0 e1 o1 and the back halves e2 o2 e3 o3, so the eight
  // floats land in the order loadPairs reads them.
  static BW_INLINE void storePairs(float* p, F32 even, F32 odd) {
    _mm_storeu_ps(p, _mm_unpacklo_ps(even.v, odd.v));
    _mm_storeu_ps(p + 4, _mm_unpackhi_ps(even.v, odd.v));
  }
};

// Converts as signed integers and rounds in the current mode, as the scalar cast does.
BW_INLINE F32<4> U32<4>::toFloat(U32 a) { return F32<4>(_mm_cvtepi32_ps(a.v)); }

template <>
struct M64<2> {
  __m128d v;
  M64() = default;
  BW_INLINE explicit M64(__m128d x) : v(x) {}
};

template <>
struct F64<2> {
  __m128d v;
  F64() = default;
  BW_INLINE explicit F64(__m128d x) : v(x) {}
  BW_INLINE explicit F64(double x) : v(_mm_set1_pd(x)) {}
  static BW_INLINE F64 add(F64 a, F64 b) { return F64(_mm_add_pd(a.v, b.v)); }
  static BW_INLINE F64 sub(F64 a, F64 b) { return F64(_mm_sub_pd(a.v, b.v)); }
  static BW_INLINE F64 mul(F64 a, F64 b) { return F64(_mm_mul_pd(a.v, b.v)); }
  static BW_INLINE F64 div(F64 a, F64 b) { return F64(_mm_div_pd(a.v, b.v)); }
  static BW_INLINE M64<2> lt(F64 a, F64 b) { return M64<2>(_mm_cmplt_pd(a.v, b.v)); }
  static BW_INLINE M64<2> le(F64 a, F64 b) { return M64<2>(_mm_cmple_pd(a.v, b.v)); }
  static BW_INLINE F64 select(M64<2> m, F64 a, F64 b) {
    return F64(_mm_or_pd(_mm_and_pd(m.v, a.v), _mm_andnot_pd(m.v, b.v)));
  }
  // The whole part passes through a 32-bit integer, which sets the range limit on the input. A
  // value between -1 and 0 comes back as +0.0, because an integer zero has no sign; the one-lane
  // form does the same.
  static BW_INLINE F64 truncate(F64 a) { return F64(_mm_cvtepi32_pd(_mm_cvttpd_epi32(a.v))); }
  // F32<2> and U32<2> are generic types made of single lanes and are not defined yet, so these
  // three get their bodies after the generic templates.
  static BW_INLINE F64 widen(F32<2> a);
  static BW_INLINE F32<2> narrow(F64 a);
  static BW_INLINE U32<2> lowWords(F64 a);
};

#endif  // BW_LANES_SSE2

#if defined(BW_LANES_AVX2)

template <>
struct M32<8> {
  // The same convention as the four-lane mask, uniform lanes of ones or zeros, which is what lets
  // the blend instruction look at one bit per lane.
  __m256 v;
  M32() = default;
  BW_INLINE explicit M32(__m256 x) : v(x) {}
  static BW_INLINE M32 band(M32 a, M32 b) { return M32(_mm256_and_ps(a.v, b.v)); }
  static BW_INLINE M32 bor(M32 a, M32 b) { return M32(_mm256_or_ps(a.v, b.v)); }
  static BW_INLINE M32 andNot(M32 a, M32 b) { return M32(_mm256_andnot_ps(a.v, b.v)); }
  static BW_INLINE M32 bnot(M32 a) { return M32(_mm256_xor_ps(a.v, _mm256_castsi256_ps(_mm256_set1_epi32(-1)))); }
  // Lanes 0 to 7 fill bits 0 to 7, so lanes 1 and 6 true give 0x42.
  BW_INLINE uint32_t laneBits() const { return static_cast<uint32_t>(_mm256_movemask_ps(v)); }
};

template <>
struct U32<8> {
  __m256i v;
  U32() = default;
  BW_INLINE explicit U32(__m256i x) : v(x) {}
  BW_INLINE explicit U32(uint32_t x) : v(_mm256_set1_epi32(static_cast<int32_t>(x))) {}
  static BW_INLINE U32 load(const uint32_t* p) { return U32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))); }
  BW_INLINE void store(uint32_t* p) const { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static BW_INLINE U32 add(U32 a, U32 b) { return U32(_mm256_add_epi32(a.v, b.v)); }
  static BW_INLINE U32 sub(U32 a, U32 b) { return U32(_mm256_sub_epi32(a.v, b.v)); }
  // AVX2 has a direct low-word multiply, so the detour over even and odd products taken in the
  // SSE2 form is not needed.
  static BW_INLINE U32 mul(U32 a, U32 b) { return U32(_mm256_mullo_epi32(a.v, b.v)); }
  static BW_INLINE U32 band(U32 a, U32 b) { return U32(_mm256_and_si256(a.v, b.v)); }
  static BW_INLINE U32 bor(U32 a, U32 b) { return U32(_mm256_or_si256(a.v, b.v)); }
  static BW_INLINE U32 bxor(U32 a, U32 b) { return U32(_mm256_xor_si256(a.v, b.v)); }
  template <int S>
  static BW_INLINE U32 shiftLeft(U32 a) { return U32(_mm256_slli_epi32(a.v, S)); }
  template <int S>
  static BW_INLINE U32 shiftRight(U32 a) { return U32(_mm256_srli_epi32(a.v, S)); }
  template <int S>
  static BW_INLINE U32 shiftRightSigned(U32 a) { return U32(_mm256_srai_epi32(a.v, S)); }
  static BW_INLINE M32<8> eq(U32 a, U32 b) { return M32<8>(_mm256_castsi256_ps(_mm256_cmpeq_epi32(a.v, b.v))); }
  // Flips the sign bits for an unsigned order as the four-lane form does. The 256-bit set has a
  // greater-than comparison but no less-than, so the operands are swapped: a < b is asked as b >
  // a.
  static BW_INLINE M32<8> below(U32 a, U32 b) {
    const __m256i sign = _mm256_set1_epi32(INT32_MIN);
    return M32<8>(_mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_xor_si256(b.v, sign), _mm256_xor_si256(a.v, sign))));
  }
  static BW_INLINE U32 select(M32<8> m, U32 a, U32 b) {
    const __m256i k = _mm256_castps_si256(m.v);
    return U32(_mm256_or_si256(_mm256_and_si256(k, a.v), _mm256_andnot_si256(k, b.v)));
  }
  static BW_INLINE F32<8> toFloat(U32 a);
  static BW_INLINE void mulWide(U32 a, U32 b, U32& high, U32& low) {
    const __m256i even = _mm256_mul_epu32(a.v, b.v);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(a.v, 32), _mm256_srli_epi64(b.v, 32));
    // Within each 128-bit half: even products hold lanes 0, 2 and odd ones lanes 1, 3.
    const __m256i e = _mm256_shuffle_epi32(even, _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i o = _mm256_shuffle_epi32(odd, _MM_SHUFFLE(3, 1, 2, 0));
    // The interleave works inside each 128-bit half. The lower half holds lanes 0 to 3 and the
    // upper one lanes 4 to 7 already, so no step across the halves is needed.
    low = U32(_mm256_unpacklo_epi32(e, o));
    high = U32(_mm256_unpackhi_epi32(e, o));
  }
  // Goes through memory for a run-time index, with 32-byte alignment because the aligned 256-bit
  // store demands it.
  BW_INLINE uint32_t lane(int l) const {
    alignas(32) uint32_t t[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(t), v);
    return t[l];
  }
};

template <>
struct F32<8> {
  __m256 v;
  F32() = default;
  BW_INLINE explicit F32(__m256 x) : v(x) {}
  BW_INLINE explicit F32(float x) : v(_mm256_set1_ps(x)) {}
  static BW_INLINE F32 load(const float* p) { return F32(_mm256_loadu_ps(p)); }
  BW_INLINE void store(float* p) const { _mm256_storeu_ps(p, v); }
  static BW_INLINE F32 add(F32 a, F32 b) { return F32(_mm256_add_ps(a.v, b.v)); }
  static BW_INLINE F32 sub(F32 a, F32 b) { return F32(_mm256_sub_ps(a.v, b.v)); }
  static BW_INLINE F32 mul(F32 a, F32 b) { return F32(_mm256_mul_ps(a.v, b.v)); }
  static BW_INLINE F32 div(F32 a, F32 b) { return F32(_mm256_div_ps(a.v, b.v)); }
  static BW_INLINE F32 sqrt(F32 a) { return F32(_mm256_sqrt_ps(a.v)); }
  static BW_INLINE F32 min(F32 a, F32 b) { return F32(_mm256_min_ps(a.v, b.v)); }  // a < b ? a : b
  static BW_INLINE F32 max(F32 a, F32 b) { return F32(_mm256_max_ps(a.v, b.v)); }  // a > b ? a : b
  static BW_INLINE M32<8> lt(F32 a, F32 b) { return M32<8>(_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)); }
  static BW_INLINE M32<8> le(F32 a, F32 b) { return M32<8>(_mm256_cmp_ps(a.v, b.v, _CMP_LE_OQ)); }
  static BW_INLINE M32<8> eq(F32 a, F32 b) { return M32<8>(_mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ)); }
  // The unordered predicate (UQ) makes a NaN count as not equal, while the ordered ones (OQ) above
  // make it fail lt, le and eq. Exchanging the two kinds would break agreement with the one-lane
  // form.
  static BW_INLINE M32<8> ne(F32 a, F32 b) { return M32<8>(_mm256_cmp_ps(a.v, b.v, _CMP_NEQ_UQ)); }
  // The blend takes its second operand where the sign bit of the mask lane is set, so b is passed
  // first and a second.
  static BW_INLINE F32 select(M32<8> m, F32 a, F32 b) { return F32(_mm256_blendv_ps(b.v, a.v, m.v)); }
  static BW_INLINE U32<8> bits(F32 a) { return U32<8>(_mm256_castps_si256(a.v)); }
  static BW_INLINE F32 fromBits(U32<8> a) { return F32(_mm256_castsi256_ps(a.v)); }
  static BW_INLINE U32<8> truncate(F32 a) { return U32<8>(_mm256_cvttps_epi32(a.v)); }
  BW_INLINE float lane(int l) const {
    alignas(32) float t[8];
    _mm256_store_ps(t, v);
    return t[l];
  }
  // m[i] gets lane i of every m[j]: the 8 x 8 block transposed in place.
  static BW_INLINE void transpose(F32* m) {
    // First of three stages: rows are interleaved in twos within each 128-bit half. t0 holds lanes
    // 0 and 1 of rows 0 and 1 and, in its upper half, their lanes 4 and 5. All rows are read into
    // temporaries before any is written back.
    const __m256 t0 = _mm256_unpacklo_ps(m[0].v, m[1].v), t1 = _mm256_unpackhi_ps(m[0].v, m[1].v);
    const __m256 t2 = _mm256_unpacklo_ps(m[2].v, m[3].v), t3 = _mm256_unpackhi_ps(m[2].v, m[3].v);
    const __m256 t4 = _mm256_unpacklo_ps(m[4].v, m[5].v), t5 = _mm256_unpackhi_ps(m[4].v, m[5].v);
    const __m256 t6 = _mm256_unpacklo_ps(m[6].v, m[7].v), t7 = _mm256_unpackhi_ps(m[6].v, m[7].v);
    // Second stage: joins pairs from two row pairs, so u0 holds lane 0 of rows 0 to 3 in its lower
    // half and lane 4 of the same rows in its upper half. u4 holds the same for rows 4 to 7.
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    // Last stage: 0x20 joins the lower halves of two registers, here lane 0 of rows 0 to 3 with
    // lane 0 of rows 4 to 7.
    m[0] = F32(_mm256_permute2f128_ps(u0, u4, 0x20));
    m[1] = F32(_mm256_permute2f128_ps(u1, u5, 0x20));
    m[2] = F32(_mm256_permute2f128_ps(u2, u6, 0x20));
    m[3] = F32(_mm256_permute2f128_ps(u3, u7, 0x20));
    // 0x31 joins the upper halves, which hold the lanes four places further on, so the same u0 and
    // u4 that gave row 0 now give row 4.
    m[4] = F32(_mm256_permute2f128_ps(u0, u4, 0x31));
    m[5] = F32(_mm256_permute2f128_ps(u1, u5, 0x31));
    m[6] = F32(_mm256_permute2f128_ps(u2, u6, 0x31));
    m[7] = F32(_mm256_permute2f128_ps(u3, u7, 0x31));
  }
  // The same over pairs of lanes (frames of a stereo buffer): a 4 x 4 block of pairs.
  static BW_INLINE void transposePairs(F32* m) {
    // A pair of floats is moved as one double. The casts only relabel the register, and no
    // arithmetic is done on it, so the float bits are unchanged.
    const __m256d r0 = _mm256_castps_pd(m[0].v), r1 = _mm256_castps_pd(m[1].v);
    const __m256d r2 = _mm256_castps_pd(m[2].v), r3 = _mm256_castps_pd(m[3].v);
    // Within each half, a holds pair 0 of rows 0 and 1 and then their pair 2, while b holds pairs
    // 1 and 3. c and d hold the same for rows 2 and 3.
    const __m256d a = _mm256_unpacklo_pd(r0, r1), b = _mm256_unpackhi_pd(r0, r1);
    const __m256d c = _mm256_unpacklo_pd(r2, r3), d = _mm256_unpackhi_pd(r2, r3);
    // The lower halves of a and c together are pair 0 of the four rows, and the upper halves taken
    // below are pair 2. Only m[0] to m[3] are touched, though the register has eight lanes.
    m[0] = F32(_mm256_castpd_ps(_mm256_permute2f128_pd(a, c, 0x20)));
    m[1] = F32(_mm256_castpd_ps(_mm256_permute2f128_pd(b, d, 0x20)));
    m[2] = F32(_mm256_castpd_ps(_mm256_permute2f128_pd(a, c, 0x31)));
    m[3] = F32(_mm256_castpd_ps(_mm256_permute2f128_pd(b, d, 0x31)));
  }
  // Eight interleaved pairs from p on: lane l of even gets p[2l], of odd p[2l + 1].
  static BW_INLINE void loadPairs(const float* p, F32& even, F32& odd) {
    const __m256 a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8);
    // Within each 128-bit half, then the four pairs of lanes back in order.
    const __m256 e = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 o = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    // The shuffle left e as p0 p2 p8 p10 p4 p6 p12 p14. Taking its 64-bit quarters in the order 0,
    // 2, 1, 3 swaps the middle two and gives p0 p2 p4 and so on up to p14.
    even = F32(_mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(e), _MM_SHUFFLE(3, 1, 2, 0))));
    odd = F32(_mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(o), _MM_SHUFFLE(3, 1, 2, 0))));
  }
  static BW_INLINE void storePairs(float* p, F32 even, F32 odd) {
    // The interleave stays within 128-bit halves: lo holds pairs 0, 1, 4, 5 and hi holds pairs 2,
    // 3, 6, 7.
    const __m256 lo = _mm256_unpacklo_ps(even.v, odd.v), hi = _mm256_unpackhi_ps(even.v, odd.v);
    // Joins the lower halves into pairs 0 to 3. The next store joins the upper halves into pairs 4
    // to 7.
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
  }
};

BW_INLINE F32<8> U32<8>::toFloat(U32 a) { return F32<8>(_mm256_cvtepi32_ps(a.v)); }

template <>
struct M64<4> {
  __m256d v;
  M64() = default;
  BW_INLINE explicit M64(__m256d x) : v(x) {}
};

template <>
struct F64<4> {
  __m256d v;
  F64() = default;
  BW_INLINE explicit F64(__m256d x) : v(x) {}
  BW_INLINE explicit F64(double x) : v(_mm256_set1_pd(x)) {}
  static BW_INLINE F64 add(F64 a, F64 b) { return F64(_mm256_add_pd(a.v, b.v)); }
  static BW_INLINE F64 sub(F64 a, F64 b) { return F64(_mm256_sub_pd(a.v, b.v)); }
  static BW_INLINE F64 mul(F64 a, F64 b) { return F64(_mm256_mul_pd(a.v, b.v)); }
  static BW_INLINE F64 div(F64 a, F64 b) { return F64(_mm256_div_pd(a.v, b.v)); }
  static BW_INLINE M64<4> lt(F64 a, F64 b) { return M64<4>(_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)); }
  static BW_INLINE M64<4> le(F64 a, F64 b) { return M64<4>(_mm256_cmp_pd(a.v, b.v, _CMP_LE_OQ)); }
  // The mask's sign bit picks the second operand, hence b before a, as in the float form.
  static BW_INLINE F64 select(M64<4> m, F64 a, F64 b) { return F64(_mm256_blendv_pd(b.v, a.v, m.v)); }
  static BW_INLINE F64 truncate(F64 a) { return F64(_mm256_cvtepi32_pd(_mm256_cvttpd_epi32(a.v))); }
  // F32<4> is a native type here, so four floats widen in one instruction, without the memory
  // detour of the two-lane form.
  static BW_INLINE F64 widen(F32<4> a) { return F64(_mm256_cvtps_pd(a.v)); }
  static BW_INLINE F32<4> narrow(F64 a) { return F32<4>(_mm256_cvtpd_ps(a.v)); }
  static BW_INLINE U32<4> lowWords(F64 a) {
    const __m256 w = _mm256_castpd_ps(a.v);  // words 0, 2, 4, 6 are the low halves
    // Gathers the low halves into the first four words. The last four indices only repeat them,
    // since the next line keeps just the lower 128 bits.
    const __m256 p = _mm256_permutevar8x32_ps(w, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    return U32<4>(_mm_castps_si128(_mm256_castps256_ps128(p)));
  }
};

#endif  // BW_LANES_AVX2

// ---- NEON: four floats, two doubles ------------------------------------------------------

#if defined(BW_LANES_NEON)

template <>
struct M32<4> {
  // NEON comparisons return unsigned integer lanes of all ones or all zeros, so the mask is held
  // in that type and needs no cast for either floats or integers.
  uint32x4_t v;
  M32() = default;
  BW_INLINE explicit M32(uint32x4_t x) : v(x) {}
  static BW_INLINE M32 band(M32 a, M32 b) { return M32(vandq_u32(a.v, b.v)); }
  static BW_INLINE M32 bor(M32 a, M32 b) { return M32(vorrq_u32(a.v, b.v)); }
  // The instruction computes its first operand and not its second, so the arguments are swapped to
  // give not a, and b.
  static BW_INLINE M32 andNot(M32 a, M32 b) { return M32(vbicq_u32(b.v, a.v)); }
  static BW_INLINE M32 bnot(M32 a) { return M32(vmvnq_u32(a.v)); }
  BW_INLINE uint32_t laneBits() const {
    // NEON has no instruction that collects sign bits. ANDing a uniform mask lane with its weight
    // leaves the weight or zero, and the sum across the lanes is the bit mask: lanes 0 and 2 give
    // 1 + 4 = 5.
    const uint32x4_t weights = {1u, 2u, 4u, 8u};
    return vaddvq_u32(vandq_u32(v, weights));
  }
};

template <>
struct U32<4> {
  uint32x4_t v;
  U32() = default;
  BW_INLINE explicit U32(uint32x4_t x) : v(x) {}
  BW_INLINE explicit U32(uint32_t x) : v(vdupq_n_u32(x)) {}
  static BW_INLINE U32 load(const uint32_t* p) { return U32(vld1q_u32(p)); }
  BW_INLINE void store(uint32_t* p) const { vst1q_u32(p, v); }
  static BW_INLINE U32 add(U32 a, U32 b) { return U32(vaddq_u32(a.v, b.v)); }
  static BW_INLINE U32 sub(U32 a, U32 b) { return U32(vsubq_u32(a.v, b.v)); }
  static BW_INLINE U32 mul(U32 a, U32 b) { return U32(vmulq_u32(a.v, b.v)); }
  static BW_INLINE U32 band(U32 a, U32 b) { return U32(vandq_u32(a.v, b.v)); }
  static BW_INLINE U32 bor(U32 a, U32 b) { return U32(vorrq_u32(a.v, b.v)); }
  static BW_INLINE U32 bxor(U32 a, U32 b) { return U32(veorq_u32(a.v, b.v)); }
  template <int S>
  static BW_INLINE U32 shiftLeft(U32 a) { return U32(vshlq_n_u32(a.v, S)); }
  template <int S>
  static BW_INLINE U32 shiftRight(U32 a) { return U32(vshrq_n_u32(a.v, S)); }
  template <int S>
  static BW_INLINE U32 shiftRightSigned(U32 a) {
    // Shifting the signed view repeats the sign bit; the unsigned shift above would bring in
    // zeros. The outer cast returns to the common unsigned type.
    return U32(vreinterpretq_u32_s32(vshrq_n_s32(vreinterpretq_s32_u32(a.v), S)));
  }
  static BW_INLINE M32<4> eq(U32 a, U32 b) { return M32<4>(vceqq_u32(a.v, b.v)); }
  // NEON compares unsigned integers directly, so no sign bits need flipping as on SSE2.
  static BW_INLINE M32<4> below(U32 a, U32 b) { return M32<4>(vcltq_u32(a.v, b.v)); }
  // Selects bit by bit, which equals a choice by lane only because mask lanes are uniform.
  static BW_INLINE U32 select(M32<4> m, U32 a, U32 b) { return U32(vbslq_u32(m.v, a.v, b.v)); }
  static BW_INLINE F32<4> toFloat(U32 a);
  static BW_INLINE void mulWide(U32 a, U32 b, U32& high, U32& low) {
    // The products come in lane order here, p0 for lanes 0 and 1 and p1 for lanes 2 and 3, not
    // split into even and odd lanes as on SSE2.
    const uint64x2_t p0 = vmull_u32(vget_low_u32(a.v), vget_low_u32(b.v));
    const uint64x2_t p1 = vmull_high_u32(a.v, b.v);
    const uint32x4_t w0 = vreinterpretq_u32_u64(p0), w1 = vreinterpretq_u32_u64(p1);
    // Seen as 32-bit words, each product is its low word followed by its high word. Taking the
    // even-numbered words of both registers gives the four low halves in lane order, and the
    // odd-numbered ones give the high halves.
    low = U32(vuzp1q_u32(w0, w1));
    high = U32(vuzp2q_u32(w0, w1));
  }
  BW_INLINE uint32_t lane(int l) const {
    uint32_t t[4];
    vst1q_u32(t, v);
    return t[l];
  }
};

template <>
struct F32<4> {
  float32x4_t v;
  F32() = default;
  BW_INLINE explicit F32(float32x4_t x) : v(x) {}
  BW_INLINE explicit F32(float x) : v(vdupq_n_f32(x)) {}
  static BW_INLINE F32 load(const float* p) { return F32(vld1q_f32(p)); }
  BW_INLINE void store(float* p) const { vst1q_f32(p, v); }
  static BW_INLINE F32 add(F32 a, F32 b) { return F32(vaddq_f32(a.v, b.v)); }
  static BW_INLINE F32 sub(F32 a, F32 b) { return F32(vsubq_f32(a.v, b.v)); }
  static BW_INLINE F32 mul(F32 a, F32 b) { return F32(vmulq_f32(a.v, b.v)); }
  static BW_INLINE F32 div(F32 a, F32 b) { return F32(vdivq_f32(a.v, b.v)); }
  static BW_INLINE F32 sqrt(F32 a) { return F32(vsqrtq_f32(a.v)); }
  // As the one-lane forms: a < b ? a : b, a > b ? a : b (NaN and signed zeros included).
  static BW_INLINE F32 min(F32 a, F32 b) { return F32(vbslq_f32(vcltq_f32(a.v, b.v), a.v, b.v)); }
  // NEON's own maximum returns a NaN if either side is one, so a comparison and a selection are
  // used instead: max(NaN, 1) is 1, as in the one-lane form.
  static BW_INLINE F32 max(F32 a, F32 b) { return F32(vbslq_f32(vcgtq_f32(a.v, b.v), a.v, b.v)); }
  static BW_INLINE M32<4> lt(F32 a, F32 b) { return M32<4>(vcltq_f32(a.v, b.v)); }
  static BW_INLINE M32<4> le(F32 a, F32 b) { return M32<4>(vcleq_f32(a.v, b.v)); }
  static BW_INLINE M32<4> eq(F32 a, F32 b) { return M32<4>(vceqq_f32(a.v, b.v)); }
  // Inverts equality since there is no not-equal comparison. A NaN lane fails the equality and so
  // comes out true.
  static BW_INLINE M32<4> ne(F32 a, F32 b) { return M32<4>(vmvnq_u32(vceqq_f32(a.v, b.v))); }
  static BW_INLINE F32 select(M32<4> m, F32 a, F32 b) { return F32(vbslq_f32(m.v, a.v, b.v)); }
  static BW_INLINE U32<4> bits(F32 a) { return U32<4>(vreinterpretq_u32_f32(a.v)); }
  static BW_INLINE F32 fromBits(U32<4> a) { return F32(vreinterpretq_f32_u32(a.v)); }
  // This conversion saturates values that do not fit, unlike SSE2, so the instruction sets agree
  // only for inputs within the signed 32-bit range.
  static BW_INLINE U32<4> truncate(F32 a) { return U32<4>(vreinterpretq_u32_s32(vcvtq_s32_f32(a.v))); }
  BW_INLINE float lane(int l) const {
    float t[4];
    vst1q_f32(t, v);
    return t[l];
  }
  // m[i] gets lane i of every m[j]: the 4 x 4 block transposed in place.
  static BW_INLINE void transpose(F32* m) {
    // Pairs up lanes of neighbouring rows: a holds lanes 0 and 2 of rows 0 and 1, interleaved, and
    // b their lanes 1 and 3. c and d do this for rows 2 and 3.
    const float32x4_t a = vtrn1q_f32(m[0].v, m[1].v), b = vtrn2q_f32(m[0].v, m[1].v);
    const float32x4_t c = vtrn1q_f32(m[2].v, m[3].v), d = vtrn2q_f32(m[2].v, m[3].v);
    // Treating two floats as one double, the first-element form joins the front pairs of a and c,
    // lane 0 of rows 0 to 3. The second-element form used for m[2] joins their back pairs, lane 2
    // of those rows.
    m[0] = F32(vreinterpretq_f32_f64(vtrn1q_f64(vreinterpretq_f64_f32(a), vreinterpretq_f64_f32(c))));
    m[1] = F32(vreinterpretq_f32_f64(vtrn1q_f64(vreinterpretq_f64_f32(b), vreinterpretq_f64_f32(d))));
    m[2] = F32(vreinterpretq_f32_f64(vtrn2q_f64(vreinterpretq_f64_f32(a), vreinterpretq_f64_f32(c))));
    m[3] = F32(vreinterpretq_f32_f64(vtrn2q_f64(vreinterpretq_f64_f32(b), vreinterpretq_f64_f32(d))));
  }
  // The same over pairs of lanes (frames of a stereo buffer): a 2 x 2 block of pairs.
  static BW_INLINE void transposePairs(F32* m) {
    const float64x2_t a = vreinterpretq_f64_f32(m[0].v), b = vreinterpretq_f64_f32(m[1].v);
    m[0] = F32(vreinterpretq_f32_f64(vtrn1q_f64(a, b)));
    m[1] = F32(vreinterpretq_f32_f64(vtrn2q_f64(a, b)));
  }
  // Four interleaved pairs from p on: lane l of even gets p[2l], of odd p[2l + 1].
  static BW_INLINE void loadPairs(const float* p, F32& even, F32& odd) {
    // The structured load separates the two interleaved streams itself, so no shuffles follow. The
    // structured store below is its counterpart.
    const float32x4x2_t v = vld2q_f32(p);
    even = F32(v.val[0]);
    odd = F32(v.val[1]);
  }
  static BW_INLINE void storePairs(float* p, F32 even, F32 odd) {
    float32x4x2_t v;
    v.val[0] = even.v;
    v.val[1] = odd.v;
    vst2q_f32(p, v);
  }
};

BW_INLINE F32<4> U32<4>::toFloat(U32 a) { return F32<4>(vcvtq_f32_s32(vreinterpretq_s32_u32(a.v))); }

template <>
struct M64<2> {
  uint64x2_t v;
  M64() = default;
  BW_INLINE explicit M64(uint64x2_t x) : v(x) {}
};

template <>
struct F64<2> {
  float64x2_t v;
  F64() = default;
  BW_INLINE explicit F64(float64x2_t x) : v(x) {}
  BW_INLINE explicit F64(double x) : v(vdupq_n_f64(x)) {}
  static BW_INLINE F64 add(F64 a, F64 b) { return F64(vaddq_f64(a.v, b.v)); }
  static BW_INLINE F64 sub(F64 a, F64 b) { return F64(vsubq_f64(a.v, b.v)); }
  static BW_INLINE F64 mul(F64 a, F64 b) { return F64(vmulq_f64(a.v, b.v)); }
  static BW_INLINE F64 div(F64 a, F64 b) { return F64(vdivq_f64(a.v, b.v)); }
  static BW_INLINE M64<2> lt(F64 a, F64 b) { return M64<2>(vcltq_f64(a.v, b.v)); }
  static BW_INLINE M64<2> le(F64 a, F64 b) { return M64<2>(vcleq_f64(a.v, b.v)); }
  static BW_INLINE F64 select(M64<2> m, F64 a, F64 b) { return F64(vbslq_f64(m.v, a.v, b.v)); }
  // Goes through 64-bit integers, so it would cover a wider range than the other forms. Callers
  // should still keep to the 32-bit limit that the one-lane and SSE2 forms need.
  static BW_INLINE F64 truncate(F64 a) { return F64(vcvtq_f64_s64(vcvtq_s64_f64(a.v))); }
  static BW_INLINE F64 widen(F32<2> a);
  static BW_INLINE F32<2> narrow(F64 a);
  static BW_INLINE U32<2> lowWords(F64 a);
};

#endif  // BW_LANES_NEON

// ---- wider lanes: blocks side by side -----------------------------------------------------

template <int N>
struct M32 {
  // The generic form holds N / B native blocks, with lane l in block l / B. U32<N> and F32<N> use
  // the same B, so masks, integers and floats of equal N line up block by block.
  static constexpr int B = floatBlock(N);
  // Were B equal to N, the type would contain itself. The assertion turns a native width without a
  // specialisation into a readable error.
  static_assert(B < N, "a native width has its own form");
  M32<B> b[N / B];
  static BW_INLINE M32 band(M32 x, M32 y) {
    M32 r;
    for (int i = 0; i < N / B; ++i) r.b[i] = M32<B>::band(x.b[i], y.b[i]);
    return r;
  }
  static BW_INLINE M32 bor(M32 x, M32 y) {
    M32 r;
    for (int i = 0; i < N / B; ++i) r.b[i] = M32<B>::bor(x.b[i], y.b[i]);
    return r;
  }
  static BW_INLINE M32 andNot(M32 x, M32 y) {
    M32 r;
    for (int i = 0; i < N / B; ++i) r.b[i] = M32<B>::andNot(x.b[i], y.b[i]);
    return r;
  }
  static BW_INLINE M32 bnot(M32 x) {
    M32 r;
    for (int i = 0; i < N / B; ++i) r.b[i] = M32<B>::bnot(x.b[i]);
    return r;
  }
  BW_INLINE uint32_t laneBits() const {
    uint32_t bits = 0;
    // Block i covers lanes B * i onward, so its bits move up by that much. With N = 8 and B = 4,
    // lane 1 of block 1 becomes bit 5. The 32-bit result limits N to 32.
    for (int i = 0; i < N / B; ++i) bits |= b[i].laneBits() << (B * i);
    return bits;
  }
};

template <int N>
struct U32 {
  static constexpr int B = floatBlock(N);
  static_assert(B < N, "a native width has its own form");
  U32<B> b[N / B];
  U32() = default;
  BW_INLINE explicit U32(uint32_t x) {
    for (U32<B>& k : b) k = U32<B>(x);
  }
  static BW_INLINE U32 load(const uint32_t* p) {
    U32 r;
    // Consecutive blocks read consecutive stretches of memory, so lane l comes from p[l] whatever
    // the block size is.
    for (int i = 0; i < N / B; ++i) r.b[i] = U32<B>::load(p + B * i);
    return r;
  }
  BW_INLINE void store(uint32_t* p) const {
    for (int i = 0; i < N / B; ++i) b[i].store(p + B * i);
  }
// Writes a two-operand operation as the same operation on each block. The macro is undefined after
// use because F32 and F64 define their own versions under the same name.
#define BW_LANES_MAP2(name)                                                       \
  static BW_INLINE U32 name(U32 x, U32 y) {                                       \
    U32 r;                                                                        \
    for (int i = 0; i < N / B; ++i) r.b[i] = U32<B>::name(x.b[i], y.b[i]);        \
    return r;                                                                     \
  }
  BW_LANES_MAP2(add)
  BW_LANES_MAP2(sub)
  BW_LANES_MAP2(mul)
  BW_LANES_MAP2(band)
  BW_LANES_MAP2(bor)
  BW_LANES_MAP2(bxor)
#undef BW_LANES_MAP2
  template <int S>
  static BW_INLINE U32 shiftLeft(U32 x) {
    U32 r;
    // The word template is required because U32<B> depends on N; without it the < would be read as
    // a comparison.
    for (int i = 0; i < N / B; ++i) r.b[i] = U32<B>::template shiftLeft<S>(x.b[i]);
    return r;
  }
  template <int S>
  static BW_INLINE U32 shiftRight(U32 x) {
    U32 r;
    for (int i = 0; i < N / B; ++i) r.b[i] = U32<B>::template shiftRight<S>(x.b[i]);
    return r;
  }
  template <int S>
  static BW_INLINE U32 shiftRightSigned(U32 x) {
    U32 r;
    for (int i = 0; i < N / B; ++i) r.b[i] = U32<B>::template shiftRightSigned<S>(x.b[i]);
    return r;
  }
  static BW_INLINE M32<N> eq(U32 x, U32 y) {
    M32<N> r;
    for (int i = 0; i < N / B; ++i) r.b[i] = U32<B>::eq(x.b[i], y.b[i]);
    return r;
  }
  static BW_INLINE M32<N> below(U32 x, U32 y) {
    M32<N> r;
    for (int i = 0; i < N / B; ++i) r.b[i] = U32<B>::below(x.b[i], y.b[i]);
    return r;
  }
  static BW_INLINE U32 select(M32<N> m, U32 x, U32 y) {
    U32 r;
    for (int i = 0; i < N / B; ++i) r.b[i] = U32<B>::select(m.b[i], x.b[i], y.b[i]);
    return r;
  }
  // Needs the generic F32, which is defined next, so the body comes after it.
  static BW_INLINE F32<N> toFloat(U32 x);
  static BW_INLINE void mulWide(U32 x, U32 y, U32& high, U32& low) {
    for (int i = 0; i < N / B; ++i) U32<B>::mulWide(x.b[i], y.b[i], high.b[i], low.b[i]);
  }
  // With B = 4, lane 6 is lane 2 of block 1.
  BW_INLINE uint32_t lane(int l) const { return b[l / B].lane(l % B); }
};

template <int N>
struct F32 {
  static constexpr int B = floatBlock(N);
  static_assert(B < N, "a native width has its own form");
  F32<B> b[N / B];
  F32() = default;
  BW_INLINE explicit F32(float x) {
    for (F32<B>& k : b) k = F32<B>(x);
  }
  static BW_INLINE F32 load(const float* p) {
    F32 r;
    for (int i = 0; i < N / B; ++i) r.b[i] = F32<B>::load(p + B * i);
    return r;
  }
  BW_INLINE void store(float* p) const {
    for (int i = 0; i < N / B; ++i) b[i].store(p + B * i);
  }
#define BW_LANES_MAP2(name)                                                       \
  static BW_INLINE F32 name(F32 x, F32 y) {                                       \
    F32 r;                                                                        \
    for (int i = 0; i < N / B; ++i) r.b[i] = F32<B>::name(x.b[i], y.b[i]);        \
    return r;                                                                     \
  }
// Like the macro above but returning M32<N>. The mask's blocks are as wide as the float blocks, so
// the result of block i fits r.b[i] directly.
#define BW_LANES_CMP(name)                                                        \
  static BW_INLINE M32<N> name(F32 x, F32 y) {                                    \
    M32<N> r;                                                                     \
    for (int i = 0; i < N / B; ++i) r.b[i] = F32<B>::name(x.b[i], y.b[i]);        \
    return r;                                                                     \
  }
  BW_LANES_MAP2(add)
  BW_LANES_MAP2(sub)
  BW_LANES_MAP2(mul)
  BW_LANES_MAP2(div)
  BW_LANES_MAP2(min)
  BW_LANES_MAP2(max)
  BW_LANES_CMP(lt)
  BW_LANES_CMP(le)
  BW_LANES_CMP(eq)
  BW_LANES_CMP(ne)
#undef BW_LANES_MAP2
#undef BW_LANES_CMP
  static BW_INLINE F32 sqrt(F32 x) {
    F32 r;
    for (int i = 0; i < N / B; ++i) r.b[i] = F32<B>::sqrt(x.b[i]);
    return r;
  }
  static BW_INLINE F32 select(M32<N> m, F32 x, F32 y) {
    F32 r;
    for (int i = 0; i < N / B; ++i) r.b[i] = F32<B>::select(m.b[i], x.b[i], y.b[i]);
    return r;
  }
  static BW_INLINE U32<N> bits(F32 x) {
    U32<N> r;
    for (int i = 0; i < N / B; ++i) r.b[i] = F32<B>::bits(x.b[i]);
    return r;
  }
  static BW_INLINE F32 fromBits(U32<N> x) {
    F32 r;
    for (int i = 0; i < N / B; ++i) r.b[i] = F32<B>::fromBits(x.b[i]);
    return r;
  }
  static BW_INLINE U32<N> truncate(F32 x) {
    U32<N> r;
    for (int i = 0; i < N / B; ++i) r.b[i] = F32<B>::truncate(x.b[i]);
    return r;
  }
  BW_INLINE float lane(int l) const { return b[l / B].lane(l % B); }
  // A block of N wider lanes: no native shuffle, so through memory.
  static BW_INLINE void transpose(F32* m) {
    // All rows are copied out before any is written back, since m[i] is overwritten while later
    // rows still need its old lanes. Going through memory makes this slower than the native
    // shuffles.
    float t[N][N];
    for (int i = 0; i < N; ++i) m[i].store(t[i]);
    for (int i = 0; i < N; ++i) {
      float c[N];
      for (int j = 0; j < N; ++j) c[j] = t[j][i];
      m[i] = load(c);
    }
  }
  static BW_INLINE void loadPairs(const float* p, F32& even, F32& odd) {
    // A block of B lanes uses 2 * B floats of interleaved input: with N = 8 and B = 4, block 1
    // starts at p + 8.
    for (int i = 0; i < N / B; ++i) F32<B>::loadPairs(p + 2 * B * i, even.b[i], odd.b[i]);
  }
  static BW_INLINE void storePairs(float* p, F32 even, F32 odd) {
    for (int i = 0; i < N / B; ++i) F32<B>::storePairs(p + 2 * B * i, even.b[i], odd.b[i]);
  }
};

template <int N>
BW_INLINE F32<N> U32<N>::toFloat(U32 x) {
  F32<N> r;
  for (int i = 0; i < N / B; ++i) r.b[i] = U32<B>::toFloat(x.b[i]);
  return r;
}

template <int N>
struct M64 {
  // Uses the double block size, so for the same N there can be twice as many blocks as in F32<N>:
  // with SSE2, F32<4> is one block and F64<4> is two.
  static constexpr int B = doubleBlock(N);
  static_assert(B < N, "a native width has its own form");
  M64<B> b[N / B];
};

template <int N>
struct F64 {
  static constexpr int B = doubleBlock(N);
  static_assert(B < N, "a native width has its own form");
  F64<B> b[N / B];
  F64() = default;
  BW_INLINE explicit F64(double x) {
    for (F64<B>& k : b) k = F64<B>(x);
  }
#define BW_LANES_MAP2(name)                                                       \
  static BW_INLINE F64 name(F64 x, F64 y) {                                       \
    F64 r;                                                                        \
    for (int i = 0; i < N / B; ++i) r.b[i] = F64<B>::name(x.b[i], y.b[i]);        \
    return r;                                                                     \
  }
// Only lt and le are generated for doubles, as these are the only comparisons the native double
// types provide.
#define BW_LANES_CMP(name)                                                        \
  static BW_INLINE M64<N> name(F64 x, F64 y) {                                    \
    M64<N> r;                                                                     \
    for (int i = 0; i < N / B; ++i) r.b[i] = F64<B>::name(x.b[i], y.b[i]);        \
    return r;                                                                     \
  }
  BW_LANES_MAP2(add)
  BW_LANES_MAP2(sub)
  BW_LANES_MAP2(mul)
  BW_LANES_MAP2(div)
  BW_LANES_CMP(lt)
  BW_LANES_CMP(le)
#undef BW_LANES_MAP2
#undef BW_LANES_CMP
  static BW_INLINE F64 select(M64<N> m, F64 x, F64 y) {
    F64 r;
    for (int i = 0; i < N / B; ++i) r.b[i] = F64<B>::select(m.b[i], x.b[i], y.b[i]);
    return r;
  }
  static BW_INLINE F64 truncate(F64 x) {
    F64 r;
    for (int i = 0; i < N / B; ++i) r.b[i] = F64<B>::truncate(x.b[i]);
    return r;
  }
  // These conversions have to pair float blocks with double blocks, so they are defined below,
  // after the helpers that split and join a native block.
  static BW_INLINE F64 widen(F32<N> x);
  static BW_INLINE F32<N> narrow(F64 x);
  static BW_INLINE U32<N> lowWords(F64 x);
};


#if defined(BW_LANES_SSE2) || defined(BW_LANES_NEON)
// Two float lanes are two single lanes; their pair of doubles goes through memory.
BW_INLINE F64<2> F64<2>::widen(F32<2> a) {
  // A width of 2 has a float block of 1, so the two floats are separate members b[0] and b[1] and
  // not one register.
  double t[2] = {static_cast<double>(a.b[0].v), static_cast<double>(a.b[1].v)};
#if defined(BW_LANES_SSE2)
  return F64<2>(_mm_loadu_pd(t));
#else
  return F64<2>(vld1q_f64(t));
#endif
}
BW_INLINE F32<2> F64<2>::narrow(F64 a) {
  double t[2];
#if defined(BW_LANES_SSE2)
  _mm_storeu_pd(t, a.v);
#else
  vst1q_f64(t, a.v);
#endif
  F32<2> r;
  // The scalar cast rounds in the current mode, like the vector conversion.
  r.b[0] = F32<1>(static_cast<float>(t[0]));
  r.b[1] = F32<1>(static_cast<float>(t[1]));
  return r;
}
BW_INLINE U32<2> F64<2>::lowWords(F64 a) {
  uint64_t t[2];
  // Copies the whole 16-byte register, so the same lines serve the SSE2 and the NEON type.
  std::memcpy(t, &a.v, sizeof t);
  U32<2> r;
  r.b[0] = U32<1>(static_cast<uint32_t>(t[0]));
  r.b[1] = U32<1>(static_cast<uint32_t>(t[1]));
  return r;
}
#endif

// Block i of a float or integer lane type, whether it is one block or several.
template <int N>
BW_INLINE F32<floatBlock(N)> floatBlockOf(const F32<N>& x, int i) {
  // Has to be a compile-time branch: a native type has no member b, so the other branch would not
  // compile for it. For such a type the only valid i is 0.
  if constexpr (floatBlock(N) == N) {
    (void)i;
    return x;
  } else {
    return x.b[i];
  }
}
template <int N>
BW_INLINE void setFloatBlock(F32<N>& x, int i, F32<floatBlock(N)> v) {
  // Replaces one block and leaves the others as they are, so a value built this way is complete
  // only after all N / floatBlock(N) blocks have been set.
  if constexpr (floatBlock(N) == N) {
    (void)i;
    x = v;
  } else {
    x.b[i] = v;
  }
}
template <int N>
BW_INLINE void setIntBlock(U32<N>& x, int i, U32<floatBlock(N)> v) {
  // U32 is split by the float block size too, so this mirrors setFloatBlock with the same block
  // numbers.
  if constexpr (floatBlock(N) == N) {
    (void)i;
    x = v;
  } else {
    x.b[i] = v;
  }
}

// A native float block as two native double blocks, and back.
#if defined(BW_LANES_SSE2)
BW_INLINE F64<2> widenLow(F32<4> x) { return F64<2>(_mm_cvtps_pd(x.v)); }
// The conversion reads only the two low floats, so the high pair is first moved down.
BW_INLINE F64<2> widenHigh(F32<4> x) { return F64<2>(_mm_cvtps_pd(_mm_movehl_ps(x.v, x.v))); }
BW_INLINE F32<4> narrowPair(F64<2> lo, F64<2> hi) {
  // Each conversion leaves two floats in the low half of its register. The move joins them with lo
  // in lanes 0 and 1 and hi in lanes 2 and 3, undoing widenLow and widenHigh.
  return F32<4>(_mm_movelh_ps(_mm_cvtpd_ps(lo.v), _mm_cvtpd_ps(hi.v)));
}
BW_INLINE U32<4> lowWordsPair(F64<2> lo, F64<2> hi) {
  // Seen as 32-bit words, words 0 and 2 of each register are the low halves of its two doubles.
  // The shuffle takes them from lo and then from hi.
  return U32<4>(_mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(lo.v), _mm_castpd_ps(hi.v), _MM_SHUFFLE(2, 0, 2, 0))));
}
#endif
#if defined(BW_LANES_AVX2)
BW_INLINE F64<4> widenLow(F32<8> x) { return F64<4>(_mm256_cvtps_pd(_mm256_castps256_ps128(x.v))); }
BW_INLINE F64<4> widenHigh(F32<8> x) { return F64<4>(_mm256_cvtps_pd(_mm256_extractf128_ps(x.v, 1))); }
BW_INLINE F32<8> narrowPair(F64<4> lo, F64<4> hi) {
  // The cast to 256 bits leaves the upper half undefined, and the insertion then fills it with the
  // four floats from hi.
  return F32<8>(_mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo.v)), _mm256_cvtpd_ps(hi.v), 1));
}
BW_INLINE U32<8> lowWordsPair(F64<4> lo, F64<4> hi) {
  const U32<4> a = F64<4>::lowWords(lo), b = F64<4>::lowWords(hi);
  // Puts the four words of hi above those of lo, so lane l of the result belongs to double l of
  // the pair.
  return U32<8>(_mm256_inserti128_si256(_mm256_castsi128_si256(a.v), b.v, 1));
}
#endif
#if defined(BW_LANES_NEON)
BW_INLINE F64<2> widenLow(F32<4> x) { return F64<2>(vcvt_f64_f32(vget_low_f32(x.v))); }
BW_INLINE F64<2> widenHigh(F32<4> x) { return F64<2>(vcvt_high_f64_f32(x.v)); }
// Keeps the two floats from lo in the lower half and writes those from hi above them.
BW_INLINE F32<4> narrowPair(F64<2> lo, F64<2> hi) { return F32<4>(vcvt_high_f32_f64(vcvt_f32_f64(lo.v), hi.v)); }
BW_INLINE U32<4> lowWordsPair(F64<2> lo, F64<2> hi) {
  // The even-numbered 32-bit words are the low halves of the doubles, taken from lo first.
  return U32<4>(vuzp1q_u32(vreinterpretq_u32_f64(lo.v), vreinterpretq_u32_f64(hi.v)));
}
#endif

template <int N>
BW_INLINE F64<N> F64<N>::widen(F32<N> x) {
  constexpr int FB = floatBlock(N);
  F64<N> r;
  for (int i = 0; i < N / FB; ++i) {
    const F32<FB> f = floatBlockOf(x, i);
    // Equal block sizes occur in the scalar build, where both are 1, and for widths such as 12 on
    // AVX2, where both are 4. Each float block then fills one double block.
    if constexpr (FB == B) {
      r.b[i] = F64<B>::widen(f);
    } else {
      // The usual vector case: on SSE2 with N = 8, FB is 4 and B is 2, and float block 1 fills
      // double blocks 2 and 3. A width such as 6, with a float block of 1 and a double block of 2,
      // is refused here.
      static_assert(FB == 2 * B, "a float block is one or two double blocks");
      r.b[2 * i] = widenLow(f);
      r.b[2 * i + 1] = widenHigh(f);
    }
  }
  return r;
}

template <int N>
BW_INLINE F32<N> F64<N>::narrow(F64 x) {
  constexpr int FB = floatBlock(N);
  F32<N> r;
  for (int i = 0; i < N / FB; ++i) {
    if constexpr (FB == B) {
      setFloatBlock(r, i, F64<B>::narrow(x.b[i]));
    } else {
      // Joins two neighbouring double blocks into one float block, in the order widen split them,
      // so lane numbers are preserved.
      setFloatBlock(r, i, narrowPair(x.b[2 * i], x.b[2 * i + 1]));
    }
  }
  return r;
}

template <int N>
BW_INLINE U32<N> F64<N>::lowWords(F64 x) {
  constexpr int FB = floatBlock(N);
  U32<N> r;
  for (int i = 0; i < N / FB; ++i) {
    if constexpr (FB == B) {
      setIntBlock(r, i, F64<B>::lowWords(x.b[i]));
    } else {
      // Follows the block order of narrow, so lane l of the integers and lane l of a narrowed
      // result come from the same double.
      setIntBlock(r, i, lowWordsPair(x.b[2 * i], x.b[2 * i + 1]));
    }
  }
  return r;
}

// ---- operators and named operations --------------------------------------------------------

template <int N> BW_INLINE F32<N> operator+(F32<N> a, F32<N> b) { return F32<N>::add(a, b); }
template <int N> BW_INLINE F32<N> operator-(F32<N> a, F32<N> b) { return F32<N>::sub(a, b); }
template <int N> BW_INLINE F32<N> operator*(F32<N> a, F32<N> b) { return F32<N>::mul(a, b); }
template <int N> BW_INLINE F32<N> operator/(F32<N> a, F32<N> b) { return F32<N>::div(a, b); }
// The overloads with a float are needed because template deduction does not apply the conversion
// from float to F32<N>. The number is copied to all lanes first.
template <int N> BW_INLINE F32<N> operator+(F32<N> a, float b) { return F32<N>::add(a, F32<N>(b)); }
template <int N> BW_INLINE F32<N> operator-(F32<N> a, float b) { return F32<N>::sub(a, F32<N>(b)); }
template <int N> BW_INLINE F32<N> operator*(F32<N> a, float b) { return F32<N>::mul(a, F32<N>(b)); }
template <int N> BW_INLINE F32<N> operator/(F32<N> a, float b) { return F32<N>::div(a, F32<N>(b)); }
template <int N> BW_INLINE F32<N> operator+(float a, F32<N> b) { return F32<N>::add(F32<N>(a), b); }
// Separate from the form above because subtraction and division depend on the order of their
// operands.
template <int N> BW_INLINE F32<N> operator-(float a, F32<N> b) { return F32<N>::sub(F32<N>(a), b); }
template <int N> BW_INLINE F32<N> operator*(float a, F32<N> b) { return F32<N>::mul(F32<N>(a), b); }
template <int N> BW_INLINE F32<N> operator/(float a, F32<N> b) { return F32<N>::div(F32<N>(a), b); }
template <int N> BW_INLINE F32<N>& operator+=(F32<N>& a, F32<N> b) { return a = a + b; }
template <int N> BW_INLINE F32<N>& operator-=(F32<N>& a, F32<N> b) { return a = a - b; }
template <int N> BW_INLINE F32<N>& operator*=(F32<N>& a, F32<N> b) { return a = a * b; }
template <int N> BW_INLINE M32<N> operator<(F32<N> a, F32<N> b) { return F32<N>::lt(a, b); }
template <int N> BW_INLINE M32<N> operator<=(F32<N> a, F32<N> b) { return F32<N>::le(a, b); }
// Written as b < a, which has the same truth value in each case, so the lane types need only lt
// and le.
template <int N> BW_INLINE M32<N> operator>(F32<N> a, F32<N> b) { return F32<N>::lt(b, a); }
// Uses le with the operands exchanged and not the negation of a < b, because the negation would be
// true for a NaN.
template <int N> BW_INLINE M32<N> operator>=(F32<N> a, F32<N> b) { return F32<N>::le(b, a); }
template <int N> BW_INLINE M32<N> operator==(F32<N> a, F32<N> b) { return F32<N>::eq(a, b); }
template <int N> BW_INLINE M32<N> operator!=(F32<N> a, F32<N> b) { return F32<N>::ne(a, b); }
template <int N> BW_INLINE M32<N> operator<(F32<N> a, float b) { return F32<N>::lt(a, F32<N>(b)); }
template <int N> BW_INLINE M32<N> operator<=(F32<N> a, float b) { return F32<N>::le(a, F32<N>(b)); }
template <int N> BW_INLINE M32<N> operator>(F32<N> a, float b) { return F32<N>::lt(F32<N>(b), a); }
template <int N> BW_INLINE M32<N> operator>=(F32<N> a, float b) { return F32<N>::le(F32<N>(b), a); }

template <int N> BW_INLINE U32<N> operator+(U32<N> a, U32<N> b) { return U32<N>::add(a, b); }
template <int N> BW_INLINE U32<N> operator-(U32<N> a, U32<N> b) { return U32<N>::sub(a, b); }
template <int N> BW_INLINE U32<N> operator*(U32<N> a, U32<N> b) { return U32<N>::mul(a, b); }
template <int N> BW_INLINE U32<N> operator&(U32<N> a, U32<N> b) { return U32<N>::band(a, b); }
template <int N> BW_INLINE U32<N> operator|(U32<N> a, U32<N> b) { return U32<N>::bor(a, b); }
template <int N> BW_INLINE U32<N> operator^(U32<N> a, U32<N> b) { return U32<N>::bxor(a, b); }
template <int N> BW_INLINE U32<N> operator+(U32<N> a, uint32_t b) { return U32<N>::add(a, U32<N>(b)); }
template <int N> BW_INLINE U32<N> operator-(U32<N> a, uint32_t b) { return U32<N>::sub(a, U32<N>(b)); }
template <int N> BW_INLINE U32<N> operator*(U32<N> a, uint32_t b) { return U32<N>::mul(a, U32<N>(b)); }
template <int N> BW_INLINE U32<N> operator&(U32<N> a, uint32_t b) { return U32<N>::band(a, U32<N>(b)); }
template <int N> BW_INLINE U32<N> operator|(U32<N> a, uint32_t b) { return U32<N>::bor(a, U32<N>(b)); }
template <int N> BW_INLINE U32<N> operator^(U32<N> a, uint32_t b) { return U32<N>::bxor(a, U32<N>(b)); }
template <int N> BW_INLINE U32<N>& operator+=(U32<N>& a, U32<N> b) { return a = a + b; }
template <int N> BW_INLINE M32<N> operator==(U32<N> a, U32<N> b) { return U32<N>::eq(a, b); }
template <int N> BW_INLINE M32<N> operator==(U32<N> a, uint32_t b) { return U32<N>::eq(a, U32<N>(b)); }
// S comes first among the template arguments so that a caller writes shiftLeft<3>(x) and N is
// deduced.
template <int S, int N> BW_INLINE U32<N> shiftLeft(U32<N> a) { return U32<N>::template shiftLeft<S>(a); }
template <int S, int N> BW_INLINE U32<N> shiftRight(U32<N> a) { return U32<N>::template shiftRight<S>(a); }
template <int S, int N> BW_INLINE U32<N> shiftRightSigned(U32<N> a) { return U32<N>::template shiftRightSigned<S>(a); }
// a < b as unsigned 32-bit numbers.
template <int N> BW_INLINE M32<N> below(U32<N> a, U32<N> b) { return U32<N>::below(a, b); }
template <int N> BW_INLINE M32<N> below(U32<N> a, uint32_t b) { return U32<N>::below(a, U32<N>(b)); }
// The 64-bit product of a and b, as its high and low words.
template <int N> BW_INLINE void mulWide(U32<N> a, U32<N> b, U32<N>& high, U32<N>& low) { U32<N>::mulWide(a, b, high, low); }

// Unlike && on bools, both masks are evaluated in full before they are combined.
template <int N> BW_INLINE M32<N> operator&(M32<N> a, M32<N> b) { return M32<N>::band(a, b); }
template <int N> BW_INLINE M32<N> operator|(M32<N> a, M32<N> b) { return M32<N>::bor(a, b); }
template <int N> BW_INLINE M32<N> operator!(M32<N> a) { return M32<N>::bnot(a); }
// Not a, and b.
template <int N> BW_INLINE M32<N> andNot(M32<N> a, M32<N> b) { return M32<N>::andNot(a, b); }
template <int N> BW_INLINE bool anyOf(M32<N> a) {
  if constexpr (floatBlock(N) < N) {
    // One test of the blocks' union.
    M32<floatBlock(N)> u = a.b[0];
    // ORs the blocks lane by lane, so a true lane in any block survives in u and a single mask
    // extraction decides.
    for (int i = 1; i < N / floatBlock(N); ++i) u = u | a.b[i];
    return u.laneBits() != 0;
  } else {
    return a.laneBits() != 0;
  }
}
// All N low bits must be set: 0xFF for N = 8. N = 32 has a case of its own because shifting a
// 32-bit one by 32 is undefined.
template <int N> BW_INLINE bool allOf(M32<N> a) { return a.laneBits() == (N == 32 ? ~0u : (1u << N) - 1u); }
template <int N> BW_INLINE bool noneOf(M32<N> a) { return !anyOf(a); }

template <int N> BW_INLINE F64<N> operator+(F64<N> a, F64<N> b) { return F64<N>::add(a, b); }
template <int N> BW_INLINE F64<N> operator-(F64<N> a, F64<N> b) { return F64<N>::sub(a, b); }
template <int N> BW_INLINE F64<N> operator*(F64<N> a, F64<N> b) { return F64<N>::mul(a, b); }
template <int N> BW_INLINE F64<N> operator/(F64<N> a, F64<N> b) { return F64<N>::div(a, b); }
template <int N> BW_INLINE M64<N> operator<(F64<N> a, F64<N> b) { return F64<N>::lt(a, b); }
// Exchanges the operands of le, so a NaN gives false here as well.
template <int N> BW_INLINE M64<N> operator>=(F64<N> a, F64<N> b) { return F64<N>::le(b, a); }

// a < b ? a : b and a > b ? a : b, lane by lane: the second operand when they are unordered.
template <int N> BW_INLINE F32<N> minOf(F32<N> a, F32<N> b) { return F32<N>::min(a, b); }
template <int N> BW_INLINE F32<N> maxOf(F32<N> a, F32<N> b) { return F32<N>::max(a, b); }
template <int N> BW_INLINE F32<N> sqrt(F32<N> a) { return F32<N>::sqrt(a); }
// Both a and b are computed for all lanes beforehand, so this cannot keep a division or square
// root from running on lanes where its result is not wanted; it only discards those results.
template <int N> BW_INLINE F32<N> select(M32<N> m, F32<N> a, F32<N> b) { return F32<N>::select(m, a, b); }
template <int N> BW_INLINE U32<N> select(M32<N> m, U32<N> a, U32<N> b) { return U32<N>::select(m, a, b); }
template <int N> BW_INLINE F64<N> select(M64<N> m, F64<N> a, F64<N> b) { return F64<N>::select(m, a, b); }
template <int N> BW_INLINE U32<N> bitsOf(F32<N> a) { return F32<N>::bits(a); }
template <int N> BW_INLINE F32<N> floatsOf(U32<N> a) { return F32<N>::fromBits(a); }
// Each lane as a signed 32-bit integer, converted to float (rounded to nearest).
template <int N> BW_INLINE F32<N> toFloat(U32<N> a) { return U32<N>::toFloat(a); }
// Each lane rounded toward zero to a signed 32-bit integer (|x| < 2^31).
template <int N> BW_INLINE U32<N> truncateToInt(F32<N> a) { return F32<N>::truncate(a); }
// Clears only the sign bit, so -0 becomes +0 and a NaN stays a NaN. No rounding or comparison is
// involved.
template <int N> BW_INLINE F32<N> abs(F32<N> a) { return floatsOf(bitsOf(a) & 0x7FFFFFFFu); }
// The sign flipped, as unary minus does.
template <int N> BW_INLINE F32<N> negate(F32<N> a) { return floatsOf(bitsOf(a) ^ 0x80000000u); }
template <int N> BW_INLINE F64<N> widen(F32<N> a) { return F64<N>::widen(a); }
template <int N> BW_INLINE F32<N> narrow(F64<N> a) { return F64<N>::narrow(a); }
template <int N> BW_INLINE F64<N> truncate(F64<N> a) { return F64<N>::truncate(a); }
template <int N> BW_INLINE U32<N> lowWords(F64<N> a) { return F64<N>::lowWords(a); }

// Lanes from and to per-lane values.
template <int N, class Get>
BW_INLINE F32<N> gatherLanes(Get get) {
  // get is called once for each lane, in rising order, and the values pass through an array. It
  // suits set-up and table reads more than the inner part of a loop.
  float t[N];
  for (int l = 0; l < N; ++l) t[l] = get(l);
  return F32<N>::load(t);
}
template <int N, class Get>
BW_INLINE U32<N> gatherIntLanes(Get get) {
  uint32_t t[N];
  for (int l = 0; l < N; ++l) t[l] = get(l);
  return U32<N>::load(t);
}
template <int N, class Put>
BW_INLINE void scatterLanes(F32<N> v, int used, Put put) {
  float t[N];
  v.store(t);
  // Lanes from used on are not delivered, so a partly filled group writes nothing for its spare
  // lanes: with N = 4 and used = 3, put sees lanes 0, 1 and 2.
  for (int l = 0; l < N && l < used; ++l) put(l, t[l]);
}
template <int N, class Put>
BW_INLINE void scatterIntLanes(U32<N> v, int used, Put put) {
  uint32_t t[N];
  v.store(t);
  // The same limit as for floats: a used above N is harmless because the loop also stops at N.
  for (int l = 0; l < N && l < used; ++l) put(l, t[l]);
}
// Lane l holds row[index lane l], each index below N: lanes picked from the N floats from row
// on (four or eight lanes in AVX2 by one load and one permutation).
template <int N>
BW_INLINE F32<N> pickLanes(const float* row, U32<N> index) {
#if defined(BW_LANES_AVX2)
  if constexpr (N == 8) {
    // The permutation looks only at the low three bits of each index, whereas the memory path uses
    // the index as it is. They agree only while every index is below N. This path also reads all
    // eight floats of row, whichever lanes are picked.
    return F32<8>(_mm256_permutevar8x32_ps(_mm256_loadu_ps(row), index.v));
  } else if constexpr (N == 4) {
    // Here the low two bits choose among the four floats of the one register.
    return F32<4>(_mm_permutevar_ps(_mm_loadu_ps(row), index.v));
  } else
#endif
  {
    // The path for the other builds and widths: the indices are stored and each lane is fetched on
    // its own.
    uint32_t at[N];
    index.store(at);
    return gatherLanes<N>([&](int l) { return row[at[l]]; });
  }
}

// B x B lanes transposed in place: afterwards m[i] holds what lane i of every m[j] held.
template <int B>
BW_INLINE void transposeBlock(F32<B>* m) {
  F32<B>::transpose(m);
}

// N interleaved pairs from p on (frames of a stereo buffer) as two lane sets: lane l of even
// holds p[2l], lane l of odd holds p[2l + 1].
template <int N>
BW_INLINE void loadPairs(const float* p, F32<N>& even, F32<N>& odd) {
  F32<N>::loadPairs(p, even, odd);
}

// The inverse of loadPairs.
template <int N>
BW_INLINE void storePairs(float* p, F32<N> even, F32<N> odd) {
  F32<N>::storePairs(p, even, odd);
}

// The inverse of laneBits: bit l sets lane l, and bits from N on are ignored. For N = 4 the value
// 5 makes lanes 0 and 2 true.
template <int N>
BW_INLINE M32<N> maskOf(uint32_t laneBits) {
  uint32_t t[N];
  // Writes whole words of ones or zeros and compares them with all ones, so the mask gets the form
  // its own build uses, a bool or a full lane.
  for (int l = 0; l < N; ++l) t[l] = ((laneBits >> l) & 1u) ? ~0u : 0u;
  return U32<N>::load(t) == ~0u;
}

// Lanes First ... First + M - 1 of x as M lanes, and x with those lanes set from v: groups of
// lanes that run different recursions in one loop. Whole native blocks move as they are.
template <int M, int First, int N>
BW_INLINE F32<M> lanesOf(const F32<N>& x) {
  static_assert(First >= 0 && First + M <= N, "lanes within the vector");
  constexpr int B = floatBlock(N);
  if constexpr (M == N) {
    return x;
  } else if constexpr (floatBlock(M) == B && First % B == 0) {
    F32<M> r;
    // Taken when both widths are split into blocks of the same size and First lies on a block
    // boundary: on AVX2, eight lanes from lane 8 of sixteen are simply block 1.
    for (int i = 0; i < M / B; ++i) setFloatBlock(r, i, floatBlockOf(x, First / B + i));
    return r;
  } else {
    // The remaining cases cut across a block, such as lanes 4 to 7 of an eight-lane AVX2 register,
    // so the vector is stored and reloaded from t + First.
    float t[N];
    x.store(t);
    return F32<M>::load(t + First);
  }
}

template <int First, int M, int N>
BW_INLINE void setLanes(F32<N>& x, const F32<M>& v) {
  static_assert(First >= 0 && First + M <= N, "lanes within the vector");
  constexpr int B = floatBlock(N);
  if constexpr (M == N) {
    x = v;
  } else if constexpr (floatBlock(M) == B && First % B == 0) {
    // Assigns only the blocks that v covers; the other blocks of x are not touched.
    for (int i = 0; i < M / B; ++i) setFloatBlock(x, First / B + i, floatBlockOf(v, i));
  } else {
    // x is stored first so that the lanes outside the range keep their values. v then overwrites M
    // floats from First on, and the whole vector is loaded again.
    float t[N];
    x.store(t);
    v.store(t + First);
    x = F32<N>::load(t);
  }
}

}  // namespace BW_LANES_ISA
