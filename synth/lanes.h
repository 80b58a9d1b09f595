// Lanes: N float, 32-bit integer and double lanes; the one file that names an instruction set.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

// Every operation works lane by lane, one IEEE operation per lane in the order written, so a
// unit written over F32<N> gives each lane the bits the same unit gives it at N = 1. Vectors
// of the build's instruction set hold the blocks; wider N are blocks side by side.
#if defined(__AVX2__)
#include <immintrin.h>
// Wraps one instruction set, chosen when the unit is compiled, behind value types of N lanes. F32,
// U32 and F64 hold numbers; M32 and M64 hold the outcome of comparisons, which select uses to pick
// lanes without branching. Widths that fit a register are specialised, and the general templates
// split other widths into native blocks and forward each operation. Callers write the free
// operators, the buffer helpers turn rows of samples into lanes and back, and the last part saves,
// sets and reads the thread's floating-point state.
#define BW_LANES_SSE2 1
// Set in addition to BW_LANES_SSE2, so the 128-bit types exist in an AVX2 build as well;
// F64<4>::narrow and F64<4>::lowWords return them.
#define BW_LANES_AVX2 1
#define BW_LANES_ISA isa_avx2
#elif defined(__SSE2__)
#include <emmintrin.h>
#include <x86intrin.h>
#define BW_LANES_SSE2 1
#define BW_LANES_ISA isa_sse2
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define BW_LANES_NEON 1
#define BW_LANES_ISA isa_neon
#else
// No width macro is set in this case, so floatBlock and doubleBlock give 1 and a wider type
// becomes an array of single lanes.
#define BW_LANES_ISA isa_generic
#endif

// Forced rather than hinted: many of these wrappers come down to one or two instructions, and a
// call around each would cost more than the work inside.
#define BW_INLINE __attribute__((always_inline)) inline
// The same for a lambda, written after its parameter list.
#define BW_INLINE_LAMBDA __attribute__((always_inline))

// Each instruction set's code lives in a namespace of its own, so that translation units
// built for different instruction sets never share an inline function.
namespace BW_LANES_ISA {

// Widest float block of this instruction set that divides n.
constexpr int floatBlock(int n) {
#if defined(BW_LANES_AVX2)
  // Divisibility decides, not size: 16 gives 8, 12 gives 4 and 6 gives 1, so a width of 6 is held
  // as six single lanes.
  return n % 8 == 0 ? 8 : (n % 4 == 0 ? 4 : 1);
#elif defined(BW_LANES_SSE2) || defined(BW_LANES_NEON)
  // 8 gives 4, so eight floats are two registers here, and 2 gives 1, so a pair of floats is two
  // single lanes.
  return n % 4 == 0 ? 4 : 1;
#else
  (void)n;
  return 1;
#endif
}

// Widest double block that divides n.
constexpr int doubleBlock(int n) {
#if defined(BW_LANES_AVX2)
  // Doubles take twice the room: 8 gives 4, so eight doubles need two registers where eight floats
  // need one.
  return n % 4 == 0 ? 4 : (n % 2 == 0 ? 2 : 1);
#elif defined(BW_LANES_SSE2) || defined(BW_LANES_NEON)
  // For a width of 2 the doubles share a register while the floats stay single. The hand-written
  // F64<2> conversions cover that mismatch.
  return n % 2 == 0 ? 2 : 1;
#else
  (void)n;
  return 1;
#endif
}

// The widest native float block (the build's vector width for floats).
inline constexpr int kNativeWidth = floatBlock(8 * 4);

// Declared ahead of the specialisations because the types name each other in their signatures
// before all of them are defined.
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
  float v;
  // Defaulted, so a lane value declared without an initialiser holds nothing defined until it is
  // assigned, and arrays of lanes cost nothing to declare.
  F32() = default;
  // explicit keeps a plain float from turning into lanes unnoticed; the mixed operators near the
  // end do that conversion on purpose.
  BW_INLINE explicit F32(float x) : v(x) {}
  static BW_INLINE F32 load(const float* p) { return F32(*p); }
  BW_INLINE void store(float* p) const { *p = v; }
  static BW_INLINE F32 add(F32 a, F32 b) { return F32(a.v + b.v); }
  static BW_INLINE F32 sub(F32 a, F32 b) { return F32(a.v - b.v); }
  static BW_INLINE F32 mul(F32 a, F32 b) { return F32(a.v * b.v); }
  static BW_INLINE F32 div(F32 a, F32 b) { return F32(a.v / b.v); }
  static BW_INLINE F32 sqrt(F32 a) { return F32(__builtin_sqrtf(a.v)); }
  // Gives b when a is NaN and also when the two compare equal, so min(+0, -0) is -0 and min(-0,
  // +0) is +0. The vector forms have to choose the same operand to give the same bits.
  static BW_INLINE F32 min(F32 a, F32 b) { return F32(a.v < b.v ? a.v : b.v); }
  static BW_INLINE F32 max(F32 a, F32 b) { return F32(a.v > b.v ? a.v : b.v); }
  // Declared without a body because M32<1> and U32<1> are not complete yet; the definitions follow
  // once both are.
  static BW_INLINE M32<1> lt(F32 a, F32 b);
  static BW_INLINE M32<1> le(F32 a, F32 b);
  static BW_INLINE M32<1> eq(F32 a, F32 b);
  static BW_INLINE M32<1> ne(F32 a, F32 b);
  static BW_INLINE F32 select(M32<1> m, F32 a, F32 b);
  static BW_INLINE U32<1> bits(F32 a);
  static BW_INLINE F32 fromBits(U32<1> a);
  static BW_INLINE U32<1> truncate(F32 a);
  // The index is ignored. It is there so that generic code can ask any width for lane(l).
  BW_INLINE float lane(int) const { return v; }
};

template <>
struct U32<1> {
  // Unsigned storage makes overflow wrap by definition; operations that need a sign convert to
  // int32_t for the moment.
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
  // The count is a template argument because the vector shifts used here take it as a compile-time
  // constant. Counts from 1 to 31 are valid in every form: NEON's right shifts do not accept 0,
  // and a one-lane shift by 32 is undefined.
  template <int S>
  static BW_INLINE U32 shiftLeft(U32 a) { return U32(a.v << S); }
  template <int S>
  static BW_INLINE U32 shiftRight(U32 a) { return U32(a.v >> S); }
  // Copies of the sign bit come in from the left: 0xFFFFFFF8 shifted by 1 is 0xFFFFFFFC, so -8
  // becomes -4, where shiftRight gives 0x7FFFFFFC.
  template <int S>
  static BW_INLINE U32 shiftRightSigned(U32 a) { return U32(static_cast<uint32_t>(static_cast<int32_t>(a.v) >> S)); }
  static BW_INLINE M32<1> eq(U32 a, U32 b);
  static BW_INLINE M32<1> below(U32 a, U32 b);
  static BW_INLINE U32 select(M32<1> m, U32 a, U32 b);
  // The bits are read as a signed number, so 0xFFFFFFFF becomes -1.0f, as the vector conversion
  // instructions have it.
  static BW_INLINE F32<1> toFloat(U32 a) { return F32<1>(static_cast<float>(static_cast<int32_t>(a.v))); }
  static BW_INLINE void mulWide(U32 a, U32 b, U32& high, U32& low) {
    // One factor is widened before the multiplication, or the high word would be lost: 0x80000000
    // times 4 is 2^33, so high becomes 2 and low 0.
    const uint64_t p = static_cast<uint64_t>(a.v) * b.v;
    high = U32(static_cast<uint32_t>(p >> 32));
    low = U32(static_cast<uint32_t>(p));
  }
  BW_INLINE uint32_t lane(int) const { return v; }
};

template <>
struct M32<1> {
  // A plain bool here, while a lane of the vector masks is all ones or all zeros. laneBits and
  // maskOf are the forms that look the same at every width.
  bool v;
  M32() = default;
  BW_INLINE explicit M32(bool x) : v(x) {}
  static BW_INLINE M32 band(M32 a, M32 b) { return M32(a.v && b.v); }
  static BW_INLINE M32 bor(M32 a, M32 b) { return M32(a.v || b.v); }
  static BW_INLINE M32 andNot(M32 a, M32 b) { return M32(!a.v && b.v); }  // not a, and b
  static BW_INLINE M32 bnot(M32 a) { return M32(!a.v); }
  // Bit l stands for lane l in each of the forms, the layout maskOf takes back.
  BW_INLINE uint32_t laneBits() const { return v ? 1u : 0u; }
};

BW_INLINE M32<1> F32<1>::lt(F32 a, F32 b) { return M32<1>(a.v < b.v); }
BW_INLINE M32<1> F32<1>::le(F32 a, F32 b) { return M32<1>(a.v <= b.v); }
BW_INLINE M32<1> F32<1>::eq(F32 a, F32 b) { return M32<1>(a.v == b.v); }
BW_INLINE M32<1> F32<1>::ne(F32 a, F32 b) { return M32<1>(a.v != b.v); }
BW_INLINE F32<1> F32<1>::select(M32<1> m, F32 a, F32 b) { return m.v ? a : b; }
BW_INLINE U32<1> F32<1>::bits(F32 a) {
  uint32_t u;
  // memcpy carries the pattern over unchanged, so 1.0f gives 0x3F800000 and the sign of -0.0f
  // survives; reading the float through an integer pointer would break the aliasing rules.
  std::memcpy(&u, &a.v, sizeof u);
  return U32<1>(u);
}
BW_INLINE F32<1> F32<1>::fromBits(U32<1> a) {
  float f;
  std::memcpy(&f, &a.v, sizeof f);
  return F32<1>(f);
}
// Goes through int32_t because converting a negative float straight to an unsigned type is
// undefined: -1.5f becomes -1, held as 0xFFFFFFFF.
BW_INLINE U32<1> F32<1>::truncate(F32 a) { return U32<1>(static_cast<uint32_t>(static_cast<int32_t>(a.v))); }
BW_INLINE M32<1> U32<1>::eq(U32 a, U32 b) { return M32<1>(a.v == b.v); }
BW_INLINE M32<1> U32<1>::below(U32 a, U32 b) { return M32<1>(a.v < b.v); }
BW_INLINE U32<1> U32<1>::select(M32<1> m, U32 a, U32 b) { return m.v ? a : b; }

