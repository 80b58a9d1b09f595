// Section lookup in a loaded 32-bit program: DOS header, PE header, section table.
#include "shell/pe_section.h"

namespace {
uint32_t u16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t u32(const uint8_t* p) { return u16(p) | u16(p + 2) << 16; }
}  // namespace

const uint8_t* peFindSection(const uint8_t* base, const char name[8], uint32_t& size) {
  size = 0;
  if (!base || base[0] != 'M' || base[1] != 'Z') return nullptr;
  const uint32_t pe = u32(base + 0x3C);
  // The headers come first and are mapped whole; the PE header must lie in the first page
  // so that it can be read before SizeOfHeaders is known.
  if (pe > 4096 - 24 - 64 || u32(base + pe) != 0x00004550u) return nullptr;
  const uint32_t sections = u16(base + pe + 6);
  const uint32_t optional = pe + 24;
  const uint32_t optionalSize = u16(base + pe + 20);
  if (optionalSize < 64 || u16(base + optional) != 0x10B) return nullptr;
  const uint32_t imageSize = u32(base + optional + 56);
  const uint32_t headersSize = u32(base + optional + 60);
  const uint32_t table = optional + optionalSize;
  if (headersSize > imageSize || table > headersSize || sections > (headersSize - table) / 40)
    return nullptr;
  for (uint32_t i = 0; i < sections; ++i) {
    const uint8_t* s = base + table + 40 * i;
    bool same = true;
    for (int k = 0; k < 8; ++k) same = same && s[k] == uint8_t(name[k]);
    if (!same) continue;
    const uint32_t virtualSize = u32(s + 8), address = u32(s + 12);
    if (address > imageSize || virtualSize > imageSize - address) return nullptr;
    size = virtualSize;
    return base + address;
  }
  return nullptr;
}
