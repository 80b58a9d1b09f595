// Placeholder until the unit lands.
#include "synth/fp_mode.h"
void fpClearUnderflow() {  }
bool fpUnderflowRaised() { return {}; }
uint32_t fpReadMxcsr() { return {}; }
uint16_t fpReadX87ControlWord() { return {}; }
FpModeGuard::FpModeGuard() : savedMxcsr(0), savedX87(0) {}
FpModeGuard::~FpModeGuard() {}