template <>
struct F64<1> {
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
  static BW_INLINE F64 widen(F32<1> a) { return F64(static_cast<double>(a.v)); }
  // Rounds by the thread's current rounding mode, so the result is to nearest even while the
  // engine's mode is set.
  static BW_INLINE F32<1> narrow(F64 a) { return F32<1>(static_cast<float>(a.v)); }
  // The low 32 bits of each lane's pattern.
  static BW_INLINE U32<1> lowWords(F64 a) {
    // No numeric conversion takes place: the low word is the lower part of the mantissa. 1.0 has
    // the pattern 0x3FF0000000000000 and so gives 0.
    uint64_t u;
    std::memcpy(&u, &a.v, sizeof u);
    return U32<1>(static_cast<uint32_t>(u));
  }
};

template <>
struct M64<1> {
  // M64 has no logical operators; it just carries the outcome of lt or le to select.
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
  // Each lane is all ones or all zeros, as the compare instructions leave it. select relies on
  // that, since a partly set lane would mix bits of both operands.
  __m128 v;
  M32() = default;
  BW_INLINE explicit M32(__m128 x) : v(x) {}
  static BW_INLINE M32 band(M32 a, M32 b) { return M32(_mm_and_ps(a.v, b.v)); }
  static BW_INLINE M32 bor(M32 a, M32 b) { return M32(_mm_or_ps(a.v, b.v)); }
  // _mm_andnot_ps inverts its first operand, which is the order this interface promises, so the
  // arguments go through unswapped.
  static BW_INLINE M32 andNot(M32 a, M32 b) { return M32(_mm_andnot_ps(a.v, b.v)); }
  // SSE has no plain not for registers, so every bit is flipped by an exclusive or with all ones.
  static BW_INLINE M32 bnot(M32 a) { return M32(_mm_xor_ps(a.v, _mm_castsi128_ps(_mm_set1_epi32(-1)))); }
  BW_INLINE uint32_t laneBits() const { return static_cast<uint32_t>(_mm_movemask_ps(v)); }
};

template <>
struct U32<4> {
  __m128i v;
  U32() = default;
  BW_INLINE explicit U32(__m128i x) : v(x) {}
  BW_INLINE explicit U32(uint32_t x) : v(_mm_set1_epi32(static_cast<int32_t>(x))) {}
  // load and store use the unaligned instructions, so a buffer needs no more alignment than its
  // element type has.
  static BW_INLINE U32 load(const uint32_t* p) { return U32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
  BW_INLINE void store(uint32_t* p) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static BW_INLINE U32 add(U32 a, U32 b) { return U32(_mm_add_epi32(a.v, b.v)); }
  static BW_INLINE U32 sub(U32 a, U32 b) { return U32(_mm_sub_epi32(a.v, b.v)); }
  static BW_INLINE U32 mul(U32 a, U32 b) {
    // Low words of the even and the odd products, back in lane order.
    const __m128i even = _mm_mul_epu32(a.v, b.v);
    // SSE2 multiplies just lanes 0 and 2 into full 64-bit products, so lanes 1 and 3 are shifted
    // down into those places for a second multiplication.
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a.v, 32), _mm_srli_epi64(b.v, 32));
    // The shuffles bring the low words to the front, products 0 and 2 in one register and 1 and 3
    // in the other; interleaving them restores the order 0, 1, 2, 3.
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
  static BW_INLINE M32<4> below(U32 a, U32 b) {
    // SSE2 compares signed integers only. Flipping the top bit maps unsigned order onto signed
    // order: 1 and 0x80000000 become 0x80000001 and 0, and the first is still the smaller one.
    const __m128i sign = _mm_set1_epi32(INT32_MIN);
    return M32<4>(_mm_castsi128_ps(_mm_cmplt_epi32(_mm_xor_si128(a.v, sign), _mm_xor_si128(b.v, sign))));
  }
  static BW_INLINE U32 select(M32<4> m, U32 a, U32 b) {
    // SSE2 has no blend instruction, so a's bits are kept where the mask is set, b's where it is
    // clear, and the two are joined.
    const __m128i k = _mm_castps_si128(m.v);
    return U32(_mm_or_si128(_mm_and_si128(k, a.v), _mm_andnot_si128(k, b.v)));
  }
  static BW_INLINE F32<4> toFloat(U32 a);
  static BW_INLINE void mulWide(U32 a, U32 b, U32& high, U32& low) {
    const __m128i even = _mm_mul_epu32(a.v, b.v);                                         // lanes 0, 2
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a.v, 32), _mm_srli_epi64(b.v, 32));  // lanes 1, 3
    // Moves the low words ahead of the high words: e becomes low 0, low 2, high 0, high 2, and o
    // the same for lanes 1 and 3.
    const __m128i e = _mm_shuffle_epi32(even, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i o = _mm_shuffle_epi32(odd, _MM_SHUFFLE(3, 1, 2, 0));
    // Interleaving the lower halves of e and o therefore gives the four low words in lane order,
    // and the upper halves give the four high words.
    low = U32(_mm_unpacklo_epi32(e, o));
    high = U32(_mm_unpackhi_epi32(e, o));
  }
  BW_INLINE uint32_t lane(int l) const {
    // The index is known at run time only, which the extract instructions do not accept, so the
    // lane is read from memory. _mm_store_si128 needs the 16-byte alignment.
    alignas(16) uint32_t t[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(t), v);
    return t[l];
  }
};

template <>
struct F32<4> {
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
  static BW_INLINE F32 sqrt(F32 a) { return F32(_mm_sqrt_ps(a.v)); }
  static BW_INLINE F32 min(F32 a, F32 b) { return F32(_mm_min_ps(a.v, b.v)); }  // a < b ? a : b
  static BW_INLINE F32 max(F32 a, F32 b) { return F32(_mm_max_ps(a.v, b.v)); }  // a > b ? a : b
  static BW_INLINE M32<4> lt(F32 a, F32 b) { return M32<4>(_mm_cmplt_ps(a.v, b.v)); }
  static BW_INLINE M32<4> le(F32 a, F32 b) { return M32<4>(_mm_cmple_ps(a.v, b.v)); }
  static BW_INLINE M32<4> eq(F32 a, F32 b) { return M32<4>(_mm_cmpeq_ps(a.v, b.v)); }
  // The one comparison here that is true when an operand is NaN, just as != is for a single float.
  static BW_INLINE M32<4> ne(F32 a, F32 b) { return M32<4>(_mm_cmpneq_ps(a.v, b.v)); }
  static BW_INLINE F32 select(M32<4> m, F32 a, F32 b) {
    return F32(_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v)));
  }
  static BW_INLINE U32<4> bits(F32 a) { return U32<4>(_mm_castps_si128(a.v)); }
  static BW_INLINE F32 fromBits(U32<4> a) { return F32(_mm_castsi128_ps(a.v)); }
  // Truncates whatever rounding mode is set. A lane out of range or NaN comes back as 0x80000000
  // here, while the NEON conversion saturates, so callers must keep |x| below 2^31 for the
  // platforms to agree.
  static BW_INLINE U32<4> truncate(F32 a) { return U32<4>(_mm_cvttps_epi32(a.v)); }
  BW_INLINE float lane(int l) const {
    alignas(16) float t[4];
    _mm_store_ps(t, v);
    return t[l];
  }
};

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
  // The detour through integers drops the sign of a zero result: -0.5 gives +0.0, as it does in
  // the one-lane form.
  static BW_INLINE F64 truncate(F64 a) { return F64(_mm_cvtepi32_pd(_mm_cvttpd_epi32(a.v))); }
  // These three are declared only, because F32<2> and U32<2> come from the general templates,
  // which are defined later.
  static BW_INLINE F64 widen(F32<2> a);
  static BW_INLINE F32<2> narrow(F64 a);
  static BW_INLINE U32<2> lowWords(F64 a);
};

#endif  // BW_LANES_SSE2

#if defined(BW_LANES_AVX2)

