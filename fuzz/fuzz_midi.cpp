// Fuzz target: the MIDI reader, the conversion into lanes and a patch bank, the writer and the loader.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/image_loader.h"
#include "toolkit/midi_convert.h"
#include "toolkit/midi_reader.h"
#include "toolkit/patch_text.h"
#include "toolkit/song_writer.h"

namespace {

// Two patches, one of them standing in for every program the text lacks.
const SongText& patches() {
  static SongText text = [] {
    SongText t;
    std::string error;
    if (!parseSongText("patch 0 Lead\n  osc1.waveform Pulse\npatch 1 Any\n  osc1.waveform Sine\n",
                       "patches.txt", t, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    return t;
  }();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
  if (size) std::memcpy(bytes.get(), data, size);
  MidiFile midi;
  std::string error;
  if (!midiParse(bytes.get(), size, "input.mid", midi, error)) return 0;
  for (int drums : {-1, 1}) {
    SongSource song;
    std::vector<std::string> warnings;
    ConvertOptions options;
    options.drumsProgram = drums;
    options.sustain = drums < 0;
    options.moveSinging = drums > 0;
    if (!midiToSong(midi, "input.mid", options, song, warnings, error)) continue;
    song.masterSettings = settingsDefaults();
    if (!assignPatchBank(song, patches(), "Any", warnings, error)) {
      std::fprintf(stderr, "no patch bank with a default patch: %s\n", error.c_str());
      std::abort();
    }
    std::vector<uint8_t> image;
    try {
      image = songWrite(song);
    } catch (const SongWriteError&) {
      continue;
    }
    // Whatever the writer lays out, the loader either accepts or explains.
    checkSongImage(image.data(), image.size(), "output.img", error);
  }
  return 0;
}
