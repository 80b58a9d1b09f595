// The program: plays the song it carries while the box is open, then fades out. It starts
// without the C runtime; the song, the box's text and caption come from its own section.
#include <windows.h>

#include "player/player.h"
#include "shell/pe_section.h"
#include "shell/song_payload.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;
using Constructor = void (*)();
extern "C" Constructor __CTOR_LIST__[];  // from the linker: -1, the constructors, null

namespace {

const char kNoSong[] = "This program's song is missing or damaged.";

// What the C runtime's start-up would do for this program: run the static constructors,
// the last one first.
void runConstructors() {
  uint32_t n = 0;
  while (__CTOR_LIST__[n + 1]) ++n;
  for (; n != 0; --n) __CTOR_LIST__[n]();
}

}  // namespace

extern "C" void programEntry() {
  runConstructors();
  uint32_t size = 0;
  const uint8_t* block = peFindSection(reinterpret_cast<const uint8_t*>(&__ImageBase), kPayloadSection, size);
  PayloadView song{};
  const bool parsed = payloadParse(block, size, song);
  // The image must outlive playback: it stays until the process ends.
  uint8_t* image = parsed ? static_cast<uint8_t*>(VirtualAlloc(nullptr, song.imageSize, MEM_COMMIT | MEM_RESERVE,
                                                                 PAGE_READWRITE))
                          : nullptr;
  // A damaged song is never handed to the trusting parser: the box shows, nothing plays.
  if (image && payloadUnpack(song, image)) {
    // The checking build: sample-and-hold LFOs seeded as in an offline render.
    if (song.flags & kPayloadSeedFixed) playerFixSeed(song.seed);
    playerOpen(image, 44100);
  }
  playerStart(0);
  MessageBoxA(nullptr, parsed ? song.text : kNoSong, parsed ? song.caption : nullptr, MB_OK);
  const bool wasPlaying = playerIsPlaying();
  playerFade(1000);
  // Only a running output renders the fade; without one (no device) nothing would end it.
  // A stalled device must not hold the process either: the fade takes 1000 ms of output.
  for (int waited = 0; gPlayer.audioAttached && playerIsPlaying() && waited < 3000; waited += 5) Sleep(5);
  // The frames rendered last are a buffer (372 ms) and the device's own latency ahead of
  // what is heard: let them play, or the fade would be cut off at a third of its level.
  if (wasPlaying && gPlayer.audioAttached) Sleep(600);
  // The feeder thread is still running: only ending the process ends it.
  ExitProcess(0);
}
