// Placeholder until the unit lands.
#include "synth/speech/tables.h"
const PhonemeEntry kPhonemeTable[kPhonemes] = {};
const uint8_t kElementScales[kElementColumns] = {};
const int8_t kElementDeltas[kElementColumns * kElements] = {};
float gElementTable[kElements][kElementColumns];
void elementTableExpand() {}
