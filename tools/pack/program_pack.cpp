// Host side of the program maker: LZMA through liblzma, the song block, the added section.
#include "tools/pack/program_pack.h"

#include <lzma.h>

#include <algorithm>
#include <cstdio>

#include "shell/song_payload.h"

namespace {
// Compresses a song image, wraps it with its texts and seed into one block, and appends a block as
// a new section to a 32-bit Windows program. The functions share no state and are joined by the
// caller: lzmaEncode supplies packed for payloadBuild, programText prepares its strings, and
// peAddSection takes the finished bytes as data. Multi-byte numbers are little-endian, and the get
// and put helpers do no bounds checks, so offsets must be checked before use.
uint32_t get16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }
uint32_t get32(const std::vector<uint8_t>& b, size_t at) { return get16(b, at) | get16(b, at + 2) << 16; }
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  put16(b, at, v);
  put16(b, at + 2, v >> 16);
}
void append32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
uint32_t alignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// Rewrites the headers of a checked 32-bit program as small as they go: no DOS stub, the data
// directories up to the last one in use, the section table right behind. When that saves a
// file-alignment step, every section's data moves down by it; their addresses in memory stay.
// Left as it is when anything else points into the file (symbols, debug data).
void compactHeaders(std::vector<uint8_t>& b) {
  // Runs after peAddSection has validated the program and added its section, and relies on those
  // checks for these offsets. The optional header starts 24 bytes on, behind the 4-byte signature
  // and the 20-byte file header.
  const uint32_t pe = get32(b, 0x3C), optional = pe + 24, optionalSize = get16(b, pe + 20);
  const uint32_t count = get16(b, pe + 6), table = optional + optionalSize;
  const uint32_t fileAlign = get32(b, optional + 36), headersSize = get32(b, optional + 60);
  uint32_t directories = std::min(get32(b, optional + 92), (optionalSize - 96) / 8);
  if (get32(b, pe + 12) != 0 || get32(b, pe + 16) != 0) return;  // a COFF symbol table
  // Directory 6 describes debug data, whose entries hold file offsets that moving the sections
  // would leave stale.
  if (directories > 6 && get32(b, optional + 96 + 6 * 8 + 4) != 0) return;
  // Data lying inside the old header area would be lost, as the copy below takes section data from
  // headersSize onward.
  for (uint32_t i = 0; i < count; ++i)
    if (get32(b, table + 40 * i + 16) != 0 && get32(b, table + 40 * i + 20) < headersSize) return;
  // Trims empty entries from the end only, since a directory is known by its index and gaps must
  // stay.
  while (directories > 0 && get32(b, optional + 96 + 8 * (directories - 1)) == 0 &&
         get32(b, optional + 96 + 8 * (directories - 1) + 4) == 0)
    --directories;
  const uint32_t newPe = 0x40, newOptional = newPe + 24, newOptionalSize = 96 + 8 * directories;
  const uint32_t newTable = newOptional + newOptionalSize;
  // With 16 directories the table starts at 312, and five section headers end at exactly 512. At a
  // file alignment of 512 an old header area of 1024 therefore shrinks to 512 and the data moves
  // down by 512.
  const uint32_t newHeaders = alignUp(newTable + 40 * count, fileAlign);
  if (newHeaders >= headersSize) return;
  const uint32_t shift = headersSize - newHeaders;
  std::vector<uint8_t> c(b.begin(), b.begin() + 0x40);
  put32(c, 0x3C, newPe);
  c.insert(c.end(), b.begin() + pe, b.begin() + optional + newOptionalSize);
  put16(c, newPe + 20, newOptionalSize);
  put32(c, newOptional + 92, directories);
  put32(c, newOptional + 60, newHeaders);
  c.insert(c.end(), b.begin() + table, b.begin() + table + 40 * count);
  // Sections without file data, such as zero-filled ones, have no position to correct.
  for (uint32_t i = 0; i < count; ++i)
    if (get32(c, newTable + 40 * i + 16) != 0) put32(c, newTable + 40 * i + 20, get32(c, newTable + 40 * i + 20) - shift);
  c.resize(newHeaders, 0);
  c.insert(c.end(), b.begin() + headersSize, b.end());
  b.swap(c);
}
}  // namespace

