// The program's song block: packing and unpacking restore every image to the byte, damaged
// blocks are refused without reading out of bounds, and the added section is found again
// in the program as the system would load it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "shell/lzma_decode.h"
#include "shell/pe_section.h"
#include "shell/song_payload.h"
#include "toolkit/file_read.h"
#include "tools/pack/program_pack.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readFile(const std::string& path) {
  Bytes b;
  std::string error;
  EXPECT_TRUE(readWholeFile(path, b, error)) << error;
  return b;
}

std::vector<std::string> songImages() {
  std::vector<std::string> paths;
  for (const auto& e : std::filesystem::recursive_directory_iterator(std::string(BW_SOURCE_DIR) + "/songs"))
    if (e.path().extension() == ".img") paths.push_back(e.path().string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

Bytes pack(const Bytes& image) {
  Bytes packed;
  EXPECT_TRUE(lzmaEncode(image, packed));
  return packed;
}

// Decodes a block as the program does; the image only when every check passed.
bool unpackBlock(const Bytes& block, Bytes& image) {
  PayloadView view{};
  if (!payloadParse(block.data(), uint32_t(block.size()), view)) return false;
  image.assign(view.imageSize, 0);
  return payloadUnpack(view, image.data());
}

TEST(SongPack, EveryImageAndEdgeInputRoundTrips) {
  std::vector<std::pair<std::string, Bytes>> inputs;
  for (const std::string& p : songImages()) inputs.emplace_back(p, readFile(p));
  ASSERT_GE(inputs.size(), 3u);
  std::mt19937 rng(7);
  Bytes noise(20000), pattern(30000), zeros(100000, 0);
  for (uint8_t& b : noise) b = uint8_t(rng());
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t((i % 251) ^ (i / 997));
  inputs.emplace_back("one byte", Bytes{0x5A});
  inputs.emplace_back("noise (literals only)", noise);
  inputs.emplace_back("long runs (longest matches)", zeros);
  inputs.emplace_back("pattern (repeated distances)", pattern);
  for (const auto& [name, image] : inputs) {
    SCOPED_TRACE(name);
    const Bytes block = payloadBuild(image, pack(image), "Text", "Caption", true, 99);
    Bytes back;
    ASSERT_TRUE(unpackBlock(block, back));
    EXPECT_TRUE(back == image);
  }
}

TEST(SongPack, TruncatedOrCorruptedStreamsNeverGiveAWrongImage) {
  const Bytes image = readFile(std::string(BW_SOURCE_DIR) + "/songs/brackwater/brackwater.img");
  const Bytes packed = pack(image);
  Bytes out(image.size());
  // The decoder alone: a stream cut well before its end cannot finish the image.
  for (size_t cut : {size_t(0), size_t(1), size_t(4), size_t(5), size_t(100), packed.size() / 2, packed.size() - 16}) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(lzmaDecode(packed.data(), uint32_t(cut), out.data(), uint32_t(out.size())));
  }
  // Near the end only the end marker may be missing: success then means the whole image.
  for (size_t cut = packed.size() - 15; cut < packed.size(); ++cut) {
    SCOPED_TRACE(cut);
    if (lzmaDecode(packed.data(), uint32_t(cut), out.data(), uint32_t(out.size()))) {
      EXPECT_TRUE(out == image);
    }
  }
  // Every position, each changed two ways: refused, or (a bit the stream did not need) the
  // very image; with the image's check a wrong image never passes.
  int refused = 0;
  for (size_t at = 0; at < packed.size(); ++at) {
    for (uint8_t flip : {uint8_t(0x01), uint8_t(0xA5)}) {
      Bytes damaged = packed;
      damaged[at] ^= flip;
      Bytes back;
      if (unpackBlock(payloadBuild(image, damaged, "", "", false, 0), back)) {
        ASSERT_TRUE(back == image) << "byte " << at;
      } else {
        ++refused;
      }
    }
  }
  EXPECT_GT(refused, int(packed.size()));
  // Streams of noise, and a first byte other than 0.
  std::mt19937 rng(3);
  for (int i = 0; i < 200; ++i) {
    Bytes junk(1 + rng() % 3000);
    for (uint8_t& b : junk) b = uint8_t(rng());
    if (i % 2) junk[0] = 0;
    EXPECT_FALSE(lzmaDecode(junk.data(), uint32_t(junk.size()), out.data(), uint32_t(out.size())));
  }
}

TEST(SongPack, BlockHeaderFaultsAreRefused) {
  const Bytes image(300, 7);
  const Bytes good = payloadBuild(image, pack(image), "Title", "Credit", true, 42);
  PayloadView v{};
  ASSERT_TRUE(payloadParse(good.data(), uint32_t(good.size()), v));
  EXPECT_STREQ(v.text, "Title");
  EXPECT_STREQ(v.caption, "Credit");
  EXPECT_EQ(v.flags, kPayloadSeedFixed);
  EXPECT_EQ(v.seed, 42u);
  EXPECT_FALSE(payloadParse(nullptr, 100, v));

  const auto set32 = [](Bytes b, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(value >> (8 * i));
    return b;
  };
  Bytes longText = good;
  longText.insert(longText.begin() + kPayloadHeaderBytes, 300, 'x');  // 305 bytes before its zero
  const struct {
    const char* what;
    Bytes block;
  } cases[] = {
      {"shorter than the header", Bytes(good.begin(), good.begin() + kPayloadHeaderBytes - 1)},
      {"cut in the text", Bytes(good.begin(), good.begin() + kPayloadHeaderBytes + 3)},
      {"cut in the packed image", Bytes(good.begin(), good.end() - 1)},
      {"wrong magic", set32(good, 0, 0x31535742u ^ 0x20)},
      {"empty image", set32(good, 4, 0)},
      {"image over the limit", set32(good, 4, kPayloadMaxImage + 1)},
      {"packed size past the block", set32(good, 12, uint32_t(good.size()))},
      {"text over 255 bytes", longText},
  };
  for (const auto& c : cases) EXPECT_FALSE(payloadParse(c.block.data(), uint32_t(c.block.size()), v)) << c.what;
  // A wrong image size or check value decodes but does not pass.
  for (const Bytes& b : {set32(good, 4, 299), set32(good, 4, 301), set32(good, 8, 12345)}) {
    Bytes back;
    EXPECT_FALSE(unpackBlock(b, back));
  }
}

TEST(SongPack, BoxTextIsPlainAnsiOfAtMost255) {
  const struct {
    std::string in;
    bool ok;
    std::string out;
  } cases[] = {
      {"Brackwater", true, "Brackwater"},
      {"Olm/KV^PNZ ~!", true, "Olm/KV^PNZ ~!"},
      {"Caf\xC3\xA9 \xC2\xA9", true, "Caf\xE9 \xA9"},  // U+00E9, U+00A9
      {std::string(255, 'a'), true, std::string(255, 'a')},
      {std::string(256, 'a'), false, ""},
      {"tab\there", false, ""},
      {"line\nbreak", false, ""},
      {"\xC2\x85", false, ""},                   // U+0085, a control character
      {"snow \xE2\x98\x83", false, ""},          // U+2603, not in Latin-1
      {"cut \xC3", false, ""},                   // a sequence cut off
      {"raw \xE9", false, ""},                   // Latin-1 byte that is not UTF-8
  };
  for (const auto& c : cases) {
    std::string ansi, error;
    EXPECT_EQ(programText(c.in, ansi, error), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(ansi, c.out);
    } else {
      EXPECT_NE(error.find("255"), std::string::npos) << error;
    }
  }
}

// A minimal 32-bit Windows program: headers of 0x400 bytes, one code section of 0x200; with
// more sections in the table, the others are empty (16 fill the headers).
Bytes fakeProgram(uint32_t sectionsInTable = 1) {
  Bytes b(0x600, 0);
  const auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  b[0] = 'M';
  b[1] = 'Z';
  put(0x3C, 0x80, 4);
  put(0x80, 0x00004550u, 4);
  put(0x84, 0x14C, 2);
  put(0x86, sectionsInTable, 2);
  put(0x94, 0xE0, 2);           // optional header size
  const size_t o = 0x98;
  put(o, 0x10B, 2);
  put(o + 32, 0x1000, 4);       // section alignment
  put(o + 36, 0x200, 4);        // file alignment
  put(o + 56, 0x2000, 4);       // size of image
  put(o + 60, 0x400, 4);        // size of headers
  put(o + 92, 16, 4);           // data directories
  const size_t s = o + 0xE0;
  std::copy_n(".text\0\0\0", 8, b.begin() + long(s));
  put(s + 8, 0x10, 4);
  put(s + 12, 0x1000, 4);
  put(s + 16, 0x200, 4);
  put(s + 20, 0x400, 4);
  for (size_t i = 0x400; i < 0x600; ++i) b[i] = uint8_t(i * 7);  // the code, to be found again
  return b;
}

// Lays a program file out as the loader maps it: headers, then each section at its address.
Bytes mapProgram(const Bytes& file) {
  const auto get = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t(file[at + i]) << (8 * i);
    return v;
  };
  const uint32_t pe = get(0x3C, 4), o = pe + 24, table = o + get(pe + 20, 2);
  Bytes mem(get(o + 56, 4), 0);
  std::copy_n(file.begin(), get(o + 60, 4), mem.begin());
  for (uint32_t i = 0; i < get(pe + 6, 2); ++i) {
    const uint32_t s = table + 40 * i, size = std::min(get(s + 8, 4), get(s + 16, 4));
    EXPECT_LE(size_t(get(s + 12, 4)) + size, mem.size());
    EXPECT_LE(size_t(get(s + 20, 4)) + size, file.size());
    std::copy_n(file.begin() + get(s + 20, 4), size, mem.begin() + get(s + 12, 4));
  }
  return mem;
}