template <>
struct M32<8> {
  __m256 v;
  M32() = default;
  BW_INLINE explicit M32(__m256 x) : v(x) {}
  static BW_INLINE M32 band(M32 a, M32 b) { return M32(_mm256_and_ps(a.v, b.v)); }
  static BW_INLINE M32 bor(M32 a, M32 b) { return M32(_mm256_or_ps(a.v, b.v)); }
  static BW_INLINE M32 andNot(M32 a, M32 b) { return M32(_mm256_andnot_ps(a.v, b.v)); }
  static BW_INLINE M32 bnot(M32 a) { return M32(_mm256_xor_ps(a.v, _mm256_castsi256_ps(_mm256_set1_epi32(-1)))); }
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
  // AVX2 has a low-word multiplication for 32-bit lanes, so the two-part product of the SSE2 form
  // is not needed.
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
  static BW_INLINE M32<8> below(U32 a, U32 b) {
    const __m256i sign = _mm256_set1_epi32(INT32_MIN);
    // AVX2 offers greater-than but no less-than for integers, so the operands change places: a < b
    // is tested as b > a, after the same flip of the top bit as in the SSE2 form.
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
    // The unpack instructions work on each 128-bit half by itself. That suits this layout: the
    // lower half yields lanes 0 to 3 and the upper half lanes 4 to 7, with no step across the
    // halves.
    low = U32(_mm256_unpacklo_epi32(e, o));
    high = U32(_mm256_unpackhi_epi32(e, o));
  }
  BW_INLINE uint32_t lane(int l) const {
    // _mm256_store_si256 faults on an address that is not a multiple of 32, hence the alignas.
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
  // The OQ predicates are ordered, so a NaN operand makes the lane false, as < does for a single
  // float.
  static BW_INLINE M32<8> lt(F32 a, F32 b) { return M32<8>(_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)); }
  static BW_INLINE M32<8> le(F32 a, F32 b) { return M32<8>(_mm256_cmp_ps(a.v, b.v, _CMP_LE_OQ)); }
  static BW_INLINE M32<8> eq(F32 a, F32 b) { return M32<8>(_mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ)); }
  // The unordered predicate, unlike the three above, makes a lane with NaN true.
  static BW_INLINE M32<8> ne(F32 a, F32 b) { return M32<8>(_mm256_cmp_ps(a.v, b.v, _CMP_NEQ_UQ)); }
  // The blend takes its second operand where the mask's sign bit is set, so b is passed first and
  // a second.
  static BW_INLINE F32 select(M32<8> m, F32 a, F32 b) { return F32(_mm256_blendv_ps(b.v, a.v, m.v)); }
  static BW_INLINE U32<8> bits(F32 a) { return U32<8>(_mm256_castps_si256(a.v)); }
  static BW_INLINE F32 fromBits(U32<8> a) { return F32(_mm256_castsi256_ps(a.v)); }
  static BW_INLINE U32<8> truncate(F32 a) { return U32<8>(_mm256_cvttps_epi32(a.v)); }
  BW_INLINE float lane(int l) const {
    alignas(32) float t[8];
    _mm256_store_ps(t, v);
    return t[l];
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
  static BW_INLINE F64 select(M64<4> m, F64 a, F64 b) { return F64(_mm256_blendv_pd(b.v, a.v, m.v)); }
  static BW_INLINE F64 truncate(F64 a) { return F64(_mm256_cvtepi32_pd(_mm256_cvttpd_epi32(a.v))); }
  static BW_INLINE F64 widen(F32<4> a) { return F64(_mm256_cvtps_pd(a.v)); }
  static BW_INLINE F32<4> narrow(F64 a) { return F32<4>(_mm256_cvtpd_ps(a.v)); }
  static BW_INLINE U32<4> lowWords(F64 a) {
    const __m256 w = _mm256_castpd_ps(a.v);  // words 0, 2, 4, 6 are the low halves
    // This permute can cross the 128-bit halves, which the shuffles cannot. Its first four picks
    // are the result; the upper four only fill the register and are cut off by the cast.
    const __m256 p = _mm256_permutevar8x32_ps(w, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    return U32<4>(_mm_castps_si128(_mm256_castps256_ps128(p)));
  }
};

#endif  // BW_LANES_AVX2

// ---- NEON: four floats, two doubles ------------------------------------------------------

#if defined(BW_LANES_NEON)

template <>
struct M32<4> {
  uint32x4_t v;
  M32() = default;
  BW_INLINE explicit M32(uint32x4_t x) : v(x) {}
  static BW_INLINE M32 band(M32 a, M32 b) { return M32(vandq_u32(a.v, b.v)); }
  static BW_INLINE M32 bor(M32 a, M32 b) { return M32(vorrq_u32(a.v, b.v)); }
  // vbicq_u32 clears in its first operand the bits that are set in its second, so the arguments
  // are swapped to give not a, and b.
  static BW_INLINE M32 andNot(M32 a, M32 b) { return M32(vbicq_u32(b.v, a.v)); }
  static BW_INLINE M32 bnot(M32 a) { return M32(vmvnq_u32(a.v)); }
  BW_INLINE uint32_t laneBits() const {
    // NEON has no instruction that gathers lane signs into bits, so each true lane keeps its own
    // weight and the weights are added: lanes 0 and 3 true give 1 + 8 = 9.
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
    // The element type decides whether NEON shifts in zeros or the sign, so the lanes are viewed
    // as signed for the shift and as unsigned again afterwards.
    return U32(vreinterpretq_u32_s32(vshrq_n_s32(vreinterpretq_s32_u32(a.v), S)));
  }
  static BW_INLINE M32<4> eq(U32 a, U32 b) { return M32<4>(vceqq_u32(a.v, b.v)); }
  static BW_INLINE M32<4> below(U32 a, U32 b) { return M32<4>(vcltq_u32(a.v, b.v)); }
  static BW_INLINE U32 select(M32<4> m, U32 a, U32 b) { return U32(vbslq_u32(m.v, a.v, b.v)); }
  static BW_INLINE F32<4> toFloat(U32 a);
  static BW_INLINE void mulWide(U32 a, U32 b, U32& high, U32& low) {
    // p0 holds the 64-bit products of lanes 0 and 1, p1 those of lanes 2 and 3, each as a low word
    // followed by a high word.
    const uint64x2_t p0 = vmull_u32(vget_low_u32(a.v), vget_low_u32(b.v));
    const uint64x2_t p1 = vmull_high_u32(a.v, b.v);
    const uint32x4_t w0 = vreinterpretq_u32_u64(p0), w1 = vreinterpretq_u32_u64(p1);
    // The even-numbered words are then the four low halves and the odd-numbered ones the four high
    // halves, already in lane order.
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
  // vmaxq_f32 would return NaN whichever operand held it. Comparing and selecting falls back to b,
  // as the one-lane form does.
  static BW_INLINE F32 max(F32 a, F32 b) { return F32(vbslq_f32(vcgtq_f32(a.v, b.v), a.v, b.v)); }
  static BW_INLINE M32<4> lt(F32 a, F32 b) { return M32<4>(vcltq_f32(a.v, b.v)); }
  static BW_INLINE M32<4> le(F32 a, F32 b) { return M32<4>(vcleq_f32(a.v, b.v)); }
  static BW_INLINE M32<4> eq(F32 a, F32 b) { return M32<4>(vceqq_f32(a.v, b.v)); }
  // NEON has no not-equal comparison. Inverting equality also makes a lane with NaN true, which !=
  // requires.
  static BW_INLINE M32<4> ne(F32 a, F32 b) { return M32<4>(vmvnq_u32(vceqq_f32(a.v, b.v))); }
  static BW_INLINE F32 select(M32<4> m, F32 a, F32 b) { return F32(vbslq_f32(m.v, a.v, b.v)); }
  static BW_INLINE U32<4> bits(F32 a) { return U32<4>(vreinterpretq_u32_f32(a.v)); }
  static BW_INLINE F32 fromBits(U32<4> a) { return F32(vreinterpretq_f32_u32(a.v)); }
  static BW_INLINE U32<4> truncate(F32 a) { return U32<4>(vreinterpretq_u32_s32(vcvtq_s32_f32(a.v))); }
  BW_INLINE float lane(int l) const {
    float t[4];
    vst1q_f32(t, v);
    return t[l];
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
  // This path goes through 64-bit integers and so could hold values past 2^31 that the 32-bit x86
  // conversion cannot; keeping to the stated range is what makes the two agree.
  static BW_INLINE F64 truncate(F64 a) { return F64(vcvtq_f64_s64(vcvtq_s64_f64(a.v))); }
  static BW_INLINE F64 widen(F32<2> a);
  static BW_INLINE F32<2> narrow(F64 a);
  static BW_INLINE U32<2> lowWords(F64 a);
};

#endif  // BW_LANES_NEON

// ---- wider lanes: blocks side by side -----------------------------------------------------

template <int N>
struct M32 {
  // Lanes per block. floatBlock returns a divisor of N, so N / B blocks cover the width exactly
  // and there are no padding lanes to mask off.
  static constexpr int B = floatBlock(N);
  // With B equal to N the type would contain itself; a width that fits one register must have a
  // specialisation instead.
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
    // Block i holds the lanes from B * i on, so its bits move up by that much: with B = 4, lane 1
    // of block 1 sets bit 5. The 32-bit result has room for N up to 32.
    for (int i = 0; i < N / B; ++i) bits |= b[i].laneBits() << (B * i);
    return bits;
  }
};

template <int N>
struct U32 {
  static constexpr int B = floatBlock(N);
  static_assert(B < N, "a native width has its own form");
  // Block i holds lanes B * i to B * i + B - 1. load, store and lane all count on this order.
  U32<B> b[N / B];
  U32() = default;
  BW_INLINE explicit U32(uint32_t x) {
    for (U32<B>& k : b) k = U32<B>(x);
  }
  static BW_INLINE U32 load(const uint32_t* p) {
    U32 r;
    for (int i = 0; i < N / B; ++i) r.b[i] = U32<B>::load(p + B * i);
    return r;
  }
  BW_INLINE void store(uint32_t* p) const {
    for (int i = 0; i < N / B; ++i) b[i].store(p + B * i);
  }
// Generates a member that applies the block operation of the same name to each pair of blocks. It
// is undefined right after its uses, because F32 and F64 define their own macro under this name.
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
    // The template keyword is needed because U32<B> depends on N; without it the compiler would
    // read the following < as less-than.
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
    // The mask is split by floatBlock(N) too, so m.b[i] covers the same lanes as x.b[i] and
    // y.b[i].
    for (int i = 0; i < N / B; ++i) r.b[i] = U32<B>::select(m.b[i], x.b[i], y.b[i]);
    return r;
  }
  static BW_INLINE F32<N> toFloat(U32 x);
  static BW_INLINE void mulWide(U32 x, U32 y, U32& high, U32& low) {
    // x and y are passed by value, so a caller may name the same variable as an input and as high
    // or low.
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
// The counterpart of BW_LANES_MAP2 for comparisons: the blocks' results are collected in a mask
// instead of in numbers.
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
};

template <int N>
BW_INLINE F32<N> U32<N>::toFloat(U32 x) {
  F32<N> r;
  for (int i = 0; i < N / B; ++i) r.b[i] = U32<B>::toFloat(x.b[i]);
  return r;
}

template <int N>
struct M64 {
  // Has to split exactly as F64<N> does, because select pairs m.b[i] with x.b[i].
  static constexpr int B = doubleBlock(N);
  static_assert(B < N, "a native width has its own form");
  M64<B> b[N / B];
};

template <int N>
struct F64 {
  // The block size follows the doubles, not the floats: under AVX2 an F64<8> is two blocks while
  // F32<8> is a single register. widen, narrow and lowWords bridge that difference.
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
  static BW_INLINE F64 widen(F32<N> x);
  static BW_INLINE F32<N> narrow(F64 x);
  static BW_INLINE U32<N> lowWords(F64 x);
};


#if defined(BW_LANES_SSE2) || defined(BW_LANES_NEON)
// Two float lanes are two single lanes; their pair of doubles goes through memory.
BW_INLINE F64<2> F64<2>::widen(F32<2> a) {
  // An F32<2> is two separate single lanes even where doubles come in pairs, so each one is
  // widened by itself. Widening is exact, so no rounding mode is involved.
  double t[2] = {static_cast<double>(a.b[0].v), static_cast<double>(a.b[1].v)};
#if defined(BW_LANES_SSE2)
  return F64<2>(_mm_loadu_pd(t));
#else
  return F64<2>(vld1q_f64(t));
#endif
}
BW_INLINE F32<2> F64<2>::narrow(F64 a) {
  // Each double is rounded by the same scalar conversion as in F64<1>::narrow.
  double t[2];
#if defined(BW_LANES_SSE2)
  _mm_storeu_pd(t, a.v);
#else
  vst1q_f64(t, a.v);
#endif
  F32<2> r;
  r.b[0] = F32<1>(static_cast<float>(t[0]));
  r.b[1] = F32<1>(static_cast<float>(t[1]));
  return r;
}
BW_INLINE U32<2> F64<2>::lowWords(F64 a) {
  uint64_t t[2];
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
  // The choice must be made with if constexpr: a native type has no member b, so the other branch
  // would not compile for it.
  if constexpr (floatBlock(N) == N) {
    (void)i;
    return x;
  } else {
    return x.b[i];
  }
}
template <int N>
BW_INLINE void setFloatBlock(F32<N>& x, int i, F32<floatBlock(N)> v) {
  // A type that is one native register has just block 0, and setting it replaces the whole value;
  // any other lanes of a wider type keep what they held.
  if constexpr (floatBlock(N) == N) {
    (void)i;
    x = v;
  } else {
    x.b[i] = v;
  }
}
template <int N>
BW_INLINE void setIntBlock(U32<N>& x, int i, U32<floatBlock(N)> v) {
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
// _mm_cvtps_pd converts the two lowest lanes, so lanes 2 and 3 are copied down first.
BW_INLINE F64<2> widenHigh(F32<4> x) { return F64<2>(_mm_cvtps_pd(_mm_movehl_ps(x.v, x.v))); }
BW_INLINE F32<4> narrowPair(F64<2> lo, F64<2> hi) {
  // Each conversion leaves its two floats in the lower half of a register; movelh then places the
  // pair from hi above the pair from lo.
  return F32<4>(_mm_movelh_ps(_mm_cvtpd_ps(lo.v), _mm_cvtpd_ps(hi.v)));
}
BW_INLINE U32<4> lowWordsPair(F64<2> lo, F64<2> hi) {
  // Seen as 32-bit words, the low halves of the doubles are words 0 and 2 of each register, and
  // the shuffle takes those two from lo and then from hi.
  return U32<4>(_mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(lo.v), _mm_castpd_ps(hi.v), _MM_SHUFFLE(2, 0, 2, 0))));
}
#endif
#if defined(BW_LANES_AVX2)
BW_INLINE F64<4> widenLow(F32<8> x) { return F64<4>(_mm256_cvtps_pd(_mm256_castps256_ps128(x.v))); }
BW_INLINE F64<4> widenHigh(F32<8> x) { return F64<4>(_mm256_cvtps_pd(_mm256_extractf128_ps(x.v, 1))); }
BW_INLINE F32<8> narrowPair(F64<4> lo, F64<4> hi) {
  // The widening cast leaves the upper half undefined until the insert fills it, so both steps
  // belong together.
  return F32<8>(_mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo.v)), _mm256_cvtpd_ps(hi.v), 1));
}
BW_INLINE U32<8> lowWordsPair(F64<4> lo, F64<4> hi) {
  const U32<4> a = F64<4>::lowWords(lo), b = F64<4>::lowWords(hi);
  return U32<8>(_mm256_inserti128_si256(_mm256_castsi128_si256(a.v), b.v, 1));
}
#endif
#if defined(BW_LANES_NEON)
BW_INLINE F64<2> widenLow(F32<4> x) { return F64<2>(vcvt_f64_f32(vget_low_f32(x.v))); }
BW_INLINE F64<2> widenHigh(F32<4> x) { return F64<2>(vcvt_high_f64_f32(x.v)); }
BW_INLINE F32<4> narrowPair(F64<2> lo, F64<2> hi) { return F32<4>(vcvt_high_f32_f64(vcvt_f32_f64(lo.v), hi.v)); }
BW_INLINE U32<4> lowWordsPair(F64<2> lo, F64<2> hi) {
  // The even-numbered words of the two registers are the low halves of the four doubles, in lane
  // order.
  return U32<4>(vuzp1q_u32(vreinterpretq_u32_f64(lo.v), vreinterpretq_u32_f64(hi.v)));
}
#endif

