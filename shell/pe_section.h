// Finds a section of a program as the system loaded it, through the program's own headers.
#pragma once
#include <cstdint>

// `base` is the loaded image (headers and sections at their relative addresses). Returns
// the start of the first section called `name` (8 bytes, zero-padded) and its size, or null
// when the headers are not a 32-bit program's, the section is missing or lies outside the image.
const uint8_t* peFindSection(const uint8_t* base, const char name[8], uint32_t& size);