TEST(ProgramSection, AddedSectionIsFoundInTheLoadedProgram) {
  const Bytes image = readFile(std::string(BW_SOURCE_DIR) + "/songs/fixtures/fixture.img");
  const Bytes block = payloadBuild(image, pack(image), "fixture", "check", false, 0);
  const Bytes stub = fakeProgram();
  Bytes program;
  std::string error;
  ASSERT_TRUE(peAddSection(stub, kPayloadSection, block, program, error)) << error;
  // The headers shrink to one file-alignment step (no DOS stub, no unused directories) and
  // the code moves down with them.
  EXPECT_EQ(program[0x3C], 0x40);
  EXPECT_EQ(program.size(), 0x200u + 0x200u + 0x200u);
  const Bytes mem = mapProgram(program);
  EXPECT_TRUE(std::equal(stub.begin() + 0x400, stub.begin() + 0x410, mem.begin() + 0x1000));  // its 16 bytes
  uint32_t size = 0;
  const uint8_t* found = peFindSection(mem.data(), kPayloadSection, size);
  ASSERT_NE(found, nullptr);
  ASSERT_EQ(size, block.size());
  PayloadView v{};
  ASSERT_TRUE(payloadParse(found, size, v));
  Bytes back(v.imageSize);
  ASSERT_TRUE(payloadUnpack(v, back.data()));
  EXPECT_TRUE(back == image);
  EXPECT_STREQ(v.caption, "check");
  EXPECT_EQ(peFindSection(mem.data(), ".other\0", size), nullptr);

  // Headers that point outside the image give nothing instead of a wild read.
  const uint32_t optional = mem[0x3C] + 24u, table = optional + mem[mem[0x3C] + 20u];
  Bytes bad = mem;
  bad[table + 40 + 13] = 0x70;  // the added section's address past the image's size
  EXPECT_EQ(peFindSection(bad.data(), kPayloadSection, size), nullptr);
  bad = mem;
  bad[optional + 60 + 1] = 0x70;  // headers larger than the image
  EXPECT_EQ(peFindSection(bad.data(), kPayloadSection, size), nullptr);

  // A program with symbols keeps its headers: they hold a file offset that would go stale.
  Bytes withSymbols = stub;
  withSymbols[0x80 + 12] = 0x10;  // PointerToSymbolTable
  ASSERT_TRUE(peAddSection(withSymbols, kPayloadSection, block, program, error)) << error;
  EXPECT_EQ(program[0x3C], 0x80);
  EXPECT_EQ(program.size(), 0x400u + 0x200u + 0x200u);
  uint32_t sizeAgain = 0;
  EXPECT_NE(peFindSection(mapProgram(program).data(), kPayloadSection, sizeAgain), nullptr);
}

