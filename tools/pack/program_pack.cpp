// Host side of the program maker: the song block and the added section.
#include "tools/pack/program_pack.h"

#include <algorithm>
#include <cstdio>

#include "shell/song_payload.h"
#include "tools/pack/pe_image.h"

namespace {
void append32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
}  // namespace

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
  PeImage m;
  if (!peRead(stub, m, error)) return false;
  const auto fail = [&](const std::string& why) {
    error = why;
    return false;
  };
  if (m.directories > 4 && peGet32(stub, m.optional + 96 + 4 * 8 + 4) != 0)
    return fail("the program is signed; a signed program cannot take a song");
  if (m.entry >= kPeMaxImage) return fail("the program's entry point lies past 1 GiB");
  // The new section goes after everything the image declares: after the sections, the old
  // SizeOfImage (which may reach past them) and the entry point, so the image still holds it.
  uint32_t imageEnd = peAlignUp(std::max({m.headersSize, m.imageSize, m.entry + 1}), m.sectionAlign);
  uint32_t firstRaw = m.headersSize;
  for (const PeSection& s : m.sections) {
    if (std::equal(name, name + 8, s.name)) return fail("the program already carries a song");
    const uint32_t span = s.virtualSize ? s.virtualSize : s.rawSize;
    imageEnd = std::max(imageEnd, peAlignUp(s.address + span, m.sectionAlign));
    if (s.rawSize != 0) firstRaw = std::min(firstRaw, s.raw);
  }
  const uint32_t count = uint32_t(m.sections.size());
  if (m.table + 40 * (count + 1) > firstRaw) return fail("no room for another section header");
  // Both sums stay far below 2^32: the file and every address are under 1 GiB, and a song
  // block under 17 MiB.
  if (data.size() > kPeMaxImage || uint64_t(imageEnd) + data.size() > kPeMaxImage)
    return fail("the song would take the program past 1 GiB");

  // The section goes after everything in the file (sections and any trailing data).
  const uint32_t rawAt = peAlignUp(uint32_t(stub.size()), m.fileAlign);
  const uint32_t rawSize = peAlignUp(uint32_t(data.size()), m.fileAlign);
  out = stub;
  out.resize(rawAt, 0);
  out.insert(out.end(), data.begin(), data.end());
  out.resize(size_t(rawAt) + rawSize, 0);
  const size_t s = m.table + 40 * size_t(count);
  std::fill(out.begin() + long(s), out.begin() + long(s) + 40, 0);
  std::copy(name, name + 8, out.begin() + long(s));
  pePut32(out, s + 8, uint32_t(data.size()));
  pePut32(out, s + 12, imageEnd);
  pePut32(out, s + 16, rawSize);
  pePut32(out, s + 20, rawAt);
  pePut32(out, s + 36, 0x40000040u);  // initialised data, readable
  pePut16(out, m.pe + 6, count + 1);
  pePut32(out, m.optional + 8, peGet32(out, m.optional + 8) + rawSize);  // size of initialised data
  pePut32(out, m.optional + 56, peAlignUp(imageEnd + uint32_t(data.size()), m.sectionAlign));
  pePut32(out, m.optional + 64, 0);  // the checksum no longer holds; programs are not checked
  peCompactHeaders(out);
  return true;
}
