// Cases for the lane types: every operation at N lanes gives each lane the one-lane bits.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "synth/lane_loops.h"
#include "synth/lanes.h"

// Inside the instruction set's namespace, so that the units built for different instruction sets
// each run their own copy of these cases.
namespace BW_LANES_ISA {
namespace lanes_cases {

// Results are compared as bit patterns because == would call 0.0f and -0.0f equal and would reject
// a NaN even against an identical NaN. The memcpy reads the representation without breaking the
// aliasing rules.
inline uint32_t bitsOfFloat(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}
inline uint64_t bitsOfDouble(double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

// Values where lanes and scalars could part: signed zeros, subnormals, the float range's
// ends, infinities, NaN, ties and ordinary numbers.
inline std::vector<float> specialValues() {
  const float inf = std::numeric_limits<float>::infinity();
  // 1.1754942e-38f is the largest subnormal and 1.17549435e-38f the smallest normal number.
  // 16777217.0f is 2^24 + 1, which a float cannot hold, so the literal is already rounded to
  // 16777216.
  std::vector<float> v = {0.0f,  -0.0f, 1.0f,   -1.0f,         1e-45f,       -1e-45f,      1.1754942e-38f,
                          1.17549435e-38f, 3.4028235e38f, -3.4028235e38f, inf, -inf, std::numeric_limits<float>::quiet_NaN(),
                          0.5f,  1.5f,  2.5f,   -2.5f,         8388608.5f,   16777217.0f,  3.14159265f,
                          -7.25f, 1e-20f, 1e20f, 0.333333343f, 123456.789f,  -0.1f,        65536.0f};
  // The fixed seed makes every run and every instruction set test the same numbers. The 37
  // generated values bring the 27 listed ones to 64.
  uint32_t r = 0x12345678u;
  for (int i = 0; i < 37; ++i) {
    r = r * 1664525u + 1013904223u;
    float f;
    // Sign and fraction come straight from r, and the exponent field is replaced by 90 to 169, so
    // these values are normal numbers from about 2^-37 up to 2^43. A top byte of 0x12 gives 90 +
    // 18 = 108, a scale of 2^-19.
    uint32_t bits = (r & 0x807FFFFFu) | ((90u + (r >> 24) % 80u) << 23);  // exponents near 1
    std::memcpy(&f, &bits, sizeof f);
    v.push_back(f);
  }
  return v;
}

// Runs op on N-lane vectors of consecutive pairs (a, b) and on each lane alone; the bits
// must agree.
template <int N, class Op>
void expectSameAsOneLane(const char* name, Op op) {
  const std::vector<float> v = specialValues();
  const int count = static_cast<int>(v.size());
  for (int i = 0; i < count; ++i) {
    for (int j0 = 0; j0 < count; j0 += N) {
      float a[N], b[N], got[N];
      for (int l = 0; l < N; ++l) {
        a[l] = v[i];
        // Lane l gets its own b while a is the same in all lanes, so the two outer loops cover
        // every ordered pair of values. The modulo keeps the last block inside the list when N
        // does not divide its length.
        b[l] = v[(j0 + l) % count];
      }
      op(F32<N>::load(a), F32<N>::load(b)).store(got);
      for (int l = 0; l < N; ++l) {
        // The same generic op is instantiated again with one-lane types, so the reference is the
        // one-lane code itself and not a table of expected numbers. A failed ASSERT leaves only
        // this call, and the next operation is still tested.
        const float want = op(F32<1>(a[l]), F32<1>(b[l])).v;
        ASSERT_EQ(bitsOfFloat(got[l]), bitsOfFloat(want)) << name << " at " << N << " lanes, lane " << l
                                                          << ": " << a[l] << ", " << b[l];
      }
    }
  }
}

template <int N>
void floatOperations() {
  // Each op must return float lanes, as that is what the comparison stores. Masks are therefore
  // observed through select, integer lanes through floatsOf and double lanes through narrow.
  expectSameAsOneLane<N>("add", [](auto a, auto b) { return a + b; });
  expectSameAsOneLane<N>("sub", [](auto a, auto b) { return a - b; });
  expectSameAsOneLane<N>("mul", [](auto a, auto b) { return a * b; });
  expectSameAsOneLane<N>("div", [](auto a, auto b) { return a / b; });
  expectSameAsOneLane<N>("min", [](auto a, auto b) { return minOf(a, b); });
  expectSameAsOneLane<N>("max", [](auto a, auto b) { return maxOf(a, b); });
  expectSameAsOneLane<N>("sqrt", [](auto a, auto) { return sqrt(a); });
  expectSameAsOneLane<N>("abs", [](auto a, auto) { return abs(a); });
  expectSameAsOneLane<N>("negate", [](auto a, auto) { return negate(a); });
  expectSameAsOneLane<N>("select lt", [](auto a, auto b) { return select(a < b, a, b - a); });
  expectSameAsOneLane<N>("select le", [](auto a, auto b) { return select(a <= b, a + b, b); });
  // a != a holds only for NaN, so a NaN in a picks b just as equality does.
  expectSameAsOneLane<N>("select eq ne", [](auto a, auto b) { return select((a == b) | (a != a), b, a); });
  expectSameAsOneLane<N>("andNot", [](auto a, auto b) { return select(andNot(a > b, a >= b), a, b); });
  expectSameAsOneLane<N>("bits", [](auto a, auto b) { return floatsOf((bitsOf(a) ^ bitsOf(b)) | 0x3F800000u); });
  // Integer lanes: the bits of the floats as unsigned numbers.
  expectSameAsOneLane<N>("int add mul", [](auto a, auto b) {
    return floatsOf(bitsOf(a) * bitsOf(b) + bitsOf(a) * 196314165u - bitsOf(b));
  });
  expectSameAsOneLane<N>("int shifts", [](auto a, auto b) {
    // The signed shift by 31 spreads the sign bit over the word: 0 for a clear sign, 0xFFFFFFFF
    // for a set one.
    return floatsOf(shiftRight<9>(bitsOf(a)) + shiftLeft<3>(bitsOf(b)) + shiftRightSigned<31>(bitsOf(b)));
  });
  expectSameAsOneLane<N>("int compare", [](auto a, auto b) {
    return select(below(bitsOf(a), bitsOf(b)), a, select(bitsOf(a) == bitsOf(b), b, a + b));
  });
  expectSameAsOneLane<N>("int select", [](auto a, auto b) {
    return floatsOf(select(a < b, bitsOf(a), bitsOf(b) & 0xFFFFu));
  });
  expectSameAsOneLane<N>("mulWide", [](auto a, auto b) {
    // decltype picks the integer type that matches the lane count of this instantiation, as the
    // lambda runs with both N lanes and one.
    decltype(bitsOf(a)) high, low;
    mulWide(bitsOf(a), bitsOf(b), high, low);
    return floatsOf(high ^ shiftRight<1>(low));
  });
  // The shifted word is below 2^23 and converts exactly, while the full word can need rounding, so
  // both kinds of conversion are covered.
  expectSameAsOneLane<N>("int to float", [](auto a, auto) { return toFloat(shiftRight<9>(bitsOf(a))) + toFloat(bitsOf(a)); });
  expectSameAsOneLane<N>("truncate", [](auto a, auto) {
    // 2147483520 is the largest float below 2^31. Larger magnitudes, infinities and NaN fail the
    // comparison and become 0, because converting them to a 32-bit integer has no defined result.
    const auto inRange = abs(a) < 2147483520.0f;
    return toFloat(truncateToInt(select(inRange, a, decltype(a)(0.0f))));
  });
  // Double lanes.
  expectSameAsOneLane<N>("double", [](auto a, auto b) {
    using D = decltype(widen(a));
    // The largest float squared is about 1.16e77, which overflows a float but fits a double, so it
    // turns into infinity only at the final narrow.
    const D p = widen(a) * widen(b) + D(0.1) - widen(b) / D(3.0);
    return narrow(select(p < D(0.0), D(0.0) - p, p));
  });
  expectSameAsOneLane<N>("double compare", [](auto a, auto b) {
    using D = decltype(widen(a));
    return narrow(select(widen(a) >= widen(b), widen(a), widen(b) * D(2.0)));
  });
  expectSameAsOneLane<N>("double truncate", [](auto a, auto) {
    using D = decltype(widen(a));
    const auto small = abs(a) < 1e9f;
    // With inputs below 1e9 the product stays under 1.37e9, inside the 32-bit integer range. An
    // input of 2.5 gives 3.425, which truncates to 3.
    const D d = widen(select(small, a, decltype(a)(1.0f))) * D(1.37);
    return narrow(truncate(d));
  });
  expectSameAsOneLane<N>("low words", [](auto a, auto b) {
    using D = decltype(widen(a));
    // A product of two floats has at most 48 significant bits and leaves the lowest bits of a
    // double clear. Adding 1e-9 fills them for products of ordinary size.
    return floatsOf(lowWords(widen(a) * widen(b) + D(1e-9)));
  });
  expectSameAsOneLane<N>("masks", [](auto a, auto b) {
    // Together with b < a this picks a for ordered, unequal pairs. Equal values, including 0.0
    // against -0.0, and pairs with a NaN give b.
    const auto m = (a < b) & !(a == b);
    return select(m | (b < a), a, b);
  });
}

// Lanes over buffers: transposed loads and stores, mono and interleaved stereo, any length.
template <int N>
void bufferLanes() {
  // The lengths lie on and beside multiples of the lane counts, so whole blocks, leftovers and
  // buffers shorter than one block all occur.
  for (int n : {1, 3, 4, 7, 8, 9, 16, 31, 128, 131}) {
    std::vector<std::vector<float>> in(N, std::vector<float>(2 * n)), got(N, std::vector<float>(2 * n, 7.0f));
    for (int l = 0; l < N; ++l)
      for (int k = 0; k < 2 * n; ++k) in[l][k] = static_cast<float>(1000 * l + k);
    const float* ip[N];
    float* op[N];
    for (int l = 0; l < N; ++l) {
      ip[l] = in[l].data();
      op[l] = got[l].data();
    }
    int step = 0;
    // The callback must run once per sample in order, since step predicts the value: lane 2 at
    // step 5 holds 2005. It uses EXPECT because ASSERT returns void and cannot stand in a lambda
    // that returns lanes.
    runLanes<N>(ip, op, n, [&](F32<N> x) {
      for (int l = 0; l < N; ++l) EXPECT_EQ(x.lane(l), static_cast<float>(1000 * l + step)) << N << " " << n;
      ++step;
      return x * 2.0f;
    });
    for (int l = 0; l < N; ++l)
      for (int k = 0; k < n; ++k) ASSERT_EQ(got[l][k], in[l][k] * 2.0f) << N << " lanes, n " << n;
    // Each stereo buffer takes two neighbouring lanes, left then right, so N must be even and only
    // N / 2 buffers are used. At four lanes, lane 3 at step 5 is the right side of buffer 1: 1000
    // + 10 + 1 = 1011.
    if constexpr (N % 2 == 0) {
      step = 0;
      runStereoLanes<N>(ip, op, n, [&](F32<N> x) {
        for (int l = 0; l < N; ++l)
          EXPECT_EQ(x.lane(l), static_cast<float>(1000 * (l / 2) + 2 * step + (l & 1))) << N << " " << n;
        ++step;
        return x + 1.0f;
      });
      for (int c = 0; c < N / 2; ++c)
        for (int k = 0; k < 2 * n; ++k) ASSERT_EQ(got[c][k], in[c][k] + 1.0f) << N << " stereo, n " << n;
    }
    // The frames of one stereo buffer split into their two sides and put back swapped.
    const int whole = n - n % N;
    // Pairs move only in whole blocks of N frames. With n = 7 and N = 4 one block is checked, and
    // with n below N none is.
    for (int k = 0; k < whole; k += N) {
      F32<N> even, odd;
      loadPairs<N>(in[0].data() + 2 * k, even, odd);
      for (int l = 0; l < N; ++l) {
        ASSERT_EQ(even.lane(l), in[0][2 * (k + l)]) << N << " pairs, n " << n;
        ASSERT_EQ(odd.lane(l), in[0][2 * (k + l) + 1]) << N << " pairs, n " << n;
      }
      storePairs<N>(got[0].data() + 2 * k, odd, even);
    }
    for (int k = 0; k < whole; ++k) {
      ASSERT_EQ(got[0][2 * k], in[0][2 * k + 1]) << N << " pairs, n " << n;
      ASSERT_EQ(got[0][2 * k + 1], in[0][2 * k]) << N << " pairs, n " << n;
    }
  }
}

// lanesOf and setLanes take and replace exactly lanes First ... First + M - 1.
template <int M, int First, int N>
void laneGroup() {
  float t[N];
  // Values start at 1 because the group is negated below, and a negated 0 would still compare
  // equal to 0. Lanes 2 and 3 of 1, 2, 3, 4 give the part 3, 4 and then 1, 2, -3, -4.
  for (int l = 0; l < N; ++l) t[l] = static_cast<float>(l + 1);
  const F32<N> x = F32<N>::load(t);
  const F32<M> part = lanesOf<M, First>(x);
  for (int l = 0; l < M; ++l) EXPECT_EQ(part.lane(l), static_cast<float>(First + l + 1)) << M << " of " << N;
  F32<N> y = x;
  setLanes<First>(y, negate(part));
  for (int l = 0; l < N; ++l) {
    const bool inGroup = l >= First && l < First + M;
    EXPECT_EQ(y.lane(l), inGroup ? -t[l] : t[l]) << M << " from " << First << " of " << N << ", lane " << l;
  }
}

// forSamples visits blocks of N and then single samples, in order, each sample once.
template <int N>
void sampleBlocks() {
  for (int n : {0, 1, N - 1, N, N + 1, 3 * N + 2}) {
    std::vector<int> seen;
    forSamples<N>(n, [&](auto lanes, int k) {
      // The block width arrives as the type of the first argument, so it is a compile-time
      // constant that can size the lane types.
      constexpr int M = decltype(lanes)::value;
      // Single samples are accepted only once fewer than N remain. For N = 4 and n = 14 the blocks
      // start at 0, 4 and 8, and samples 12 and 13 come alone.
      EXPECT_TRUE(M == N || (M == 1 && n - k < N)) << N << " " << n << " " << k;
      for (int i = 0; i < M; ++i) seen.push_back(k + i);
    });
    ASSERT_EQ(static_cast<int>(seen.size()), n > 0 ? n : 0);
    for (int i = 0; i < static_cast<int>(seen.size()); ++i) ASSERT_EQ(seen[i], i);
  }
}

// forLaneGroups takes every unit once, in order, each group in the fewest whole blocks that
// hold its lanes; fillLaneSlots points the slots past the used units at unit 0 and the spare.
inline void laneGroupCounts() {
  using Groups = std::vector<std::array<int, 3>>;  // first, used, lanes
  auto groups = [](auto run) {
    Groups g;
    run([&](auto lanes, int first, int used) { g.push_back({first, used, decltype(lanes)::value}); });
    return g;
  };
  // The template arguments are the block width, the most lanes in a group and the lanes per unit.
  // Eleven stereo units with 4, 16, 2 fill one group of 8 units; the other 3 need 6 lanes, which
  // round up to two blocks of 4.
  const struct {
    const char* what;
    Groups got, want;
  } cases[] = {
      {"none", groups([](auto f) { forLaneGroups<4, 16, 2>(0, f); }), {}},
      {"one stereo unit", groups([](auto f) { forLaneGroups<4, 16, 2>(1, f); }), {{0, 1, 4}}},
      {"three stereo units", groups([](auto f) { forLaneGroups<4, 16, 2>(3, f); }), {{0, 3, 8}}},
      {"eleven stereo units", groups([](auto f) { forLaneGroups<4, 16, 2>(11, f); }), {{0, 8, 16}, {8, 3, 8}}},
      {"stereo at one lane", groups([](auto f) { forLaneGroups<1, 2, 2>(2, f); }), {{0, 1, 2}, {1, 1, 2}}},
      {"mono at one lane", groups([](auto f) { forLaneGroups<1, 2>(3, f); }), {{0, 2, 2}, {2, 1, 1}}},
      {"mono at eight", groups([](auto f) { forLaneGroups<8, 32>(9, f); }), {{0, 9, 16}}},
      {"past a group at eight", groups([](auto f) { forLaneGroups<8, 32>(33, f); }), {{0, 32, 32}, {32, 1, 8}}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

  int units[4] = {10, 11, 12, 13};
  int* unitList[4] = {&units[0], &units[1], &units[2], &units[3]};
  float from[4][1], to[4][1], spare[1];
  const float* fromList[4] = {from[0], from[1], from[2], from[3]};
  float* toList[4] = {to[0], to[1], to[2], to[3]};
  int* unit[4];
  const float* in[4];
  float* out[4];
  // Two of the four slots are used. Slots 2 and 3 repeat unit 0 and its input but write to spare,
  // so the repeats cannot overwrite a real output. Only addresses are compared, so the buffers
  // need no contents.
  fillLaneSlots(4, 2, unitList, fromList, toList, unit, in, out, spare);
  const int wantUnit[4] = {0, 1, 0, 0};
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(unit[s], &units[wantUnit[s]]) << s;
    EXPECT_EQ(in[s], from[wantUnit[s]]) << s;
    EXPECT_EQ(out[s], s < 2 ? to[s] : spare) << s;
  }
}

template <int N>
void pairsAndGroups() {
  laneGroupCounts();
  sampleBlocks<N>();
  // if constexpr keeps the group sizes from being instantiated where they make no sense, such as N
  // - 3 at one lane. At eight lanes the last case takes lanes 2 to 6, a group that starts and ends
  // off a block boundary.
  if constexpr (N >= 4) {
    laneGroup<N / 2, 0, N>();
    laneGroup<N / 2, N / 2, N>();
    laneGroup<1, N - 1, N>();
    laneGroup<N - 3, 2, N>();
  }
  if constexpr (N >= 16) {
    laneGroup<4, 4, N>();
    laneGroup<8, 8, N>();
    laneGroup<12, 4, N>();
  }
}

}  // namespace lanes_cases
}  // namespace BW_LANES_ISA

namespace lanes_cases = BW_LANES_ISA::lanes_cases;
