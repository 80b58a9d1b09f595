// The program's own 64-bit division gives the quotient and remainder of the language's '/'
// and '%' for every kind of operand the divide step and the bit-by-bit path meet.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "shell/wide_divide.h"

namespace {

TEST(WideDivide, MatchesTheLanguagesDivision) {
  const uint64_t edges[] = {0, 1, 2, 3, 7, 10000, 0xC90FDB, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu,
                            0x100000000ull, 0x1000000FFull, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull,
                            0xFFFFFFFFFFFFFFFFull};
  std::mt19937_64 rng(11);
  std::vector<uint64_t> values(std::begin(edges), std::end(edges));
  for (int i = 0; i < 3000; ++i) {
    const int bits = 1 + int(rng() % 64);  // operands of every length
    values.push_back(rng() >> (64 - bits));
  }
  for (size_t i = 0; i < values.size(); ++i) {
    for (size_t k : {i, (i * 7 + 3) % values.size(), (i * 13 + 5) % values.size()}) {
      const uint64_t n = values[i], d = values[k];
      if (d == 0) continue;
      uint64_t r = 0;
      ASSERT_EQ(wideDivide(n, d, &r), n / d) << n << " / " << d;
      ASSERT_EQ(r, n % d) << n << " % " << d;
      const int64_t sn = int64_t(n), sd = int64_t(d);
      if (sd == -1 && sn == INT64_MIN) continue;
      int64_t sr = 0;
      ASSERT_EQ(wideDivideSigned(sn, sd, &sr), sn / sd) << sn << " / " << sd;
      ASSERT_EQ(sr, sn % sd) << sn << " % " << sd;
      if (sn == INT64_MIN) continue;
      ASSERT_EQ(wideDivideSigned(-sn, sd, &sr), -sn / sd);
      ASSERT_EQ(sr, -sn % sd);
    }
  }
}

}  // namespace
