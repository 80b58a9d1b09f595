// Decoder of raw LZMA streams (literal context 0, position bits 0), checked at every bound.
#pragma once
#include <cstdint>

// Decodes `in` until exactly outSize bytes are in `out`. False when the stream reads past its
// end, refers to data before the start, runs past outSize, ends early with an end marker or
// starts with a bad byte; `out` then holds whatever was decoded and must not be used.
bool lzmaDecode(const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize);