bool lzmaEncode(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  lzma_options_lzma options;
  // lzma_lzma_preset returns true on failure. The preset fills the whole options struct, so the
  // settings below must come after it.
  if (lzma_lzma_preset(&options, 9 | LZMA_PRESET_EXTREME)) return false;
  options.lc = 0;
  options.lp = 0;
  options.pb = 0;
  options.nice_len = 273;
  options.depth = 0;
  // A window as large as the image finds every match; the preset's 64 MiB would only cost memory.
  uint32_t dict = LZMA_DICT_SIZE_MIN;
  while (dict < in.size() && dict < (1u << 30)) dict <<= 1;
  options.dict_size = dict;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&stream, filters) != LZMA_OK) return false;
  // The output gets half as much again plus 4096 bytes, so that one lzma_code call can finish. If
  // it were too small, the result would not be LZMA_STREAM_END and the function would return
  // false.
  out.assign(in.size() + in.size() / 2 + 4096, 0);
  stream.next_in = in.data();
  stream.avail_in = in.size();
  stream.next_out = out.data();
  stream.avail_out = out.size();
  const lzma_ret r = lzma_code(&stream, LZMA_FINISH);
  out.resize(out.size() - stream.avail_out);
  lzma_end(&stream);
  return r == LZMA_STREAM_END;
}

std::vector<uint8_t> payloadBuild(const std::vector<uint8_t>& image, const std::vector<uint8_t>& packed,
                                  const std::string& text, const std::string& caption, bool seedFixed,
                                  uint32_t seed) {
  std::vector<uint8_t> b(kPayloadMagic, kPayloadMagic + 4);
  append32(b, uint32_t(image.size()));
  // The hash covers the unpacked image, so it can confirm the result of decompression.
  append32(b, fnv1a32(image.data(), uint32_t(image.size())));
  append32(b, uint32_t(packed.size()));
  append32(b, seedFixed ? kPayloadSeedFixed : 0);
  append32(b, seed);
  // The fixed part is 24 bytes, so text starts at offset 24 and caption right after its
  // terminator: with the text "Hi", caption starts at 27. Both strings must be free of zero bytes,
  // or the fields behind them would be misplaced.
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(0);
  b.insert(b.end(), caption.begin(), caption.end());
  b.push_back(0);
  b.insert(b.end(), packed.begin(), packed.end());
  return b;
}

bool programText(const std::string& utf8, std::string& ansi, std::string& error) {
  ansi.clear();
  const auto refuse = [&](size_t at) {
    char where[96];
    std::snprintf(where, sizeof where, "byte %zu (0x%02x) is not ", at + 1, unsigned(uint8_t(utf8[at])));
    error = std::string(where) +
            "plain text: the box takes printable ASCII and the Latin-1 characters U+00A0 to U+00FF, at most 255";
    return false;
  };
  for (size_t i = 0; i < utf8.size(); ++i) {
    const uint8_t c = uint8_t(utf8[i]);
    if (c >= 0x20 && c <= 0x7E) {
      ansi.push_back(char(c));
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() && (uint8_t(utf8[i + 1]) & 0xC0) == 0x80 &&
               (c == 0xC3 || uint8_t(utf8[i + 1]) >= 0xA0)) {
      // The lead byte gives the top two bits and the second byte the low six: C3 A9 becomes C0 |
      // 29 = E9.
      ansi.push_back(char(((c & 0x03) << 6) | (uint8_t(utf8[i + 1]) & 0x3F)));
      ++i;
    } else {
      return refuse(i);
    }
  }
  // The limit applies to converted characters, so an accented letter counts once although it takes
  // two bytes of UTF-8.
  if (ansi.size() > kPayloadMaxString) {
    error = std::to_string(ansi.size()) + " characters is too long: the box takes at most 255";
    return false;
  }
  return true;
}

