// The platform: the floating-point mode, the processor's features, a spin hint and a counter.
#pragma once
#include <cstdint>

#include "synth/lanes_isa.h"

namespace BW_LANES_ISA {

struct FpState {
  uint32_t control;
  uint16_t x87;
};

// Saves the thread's floating-point mode and sets the engine's: round to nearest even, all
// exceptions masked, subnormals kept (no flush-to-zero), flags clear.
BW_INLINE FpState fpEnterEngineMode() {
  FpState s{};
#if defined(BW_LANES_SSE2)
  s.control = _mm_getcsr();
  _mm_setcsr(0x1F80u);
#if defined(__i386__)
  uint16_t cw = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  s.x87 = cw;
  // 24-bit precision, nearest, all exceptions masked, on a freshly initialised unit.
  const uint16_t engine = static_cast<uint16_t>((cw & 0xF0FFu) | 0x003Fu);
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
  __asm__ __volatile__("msr fpcr, %0" : : "r"(engine));
  __asm__ __volatile__("msr fpsr, %0" : : "r"(0ull));
#endif
  return s;
}

BW_INLINE void fpLeaveEngineMode(const FpState& s) {
#if defined(BW_LANES_SSE2)
#if defined(__i386__)
  __asm__ __volatile__("fldcw %0" : : "m"(s.x87));
#endif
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
  return (word & ~0x6000u) | 0x2000u | 0x8000u;  // RC = down, FTZ
#elif defined(__aarch64__)
  return (word & ~(3u << 22)) | (2u << 22) | (1u << 24);  // RMode = toward minus, FZ
#else
  return word;
#endif
}

// Whether a control word is the engine's mode: nearest-even, exceptions masked, no flushing.
BW_INLINE bool fpIsEngineMode(uint32_t word) {
#if defined(BW_LANES_SSE2)
  return (word & 0xFFC0u) == 0x1F80u;  // all but the flags
#elif defined(__aarch64__)
  return (word & ((3u << 22) | (1u << 24) | (1u << 25) | (1u << 19) | (0x9Fu << 8))) == 0;
#else
  return true;
#endif
}

BW_INLINE uint16_t fpX87ControlWord() {
#if defined(__i386__) || defined(__x86_64__)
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
  _mm_setcsr(_mm_getcsr() & ~0x10u);
#elif defined(__aarch64__)
  uint64_t fpsr = 0;
  __asm__ __volatile__("mrs %0, fpsr" : "=r"(fpsr));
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
  return false;
#endif
}

// x rounded to the nearest integer, ties to even (|x| < 2^31).
BW_INLINE int32_t roundNearest(float x) {
#if defined(BW_LANES_SSE2)
  return _mm_cvtss_si32(_mm_set_ss(x));  // by the MXCSR: nearest-even in the engine's mode
#elif defined(__aarch64__)
  return vcvtns_s32_f32(x);
#else
  return static_cast<int32_t>(__builtin_lrintf(x));
#endif
}

// A hint that the calling thread is waiting in a spin loop.
BW_INLINE void cpuRelax() {
#if defined(BW_LANES_SSE2)
  _mm_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

// Whether the processor (and the system, which must save its registers) runs AVX2 code.
BW_INLINE bool processorHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// Low 32 bits of a free-running high-resolution counter.
BW_INLINE uint32_t cycleCounter() {
#if defined(BW_LANES_SSE2)
  return static_cast<uint32_t>(__rdtsc());
#elif defined(__aarch64__)
  uint64_t v = 0;
  __asm__ __volatile__("mrs %0, cntvct_el0" : "=r"(v));
  return static_cast<uint32_t>(v);
#else
  static uint32_t calls = 0;
  int local = 0;
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&local)) ^ (++calls * 0x9E3779B9u);
#endif
}

}  // namespace BW_LANES_ISA
