// 64-bit division for the 32-bit program that links no runtime library: the helpers the
// compiler calls for 64-bit '/' and '%' are defined over these.
#pragma once
#include <cstdint>

// n / d with the remainder in *rem (if not null); d of 0 faults as the processor's divide does.
uint64_t wideDivide(uint64_t n, uint64_t d, uint64_t* rem);
// Truncating signed division; the remainder takes the dividend's sign.
int64_t wideDivideSigned(int64_t n, int64_t d, int64_t* rem);