bool peAddSection(const std::vector<uint8_t>& stub, const char name[8], const std::vector<uint8_t>& data,
                  std::vector<uint8_t>& out, std::string& error) {
  const auto fail = [&](const char* why) {
    error = why;
    return false;
  };
  if (stub.size() < 0x40 || stub[0] != 'M' || stub[1] != 'Z') return fail("not a Windows program (no MZ header)");
  const uint32_t pe = get32(stub, 0x3C);
  // The offset is compared with the size first, so the subtraction cannot wrap. The 24 + 96 bytes
  // cover the signature, the file header and the fixed part of the optional header read below.
  if (pe > stub.size() || stub.size() - pe < 24 + 96 || get32(stub, pe) != 0x00004550u)
    return fail("not a Windows program (no PE header)");
  if (get16(stub, pe + 4) != 0x14C) return fail("not a 32-bit x86 Windows program");
  const uint32_t optional = pe + 24;
  const uint32_t optionalSize = get16(stub, pe + 20);
  if (get16(stub, optional) != 0x10B || optionalSize < 96 || optionalSize > stub.size() - optional)
    return fail("not a 32-bit Windows program (no PE32 optional header)");
  const uint32_t sectionAlign = get32(stub, optional + 32), fileAlign = get32(stub, optional + 36);
  if (sectionAlign == 0 || fileAlign == 0 || (fileAlign & (fileAlign - 1)) || (sectionAlign & (sectionAlign - 1)))
    return fail("damaged PE header (alignment)");
  const uint32_t directories = get32(stub, optional + 92);
  // Directory 4 is the certificate table; a size other than zero means that a signature is
  // attached.
  if (directories > 4 && optionalSize >= 96 + 5 * 8 && get32(stub, optional + 96 + 4 * 8 + 4) != 0)
    return fail("the program is signed; a signed program cannot take a song");
  const uint32_t headersSize = get32(stub, optional + 60);
  const uint32_t count = get16(stub, pe + 6);
  const uint32_t table = optional + optionalSize;
  // Dividing the remaining room by 40 bounds count without a product that could overflow.
  if (headersSize > stub.size() || table > headersSize || count > (headersSize - table) / 40)
    return fail("damaged PE header (section table)");
  // imageEnd becomes the first free section-aligned address in memory, and firstRaw the lowest
  // file offset holding section data, which limits how far the section table can grow.
  uint32_t imageEnd = alignUp(headersSize, sectionAlign), firstRaw = headersSize;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t s = table + 40 * size_t(i);
    if (std::equal(name, name + 8, stub.begin() + long(s))) return fail("the program already carries a song");
    const uint32_t virtualSize = get32(stub, s + 8), address = get32(stub, s + 12);
    const uint32_t rawSize = get32(stub, s + 16), raw = get32(stub, s + 20);
    // The sums are made in 64 bits, as two 32-bit fields could wrap and pass the test.
    if (uint64_t(address) + virtualSize > 0x7FFFFFFF || uint64_t(raw) + rawSize > stub.size())
      return fail("damaged PE header (a section lies outside the file)");
    if (address + virtualSize > imageEnd) imageEnd = alignUp(address + virtualSize, sectionAlign);
    if (rawSize != 0 && raw < firstRaw) firstRaw = raw;
  }
  if (table + 40 * (count + 1) > firstRaw) return fail("no room for another section header");

  // The section goes after everything in the file (sections and any trailing data).
  const uint32_t rawAt = alignUp(uint32_t(stub.size()), fileAlign);
  // With a file alignment of 512, a stub of 10300 bytes puts the section at 10752, and 700 bytes
  // of data take 1024. Nothing has been written to out before this point, so a refusal leaves it
  // as it was.
  const uint32_t rawSize = alignUp(uint32_t(data.size()), fileAlign);
  out = stub;
  out.resize(rawAt, 0);
  out.insert(out.end(), data.begin(), data.end());
  out.resize(size_t(rawAt) + rawSize, 0);
  const size_t s = table + 40 * size_t(count);
  std::fill(out.begin() + long(s), out.begin() + long(s) + 40, 0);
  std::copy(name, name + 8, out.begin() + long(s));
  // The virtual size is the exact data length, while the raw size below includes the padding.
  put32(out, s + 8, uint32_t(data.size()));
  put32(out, s + 12, imageEnd);
  put32(out, s + 16, rawSize);
  put32(out, s + 20, rawAt);
  put32(out, s + 36, 0x40000040u);  // initialised data, readable
  put16(out, pe + 6, count + 1);
  put32(out, optional + 8, get32(out, optional + 8) + rawSize);  // size of initialised data
  put32(out, optional + 56, alignUp(imageEnd + uint32_t(data.size()), sectionAlign));
  put32(out, optional + 64, 0);  // the checksum no longer holds; programs are not checked
  // Has to come last: it reads the new section count and moves the new section's data along with
  // the rest.
  compactHeaders(out);
  return true;
}
