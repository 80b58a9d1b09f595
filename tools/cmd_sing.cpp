// songtool sing: a lyric sung on channel 16 with a plain voice, one syllable per note, into a
// WAV file, to try a lyric by ear before it goes into a song.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/command.h"
#include "tools/render_file.h"
#include "toolkit/image_loader.h"
#include "toolkit/lyric_text.h"
#include "toolkit/patch_text.h"
#include "toolkit/song_writer.h"

namespace {

// Builds a small song in memory and renders it the way a loaded one is rendered. The lyric and the
// notes are checked first, then the notes go onto channel 16, the fixed voice text becomes the
// patch bank, and songWrite turns the whole into an image. That image has to pass checkSongImage
// before renderToWav plays it.
const CommandSpec kSpec{
    "sing", "LYRIC", 1, 1, "sings a lyric on channel 16 with a plain voice into a WAV file, one syllable per note",
    {{"-o", "OUT.wav", "the WAV file to write", true},
     {"--notes", "N,N,...", "the notes sung, MIDI numbers 0 to 127 (default 60 for every '!' of the lyric)"},
     {"--ms", "MS", "each note's length in milliseconds, 50 to 10000 (default 500)"},
     {"--float", nullptr, "writes 32-bit float samples instead of 16-bit PCM"}},
    "Each note starts a syllable at its '!' and lets go at its '_'; a short rest follows each\n"
    "note. Example: songtool sing '!HEH_ !LOW_' -o hello.wav --notes 67,64"};

// A bright, plain source for the formants: a falling saw an octave up, released gently.
const char kVoice[] =
    "patch 0 Voice\n"
    "  transpose      +12\n"
    "  osc1.color     0\n"
    "  env1.attack    2\n"
    "  env1.release   40\n"
    "  fx.level       128\n"
    "  fx.comp.detector Peak\n"
    "  fx.comp.threshold 60\n"
    "  fx.comp.ratio  96\n";

bool parseNotes(const std::string& text, std::vector<uint8_t>& notes) {
  size_t pos = 0;
  // The <= lets the loop run once more after a trailing comma, so '60,' yields an empty item and
  // is refused, as is an empty text. At most three digits reach std::stoi, which keeps it from
  // overflowing. On failure, notes may hold the items read so far.
  while (pos <= text.size()) {
    const size_t comma = text.find(',', pos);
    const std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    if (item.empty() || item.size() > 3 || item.find_first_not_of("0123456789") != std::string::npos) return false;
    const int n = std::stoi(item);
    if (n > 127) return false;
    notes.push_back(uint8_t(n));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return !notes.empty() && notes.size() <= 1000;
}

int singCommand(const CommandLine& args) {
  const std::string lyric = args.arguments()[0];
  int column = 0;
  std::string why;
  if (lyric.empty()) return args.fail("the lyric is empty");
  if (!checkLyric(lyric, column, why)) return args.fail("lyric, column " + std::to_string(column) + ": " + why);
  if (lyric.size() >= kLyricBlockLimit - 16) return args.fail("the lyric is longer than a song's lyric block holds");
  long long ms = 500;
  if (!args.integer("--ms", 50, 10000, ms, "milliseconds from 50 to 10000")) return 1;
  std::vector<uint8_t> notes;
  if (args.has("--notes")) {
    if (!parseNotes(args.value("--notes"), notes))
      return args.fail("--notes takes MIDI note numbers 0 to 127 separated by commas (60,62,64), not '" +
                       args.value("--notes") + "'");
  } else {
    // '!HEH_ !LOW_' gets two notes of 60; a lyric without '!' still gets one, so the song is never
    // without a note.
    const size_t syllables = std::count(lyric.begin(), lyric.end(), '!');
    notes.assign(syllables ? syllables : 1, 60);
  }

  // One tick is a millisecond: 480 ticks per quarter at 480000 microseconds per quarter.
  SongSource song;
  song.ticksPerQuarter = 480;
  song.tempoMap.push_back(TempoEntry{0, 480000, 4, 4, 8});
  ChannelSource& voice = song.channels[15];
  voice.programs.push_back({0, 0});
  // With the default 500 ms a note lasts 500 ticks and the rest 100. Notes 67,64 then start at 0
  // and 600, are released by velocity 0 at 500 and 1100, and the song's length is 1200, the last
  // rest included.
  const uint32_t length = uint32_t(ms), rest = uint32_t(ms / 5);
  uint32_t tick = 0;
  for (uint8_t n : notes) {
    voice.notes.push_back({tick, n, 100});
    voice.notes.push_back({tick + length, n, 0});
    tick += length + rest;
  }
  song.songLength = tick;
  SongText patches;
  std::string error;
  if (!parseSongText(kVoice, "voice", patches, error)) return args.fail(error);
  // The record points into patches, which must stay alive and unchanged until the bank is built.
  std::vector<const PatchDef*> records{&patches.patches[0]};
  song.patchBank = buildPatchBank(records, {0});
  song.masterSettings = settingsDefaults();
  song.lyrics = {lyric};
  static std::vector<uint8_t> image;  // the Player reads it in place
  try {
    // SongWriteError becomes an ordinary error message with status 1; other exceptions pass
    // through.
    image = songWrite(song);
  } catch (const SongWriteError& e) {
    return args.fail(e.what());
  }
  if (!checkSongImage(image.data(), image.size(), "lyric", error)) return args.fail(error);
  RenderRequest request;
  // -o is marked as required in kSpec, so parsing has already refused a command line without it.
  // Fields not set here keep the defaults of RenderRequest.
  request.outPath = args.value("-o");
  request.floatSamples = args.has("--float");
  return renderToWav(image.data(), request);
}

}  // namespace

SONGTOOL_COMMAND(kSpec, singCommand);
