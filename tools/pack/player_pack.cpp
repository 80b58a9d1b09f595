// Packing the linked player behind its loader, and checking a packed player.
#include "tools/pack/player_pack.h"

#include <algorithm>
#include <cstring>

#include "shell/lzma_decode.h"
#include "shell/packed_player.h"
#include "shell/song_payload.h"
#include "tools/pack/pe_image.h"
#include "tools/pack/program_pack.h"

namespace {

// Far above any program of this kind; it keeps the packer's memory and time bounded.
constexpr uint32_t kPackedPartMaxBytes = 16u << 20;

bool named(const PeSection& s, const char* name) { return std::strncmp(s.name, name, 8) == 0; }

const PeSection* findSection(const PeImage& m, const char name[8]) {
  for (const PeSection& s : m.sections)
    if (std::equal(name, name + 8, s.name)) return &s;
  return nullptr;
}

}  // namespace

bool playerPack(const std::vector<uint8_t>& linked, std::vector<uint8_t>& out, PlayerPackInfo& info,
                std::string& error) {
  PeImage m;
  if (!peRead(linked, m, error)) return false;
  const char* const order[] = {".text", ".rdata", ".data", ".bss", ".boot"};
  bool laidOut = m.sections.size() == 5;
  for (size_t i = 0; laidOut && i < 5; ++i) laidOut = named(m.sections[i], order[i]);
  if (!laidOut) {
    std::string found;
    for (const PeSection& s : m.sections)
      found += (found.empty() ? "" : ", ") + std::string(s.name, strnlen(s.name, 8));
    error = "not linked in the self-unpacking layout: its sections are " + found +
            "; they must be .text, .rdata, .data, .bss, .boot (link with -Wl,-T,brackwater.ld and "
            "-Wl,--disable-dynamicbase,--disable-reloc-section)";
    return false;
  }
  const PeSection &text = m.sections[0], &data = m.sections[2], &bss = m.sections[3], &boot = m.sections[4];
  if (boot.virtualSize % 4 != 0 || boot.virtualSize > boot.rawSize) {
    error = "not linked in the self-unpacking layout: .boot is not whole in the file";
    return false;
  }
  // The import descriptors open the loader's section (the linker marks only their address
  // table): the import directory is they and the empty one that ends them.
  uint32_t descriptors = 0;
  while (20 * (descriptors + 1) <= boot.virtualSize &&
         !std::all_of(linked.begin() + boot.raw + 20 * descriptors, linked.begin() + boot.raw + 20 * (descriptors + 1),
                      [](uint8_t b) { return b == 0; }))
    ++descriptors;
  if (m.directories < 2 || 20 * (descriptors + 1) > boot.virtualSize) {
    error = "not linked in the self-unpacking layout: .boot does not start with the import descriptors";
    return false;
  }
  // The player's bytes as they lie in memory, from its code to the end of its data.
  const uint32_t start = text.address, end = data.address + data.virtualSize;
  if (end - start > kPackedPartMaxBytes) {
    error = "its code, constants and data take " + std::to_string(end - start) + " bytes, more than the " +
            std::to_string(kPackedPartMaxBytes) + " a self-unpacking program packs";
    return false;
  }
  std::vector<uint8_t> player(end - start, 0);
  for (size_t i = 0; i < 3; ++i) {
    const PeSection& s = m.sections[i];
    std::copy_n(linked.begin() + s.raw, std::min(s.virtualSize, s.rawSize), player.begin() + (s.address - start));
  }
  std::vector<uint8_t> packed, absolute = player;
  playerCalls(absolute.data(), uint32_t(absolute.size()), true);
  if (!lzmaEncode(absolute, packed)) {
    error = "the program could not be packed";
    return false;
  }
  std::vector<uint8_t> loader(linked.begin() + boot.raw, linked.begin() + boot.raw + boot.virtualSize);
  loader.insert(loader.end(), kPackedPlayerMagic, kPackedPlayerMagic + 4);
  for (uint32_t v : {uint32_t(player.size()), fnv1a32(player.data(), uint32_t(player.size())), uint32_t(packed.size())})
    for (int k = 0; k < 4; ++k) loader.push_back(uint8_t(v >> (8 * k)));
  loader.insert(loader.end(), packed.begin(), packed.end());

  // Headers as linked, with two sections: the player's pages and the loader.
  out.assign(linked.begin(), linked.begin() + m.headersSize);
  std::fill(out.begin() + m.table, out.begin() + m.table + 40 * 5, 0);
  const auto entry = [&](uint32_t i, const char* name, uint32_t vsize, uint32_t address, uint32_t rawSize,
                         uint32_t flags) {
    const size_t h = m.table + 40 * i;
    std::copy_n(name, std::strlen(name), out.begin() + long(h));
    pePut32(out, h + 8, vsize);
    pePut32(out, h + 12, address);
    pePut32(out, h + 16, rawSize);
    pePut32(out, h + 20, rawSize ? uint32_t(out.size()) : 0);
    pePut32(out, h + 36, flags);
  };
  const uint32_t regionSize = bss.address + bss.virtualSize - start;
  // Uninitialised, readable and writable: the loader fills it and then makes the code
  // executable and the constants read-only. No section is writable and executable at once.
  entry(0, ".player", regionSize, start, 0, 0xC0000080u);
  const uint32_t bootRaw = peAlignUp(uint32_t(loader.size()), m.fileAlign);
  entry(1, ".boot", uint32_t(loader.size()), boot.address, bootRaw, 0x60000020u);  // code, readable, executable
  out.insert(out.end(), loader.begin(), loader.end());
  out.resize(out.size() + (bootRaw - loader.size()), 0);
  pePut16(out, m.pe + 6, 2);
  pePut32(out, m.optional + 4, bootRaw);      // size of code
  pePut32(out, m.optional + 8, 0);            // size of initialised data
  pePut32(out, m.optional + 12, regionSize);  // size of uninitialised data
  pePut32(out, m.optional + 20, boot.address);
  pePut32(out, m.optional + 24, start);
  pePut32(out, m.optional + 56, peAlignUp(boot.address + uint32_t(loader.size()), m.sectionAlign));
  pePut32(out, m.optional + 64, 0);
  pePut32(out, m.optional + 96 + 8, boot.address);
  pePut32(out, m.optional + 96 + 12, 20 * (descriptors + 1));
  peCompactHeaders(out);
  info = {boot.virtualSize, uint32_t(player.size()), uint32_t(packed.size())};
  return true;
}