template <int N>
BW_INLINE F64<N> F64<N>::widen(F32<N> x) {
  // Float and double blocks may differ in size, so the loop goes by float blocks. With SSE2 and N
  // = 8, FB is 4 and B is 2: float block 1, lanes 4 to 7, fills double blocks 2 and 3.
  constexpr int FB = floatBlock(N);
  F64<N> r;
  for (int i = 0; i < N / FB; ++i) {
    const F32<FB> f = floatBlockOf(x, i);
    if constexpr (FB == B) {
      // Equal sizes occur in the build without vectors, where both are 1, and under AVX2 at N =
      // 12, where both are 4.
      r.b[i] = F64<B>::widen(f);
    } else {
      // Rejects a width such as 6 on SSE2 at compile time: its floats are single lanes but its
      // doubles come in pairs, so one float block would be half a double block.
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
      // The result is set through setFloatBlock because F32<N> may be one register with no array
      // of blocks, as F32<4> is on SSE2 while F64<4> is two registers.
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
// Template deduction does not look through conversions, so a float operand needs overloads of its
// own. They spread the number over the lanes and use the same operation as for two vectors.
template <int N> BW_INLINE F32<N> operator+(F32<N> a, float b) { return F32<N>::add(a, F32<N>(b)); }
template <int N> BW_INLINE F32<N> operator-(F32<N> a, float b) { return F32<N>::sub(a, F32<N>(b)); }
template <int N> BW_INLINE F32<N> operator*(F32<N> a, float b) { return F32<N>::mul(a, F32<N>(b)); }
template <int N> BW_INLINE F32<N> operator/(F32<N> a, float b) { return F32<N>::div(a, F32<N>(b)); }
template <int N> BW_INLINE F32<N> operator+(float a, F32<N> b) { return F32<N>::add(F32<N>(a), b); }
template <int N> BW_INLINE F32<N> operator-(float a, F32<N> b) { return F32<N>::sub(F32<N>(a), b); }
template <int N> BW_INLINE F32<N> operator*(float a, F32<N> b) { return F32<N>::mul(F32<N>(a), b); }
template <int N> BW_INLINE F32<N> operator/(float a, F32<N> b) { return F32<N>::div(F32<N>(a), b); }
// Built from the plain operators, so a += b and a = a + b give the same bits.
template <int N> BW_INLINE F32<N>& operator+=(F32<N>& a, F32<N> b) { return a = a + b; }
template <int N> BW_INLINE F32<N>& operator-=(F32<N>& a, F32<N> b) { return a = a - b; }
template <int N> BW_INLINE F32<N>& operator*=(F32<N>& a, F32<N> b) { return a = a * b; }
template <int N> BW_INLINE M32<N> operator<(F32<N> a, F32<N> b) { return F32<N>::lt(a, b); }
template <int N> BW_INLINE M32<N> operator<=(F32<N> a, F32<N> b) { return F32<N>::le(a, b); }
// Swaps the operands of lt rather than inverting <=, because an inverted comparison would turn
// true for NaN.
template <int N> BW_INLINE M32<N> operator>(F32<N> a, F32<N> b) { return F32<N>::lt(b, a); }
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
// S comes first so that a caller can name it and leave N to be deduced, as in shiftLeft<3>(x).
template <int S, int N> BW_INLINE U32<N> shiftLeft(U32<N> a) { return U32<N>::template shiftLeft<S>(a); }
template <int S, int N> BW_INLINE U32<N> shiftRight(U32<N> a) { return U32<N>::template shiftRight<S>(a); }
template <int S, int N> BW_INLINE U32<N> shiftRightSigned(U32<N> a) { return U32<N>::template shiftRightSigned<S>(a); }
// a < b as unsigned 32-bit numbers.
template <int N> BW_INLINE M32<N> below(U32<N> a, U32<N> b) { return U32<N>::below(a, b); }
template <int N> BW_INLINE M32<N> below(U32<N> a, uint32_t b) { return U32<N>::below(a, U32<N>(b)); }
// The 64-bit product of a and b, as its high and low words.
template <int N> BW_INLINE void mulWide(U32<N> a, U32<N> b, U32<N>& high, U32<N>& low) { U32<N>::mulWide(a, b, high, low); }

template <int N> BW_INLINE M32<N> operator&(M32<N> a, M32<N> b) { return M32<N>::band(a, b); }
template <int N> BW_INLINE M32<N> operator|(M32<N> a, M32<N> b) { return M32<N>::bor(a, b); }
template <int N> BW_INLINE M32<N> operator!(M32<N> a) { return M32<N>::bnot(a); }
// Not a, and b.
template <int N> BW_INLINE M32<N> andNot(M32<N> a, M32<N> b) { return M32<N>::andNot(a, b); }
template <int N> BW_INLINE bool anyOf(M32<N> a) {
  if constexpr (floatBlock(N) < N) {
    // One test of the blocks' union.
    M32<floatBlock(N)> u = a.b[0];
    for (int i = 1; i < N / floatBlock(N); ++i) u = u | a.b[i];
    return u.laneBits() != 0;
  } else {
    return a.laneBits() != 0;
  }
}
// For N = 8 all lanes true means 255. A width of 32 has its own constant because shifting a 32-bit
// 1 by 32 places is undefined.
template <int N> BW_INLINE bool allOf(M32<N> a) { return a.laneBits() == (N == 32 ? ~0u : (1u << N) - 1u); }
template <int N> BW_INLINE bool noneOf(M32<N> a) { return !anyOf(a); }

template <int N> BW_INLINE F64<N> operator+(F64<N> a, F64<N> b) { return F64<N>::add(a, b); }
template <int N> BW_INLINE F64<N> operator-(F64<N> a, F64<N> b) { return F64<N>::sub(a, b); }
template <int N> BW_INLINE F64<N> operator*(F64<N> a, F64<N> b) { return F64<N>::mul(a, b); }
template <int N> BW_INLINE F64<N> operator/(F64<N> a, F64<N> b) { return F64<N>::div(a, b); }
template <int N> BW_INLINE M64<N> operator<(F64<N> a, F64<N> b) { return F64<N>::lt(a, b); }
template <int N> BW_INLINE M64<N> operator>=(F64<N> a, F64<N> b) { return F64<N>::le(b, a); }

// a < b ? a : b and a > b ? a : b, lane by lane: the second operand when they are unordered.
template <int N> BW_INLINE F32<N> minOf(F32<N> a, F32<N> b) { return F32<N>::min(a, b); }
template <int N> BW_INLINE F32<N> maxOf(F32<N> a, F32<N> b) { return F32<N>::max(a, b); }
template <int N> BW_INLINE F32<N> sqrt(F32<N> a) { return F32<N>::sqrt(a); }
template <int N> BW_INLINE F32<N> select(M32<N> m, F32<N> a, F32<N> b) { return F32<N>::select(m, a, b); }
template <int N> BW_INLINE U32<N> select(M32<N> m, U32<N> a, U32<N> b) { return U32<N>::select(m, a, b); }
template <int N> BW_INLINE F64<N> select(M64<N> m, F64<N> a, F64<N> b) { return F64<N>::select(m, a, b); }
template <int N> BW_INLINE U32<N> bitsOf(F32<N> a) { return F32<N>::bits(a); }
template <int N> BW_INLINE F32<N> floatsOf(U32<N> a) { return F32<N>::fromBits(a); }
// Each lane as a signed 32-bit integer, converted to float (rounded to nearest).
template <int N> BW_INLINE F32<N> toFloat(U32<N> a) { return U32<N>::toFloat(a); }
// Each lane rounded toward zero to a signed 32-bit integer (|x| < 2^31).
template <int N> BW_INLINE U32<N> truncateToInt(F32<N> a) { return F32<N>::truncate(a); }
// Clears the sign bit and nothing else, so -0 becomes +0 and a NaN stays a NaN.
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
  // get is called once per lane in rising order, so one with side effects, such as advancing a
  // generator, serves lanes 0 to N - 1 in turn.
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
  // Just the first used lanes are handed to put, so a vector that is only partly filled writes
  // nothing for its spare lanes. used must not exceed N, the size of t.
  for (int l = 0; l < used; ++l) put(l, t[l]);
}
template <int N, class Put>
BW_INLINE void scatterIntLanes(U32<N> v, int used, Put put) {
  uint32_t t[N];
  v.store(t);
  for (int l = 0; l < used; ++l) put(l, t[l]);
}
template <int N>
BW_INLINE M32<N> maskOf(uint32_t laneBits) {
  uint32_t t[N];
  // Each bit becomes a lane of all ones or all zeros, and the comparison with all ones turns that
  // into whatever mask form the width has. A value of 5 makes lanes 0 and 2 true.
  for (int l = 0; l < N; ++l) t[l] = ((laneBits >> l) & 1u) ? ~0u : 0u;
  return U32<N>::load(t) == ~0u;
}

// ---- lanes over buffers --------------------------------------------------------------------

// Transposes a B x B block in place: afterwards m[i] holds what lane i of every m[j] held.
template <int B>
BW_INLINE void transposeBlock(F32<B>* m) {
  // A block of one lane is its own transpose.
  if constexpr (B == 1) {
    (void)m;
#if defined(BW_LANES_SSE2)
  } else if constexpr (B == 4) {
    // The macro writes its results back into its four arguments, so it has to be given the v
    // members themselves and not copies.
    _MM_TRANSPOSE4_PS(m[0].v, m[1].v, m[2].v, m[3].v);
#endif
#if defined(BW_LANES_NEON)
  } else if constexpr (B == 4) {
    // First each pair of rows is transposed two by two: a holds lane 0 of rows 0 and 1 and then
    // lane 2 of both, b holds lanes 1 and 3, and c and d hold the same for rows 2 and 3.
    const float32x4_t a = vtrn1q_f32(m[0].v, m[1].v), b = vtrn2q_f32(m[0].v, m[1].v);
    const float32x4_t c = vtrn1q_f32(m[2].v, m[3].v), d = vtrn2q_f32(m[2].v, m[3].v);
    // Treating two floats as one double moves whole pairs: the lower pairs of a and c form lane 0
    // of all four rows, and their upper pairs form lane 2, which is why the same two registers
    // serve m[0] and m[2].
    m[0] = F32<4>(vreinterpretq_f32_f64(vtrn1q_f64(vreinterpretq_f64_f32(a), vreinterpretq_f64_f32(c))));
    m[1] = F32<4>(vreinterpretq_f32_f64(vtrn1q_f64(vreinterpretq_f64_f32(b), vreinterpretq_f64_f32(d))));
    m[2] = F32<4>(vreinterpretq_f32_f64(vtrn2q_f64(vreinterpretq_f64_f32(a), vreinterpretq_f64_f32(c))));
    m[3] = F32<4>(vreinterpretq_f32_f64(vtrn2q_f64(vreinterpretq_f64_f32(b), vreinterpretq_f64_f32(d))));
#endif
#if defined(BW_LANES_AVX2)
  } else if constexpr (B == 8) {
    // The first of three stages interleaves neighbouring rows within each 128-bit half: t0 gets
    // lanes 0 and 1 of rows 0 and 1 in its lower half and lanes 4 and 5 in its upper half.
    const __m256 t0 = _mm256_unpacklo_ps(m[0].v, m[1].v), t1 = _mm256_unpackhi_ps(m[0].v, m[1].v);
    const __m256 t2 = _mm256_unpacklo_ps(m[2].v, m[3].v), t3 = _mm256_unpackhi_ps(m[2].v, m[3].v);
    const __m256 t4 = _mm256_unpacklo_ps(m[4].v, m[5].v), t5 = _mm256_unpackhi_ps(m[4].v, m[5].v);
    const __m256 t6 = _mm256_unpacklo_ps(m[6].v, m[7].v), t7 = _mm256_unpackhi_ps(m[6].v, m[7].v);
    // The second stage joins pairs into fours: u0 holds lane 0 of rows 0 to 3 below and lane 4 of
    // the same rows above, and u4 holds the same for rows 4 to 7.
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    // The last stage crosses the halves. 0x20 joins the lower halves of its operands and 0x31 the
    // upper ones, so u0 and u4 give lane 0 of all rows here and lane 4 in m[4].
    m[0] = F32<8>(_mm256_permute2f128_ps(u0, u4, 0x20));
    m[1] = F32<8>(_mm256_permute2f128_ps(u1, u5, 0x20));
    m[2] = F32<8>(_mm256_permute2f128_ps(u2, u6, 0x20));
    m[3] = F32<8>(_mm256_permute2f128_ps(u3, u7, 0x20));
    m[4] = F32<8>(_mm256_permute2f128_ps(u0, u4, 0x31));
    m[5] = F32<8>(_mm256_permute2f128_ps(u1, u5, 0x31));
    m[6] = F32<8>(_mm256_permute2f128_ps(u2, u6, 0x31));
    m[7] = F32<8>(_mm256_permute2f128_ps(u3, u7, 0x31));
#endif
  } else {
    // The general path goes through memory. The whole block is stored before any m[i] is replaced,
    // because the new m[0] needs lane 0 of every old row.
    float t[B][B];
    for (int i = 0; i < B; ++i) m[i].store(t[i]);
    for (int i = 0; i < B; ++i) {
      float c[B];
      for (int j = 0; j < B; ++j) c[j] = t[j][i];
      m[i] = F32<B>::load(c);
    }
  }
}

// B samples from each of B rows (row r from rows[r][k * Stride] on) as lanes: afterwards t[i]
// holds sample k + i of rows 0..B-1.
template <int B, int Stride>
BW_INLINE void loadColumns(const float* const* rows, int k, F32<B>* t) {
  if constexpr (Stride == 1) {
    // Each row is loaded as it lies in memory and the block is then turned, so B loads and one
    // transpose replace B * B single reads.
    for (int r = 0; r < B; ++r) t[r] = F32<B>::load(rows[r] + k);
    transposeBlock<B>(t);
  } else {
    // Samples that are Stride apart cannot be loaded as one vector and are picked singly: with
    // Stride 2 and k = 4, t[1] takes element 10 of every row.
    for (int i = 0; i < B; ++i) t[i] = gatherLanes<B>([&](int r) { return rows[r][(k + i) * Stride]; });
  }
}

// The inverse of loadColumns.
template <int B, int Stride>
BW_INLINE void storeColumns(float* const* rows, int k, const F32<B>* t) {
  // The transpose works in place and t belongs to the caller, so it is done on a copy.
  F32<B> m[B];
  for (int i = 0; i < B; ++i) m[i] = t[i];
  if constexpr (Stride == 1) {
    // Transposing twice restores the original, so the routine used for loading serves for storing
    // as well.
    transposeBlock<B>(m);
    for (int r = 0; r < B; ++r) m[r].store(rows[r] + k);
  } else {
    for (int i = 0; i < B; ++i) scatterLanes<B>(m[i], B, [&](int r, float v) { rows[r][(k + i) * Stride] = v; });
  }
}

// B / 2 frames from each of B / 2 interleaved stereo rows (row r from rows[r][2k] on) as
// lanes 2r (left) and 2r + 1 (right): afterwards t[i] holds frame k + i of every row.
template <int B>
BW_INLINE void loadStereoColumns(const float* const* rows, int k, F32<B>* t) {
  static_assert(B % 2 == 0, "stereo lanes come in pairs");
#if defined(BW_LANES_SSE2)
  if constexpr (B == 4) {
    const __m128 a = _mm_loadu_ps(rows[0] + 2 * k), b = _mm_loadu_ps(rows[1] + 2 * k);
    // a is left 0, right 0, left 1, right 1 of row 0. movelh joins the first frames of both rows.
    // movehl joins the second frames but places its second operand's half lowest, hence b before
    // a.
    t[0] = F32<4>(_mm_movelh_ps(a, b));
    t[1] = F32<4>(_mm_movehl_ps(b, a));
    return;
  }
#endif
#if defined(BW_LANES_NEON)
  if constexpr (B == 4) {
    const float64x2_t a = vreinterpretq_f64_f32(vld1q_f32(rows[0] + 2 * k));
    const float64x2_t b = vreinterpretq_f64_f32(vld1q_f32(rows[1] + 2 * k));
    // Seen as doubles, one element is one stereo frame: the first frame of each row goes to t[0]
    // and the second to t[1].
    t[0] = F32<4>(vreinterpretq_f32_f64(vtrn1q_f64(a, b)));
    t[1] = F32<4>(vreinterpretq_f32_f64(vtrn2q_f64(a, b)));
    return;
  }
#endif
#if defined(BW_LANES_AVX2)
  if constexpr (B == 8) {
    // Four rows of four frames: a 4 x 4 transpose of frames (pairs of floats).
    const __m256d r0 = _mm256_castps_pd(_mm256_loadu_ps(rows[0] + 2 * k));
    const __m256d r1 = _mm256_castps_pd(_mm256_loadu_ps(rows[1] + 2 * k));
    const __m256d r2 = _mm256_castps_pd(_mm256_loadu_ps(rows[2] + 2 * k));
    const __m256d r3 = _mm256_castps_pd(_mm256_loadu_ps(rows[3] + 2 * k));
    // a receives frames 0 and 2 of rows 0 and 1, b frames 1 and 3; c and d hold the same for rows
    // 2 and 3.
    const __m256d a = _mm256_unpacklo_pd(r0, r1), b = _mm256_unpackhi_pd(r0, r1);
    const __m256d c = _mm256_unpacklo_pd(r2, r3), d = _mm256_unpackhi_pd(r2, r3);
    // Joining the lower halves of a and c gives frame 0 of all four rows, and joining their upper
    // halves with 0x31 gives frame 2.
    t[0] = F32<8>(_mm256_castpd_ps(_mm256_permute2f128_pd(a, c, 0x20)));
    t[1] = F32<8>(_mm256_castpd_ps(_mm256_permute2f128_pd(b, d, 0x20)));
    t[2] = F32<8>(_mm256_castpd_ps(_mm256_permute2f128_pd(a, c, 0x31)));
    t[3] = F32<8>(_mm256_castpd_ps(_mm256_permute2f128_pd(b, d, 0x31)));
    return;
  }
#endif
  // Lane l belongs to row l / 2 and its lowest bit picks the side, so lane 5 is the right sample
  // of row 2.
  for (int i = 0; i < B / 2; ++i)
    t[i] = gatherLanes<B>([&](int l) { return rows[l / 2][2 * (k + i) + (l & 1)]; });
}

// The inverse of loadStereoColumns.
template <int B>
BW_INLINE void storeStereoColumns(float* const* rows, int k, const F32<B>* t) {
#if defined(BW_LANES_SSE2)
  if constexpr (B == 4) {
    // For two rows of two frames this regrouping is its own inverse, so the two moves of the load
    // put the frames back.
    _mm_storeu_ps(rows[0] + 2 * k, _mm_movelh_ps(t[0].v, t[1].v));
    _mm_storeu_ps(rows[1] + 2 * k, _mm_movehl_ps(t[1].v, t[0].v));
    return;
  }
#endif
#if defined(BW_LANES_NEON)
  if constexpr (B == 4) {
    const float64x2_t a = vreinterpretq_f64_f32(t[0].v), b = vreinterpretq_f64_f32(t[1].v);
    vst1q_f32(rows[0] + 2 * k, vreinterpretq_f32_f64(vtrn1q_f64(a, b)));
    vst1q_f32(rows[1] + 2 * k, vreinterpretq_f32_f64(vtrn2q_f64(a, b)));
    return;
  }
#endif
#if defined(BW_LANES_AVX2)
  if constexpr (B == 8) {
    const __m256d r0 = _mm256_castps_pd(t[0].v), r1 = _mm256_castps_pd(t[1].v);
    const __m256d r2 = _mm256_castps_pd(t[2].v), r3 = _mm256_castps_pd(t[3].v);
    // The same 4 x 4 exchange of rows and frames as in the load; done a second time it restores
    // the rows.
    const __m256d a = _mm256_unpacklo_pd(r0, r1), b = _mm256_unpackhi_pd(r0, r1);
    const __m256d c = _mm256_unpacklo_pd(r2, r3), d = _mm256_unpackhi_pd(r2, r3);
    _mm256_storeu_ps(rows[0] + 2 * k, _mm256_castpd_ps(_mm256_permute2f128_pd(a, c, 0x20)));
    _mm256_storeu_ps(rows[1] + 2 * k, _mm256_castpd_ps(_mm256_permute2f128_pd(b, d, 0x20)));
    _mm256_storeu_ps(rows[2] + 2 * k, _mm256_castpd_ps(_mm256_permute2f128_pd(a, c, 0x31)));
    _mm256_storeu_ps(rows[3] + 2 * k, _mm256_castpd_ps(_mm256_permute2f128_pd(b, d, 0x31)));
    return;
  }
#endif
  for (int i = 0; i < B / 2; ++i)
    scatterLanes<B>(t[i], B, [&](int l, float v) { rows[l / 2][2 * (k + i) + (l & 1)] = v; });
}

// N interleaved pairs from p on (frames of a stereo buffer) as two lane sets: lane l of even
// holds p[2l], lane l of odd holds p[2l + 1].
template <int N>
BW_INLINE void loadPairs(const float* p, F32<N>& even, F32<N>& odd) {
  constexpr int B = floatBlock(N);
  if constexpr (N == 1) {
    even = F32<1>(p[0]);
    odd = F32<1>(p[1]);
  } else if constexpr (B < N) {
    // A block of B pairs takes 2 * B floats, so with B = 4 the second block begins at p + 8.
    for (int i = 0; i < N / B; ++i) loadPairs<B>(p + 2 * B * i, even.b[i], odd.b[i]);
#if defined(BW_LANES_SSE2)
  } else if constexpr (N == 4) {
    const __m128 a = _mm_loadu_ps(p), b = _mm_loadu_ps(p + 4);
    // a is p[0] to p[3] and b is p[4] to p[7]: the first shuffle picks elements 0, 2, 4 and 6, the
    // second 1, 3, 5 and 7.
    even = F32<4>(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    odd = F32<4>(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
#endif
#if defined(BW_LANES_AVX2)
  } else if constexpr (N == 8) {
    const __m256 a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8);
    // Within each 128-bit half, then the four pairs of lanes back in order.
    const __m256 e = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 o = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    // After the shuffle the lanes stand in the order 0, 1, 4, 5, 2, 3, 6, 7. Moving them as pairs
    // and exchanging the two middle pairs gives 0 to 7.
    even = F32<8>(_mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(e), _MM_SHUFFLE(3, 1, 2, 0))));
    odd = F32<8>(_mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(o), _MM_SHUFFLE(3, 1, 2, 0))));
#endif
#if defined(BW_LANES_NEON)
  } else if constexpr (N == 4) {
    // vld2q_f32 separates the two sides while it loads, so no shuffle is needed afterwards.
    const float32x4x2_t v = vld2q_f32(p);
    even = F32<4>(v.val[0]);
    odd = F32<4>(v.val[1]);
#endif
  } else {
    float e[N], o[N];
    for (int l = 0; l < N; ++l) {
      e[l] = p[2 * l];
      o[l] = p[2 * l + 1];
    }
    even = F32<N>::load(e);
    odd = F32<N>::load(o);
  }
}

