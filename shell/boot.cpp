// The program's first code: unpacks the player and runs it. A damaged player never runs: the
// box shows, with the song's text and caption when they can be read, in silence.
#include <windows.h>

#include "shell/boot_unpack.h"
#include "shell/pe_section.h"
#include "shell/song_payload.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;
extern "C" void programEntry();

namespace {

const char kDamaged[] = "This program's player is damaged.";

}  // namespace

extern "C" void bootEntry() {
  if (bootUnpack()) programEntry();
  uint32_t size = 0;
  const uint8_t* block = peFindSection(reinterpret_cast<const uint8_t*>(&__ImageBase), kPayloadSection, size);
  PayloadView song{};
  const bool parsed = payloadParse(block, size, song);
  MessageBoxA(nullptr, parsed ? song.text : kDamaged, parsed ? song.caption : nullptr, MB_OK);
  ExitProcess(0);
}
