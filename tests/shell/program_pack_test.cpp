// The program's song block: packing and unpacking restore every image to the byte, damaged
// blocks are refused without reading out of bounds, and the added section is found again
// in the program as the system would load it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "shell/lzma_decode.h"
#include "shell/packed_player.h"
#include "shell/pe_section.h"
#include "shell/song_payload.h"
#include "toolkit/file_read.h"
#include "tools/pack/pe_image.h"
#include "tools/pack/player_pack.h"
#include "tools/pack/program_pack.h"
#include "tests/shell/fake_pe.h"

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

// A minimal program: one code section of 0x200 bytes; with more sections in the table, the
// others are empty (16 fill the headers).
Bytes fakeProgram(uint32_t sectionsInTable = 1) {
  std::vector<FakeSection> s = {{".text", 0x1000, 0x10, 0x200}};
  for (uint32_t i = 1; i < sectionsInTable; ++i) s.push_back({".bss", 0x1000 + 0x1000 * i, 0x100, 0});
  return fakePe(s);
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

  // An entry point past the sections, inside a SizeOfImage that reaches up there: the song
  // goes after all of it, and the program still reads as one.
  Bytes tall = stub;
  for (auto [at, v] : {std::pair{0x98u + 56, 0x9000u}, {0x98u + 16, 0x8000u}})  // SizeOfImage, the entry
    for (int i = 0; i < 4; ++i) tall[at + i] = uint8_t(v >> (8 * i));
  ASSERT_TRUE(peAddSection(tall, kPayloadSection, block, program, error)) << error;
  PeImage m;
  ASSERT_TRUE(peRead(program, m, error)) << error;
  EXPECT_EQ(m.sections.back().address, 0x9000u);
  EXPECT_EQ(m.imageSize, peAlignUp(0x9000 + uint32_t(block.size()), 0x1000));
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
  const auto set32 = [](Bytes b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    return b;
  };
  // Headers whose sums wrap or whose alignments Windows does not load; every byte not set is zero
  // (the first: e_lfanew 4 overlaps SectionAlignment, FileAlignment 2^31, no sections).
  Bytes overlapped(164, 0);
  for (auto [at, v] : {std::pair{0x00, 0x5A4Du}, {0x04, 0x4550u}, {0x08, 0x14Cu}, {0x18, 0x60u}, {0x1C, 0x10Bu},
                       {0x3C, 4u}, {0x40, 0x80000000u}, {0x58, 0xA4u}})
    overlapped = set32(overlapped, size_t(at), v);
  const size_t o = 0x98, text = o + 0xE0;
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
      {"section past the end of the file", cut, "runs past the end of the file"},
      {"FileAlignment 2^31 (overlapping headers)", overlapped, "FileAlignment is 0x80000000"},
      {"FileAlignment 2^30", set32(fakeProgram(), o + 36, 1u << 30), "FileAlignment is 0x40000000"},
      {"FileAlignment 256", set32(fakeProgram(), o + 36, 256), "FileAlignment is 0x100"},
      {"FileAlignment not a power of two", set32(fakeProgram(), o + 36, 0x300), "FileAlignment is 0x300"},
      {"SectionAlignment 2^31", set32(fakeProgram(), o + 32, 0x80000000u), "SectionAlignment is 0x80000000"},
      {"SectionAlignment below FileAlignment", set32(fakeProgram(), o + 32, 0x100), "SectionAlignment is 0x100"},
      {"SizeOfImage over 1 GiB", set32(fakeProgram(), o + 56, 0xFFFFF000u), "SizeOfImage is 0xfffff000"},
      {"section ends past SizeOfImage", set32(fakeProgram(), o + 56, 0x1000), "past SizeOfImage 0x1000"},
      {"section address wraps", set32(fakeProgram(), text + 12, 0xFFFFF000u), "past SizeOfImage"},
      {"file data offset wraps", set32(fakeProgram(), text + 20, 0xFFFFFF00u), "runs past the end of the file"},
      {"section below the headers", set32(fakeProgram(), text + 12, 0), "VirtualAddress is 0x0"},
      {"SizeOfHeaders past the file", set32(fakeProgram(), o + 60, 0x10000), "SizeOfHeaders is 0x10000"},
      {"too many directories", set32(fakeProgram(), o + 92, 17), "NumberOfRvaAndSizes is 17"},
  };
  for (const auto& c : cases) {
    Bytes out;
    error.clear();
    EXPECT_FALSE(peAddSection(c.stub, kPayloadSection, block, out, error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
  }
}

// A linked player in the layout of the Windows build: code, constants, data, the zero pages
// and the loader with the imports.
Bytes fakeLinkedPlayer() {
  return fakePe({{".text", 0x1000, 0x180, 0x200},
                 {".rdata", 0x2000, 0x40, 0x200},
                 {".data", 0x3000, 0x4, 0x200},
                 {".bss", 0x4000, 0x2800, 0},
                 {".boot", 0x8000, 0x60, 0x200}});
}

TEST(PlayerPack, PackedPlayerUnpacksToTheLinkedBytesAndTakesASong) {
  const Bytes linked = fakeLinkedPlayer();
  Bytes packed;
  PlayerPackInfo info{}, checked{};
  std::string error;
  ASSERT_TRUE(playerPack(linked, packed, info, error)) << error;
  EXPECT_EQ(info.loaderBytes, 0x60u);
  EXPECT_EQ(info.unpackedBytes, 0x3004u - 0x1000u);
  ASSERT_TRUE(playerCheck(packed, checked, error)) << error;
  EXPECT_EQ(checked.unpackedBytes, info.unpackedBytes);
  EXPECT_EQ(checked.packedBytes, info.packedBytes);

  // As the system maps it: one writable, non-executable section of zero pages where the player
  // goes, the loader as linked followed by the stream that unpacks to the player's bytes at
  // their addresses.
  Bytes mem = mapProgram(packed);
  const Bytes linkedMem = mapProgram(linked);
  uint32_t size = 0;
  const uint8_t* region = peFindSection(mem.data(), kPlayerSection, size);
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(region - mem.data(), 0x1000);
  EXPECT_EQ(size, 0x6800u - 0x1000u);
  EXPECT_TRUE(std::all_of(mem.begin() + 0x1000, mem.begin() + 0x6800, [](uint8_t b) { return b == 0; }));
  const uint8_t* boot = peFindSection(mem.data(), kBootSection, size);
  ASSERT_NE(boot, nullptr);
  EXPECT_TRUE(std::equal(linkedMem.begin() + 0x8000, linkedMem.begin() + 0x8060, boot));
  const uint8_t* h = boot + 0x60;
  ASSERT_TRUE(std::equal(kPackedPlayerMagic, kPackedPlayerMagic + 4, h));
  ASSERT_TRUE(lzmaDecode(h + kPackedPlayerHeaderBytes, size - 0x60 - kPackedPlayerHeaderBytes, mem.data() + 0x1000,
                         info.unpackedBytes));
  playerCalls(mem.data() + 0x1000, info.unpackedBytes, false);
  EXPECT_TRUE(std::equal(linkedMem.begin() + 0x1000, linkedMem.begin() + 0x3004, mem.begin() + 0x1000));
  const uint32_t pe = mem[0x3C], table = pe + 24 + mem[pe + 20];
  const auto flags = [&](int i) { return uint32_t(mem[table + 40 * i + 36]) | uint32_t(mem[table + 40 * i + 39]) << 24; };
  EXPECT_EQ(flags(0), 0xC0000080u);  // uninitialised, readable, writable
  EXPECT_EQ(flags(1), 0x60000020u);  // code, readable, executable

  // The song goes on behind, and the program still reads as a player.
  Bytes program;
  ASSERT_TRUE(peAddSection(packed, kPayloadSection, Bytes(300, 9), program, error)) << error;
  EXPECT_NE(peFindSection(mapProgram(program).data(), kPayloadSection, size), nullptr);
  EXPECT_EQ(size, 300u);
}

TEST(PlayerPack, CallsBecomeTheirTargetsAndBack) {
  // Two calls to one target from different places give the same bytes once made absolute.
  Bytes calls = {0xE8, 0x0B, 0, 0, 0, 0x90, 0x90, 0x90, 0x90, 0x90, 0xE8, 0x01, 0, 0, 0, 0x90};
  Bytes absolute = calls;
  playerCalls(absolute.data(), uint32_t(absolute.size()), true);
  EXPECT_TRUE(std::equal(absolute.begin() + 1, absolute.begin() + 5, absolute.begin() + 11));
  EXPECT_EQ(absolute[1], 0x10);
  // Every kind of input comes back: calls and jumps back and forward, distances at the edges
  // of the range (which wrap modulo 2^25 and keep their top byte), an E8 inside another's
  // distance, cut ones at the end, and noise.
  std::mt19937 rng(11);
  Bytes noise(5000);
  for (uint8_t& b : noise) b = uint8_t(rng() % 4 == 0 ? 0xE8 + rng() % 2 : rng() % 3 == 0 ? 0xFF * (rng() % 2) : rng());
  const Bytes cases[] = {
      calls,
      {0xE9, 0xF0, 0xFF, 0xFF, 0xFF, 0xE8, 0xFF, 0xFF, 0xFF, 0x00, 0xE8, 0x00, 0x00, 0x00, 0xFF},
      {0xE8, 0xE8, 0xE8, 0xE8, 0xE8, 0xE8, 0xE8, 0x00, 0xE8, 0xFF},
      {0xE8, 0x01, 0x02, 0x03, 0x7F, 0xE8, 0x01, 0x02},
      noise,
  };
  for (const Bytes& c : cases) {
    Bytes b = c;
    playerCalls(b.data(), uint32_t(b.size()), true);
    playerCalls(b.data(), uint32_t(b.size()), false);
    EXPECT_TRUE(b == c);
  }
}

TEST(PlayerPack, DamagedOrForeignPlayersAreRefused) {
  Bytes packed;
  PlayerPackInfo info{};
  std::string error;
  ASSERT_TRUE(playerPack(fakeLinkedPlayer(), packed, info, error));
  // The loader's section, the second, holds the loader's 0x60 bytes and then the stream's header.
  const size_t pe = packed[0x3C], bootEntry = pe + 24 + packed[pe + 20] + 40;
  const size_t stream = (packed[bootEntry + 20] | size_t(packed[bootEntry + 21]) << 8) + 0x60;
  const auto changed = [&](size_t at, uint8_t flip) {
    Bytes b = packed;
    b[at] ^= flip;
    return b;
  };
  const struct {
    const char* what;
    Bytes stub;
    const char* reason;
  } cases[] = {
      {"a program that is no player", fakeProgram(), "not a player program"},
      {"the linked player itself", fakeLinkedPlayer(), "not a player program"},
      {"magic", changed(stream, 0x20), "holds no packed player"},
      {"packed size", changed(stream + 12, 0x01), "holds no packed player"},
      {"unpacked size past the pages", changed(stream + 6, 0x40), "claims"},
      {"check value", changed(stream + 8, 0x01), "does not unpack"},
      {"stream", changed(stream + kPackedPlayerHeaderBytes + 20, 0x10), "does not unpack"},
  };
  for (const auto& c : cases) {
    PlayerPackInfo got{};
    error.clear();
    EXPECT_FALSE(playerCheck(c.stub, got, error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
  // A linked program in another layout is not packed.
  EXPECT_FALSE(playerPack(fakeProgram(3), packed, info, error));
  EXPECT_NE(error.find("not linked in the self-unpacking layout: its sections are"), std::string::npos) << error;
  // Nor one whose code, constants and data would take the packer past any program's size.
  const Bytes huge = fakePe({{".text", 0x1000, 0x180, 0x200},
                             {".rdata", 0x2000, 0x40, 0x200},
                             {".data", 0x3000, 0x1000000, 0x200},
                             {".bss", 0x1003000, 0x1000, 0},
                             {".boot", 0x1004000, 0x60, 0x200}});
  EXPECT_FALSE(playerPack(huge, packed, info, error));
  EXPECT_NE(error.find("16785408 bytes, more than the 16777216"), std::string::npos) << error;
}

}  // namespace