// The inverse of loadPairs.
template <int N>
BW_INLINE void storePairs(float* p, F32<N> even, F32<N> odd) {
  constexpr int B = floatBlock(N);
  if constexpr (N == 1) {
    p[0] = even.v;
    p[1] = odd.v;
  } else if constexpr (B < N) {
    for (int i = 0; i < N / B; ++i) storePairs<B>(p + 2 * B * i, even.b[i], odd.b[i]);
#if defined(BW_LANES_SSE2)
  } else if constexpr (N == 4) {
    // The lower unpack interleaves lanes 0 and 1 of both inputs and the upper one lanes 2 and 3,
    // which is already the order in memory.
    _mm_storeu_ps(p, _mm_unpacklo_ps(even.v, odd.v));
    _mm_storeu_ps(p + 4, _mm_unpackhi_ps(even.v, odd.v));
#endif
#if defined(BW_LANES_AVX2)
  } else if constexpr (N == 8) {
    const __m256 lo = _mm256_unpacklo_ps(even.v, odd.v), hi = _mm256_unpackhi_ps(even.v, odd.v);
    // Interleaving stays within the 128-bit halves, so lo holds pairs 0, 1, 4, 5 and hi holds 2,
    // 3, 6, 7. Joining the lower halves gives pairs 0 to 3 and the upper halves pairs 4 to 7.
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
#endif
#if defined(BW_LANES_NEON)
  } else if constexpr (N == 4) {
    float32x4x2_t v;
    v.val[0] = even.v;
    v.val[1] = odd.v;
    vst2q_f32(p, v);
#endif
  } else {
    float e[N], o[N];
    even.store(e);
    odd.store(o);
    for (int l = 0; l < N; ++l) {
      p[2 * l] = e[l];
      p[2 * l + 1] = o[l];
    }
  }
}