bool playerCheck(const std::vector<uint8_t>& stub, PlayerPackInfo& info, std::string& error) {
  PeImage m;
  if (!peRead(stub, m, error)) return false;
  const PeSection* boot = findSection(m, kBootSection);
  const PeSection* region = findSection(m, kPlayerSection);
  if (!boot || !region) {
    error = "not a player program: it has no sections .player and .boot";
    return false;
  }
  const uint32_t have = std::min(boot->virtualSize, boot->rawSize);
  // The packed player ends its loader's section: find the header whose stream ends there.
  uint32_t at = 0;
  for (; at + kPackedPlayerHeaderBytes <= have; at += 4) {
    const uint8_t* h = stub.data() + boot->raw + at;
    const uint32_t packed = uint32_t(h[12]) | uint32_t(h[13]) << 8 | uint32_t(h[14]) << 16 | uint32_t(h[15]) << 24;
    if (std::equal(kPackedPlayerMagic, kPackedPlayerMagic + 4, h) && packed == have - at - kPackedPlayerHeaderBytes) break;
  }
  if (at + kPackedPlayerHeaderBytes > have) {
    error = "not a player program: its .boot section holds no packed player";
    return false;
  }
  const size_t h = boot->raw + at;
  info = {at, peGet32(stub, h + 4), peGet32(stub, h + 12)};
  if (info.unpackedBytes > region->virtualSize || info.unpackedBytes / 32 > stub.size()) {
    error = "the packed player is damaged: it claims " + std::to_string(info.unpackedBytes) + " bytes unpacked, for " +
            std::to_string(region->virtualSize) + " bytes of pages in .player";
    return false;
  }
  std::vector<uint8_t> player(info.unpackedBytes);
  const bool unpacked =
      lzmaDecode(stub.data() + h + kPackedPlayerHeaderBytes, info.packedBytes, player.data(), info.unpackedBytes);
  if (unpacked) playerCalls(player.data(), info.unpackedBytes, false);
  if (!unpacked || fnv1a32(player.data(), info.unpackedBytes) != peGet32(stub, h + 8)) {
    error = "the packed player is damaged: it does not unpack to the bytes its check value names";
    return false;
  }
  return true;
}
