// songtool info: header, tempo map, lane sizes per channel, blocks, patches and lyrics of an image.
#include <cstdio>
#include <string>

#include "tools/command.h"
#include "toolkit/image_loader.h"

namespace {

// Loads an image and prints what its view points to, from the header down to the lyrics, changing
// nothing. Most values come straight from the SongView; the tempo map and the block sizes are read
// from the raw bytes, so infoCommand depends on the image's layout.
const CommandSpec kSpec{"info", "SONG.img", 1, 1,
                        "prints the header, tempo map, lanes, blocks, patch count and lyrics of an image", {}};

int infoCommand(const CommandLine& args) {
  const std::string path = args.arguments()[0];
  LoadedSong song;
  std::string error;
  if (!loadSongImage(path, song, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const SongView& v = song.view;
  const uint8_t* base = song.bytes.data();
  std::printf("file: %s (%zu bytes)\n", path.c_str(), song.bytes.size());
  std::printf("ticks per quarter: %u\n", v.ticksPerQuarter);
  std::printf("song length: %u ticks\n", v.songLength);
  std::printf("tempo entries: %u\n", v.tempoCount);
  uint32_t tick = 0;
  const uint32_t n = v.tempoCount;
  for (uint32_t i = 0; i < n; ++i) {
    // Entries store distances, so the absolute tick is their running sum.
    tick += laneDelta(v.tempoMap, n, i);
    // The map is stored by column: n three-byte deltas, n four-byte tempos, then three columns of
    // single bytes. With n = 2 the tempos start at bytes 6 and 10, and the byte columns at 14, 16
    // and 18.
    uint32_t tempo = readU32(v.tempoMap + 3 * size_t(n) + 4 * size_t(i));
    // The tempo is in microseconds per quarter note, so 500000 prints as 120.000 bpm.
    std::printf("  tick %u: tempo %u (%.3f bpm), time signature %u/%u, %u\n", tick, tempo, 60000000.0 / tempo,
                v.tempoMap[7 * size_t(n) + i], v.tempoMap[8 * size_t(n) + i], v.tempoMap[9 * size_t(n) + i]);
  }
  std::printf("channels: notes programs pitch-bends controllers-1..7\n");
  for (int c = 0; c < 16; ++c) {
    const LaneView* l = v.lanes[c];
    // Notes alone decide: a channel with only programs or controllers is shown as empty.
    if (l[LaneNotes].count == 0) {
      std::printf("  %2d: empty\n", c + 1);
      continue;
    }
    std::printf("  %2d: %u %u %u", c + 1, l[LaneNotes].count, l[LanePrograms].count, l[LanePitchBend].count);
    for (int k = 0; k < 7; ++k) std::printf(" %u", l[LaneController1 + k].count);
    std::printf("\n");
  }
  const uint32_t settingsSize = readU32(v.settings - 4);
  const uint32_t bankSize = readU32(v.patchBank - 4);
  // Each block follows its own 32-bit size. The lyrics come right after the patch bank, so
  // skipping the bank and four more bytes lands on their data.
  const uint8_t* lyricBlock = v.patchBank + bankSize + 4;
  const uint32_t lyricSize = readU32(lyricBlock - 4);
  std::printf("blocks: settings %u bytes at %zu, patch bank %u bytes at %zu, lyrics %u bytes at %zu\n", settingsSize,
              size_t(v.settings - base), bankSize, size_t(v.patchBank - base), lyricSize, size_t(lyricBlock - base));
  // The bank does not store its size: the first patch follows the offset table.
  std::printf("patches: %u\n", bankSize >= 4 ? readU32(v.patchBank) / 4 : 0);
  // A size of 0 or of 8192 and more counts as no lyrics, and the block's count is then not read.
  if (lyricSize == 0 || lyricSize >= 8192) {
    std::printf("lyrics: none\n");
  } else {
    uint32_t count = readU32(lyricBlock);
    std::printf("lyrics: %u\n", count);
    for (uint32_t i = 0; i < count; ++i) std::printf("  %u: \"%s\"\n", i, v.lyricSlots[i]);
  }
  return 0;
}

}  // namespace

SONGTOOL_COMMAND(kSpec, infoCommand);
