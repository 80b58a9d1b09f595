// Validating song image loader: bounds, values, blocks, patches and stream sizes of an image.
#include "toolkit/image_loader.h"

#include <cstring>

#include "player/song_check.h"
#include "toolkit/file_read.h"
#include "toolkit/patch_text.h"

namespace {

// Turns a song image that fails songCheck into one readable line, and parses an image only after
// it has passed. loadSongImage reads the file, hands the bytes to checkSongImage and then fills
// the view; checkSongImage rules out a MIDI file, runs the checker and, on a fault, joins the
// name, the offset and the text from describe. The fault record carries bare numbers whose meaning
// changes with its kind, so the wording here has to agree with what the checker stores.
const char* const kLaneNames[kLanesPerChannel] = {"note",         "program",      "pitch-bend",
                                                  "controller 1", "controller 2", "controller 3",
                                                  "controller 4", "controller 5", "controller 6",
                                                  "controller 7"};
// Indexed by lane and value slot. Lanes with one value per entry leave the second name empty; only
// note and pitch-bend entries have two.
const char* const kValueNames[kLanesPerChannel][2] = {
    {"note number", "velocity"}, {"program", ""}, {"low byte", "high byte"}, {"value", ""}, {"value", ""},
    {"value", ""},               {"value", ""},   {"value", ""},             {"value", ""}, {"value", ""}};

std::string num(uint64_t v) { return std::to_string(v); }
std::string laneName(const SongFault& f) {
  // Channels are stored from 0 and shown from 1, so channel 2 in the fault reads as channel 3.
  return std::string(kLaneNames[f.lane]) + " lane of channel " + num(uint64_t(f.channel + 1));
}

std::string subjectName(const SongFault& f) {
  switch (f.subject) {
    case SubjectHeader: return "header";
    case SubjectTempoMap: return "tempo map of " + num(f.index) + " entries";
    case SubjectLaneCount: return "entry count of the " + laneName(f);
    case SubjectLane: return laneName(f);
    case SubjectSettingsSize: return "size of the master settings block";
    case SubjectSettings: return "master settings block";
    case SubjectBankSize: return "size of the patch bank block";
    case SubjectBank: return "patch bank block";
    case SubjectLyricSize: return "size of the lyric block";
    default: return "lyric block";
  }
}

// The checker's fault in words.
std::string describe(const SongFault& f, int32_t sampleRate) {
  // Prefixes for the cases below, built for every fault although f.index means a tempo entry, a
  // program or a lyric string only under the matching kinds.
  const std::string tempo = "tempo entry " + num(f.index);
  const std::string program = "program " + num(f.index);
  const std::string lyric = "lyric string " + num(f.index);
  switch (f.kind) {
    case FaultTruncated:
      // The needed size is 64 bits wide, high half in c and low half in a: c = 1 and a = 0 reads
      // as 4294967296 bytes.
      return subjectName(f) + " runs past the end of the file (needs " + num(uint64_t(f.c) << 32 | f.a) + " bytes, " +
             num(f.b) + " left)";
    case FaultTicksPerQuarterZero: return "ticks per quarter is 0";
    case FaultTicksPerQuarterLarge: return "ticks per quarter " + num(f.a) + " is too large (at most 429496)";
    // Added in 64 bits, so that 4294967290 + 10 shows as 4294967300 and does not wrap round to 4.
    case FaultTempoTick: return tempo + ": tick " + num(uint64_t(f.a) + f.b) + " lies beyond the last tick 4294967294";
    case FaultTempoSlow:
      return tempo + ": tempo " + num(f.a) + " microseconds per quarter is too slow for " + std::to_string(sampleRate) +
             " Hz (at most " + num(f.c) + ")";
    case FaultDenominatorZero: return tempo + ": time-signature denominator is 0";
    case FaultStepsPerBar:
      // A bar of n/d has 32 * n / d of these steps: 3/4 gives 24, while 8/1 gives 256 and falls
      // just outside.
      return tempo + ": time signature " + num(f.a) + "/" + num(f.b) + " gives " + num(f.c) +
             " 32nd notes per bar (1 to 255 allowed)";
    case FaultLaneTick:
      return laneName(f) + ", entry " + num(f.index) + ": tick " + num(uint64_t(f.a) + f.b) +
             " lies beyond the last tick 4294967294";
    case FaultLaneValue:
      return laneName(f) + ", entry " + num(f.index) + ": " + kValueNames[f.lane][f.valueSlot] + " " + num(f.a) +
             " is not a MIDI data byte (0-127)";
    case FaultSettingsLarge: return "master settings block of " + num(f.a) + " bytes exceeds 16384 bytes";
    case FaultSettingsShort: return "master settings block of " + num(f.a) + " bytes is shorter than its 22 settings";
    case FaultSettingValue:
      return "master setting " + num(f.index) + " (" + settingName(int(f.index)) + ") is " + num(f.a) + ", above 128";
    case FaultBankLarge: return "patch bank block of " + num(f.a) + " bytes exceeds 1048576 bytes";
    case FaultLyricNoCount: return "lyric block of " + num(f.a) + " bytes has no room for its count";
    case FaultLyricCount: return "lyric table holds " + num(f.a) + " strings, at most 256 are allowed";
    case FaultLyricOffsets:
      return "lyric table offsets run past the end of the lyric block (needs " + num(f.a) + " bytes, " + num(f.b) +
             " in the block)";
    case FaultLyricOutside:
      return lyric + " at block offset " + num(f.a) + " lies outside the " + num(f.b) + "-byte lyric block";
    case FaultLyricUnterminated: return lyric + " is not terminated by a zero byte within the lyric block";
    // Here the high half is in b, not in c as for a truncated part.
    case FaultTrailing: return num(uint64_t(f.b) << 32 | f.a) + " bytes follow the lyric block";
    case FaultPatchNoEntry:
      return "patch bank of " + num(f.a) + " bytes has no offset table entry for " + program + ", which the song selects";
    case FaultPatchPastEnd:
      return "patch of " + program + " at bank offset " + num(f.a) +
             " runs past the end of the patch bank (needs 90 bytes, " + num(f.b) + " left)";
    case FaultPatchModulation:
      // Each modulation entry takes three bytes, so 40 entries need 120.
      return "patch of " + program + ": its " + num(f.a) + " modulation entries run past the end of the patch bank (needs " +
             num(3 * uint64_t(f.a)) + " bytes, " + num(f.b) + " left)";
    case FaultPatchVoiceLimit: return "patch of " + program + ": voice limit is 0 (at least 1 needed)";
    case FaultPatchParam:
      return "patch of " + program + ": parameter " + num(f.a) + " (" + patchParamName(int(f.a)) + ") is " + num(f.b) +
             ", above 128";
    case FaultParser: return "rejected by the song parser";
    // Any kind not named above lands here too, so a new fault kind needs its own case or it is
    // reported as a full stream buffer.
    default: return "the messages of tick " + num(f.a) + " need more than the 4096-byte stream buffer";
  }
}

}  // namespace

bool checkSongImage(const uint8_t* data, size_t size, const std::string& name, std::string& error,
                    int32_t sampleRate) {
  // The most common mix-up: the MIDI file a song is built from, given where its image belongs.
  if (size >= 4 && std::memcmp(data, "MThd", 4) == 0) {
    error = name + ": a MIDI file, not a song image: build one with 'songtool build " + name +
            " --patches P.txt -o SONG.img' (--patches general for a General MIDI file)";
    return false;
  }
  SongFault fault{};
  if (songCheck(data, size, sampleRate, &fault)) return true;
  error = name + ": offset " + std::to_string(fault.offset) + ": " + describe(fault, sampleRate);
  return false;
}

bool loadSongImage(const std::string& path, LoadedSong& song, std::string& error, int32_t sampleRate) {
  song.path = path;
  song.bytes.clear();
  if (!readWholeFile(path, song.bytes, error)) return false;
  if (!checkSongImage(song.bytes.data(), song.bytes.size(), path, error, sampleRate)) return false;
  song.view = SongView{};
  // songParse gets no size and so cannot check bounds itself, which is why it comes last. The view
  // points into song.bytes: leave them alone while it is in use, and use the view only after a
  // true result.
  songParse(song.view, song.bytes.data());
  return true;
}