TEST(ProgramSection, ProgramsThatCannotTakeASongAreRefused) {
  const Bytes block(100, 1);
  Bytes withSong;
  std::string error;
  ASSERT_TRUE(peAddSection(fakeProgram(), kPayloadSection, block, withSong, error));
  const auto patched = [](Bytes b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  Bytes cut = fakeProgram();
  cut.pop_back();
  Bytes signedProgram = fakeProgram();
  signedProgram[0x98 + 96 + 4 * 8 + 4] = 0x10;
  const struct {
    const char* what;
    Bytes stub;
    const char* reason;
  } cases[] = {
      {"empty", Bytes{}, "no MZ header"},
      {"text", Bytes(1000, 'x'), "no MZ header"},
      {"no PE signature", patched(fakeProgram(), 0x80, 'X'), "no PE header"},
      {"PE header past the end", patched(fakeProgram(), 0x3D, 0x10), "no PE header"},
      {"64-bit machine", patched(patched(fakeProgram(), 0x84, 0x64), 0x85, 0x86), "not a 32-bit x86"},
      {"PE32+ optional header", patched(fakeProgram(), 0x99, 0x02), "no PE32 optional header"},
      {"already carries a song", withSong, "already carries a song"},
      {"section table full", fakeProgram(16), "no room for another section header"},
      {"signed", signedProgram, "signed"},
      {"section past the end of the file", cut, "outside the file"},
  };
  for (const auto& c : cases) {
    Bytes out;
    error.clear();
    EXPECT_FALSE(peAddSection(c.stub, kPayloadSection, block, out, error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
