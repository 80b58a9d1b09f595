// Reading and checking a 32-bit Windows program's headers, and making them smaller.
#include "tools/pack/pe_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

uint32_t peGet16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }
uint32_t peGet32(const std::vector<uint8_t>& b, size_t at) { return peGet16(b, at) | peGet16(b, at + 2) << 16; }
void pePut16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void pePut32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  pePut16(b, at, v);
  pePut16(b, at + 2, v >> 16);
}

namespace {

std::string hex(uint64_t v) {
  char s[24];
  std::snprintf(s, sizeof s, "0x%llx", static_cast<unsigned long long>(v));
  return s;
}

bool powerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

bool peRead(const std::vector<uint8_t>& b, PeImage& m, std::string& error) {
  const auto fail = [&](const std::string& why) {
    error = why;
    return false;
  };
  const uint64_t size = b.size();
  if (size < 0x40 || b[0] != 'M' || b[1] != 'Z') return fail("not a Windows program (no MZ header)");
  if (size > kPeMaxImage) return fail("not a player program: " + std::to_string(size) + " bytes is more than 1 GiB");
  m.pe = peGet32(b, 0x3C);
  if (m.pe > size - 24 || peGet32(b, m.pe) != 0x00004550u)
    return fail("not a Windows program (no PE header at e_lfanew " + hex(m.pe) + ")");
  if (peGet16(b, m.pe + 4) != 0x14C)
    return fail("not a 32-bit x86 Windows program (Machine is " + hex(peGet16(b, m.pe + 4)) + ")");
  m.optional = m.pe + 24;
  m.optionalSize = peGet16(b, m.pe + 20);
  if (m.optionalSize < 96 || m.optionalSize > size - m.optional)
    return fail("SizeOfOptionalHeader is " + std::to_string(m.optionalSize) + ": the header needs 96 to " +
                std::to_string(size - m.optional) + " bytes of the file");
  if (peGet16(b, m.optional) != 0x10B) return fail("not a 32-bit Windows program (no PE32 optional header)");
  m.entry = peGet32(b, m.optional + 16);
  m.sectionAlign = peGet32(b, m.optional + 32);
  m.fileAlign = peGet32(b, m.optional + 36);
  m.imageSize = peGet32(b, m.optional + 56);
  m.headersSize = peGet32(b, m.optional + 60);
  m.directories = peGet32(b, m.optional + 92);
  if (!powerOfTwo(m.fileAlign) || m.fileAlign < 512 || m.fileAlign > 65536)
    return fail("FileAlignment is " + hex(m.fileAlign) + ": a Windows program's is a power of two from 512 to 65536");
  if (!powerOfTwo(m.sectionAlign) || m.sectionAlign < m.fileAlign || m.sectionAlign > 65536)
    return fail("SectionAlignment is " + hex(m.sectionAlign) +
                ": a Windows program's is a power of two from FileAlignment (" + hex(m.fileAlign) + ") to 65536");
  if (m.directories > 16 || 96 + 8 * m.directories > m.optionalSize)
    return fail("NumberOfRvaAndSizes is " + std::to_string(m.directories) + ": the optional header of " +
                std::to_string(m.optionalSize) + " bytes holds at most " +
                std::to_string(std::min<uint32_t>(16, (m.optionalSize - 96) / 8)));
  if (m.imageSize > kPeMaxImage) return fail("SizeOfImage is " + hex(m.imageSize) + ": more than 1 GiB");
  const uint32_t count = peGet16(b, m.pe + 6);
  m.table = m.optional + m.optionalSize;
  const uint64_t tableEnd = uint64_t(m.table) + 40ull * count;
  if (m.headersSize > size || tableEnd > m.headersSize)
    return fail("SizeOfHeaders is " + hex(m.headersSize) + ": the headers with " + std::to_string(count) +
                " section entries need " + hex(tableEnd) + " bytes, inside the file's " + hex(size));
  if (m.entry >= m.imageSize && m.imageSize != 0)
    return fail("AddressOfEntryPoint is " + hex(m.entry) + ", outside SizeOfImage " + hex(m.imageSize));
  m.sections.clear();
  uint64_t next = peAlignUp(m.headersSize, m.sectionAlign);  // the lowest address a section may take
  for (uint32_t i = 0; i < count; ++i) {
    PeSection s{};
    s.header = m.table + 40 * i;
    std::copy_n(b.begin() + s.header, 8, s.name);
    s.virtualSize = peGet32(b, s.header + 8);
    s.address = peGet32(b, s.header + 12);
    s.rawSize = peGet32(b, s.header + 16);
    s.raw = peGet32(b, s.header + 20);
    s.flags = peGet32(b, s.header + 36);
    std::string name(s.name, strnlen(s.name, 8));
    for (char& c : name)
      if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7E) c = '?';
    const std::string which = "section " + std::to_string(i + 1) + " (" + name + ")";
    if (s.rawSize != 0 && uint64_t(s.raw) + s.rawSize > size)
      return fail(which + ": its file data at " + hex(s.raw) + " of " + hex(s.rawSize) +
                  " bytes runs past the end of the file (" + hex(size) + ")");
    if (s.address % m.sectionAlign != 0 || s.address < next)
      return fail(which + ": VirtualAddress is " + hex(s.address) + ": it must be a multiple of SectionAlignment at " +
                  hex(next) + " or above, after the headers and the section before");
    const uint64_t span = s.virtualSize ? s.virtualSize : s.rawSize;
    const uint64_t end = uint64_t(s.address) + span;
    if (end > m.imageSize)
      return fail(which + ": it ends at " + hex(end) + ", past SizeOfImage " + hex(m.imageSize));
    next = (end + m.sectionAlign - 1) / m.sectionAlign * m.sectionAlign;
    m.sections.push_back(s);
  }
  return true;
}

