// Floating-point mode of the engine's entry points and the underflow flag of the master reverb.
#include "synth/fp_mode.h"

#include <x86intrin.h>

namespace {

// Round to nearest, all six exceptions masked, no flush-to-zero, no denormals-are-zero, flags clear.
constexpr uint32_t kEngineMxcsr = 0x1F80u;
constexpr uint32_t kUnderflowFlag = 0x10u;

#if defined(__i386__)
inline void x87Init() { __asm__ __volatile__("fninit"); }
inline void x87Load(uint16_t cw) { __asm__ __volatile__("fldcw %0" : : "m"(cw)); }
#endif

}  // namespace

uint32_t fpReadMxcsr() { return _mm_getcsr(); }

uint32_t timeStampCounter() { return static_cast<uint32_t>(__rdtsc()); }

uint16_t fpReadX87ControlWord() {
  uint16_t cw = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  return cw;
}

void fpClearUnderflow() { _mm_setcsr(_mm_getcsr() & ~kUnderflowFlag); }

bool fpUnderflowRaised() { return (_mm_getcsr() & kUnderflowFlag) != 0; }

FpModeGuard::FpModeGuard() : savedMxcsr(_mm_getcsr()), savedX87(fpReadX87ControlWord()) {
  _mm_setcsr(kEngineMxcsr);
#if defined(__i386__)
  // 24-bit precision, nearest, all exceptions masked, on a freshly initialised unit.
  x87Init();
  x87Load(static_cast<uint16_t>((savedX87 & 0xF0FFu) | 0x003Fu));
#endif
}

FpModeGuard::~FpModeGuard() {
#if defined(__i386__)
  x87Load(savedX87);
#endif
  _mm_setcsr(savedMxcsr);
}
