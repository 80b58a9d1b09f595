// Floating-point mode of the engine's entry points: nearest-even, exceptions masked, no flush-to-zero.
#pragma once
#include <cstdint>

struct FpModeGuard {
  uint32_t savedMxcsr;  // the control register (MXCSR, or FPCR on 64-bit ARM)
  uint16_t savedX87;
  FpModeGuard();   // saves the caller's mode and sets the engine's
  ~FpModeGuard();  // restores the caller's mode
  FpModeGuard(const FpModeGuard&) = delete;
  FpModeGuard& operator=(const FpModeGuard&) = delete;
};

// For checks: writes the control register; the word with flush-to-zero and rounding down set
// (a mode the engine must never render in); whether a word is the engine's mode.
void fpWriteControlWord(uint32_t word);
uint32_t fpFlushingRoundDownMode(uint32_t word);
bool fpIsEngineMode(uint32_t word);

// The underflow flag of the rendering thread, for the master reverb's reset.
void fpClearUnderflow();
bool fpUnderflowRaised();
uint32_t fpReadMxcsr();  // the control register as the thread has it
uint16_t fpReadX87ControlWord();

// Low 32 bits of the processor's free-running time-stamp counter.
uint32_t timeStampCounter();
