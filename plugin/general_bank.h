// The built-in General MIDI bank, written into a source file by the build from the general set's patch text.
#pragma once
#include <cstdint>

extern const uint32_t kGeneralBankSize;
extern const uint8_t kGeneralBank[];
extern const uint32_t kGeneralSettingsSize;
extern const uint8_t kGeneralSettings[];
extern const int32_t kGeneralDrums;  // -1 without a drums line