void peCompactHeaders(std::vector<uint8_t>& b) {
  PeImage m;
  std::string error;
  if (!peRead(b, m, error)) return;
  if (peGet32(b, m.pe + 12) != 0 || peGet32(b, m.pe + 16) != 0) return;  // a COFF symbol table
  uint32_t directories = m.directories;
  if (directories > 6 && peGet32(b, m.optional + 96 + 6 * 8 + 4) != 0) return;  // debug data
  for (const PeSection& s : m.sections)
    if (s.rawSize != 0 && s.raw < m.headersSize) return;
  while (directories > 0 && peGet32(b, m.optional + 96 + 8 * (directories - 1)) == 0 &&
         peGet32(b, m.optional + 96 + 8 * (directories - 1) + 4) == 0)
    --directories;
  const uint32_t count = uint32_t(m.sections.size());
  const uint32_t newPe = 0x40, newOptional = newPe + 24, newOptionalSize = 96 + 8 * directories;
  const uint32_t newTable = newOptional + newOptionalSize;
  const uint32_t newHeaders = peAlignUp(newTable + 40 * count, m.fileAlign);
  if (newHeaders >= m.headersSize) return;
  const uint32_t shift = m.headersSize - newHeaders;
  std::vector<uint8_t> c(b.begin(), b.begin() + 0x40);
  pePut32(c, 0x3C, newPe);
  c.insert(c.end(), b.begin() + m.pe, b.begin() + m.optional + newOptionalSize);
  pePut16(c, newPe + 20, newOptionalSize);
  pePut32(c, newOptional + 92, directories);
  pePut32(c, newOptional + 60, newHeaders);
  c.insert(c.end(), b.begin() + m.table, b.begin() + m.table + 40 * count);
  for (uint32_t i = 0; i < count; ++i)
    if (peGet32(c, newTable + 40 * i + 16) != 0) pePut32(c, newTable + 40 * i + 20, peGet32(c, newTable + 40 * i + 20) - shift);
  c.resize(newHeaders, 0);
  c.insert(c.end(), b.begin() + m.headersSize, b.end());
  b.swap(c);
}
