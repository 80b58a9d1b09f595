// Floating-point mode of the engine's entry points and the underflow flag of the master reverb.
#include "synth/fp_mode.h"

#include "synth/platform.h"

uint32_t fpReadMxcsr() { return BW_LANES_ISA::fpControlWord(); }

uint16_t fpReadX87ControlWord() { return BW_LANES_ISA::fpX87ControlWord(); }

uint32_t timeStampCounter() { return BW_LANES_ISA::cycleCounter(); }

void fpWriteControlWord(uint32_t word) { BW_LANES_ISA::fpSetControlWord(word); }

uint32_t fpFlushingRoundDownMode(uint32_t word) { return BW_LANES_ISA::fpFlushingRoundDown(word); }

bool fpIsEngineMode(uint32_t word) { return BW_LANES_ISA::fpIsEngineMode(word); }

void fpClearUnderflow() { BW_LANES_ISA::fpClearUnderflowFlag(); }

bool fpUnderflowRaised() { return BW_LANES_ISA::fpUnderflowFlag(); }

// The state returned on entry goes into the guard's own two members, so each guard on a thread
// carries what it must put back, and nested guards unwind in reverse order of construction.
FpModeGuard::FpModeGuard() {
  const BW_LANES_ISA::FpState s = BW_LANES_ISA::fpEnterEngineMode();
  savedMxcsr = s.control;
  savedX87 = s.x87;
}

// FpState is filled by position, so the control word has to come first.
FpModeGuard::~FpModeGuard() { BW_LANES_ISA::fpLeaveEngineMode(BW_LANES_ISA::FpState{savedMxcsr, savedX87}); }