// runLanes over N / 2 interleaved stereo buffers, lanes 2c and 2c + 1 the left and right
// samples of buffer c: step(x) receives frame k of every buffer and returns what goes back.
// Without Write the frames are only read and step returns nothing.
template <int N, bool Write = true, class Step>
BW_INLINE void runStereoLanes(const float* const* in, float* const* out, int n, Step step) {
  constexpr int B = floatBlock(N);
  // Native vectors per step. For 8 lanes on SSE2, B is 4 and V is 2, and each vector covers two
  // stereo buffers.
  constexpr int V = N / B;
  static_assert(N % 2 == 0, "stereo lanes come in pairs");
  int k = 0;
  if constexpr (B > 1) {
    // A pass takes B / 2 frames, because one native vector loaded from a buffer holds that many.
    // With B = 4 and n = 7, passes begin at 0, 2 and 4, and frame 6 is left for the loop at the
    // end.
    for (; k + B / 2 <= n; k += B / 2) {
      F32<B> x[V][B / 2];
      // Vector j serves the B / 2 buffers from index (B / 2) * j on. All loads of a pass come
      // before its stores, so a buffer may be processed in place.
      for (int j = 0; j < V; ++j) loadStereoColumns<B>(in + (B / 2) * j, k, x[j]);
      F32<B> y[V][B / 2];
      // Frames reach step one at a time and in order, so it can carry state such as a filter's
      // memory from each frame to the next.
      for (int t = 0; t < B / 2; ++t) {
        F32<N> xs;
        for (int j = 0; j < V; ++j) setFloatBlock(xs, j, x[j][t]);
        if constexpr (Write) {
          const F32<N> ys = step(xs);
          for (int j = 0; j < V; ++j) y[j][t] = floatBlockOf(ys, j);
        } else {
          step(xs);
        }
      }
      // Without Write the out pointer may be null, so no statement outside these conditions may
      // touch it.
      if constexpr (Write)
        for (int j = 0; j < V; ++j) storeStereoColumns<B>(out + (B / 2) * j, k, y[j]);
    }
  }
  // Handles the fewer than B / 2 frames that remain, or all of them when B is 1. step still gets
  // its full N lanes, so its state carries on without a special case.
  for (; k < n; ++k) {
    float t[N];
    for (int l = 0; l < N; ++l) t[l] = in[l / 2][2 * k + (l & 1)];
    if constexpr (Write) {
      const F32<N> ys = step(F32<N>::load(t));
      ys.store(t);
      for (int l = 0; l < N; ++l) out[l / 2][2 * k + (l & 1)] = t[l];
    } else {
      step(F32<N>::load(t));
    }
  }
}

