// 64-bit division through the processor's 64-by-32-bit divide, for divisors that fit 32 bits
// (every one the program has), and bit by bit for larger ones.
#include "shell/wide_divide.h"

namespace {

// (hi:lo) / d with hi < d, so that the quotient fits 32 bits.
uint32_t divideStep(uint32_t hi, uint32_t lo, uint32_t d, uint32_t& rem) {
  uint32_t q, r;
  __asm__("divl %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d) : "cc");
  rem = r;
  return q;
}

}  // namespace

uint64_t wideDivide(uint64_t n, uint64_t d, uint64_t* rem) {
  const uint32_t dl = uint32_t(d);
  if ((d >> 32) == 0) {
    uint32_t nh = uint32_t(n >> 32);
    const uint32_t qh = nh / dl;
    nh -= qh * dl;
    uint32_t r;
    const uint32_t ql = divideStep(nh, uint32_t(n), dl, r);
    if (rem) *rem = r;
    return uint64_t(qh) << 32 | ql;
  }
  uint64_t q = 0, r = 0;
  for (int i = 63; i >= 0; --i) {
    r = (r << 1) | ((n >> i) & 1);
    if (r >= d) {
      r -= d;
      q |= uint64_t(1) << i;
    }
  }
  if (rem) *rem = r;
  return q;
}

int64_t wideDivideSigned(int64_t n, int64_t d, int64_t* rem) {
  const uint64_t un = n < 0 ? 0 - uint64_t(n) : uint64_t(n);
  const uint64_t ud = d < 0 ? 0 - uint64_t(d) : uint64_t(d);
  uint64_t ur;
  const uint64_t uq = wideDivide(un, ud, &ur);
  if (rem) *rem = n < 0 ? int64_t(0 - ur) : int64_t(ur);
  return (n < 0) != (d < 0) ? int64_t(0 - uq) : int64_t(uq);
}

#if defined(__i386__) && defined(_WIN32)
// The names the compiler calls on 32-bit x86 for 64-bit division.
extern "C" {
uint64_t __udivdi3(uint64_t n, uint64_t d) { return wideDivide(n, d, nullptr); }
uint64_t __umoddi3(uint64_t n, uint64_t d) {
  uint64_t r;
  wideDivide(n, d, &r);
  return r;
}
uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t* rem) { return wideDivide(n, d, rem); }
int64_t __divdi3(int64_t n, int64_t d) { return wideDivideSigned(n, d, nullptr); }
int64_t __moddi3(int64_t n, int64_t d) {
  int64_t r;
  wideDivideSigned(n, d, &r);
  return r;
}
}
#endif
