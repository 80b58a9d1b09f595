// Unpacks the program's packed part into the pages the program reserves for it (the loader's
// step, shared by the player and by programs linked with the library in the same layout).
#include "shell/boot_unpack.h"

#include <windows.h>

#include "shell/lzma_decode.h"
#include "shell/packed_player.h"
#include "shell/pe_section.h"
#include "shell/song_payload.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;
// From the layout (player.ld): the packed part's code, constants and data, and the loader's end.
extern "C" uint8_t __player_start__[], __player_rdata__[], __player_data__[], __player_end__[], __boot_end__[];

namespace {

constexpr uint32_t read32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

bool bootUnpack() {
  uint32_t bootSize = 0;
  const uint8_t* boot = peFindSection(reinterpret_cast<const uint8_t*>(&__ImageBase), kBootSection, bootSize);
  const uint8_t* h = __boot_end__;
  if (!boot || h < boot || uint32_t(h - boot) > bootSize || bootSize - uint32_t(h - boot) < kPackedPlayerHeaderBytes)
    return false;
  if (read32(h) != read32(kPackedPlayerMagic)) return false;  // the four bytes as one word
  const uint32_t size = uint32_t(__player_end__ - __player_start__);
  const uint32_t packed = read32(h + 12);
  if (read32(h + 4) != size || packed > bootSize - uint32_t(h - boot) - kPackedPlayerHeaderBytes) return false;
  if (!lzmaDecode(h + kPackedPlayerHeaderBytes, packed, __player_start__, size)) return false;
  playerCalls(__player_start__, size, false);
  if (fnv1a32(__player_start__, size) != read32(h + 8)) return false;
  DWORD was;
  return VirtualProtect(__player_start__, DWORD(__player_rdata__ - __player_start__), PAGE_EXECUTE_READ, &was) &&
         VirtualProtect(__player_rdata__, DWORD(__player_data__ - __player_rdata__), PAGE_READONLY, &was);
}