template <int N, class Visit>
BW_INLINE void scanStereoLanes(const float* const* in, int n, Visit visit) {
  // The null out pointer is never read, since every use of it is compiled out when Write is false.
  runStereoLanes<N, false>(in, nullptr, n, visit);
}

// Feeds N lanes sample by sample: step(x) receives sample k of every lane (lane l reads
// in[l][k * Stride]) and returns what lane l writes at out[l][k * Stride]. Blocks of samples
// are loaded and transposed; all loads of a block happen before its stores, so a lane may work
// in place.
template <int N, int Stride = 1, class Step>
BW_INLINE void runLanes(const float* const* in, float* const* out, int n, Step step) {
  constexpr int B = floatBlock(N);
  constexpr int V = N / B;
  int k = 0;
  if constexpr (B > 1) {
    // Each native vector takes a square of B lanes by B samples, the shape that transposeBlock can
    // turn. With B = 4 and n = 10, passes begin at 0 and 4, and samples 8 and 9 go to the loop at
    // the end.
    for (; k + B <= n; k += B) {
      F32<B> x[V][B];
      // Afterwards x[j][t] holds sample k + t of lanes B * j to B * j + B - 1.
      for (int j = 0; j < V; ++j) loadColumns<B, Stride>(in + B * j, k, x[j]);
      F32<B> y[V][B];
      // The gain comes from the lanes, not from taking samples together: step has returned for one
      // sample before it sees the next, so feedback inside it works.
      for (int t = 0; t < B; ++t) {
        F32<N> xs;
        for (int j = 0; j < V; ++j) setFloatBlock(xs, j, x[j][t]);
        const F32<N> ys = step(xs);
        for (int j = 0; j < V; ++j) y[j][t] = floatBlockOf(ys, j);
      }
      // A lane's output appears a whole block at a time. Working in place at the same offset is
      // fine, but an input that points into an output buffer at a shifted offset would read
      // samples not yet written, and the result would then depend on B.
      for (int j = 0; j < V; ++j) storeColumns<B, Stride>(out + B * j, k, y[j]);
    }
  }
  // Fewer than B samples are left here, or all n when B is 1. The state held by step continues
  // straight from the blocks.
  for (; k < n; ++k) {
    float t[N];
    for (int l = 0; l < N; ++l) t[l] = in[l][k * Stride];
    const F32<N> ys = step(F32<N>::load(t));
    ys.store(t);
    for (int l = 0; l < N; ++l) out[l][k * Stride] = t[l];
  }
}

// Visits n consecutive samples N at a time: step(std::integral_constant<int, N>(), k) for
// k = 0, N, 2N ... while N samples remain, then step(std::integral_constant<int, 1>(), k) for
// each one left, so one generic step serves the blocks and the tail.
template <int N, class Step>
BW_INLINE void forSamples(int n, Step step) {
  // The largest multiple of N within n: for N = 4 and n = 10 it is 8, so blocks begin at 0 and 4
  // and samples 8 and 9 go singly. It is 0 for N = 1 or an n of 0 or less. Unlike runLanes, this
  // puts consecutive samples side by side, so a block step must not need the result of the sample
  // before.
  const int whole = N > 1 && n > 0 ? n - n % N : 0;
  if constexpr (N > 1)
    for (int k = 0; k < whole; k += N) step(std::integral_constant<int, N>(), k);
  // The width arrives as a type, so a generic lambda is compiled once for N and once for 1 and can
  // use it as a template argument.
  for (int k = whole; k < n; ++k) step(std::integral_constant<int, 1>(), k);
}

// f(std::integral_constant<int, b>()) with b the count of blocks given at run time, 1 ... K
// (K when larger): a count of lanes chosen per call, as a compile-time constant.
template <int K, class F>
BW_INLINE void withLaneBlocks(int blocks, F f) {
  if constexpr (K > 1) {
    // Counts down from K, one test per level. With K = 4 and blocks = 2, levels 4 and 3 pass the
    // call on and level 2 runs f. A count of 0 or less ends at 1, since K = 1 has no test.
    if (blocks < K) {
      withLaneBlocks<K - 1>(blocks, f);
      // Without this return f would run again at each outer level, with a larger count.
      return;
    }
  }
  f(std::integral_constant<int, K>());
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
    // Both widths use the same native block and First lies on a block boundary, so whole registers
    // are copied. On SSE2, lanes 4 to 11 of 16 are blocks 1 and 2.
    F32<M> r;
    for (int i = 0; i < M / B; ++i) setFloatBlock(r, i, floatBlockOf(x, First / B + i));
    return r;
  } else {
    // Cuts that do not fall on whole shared blocks go through memory, such as lanes 4 to 7 of an
    // F32<8> under AVX2, which lie inside one register.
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
    for (int i = 0; i < M / B; ++i) setFloatBlock(x, First / B + i, floatBlockOf(v, i));
  } else {
    float t[N];
    // x is stored first so that the lanes outside the range keep their values when the whole
    // vector is loaded back.
    x.store(t);
    v.store(t + First);
    x = F32<N>::load(t);
  }
}

