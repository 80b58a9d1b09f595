// The headers of a 32-bit Windows program, read and checked as the system's loader would
// take them before anything of the file is trusted.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PeSection {
  char name[8];
  uint32_t virtualSize;
  uint32_t address;  // relative to the load address
  uint32_t rawSize;
  uint32_t raw;      // file offset
  uint32_t flags;
  uint32_t header;   // file offset of its entry in the section table
};

struct PeImage {
  uint32_t pe;            // file offset of "PE\0\0"
  uint32_t optional;      // of the optional header
  uint32_t optionalSize;
  uint32_t table;         // of the section table
  uint32_t directories;   // data directories in use (at most 16)
  uint32_t sectionAlign;
  uint32_t fileAlign;
  uint32_t headersSize;
  uint32_t imageSize;
  uint32_t entry;
  std::vector<PeSection> sections;  // in table order, which is address order
};

inline constexpr uint32_t kPeMaxImage = 0x40000000;  // far above any program this system makes

// Reads the headers of `file`: the DOS and PE headers and the optional header inside the file,
// a 32-bit x86 program, FileAlignment a power of two from 512 to 65536, SectionAlignment one
// from FileAlignment to 65536, SizeOfHeaders and the section table inside the file, every
// section's file data inside the file, the sections in address order without overlap and the
// whole image below 1 GiB, every sum checked for overflow. On failure `error` names the field
// and its value ("FileAlignment is 0x80000000: ...").
bool peRead(const std::vector<uint8_t>& file, PeImage& image, std::string& error);

// Little-endian fields of a byte buffer (the caller checks the bounds).
uint32_t peGet16(const std::vector<uint8_t>& b, size_t at);
uint32_t peGet32(const std::vector<uint8_t>& b, size_t at);
void pePut16(std::vector<uint8_t>& b, size_t at, uint32_t v);
void pePut32(std::vector<uint8_t>& b, size_t at, uint32_t v);
inline uint32_t peAlignUp(uint32_t v, uint32_t a) { return (v + a - 1) & ~(a - 1); }

// Rewrites the headers as small as they go when nothing else in the file refers to file
// offsets: no DOS stub, the data directories up to the last one in use, the section table
// right behind; every section's data moves down by what that saves. A file that peRead
// refuses is left as it is.
void peCompactHeaders(std::vector<uint8_t>& file);
