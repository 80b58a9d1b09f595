// A made-up 32-bit Windows program for the tests and fuzz seeds of the program tools: headers and sections only.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

struct FakeSection {
  const char* name;
  uint32_t address, virtualSize, rawSize;
};

// A 32-bit Windows program with headers of 0x400 bytes (PE header at 0x80, optional header of
// 0xE0), section alignment 0x1000 and file alignment 0x200; each section's file data follows
// the one before and is filled with a pattern to be found again.
inline std::vector<uint8_t> fakePe(const std::vector<FakeSection>& sections) {
  std::vector<uint8_t> b(0x400, 0);
  const auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  b[0] = 'M';
  b[1] = 'Z';
  put(0x3C, 0x80, 4);
  put(0x80, 0x00004550u, 4);
  put(0x84, 0x14C, 2);
  put(0x86, uint32_t(sections.size()), 2);
  put(0x94, 0xE0, 2);           // optional header size
  const size_t o = 0x98;
  put(o, 0x10B, 2);
  put(o + 32, 0x1000, 4);       // section alignment
  put(o + 36, 0x200, 4);        // file alignment
  put(o + 60, 0x400, 4);        // size of headers
  put(o + 92, 16, 4);           // data directories
  uint32_t end = 0x1000;
  for (size_t i = 0; i < sections.size(); ++i) {
    const FakeSection& f = sections[i];
    const size_t s = o + 0xE0 + 40 * i;
    std::copy_n(f.name, std::strlen(f.name), b.begin() + long(s));
    put(s + 8, f.virtualSize, 4);
    put(s + 12, f.address, 4);
    put(s + 16, f.rawSize, 4);
    put(s + 20, f.rawSize ? uint32_t(b.size()) : 0, 4);
    // (A loader's section starts with the import descriptors: here none, only the empty one.)
    const uint32_t blank = std::strcmp(f.name, ".boot") == 0 ? 20 : 0;
    for (uint32_t k = 0; k < f.rawSize; ++k) b.push_back(k < blank ? 0 : uint8_t((k * 7) ^ (i * 13) ^ (k >> 5)));
    end = (f.address + std::max(f.virtualSize, f.rawSize) + 0xFFF) & ~0xFFFu;
  }
  put(o + 56, end, 4);          // size of image
  return b;
}