// ---- the platform's floating-point state and counter ----------------------------------------

struct FpState {
  // MXCSR with SSE2 and FPCR on 64-bit ARM; it stays 0 where fpEnterEngineMode has neither to
  // save.
  uint32_t control;
  // Filled on 32-bit x86 with SSE2 and 0 elsewhere, in which case fpLeaveEngineMode does not use
  // it.
  uint16_t x87;
};

// Saves the thread's floating-point mode and sets the engine's: round to nearest even, all
// exceptions masked, subnormals kept (no flush-to-zero), flags clear.
BW_INLINE FpState fpEnterEngineMode() {
  FpState s{};
#if defined(BW_LANES_SSE2)
  s.control = _mm_getcsr();
  // In 0x1F80 the six exception masks, bits 7 to 12, are set. Rounding bits 13 and 14 are 0 for
  // nearest, flush-to-zero (bit 15) and denormals-are-zero (bit 6) are off, and the six flags are
  // clear.
  _mm_setcsr(0x1F80u);
#if defined(__i386__)
  // 32-bit x86 code may do scalar arithmetic on the x87 unit, which has its own precision and
  // rounding, so MXCSR alone would not fix the results there.
  uint16_t cw = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  s.x87 = cw;
  // 24-bit precision, nearest, all exceptions masked, on a freshly initialised unit.
  const uint16_t engine = static_cast<uint16_t>((cw & 0xF0FFu) | 0x003Fu);
  // 0xF0FF clears bits 8 to 11, precision and rounding, and 0x3F sets the six exception masks.
  // fninit has to come first, because it resets the control word along with the flags and would
  // undo the fldcw.
  __asm__ __volatile__("fninit");
  __asm__ __volatile__("fldcw %0" : : "m"(engine));
#endif
#elif defined(__aarch64__)
  uint64_t fpcr = 0;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
  s.control = static_cast<uint32_t>(fpcr);
  // Clear the rounding mode (nearest), flush-to-zero, default-NaN, half-precision flush and
  // every exception trap.
  const uint64_t engine = fpcr & ~((3ull << 22) | (1ull << 24) | (1ull << 25) | (1ull << 19) | (0x9Full << 8));
  // Bits 22 and 23 hold the rounding mode, 24 flush-to-zero, 25 default-NaN, 19 the half-precision
  // flush, and 0x9F from bit 8 upwards the trap enables. The other bits keep the caller's setting.
  __asm__ __volatile__("msr fpcr, %0" : : "r"(engine));
  // On ARM the exception flags live in a register of their own, so clearing them takes this second
  // write.
  __asm__ __volatile__("msr fpsr, %0" : : "r"(0ull));
#endif
  return s;
}

BW_INLINE void fpLeaveEngineMode(const FpState& s) {
#if defined(BW_LANES_SSE2)
#if defined(__i386__)
  __asm__ __volatile__("fldcw %0" : : "m"(s.x87));
#endif
  // The word is restored whole, flags included, so exceptions raised while the engine's mode was
  // set do not show in the caller's flags.
  _mm_setcsr(s.control);
#elif defined(__aarch64__)
  const uint64_t fpcr = s.control;
  __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
#else
  (void)s;
#endif
}

// The floating-point control word as the thread has it now (the x87 one on 32-bit x86).
BW_INLINE uint32_t fpControlWord() {
#if defined(BW_LANES_SSE2)
  return _mm_getcsr();
#elif defined(__aarch64__)
  uint64_t fpcr = 0;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
  return static_cast<uint32_t>(fpcr);
#else
  // With no control register to read the answer is a fixed 0, and fpIsEngineMode returns true for
  // any word in such a build.
  return 0;
#endif
}

// Writes the control register (MXCSR, or FPCR on 64-bit ARM).
BW_INLINE void fpSetControlWord(uint32_t word) {
#if defined(BW_LANES_SSE2)
  _mm_setcsr(word);
#elif defined(__aarch64__)
  const uint64_t fpcr = word;
  __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
#else
  (void)word;
#endif
}

// word with flush-to-zero and rounding toward minus infinity set: a mode the engine must never
// render in.
BW_INLINE uint32_t fpFlushingRoundDown(uint32_t word) {
#if defined(BW_LANES_SSE2)
  // The rounding bits are cleared before the new value goes in; otherwise a word that rounds up,
  // 0x4000, would end as 0x6000, which is toward zero. 0x1F80 becomes 0xBF80.
  return (word & ~0x6000u) | 0x2000u | 0x8000u;  // RC = down, FTZ
#elif defined(__aarch64__)
  // Here the value 2 in bits 22 and 23 means toward minus infinity, so a word of 0 becomes
  // 0x01800000.
  return (word & ~(3u << 22)) | (2u << 22) | (1u << 24);  // RMode = toward minus, FZ
#else
  return word;
#endif
}

// Whether a control word is the engine's mode: nearest-even, exceptions masked, no flushing.
BW_INLINE bool fpIsEngineMode(uint32_t word) {
#if defined(BW_LANES_SSE2)
  // 0xFFC0 leaves out the six sticky flags, which arithmetic raises all the time: 0x1FA0, with the
  // inexact flag up, still counts as the engine's mode, while 0x9F80, with flush-to-zero on, does
  // not.
  return (word & 0xFFC0u) == 0x1F80u;  // all but the flags
#elif defined(__aarch64__)
  // Tests the same fields that fpEnterEngineMode clears, so the two masks have to change together.
  return (word & ((3u << 22) | (1u << 24) | (1u << 25) | (1u << 19) | (0x9Fu << 8))) == 0;
#else
  return true;
#endif
}

BW_INLINE uint16_t fpX87ControlWord() {
#if defined(__i386__) || defined(__x86_64__)
  // The x87 unit can be read on 64-bit x86 as well, though fpEnterEngineMode sets it on 32-bit
  // builds alone.
  uint16_t cw = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  return cw;
#else
  return 0;
#endif
}

// The underflow flag of the calling thread: cleared, and read.
BW_INLINE void fpClearUnderflowFlag() {
#if defined(BW_LANES_SSE2)
  // Bit 4 is the underflow flag. It is sticky, staying up from the first underflow until it is
  // written, so it has to be cleared before the work that fpUnderflowFlag is to report on. The
  // other flags and the mode are written back as read.
  _mm_setcsr(_mm_getcsr() & ~0x10u);
#elif defined(__aarch64__)
  uint64_t fpsr = 0;
  __asm__ __volatile__("mrs %0, fpsr" : "=r"(fpsr));
  // Bit 3 of FPSR is the cumulative underflow flag; the remaining bits go back unchanged.
  fpsr &= ~(1ull << 3);
  __asm__ __volatile__("msr fpsr, %0" : : "r"(fpsr));
#endif
}

BW_INLINE bool fpUnderflowFlag() {
#if defined(BW_LANES_SSE2)
  return (_mm_getcsr() & 0x10u) != 0;
#elif defined(__aarch64__)
  uint64_t fpsr = 0;
  __asm__ __volatile__("mrs %0, fpsr" : "=r"(fpsr));
  return (fpsr & (1ull << 3)) != 0;
#else
  // Where the flag cannot be read, no underflow is ever reported.
  return false;
#endif
}

// x rounded to the nearest integer, ties to even (|x| < 2^31).
BW_INLINE int32_t roundNearest(float x) {
#if defined(BW_LANES_SSE2)
  return _mm_cvtss_si32(_mm_set_ss(x));  // by the MXCSR: nearest-even in the engine's mode
#elif defined(__aarch64__)
  // This conversion rounds ties to even by definition, whatever FPCR says: 2.5 gives 2 and 3.5
  // gives 4.
  return vcvtns_s32_f32(x);
#else
  // Follows the thread's rounding mode, which is to nearest even unless something has changed it.
  return static_cast<int32_t>(__builtin_lrintf(x));
#endif
}

// A hint that the calling thread is waiting in a spin loop.
BW_INLINE void cpuRelax() {
#if defined(BW_LANES_SSE2)
  // Has no effect on results; it eases the load of the loop on the core and on a hardware thread
  // that shares it.
  _mm_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

// Whether the processor (and the system, which must save its registers) runs AVX2 code.
BW_INLINE bool processorHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  // Fills in the data that __builtin_cpu_supports reads, which matters when this runs before the
  // program's constructors have.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// Low 32 bits of a free-running high-resolution counter.
BW_INLINE uint32_t cycleCounter() {
#if defined(BW_LANES_SSE2)
  // Keeping 32 bits means the value wraps every 2^32 ticks, which suits a seed but not the timing
  // of long spans.
  return static_cast<uint32_t>(__rdtsc());
#elif defined(__aarch64__)
  uint64_t v = 0;
  // Reads the virtual counter, which user code may access. It can tick more slowly than the
  // processor's clock, so two reads close together may be equal.
  __asm__ __volatile__("mrs %0, cntvct_el0" : "=r"(v));
  return static_cast<uint32_t>(v);
#else
  // Without a counter the value mixes a stack address with a count of calls. Multiplying by an odd
  // number is one to one modulo 2^32, so successive calls from the same stack depth give different
  // values.
  static uint32_t calls = 0;
  int local = 0;
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&local)) ^ (++calls * 0x9E3779B9u);
#endif
}

}  // namespace BW_LANES_ISA
