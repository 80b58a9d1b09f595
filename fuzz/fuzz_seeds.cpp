// Writes the fuzzers' seed corpora: songs with every waveform, filter, shaper mode and effect at
// its limits, the repository's song and fixtures, small MIDI files and patch texts, and player
// programs.
// Usage: fuzz_seeds SOURCE_DIR CORPUS_DIR (CORPUS_DIR/image, /midi, /patch_text, /bank, /payload,
// /stub, /plugin_midi and /plugin_state must exist).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/midi_convert.h"
#include "toolkit/midi_reader.h"
#include "toolkit/patch_text.h"
#include "toolkit/song_writer.h"
#ifdef BW_HAVE_PACK
#include "shell/song_payload.h"
#include "tools/pack/player_pack.h"
#include "tools/pack/program_pack.h"
#include "tests/shell/fake_pe.h"
#endif

namespace {

std::string gOut;
int gCount = 0;

// Seeds are written through here, which keeps the count printed at the end of main right. kind
// names the corpus subdirectory, and gOut must be set before the first call.
void put(const std::string& kind, const std::string& name, const std::vector<uint8_t>& bytes) {
  writeBinaryFile(gOut + "/" + kind + "/" + name, bytes);
  ++gCount;
}
void putText(const std::string& kind, const std::string& name, const std::string& text) {
  put(kind, name, std::vector<uint8_t>(text.begin(), text.end()));
}

// A file that cannot be opened gives an empty vector rather than an error, so a caller that needs
// content has to check for it.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The defaults go in first, so that extremePatches only has to overwrite the parameters it pushes.
// The patch answers to the one program it is named after.
PatchDef patch(int program) {
  PatchDef p;
  patchDefaults(p);
  p.name = "P" + std::to_string(program);
  p.programs = {program};
  return p;
}

// Sixteen programs, each pushing a different part of the voice or the channel chain to its limits.
std::vector<PatchDef> extremePatches() {
  std::vector<PatchDef> out;
  for (int i = 0; i < 16; ++i) {
    PatchDef p = patch(i);
    uint8_t* v = p.params;
    v[2] = uint8_t(i & 7);          // every waveform on oscillator 1
    v[8] = uint8_t((i + 3) & 7);    // and, shifted, on oscillators 2 and 3
    v[14] = uint8_t((i + 5) & 7);
    v[9] = uint8_t(i & 1);          // ring on every other patch
    v[13] = v[19] = 127;
    v[6] = uint8_t(i * 8);          // colors from 0 up
    v[20] = uint8_t(i & 7);         // every filter type at full resonance
    v[22] = 127;
    v[23] = uint8_t((i + 6) & 7);
    v[25] = 127;
    v[26] = uint8_t(i % 3);         // single, serial and parallel routing
    v[28] = uint8_t(i % 12);        // every shaper mode
    v[29] = uint8_t(i & 1 ? 127 : 0);
    v[47] = v[54] = 127;            // fastest LFOs
    v[58] = uint8_t(i % 3);
    p.voiceLimit = uint8_t(i == 0 ? 64 : 1 + i);
    uint8_t* c = p.params + kVoiceParams;
    c[0] = 127;
    c[3] = c[4] = uint8_t(i & 1 ? 127 : 0);  // aux sends on odd, returns on even patches
    c[1] = c[2] = uint8_t(i & 1 ? 0 : 127);
    c[5] = c[6] = 127;
    c[7] = uint8_t(i & 1);
    c[8] = 127;
    c[9] = uint8_t((i + 4) % 12);
    c[13] = 127;
    c[14] = uint8_t(i & 2 ? 0 : 127);  // feedback at both ends
    c[15] = c[16] = 127;
    c[17] = c[18] = 127;
    c[20] = uint8_t(i % 3);            // compressor off, peak, rms
    c[21] = uint8_t(i & 1);
    c[23] = 127;
    c[24] = 0;
    c[25] = 127;
    c[28] = 127;
    p.mods = {{10, 127, 21}, {8, 0, 1}, {7, 127, 59}, {12, 127, 0}, {11, 0, 72}};
    out.push_back(p);
  }
  return out;
}

// Plays the given patches on all sixteen channels. patches must not be empty, since its size is
// the divisor when channels pick their programs.
SongSource songOf(const std::vector<PatchDef>& patches, const std::vector<uint8_t>& settings) {
  SongSource s;
  s.ticksPerQuarter = 96;
  s.songLength = 2000;
  s.tempoMap = {{0, 300000}, {480, 600000, 3, 8}};
  s.masterSettings = settings;
  std::vector<const PatchDef*> records;
  std::vector<int> table;
  // The records are pointers into patches, and the table is the identity, so program i selects
  // patch i.
  for (size_t i = 0; i < patches.size(); ++i) {
    records.push_back(&patches[i]);
    table.push_back(int(i));
  }
  s.patchBank = buildPatchBank(records, table);
  for (int c = 0; c < 16; ++c) {
    ChannelSource& ch = s.channels[c];
    ch.programs = {{0, uint8_t(c % patches.size())}};
    // The two values are the low and high seven bits of the bend: centre (64 * 128 = 8192), then
    // the top (16383), then the bottom (0).
    ch.pitchBends = {{0, 0, 64}, {200, 127, 127}, {400, 0, 0}};
    for (int k = 0; k < 7; ++k) ch.controllers[k] = {{0, uint8_t(k * 20)}, {300, 127}};
    for (int n = 0; n < 4; ++n) {
      // Chords start a quarter apart, and each channel is c ticks late so that the channels do not
      // share their ticks. Channel 3 starts its second chord at 96 + 3 = 99 and releases it at
      // 159. The highest note is 24 + 75 + 21 + 3 = 123, and the softest velocity is 127 - 90 =
      // 37, clear of the 0 that means release.
      uint32_t t = uint32_t(n * 96 + c);
      for (int chord = 0; chord < 4; ++chord)
        ch.notes.push_back({t, uint8_t(24 + c * 5 + chord * 7 + n), uint8_t(127 - n * 30)});
      // Releases come 60 ticks after the start, before the next chord at 96, which keeps the note
      // list in time order.
      for (int chord = 0; chord < 4; ++chord)
        ch.notes.push_back({t + 60, uint8_t(24 + c * 5 + chord * 7 + n), 0});
    }
  }
  s.lyrics = {"hEl-lOU", "w3:ld", " "};
  return s;
}

// A format-1 file: tempo and time signature, running status, bend, controllers, sysex, end.
std::vector<uint8_t> smallMidi() {
  std::vector<uint8_t> tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18,
                                0x08, 0x83, 0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0xFF, 0x2F, 0x00};
  std::vector<uint8_t> notes = {0x00, 0xC0, 0x05, 0x00, 0xB0, 0x07, 0x64, 0x00, 0xE0, 0x00, 0x40, 0x00, 0x90,
                                0x3C, 0x64, 0x00, 0x40, 0x64, 0x60, 0x3C, 0x00, 0x00, 0x40, 0x00, 0x00, 0xF0,
                                0x03, 0x7E, 0x7F, 0xF7, 0x10, 0x99, 0x24, 0x7F, 0x10, 0x89, 0x24, 0x40, 0x00,
                                0xFF, 0x05, 0x02, 0x6C, 0x61, 0x00, 0xFF, 0x2F, 0x00};
  std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96};
  for (const auto* t : {&tempo, &notes}) {
    uint32_t n = uint32_t(t->size());
    f.insert(f.end(), {'M', 'T', 'r', 'k', uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    f.insert(f.end(), t->begin(), t->end());
  }
  return f;
}

#ifdef BW_HAVE_PACK
// A linked player in the Windows build's layout (sections .text, .rdata, .data, .bss, .boot),
// headers of 0x400 bytes, section alignment 0x1000, file alignment 0x200.
std::vector<uint8_t> linkedPlayer() {
  return fakePe({{".text", 0x1000, 0x180, 0x200}, {".rdata", 0x2000, 0x40, 0x200}, {".data", 0x3000, 4, 0x200},
                 {".bss", 0x4000, 0x2800, 0}, {".boot", 0x8000, 0x60, 0x200}});
}
#endif

// The instrument's MIDI input as fuzz_plugin_midi reads it: a rate, two block sizes, then
// records of a frame step (in 8 frames) and a message (kind 0-2: 1 to 3 bytes) or a parameter
// change (kind from 0x80: the index's high bits, then its low byte and a signed value / 1.5).
std::vector<uint8_t> pluginMidi(uint8_t rate, uint8_t blockA, uint8_t blockB) {
  std::vector<uint8_t> out = {rate, blockA, blockB};
  auto message = [&](uint8_t step, std::vector<uint8_t> bytes) {
    out.push_back(step);
    out.push_back(uint8_t(bytes.size() - 1));
    out.insert(out.end(), bytes.begin(), bytes.end());
  };
  auto param = [&](uint8_t step, uint32_t index, int value) {
    out.insert(out.end(), {step, uint8_t(0x80 | index >> 8), uint8_t(index), uint8_t(int8_t(value * 2 / 3))});
  };
  message(0, {0xC0, 0});
  message(0, {0xC1, 33});
  message(0, {0xB0, 7, 100});
  message(0, {0x90, 60, 100});
  message(0, {0x91, 36, 90});
  message(20, {0xB0, 64, 127});
  message(10, {0x80, 60, 0});
  param(3, 0, 33);     // edit.program
  param(0, 1, 40);     // osc1.level of program 33
  param(7, 21, 20);    // a filter value
  param(5, 0x71, 5);   // a channel's program
  message(30, {0x99, 36, 120});
  message(9, {0xB0, 64, 0});
  message(40, {0xFF});
  message(1, {0x92, 72, 64});
  message(50, {0xB2, 123, 0});
  return out;
}

// Saved state as the framework's CLAP plugin writes it: the patch text, then parameter values.
std::vector<uint8_t> pluginState(const std::string& patches, const std::vector<std::pair<std::string, int>>& values) {
  std::string s = std::string("__dpf_state_begin__") + '\0' + "patches" + '\0' + patches + '\0' + "__dpf_state_end__" + '\0';
  s += std::string("__dpf_parameters_begin__") + '\0';
  for (const auto& [symbol, value] : values) s += symbol + '\0' + std::to_string(value) + '\0';
  s += std::string("__dpf_parameters_end__") + '\0' + '\xfe';
  return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seeds SOURCE_DIR CORPUS_DIR\n");
    return 1;
  }
  const std::string src = argv[1];
  gOut = argv[2];
  try {
    const std::vector<PatchDef> extreme = extremePatches();
    std::vector<uint8_t> settings = settingsDefaults();
    put("image", "extreme.img", songWrite(songOf(extreme, settings)));
    std::vector<uint8_t> loud = {127, 127, 127, 127, 127, 0, 127, 127, 127, 127, 0,
                                 127, 0,   2,   1,   1,   127, 0,  127, 0,   0,   127};
    put("image", "extreme-master.img", songWrite(songOf(extreme, loud)));
    put("image", "fixture.img", readFile(src + "/songs/fixtures/fixture.img"));
#ifdef BW_HAVE_PACK
    // Song blocks as `songtool exe` puts them into a program.
    for (const char* name : {"fixtures/fixture", "speech_demo/speech_demo"}) {
      const std::vector<uint8_t> image = readFile(src + "/songs/" + name + ".img");
      std::vector<uint8_t> packed;
      if (!lzmaEncode(image, packed)) return 1;
      put("payload", std::string(name).substr(std::string(name).find('/') + 1) + ".block",
          payloadBuild(image, packed, "text", "caption", true, 1));
    }
    // Player programs as `songtool exe` reads them: linked, packed, with a song, and headers
    // with an overlapping DOS header and a FileAlignment of 2^31.
    const std::vector<uint8_t> linked = linkedPlayer();
    std::vector<uint8_t> packedPlayer, program;
    PlayerPackInfo info{};
    std::string packError;
    if (!playerPack(linked, packedPlayer, info, packError) ||
        !peAddSection(packedPlayer, kPayloadSection, std::vector<uint8_t>(100, 3), program, packError)) {
      std::fprintf(stderr, "fuzz_seeds: %s\n", packError.c_str());
      return 1;
    }
    put("stub", "linked.exe", linked);
    put("stub", "player.exe", packedPlayer);
    put("stub", "program.exe", program);
    std::vector<uint8_t> overlapped(164, 0);
    for (auto [at, v] : {std::pair{0x00, 0x5A4Du}, {0x04, 0x4550u}, {0x08, 0x14Cu}, {0x18, 0x60u}, {0x1C, 0x10Bu},
                         {0x3C, 4u}, {0x40, 0x80000000u}, {0x58, 0xA4u}})
      for (int i = 0; i < 4; ++i) overlapped[size_t(at) + i] = uint8_t(v >> (8 * i));
    put("stub", "overlapped.exe", overlapped);
#endif

    std::string text = printSettings(loud.data(), loud.size());
    for (const PatchDef& p : extreme) text += printPatch(p, false);
    putText("patch_text", "extreme.patches", text);
    putText("patch_text", "extreme-all.patches", printPatch(extreme[5], true) + "drums 3\n");
    put("patch_text", "fixture.patches", readFile(src + "/songs/fixtures/fixture.patches"));
    put("patch_text", "extreme.bank", songOf(extreme, settings).patchBank);

    // Banks the instrument loads: song images and patch text.
    put("bank", "fixture.img", readFile(src + "/songs/fixtures/fixture.img"));
    put("bank", "fixture.patches", readFile(src + "/songs/fixtures/fixture.patches"));
    put("bank", "general.patches", readFile(src + "/songs/general/patches.txt"));
    putText("bank", "extreme.patches", text);

    // The instrument's MIDI input and its saved state.
    put("plugin_midi", "notes-44100-64-1000", pluginMidi(0, 2, 6));
    put("plugin_midi", "notes-48000-1-4096", pluginMidi(1, 0, 7));
    put("plugin_midi", "notes-96000-129-500", pluginMidi(2, 4, 5));
    const std::vector<uint8_t> general = readFile(src + "/songs/general/patches.txt");
    put("plugin_state", "general", pluginState(std::string(general.begin(), general.end()), {{"edit_program", 0}}));
    put("plugin_state", "extreme", pluginState(text, {{"edit_program", 5}, {"osc1_level", 90}, {"voices", 3}}));
    const std::vector<uint8_t> fixturePatches = readFile(src + "/songs/fixtures/fixture.patches");
    put("plugin_state", "fixture",
        pluginState(std::string(fixturePatches.begin(), fixturePatches.end()), {{"reverb_decay", 100}, {"ch2_program", 1}}));

    put("midi", "small.mid", smallMidi());
    const std::string midiPath = src + "/songs/brackwater/brackwater.mid";
    put("midi", "brackwater.mid", readFile(midiPath));

    // The repository's song with the fixture's instruments, as an image.
    MidiFile midi;
    SongText patches;
    SongSource song;
    std::string error;
    std::vector<std::string> warnings;
    if (midiReadFile(midiPath, midi, error) &&
        readSongTextFile(src + "/songs/fixtures/fixture.patches", patches, error) &&
        midiToSong(midi, "brackwater.mid", ConvertOptions{}, song, warnings, error) &&
        assignPatchBank(song, patches, patches.patches[0].name, warnings, error)) {
      song.masterSettings = settings;
      put("image", "brackwater.img", songWrite(song));
    } else {
      std::fprintf(stderr, "fuzz_seeds: no song image from %s: %s\n", midiPath.c_str(), error.c_str());
    }
  } catch (const SongWriteError& e) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
    return 1;
  }
  std::printf("fuzz_seeds: %d seeds in %s\n", gCount, gOut.c_str());
  return 0;
}
