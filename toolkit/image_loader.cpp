// Validating song image loader: bounds, values, blocks, patches and stream sizes of an image.
#include "toolkit/image_loader.h"

#include <cstring>
#include <set>

#include "player/sequencer.h"
#include "toolkit/file_read.h"
#include "toolkit/patch_text.h"

namespace {

constexpr int kMaxParamByte = 128;  // the top of the range modulation clamps to

struct ImageError {
  uint64_t offset;
  std::string message;
};

[[noreturn]] void fail(uint64_t offset, std::string message) { throw ImageError{offset, std::move(message)}; }

const char* const kLaneNames[kLanesPerChannel] = {"note",         "program",      "pitch-bend",
                                                  "controller 1", "controller 2", "controller 3",
                                                  "controller 4", "controller 5", "controller 6",
                                                  "controller 7"};
constexpr int kLaneValues[kLanesPerChannel] = {2, 1, 2, 1, 1, 1, 1, 1, 1, 1};
const char* const kValueNames[kLanesPerChannel][2] = {
    {"note number", "velocity"}, {"program", ""}, {"low byte", "high byte"}, {"value", ""}, {"value", ""},
    {"value", ""},               {"value", ""},   {"value", ""},             {"value", ""}, {"value", ""}};

struct Checker {
  const uint8_t* data;
  uint64_t size;

  // Fails unless `need` bytes are left at `at`.
  void require(uint64_t at, uint64_t need, const std::string& what) const {
    uint64_t left = at <= size ? size - at : 0;
    if (need > left)
      fail(at, what + " runs past the end of the file (needs " + std::to_string(need) + " bytes, " +
                   std::to_string(left) + " left)");
  }
  uint32_t u32(uint64_t at, const std::string& what) const {
    require(at, 4, what);
    return readU32(data + at);
  }
};

std::string channelName(int c) { return "channel " + std::to_string(c + 1); }

// Walks a lane's entries: values must be MIDI data bytes and ticks must stay within 32 bits.
void checkLane(const Checker& k, uint64_t start, uint32_t n, int lane, int channel, std::set<uint32_t>* programs) {
  const std::string what = std::string(kLaneNames[lane]) + " lane of " + channelName(channel);
  uint64_t tick = 0;
  uint8_t running[2] = {0, 0};
  for (uint32_t i = 0; i < n; ++i) {
    tick += laneDelta(k.data + start, n, i);
    if (tick >= 0xFFFFFFFFu)
      fail(start + i, what + ", entry " + std::to_string(i) + ": tick " + std::to_string(tick) +
                          " lies beyond the last tick 4294967294");
    for (int j = 0; j < kLaneValues[lane]; ++j) {
      uint64_t at = start + uint64_t(3 + j) * n + i;
      running[j] = uint8_t(running[j] + k.data[at]);
      if (running[j] > 127)
        fail(at, what + ", entry " + std::to_string(i) + ": " + kValueNames[lane][j] + " " +
                     std::to_string(running[j]) + " is not a MIDI data byte (0-127)");
    }
    if (programs) programs->insert(running[0]);
  }
}

void checkTempoMap(const Checker& k, uint32_t n, int32_t sampleRate) {
  const uint64_t start = 12;
  k.require(start, uint64_t(10) * n, "tempo map of " + std::to_string(n) + " entries");
  const uint64_t factor = uint64_t(sampleRate / 100);
  uint64_t tick = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const std::string what = "tempo entry " + std::to_string(i);
    tick += laneDelta(k.data + start, n, i);
    if (tick >= 0xFFFFFFFFu) fail(start + i, what + ": tick " + std::to_string(tick) + " lies beyond the last tick 4294967294");
    uint64_t tempoAt = start + 3ull * n + 4ull * i;
    uint32_t tempo = readU32(k.data + tempoAt);
    if (factor * tempo > 0xFFFFFFFFull)
      fail(tempoAt, what + ": tempo " + std::to_string(tempo) + " microseconds per quarter is too slow for " +
                        std::to_string(sampleRate) + " Hz (at most " + std::to_string(0xFFFFFFFFull / factor) + ")");
    uint32_t numerator = k.data[start + 7ull * n + i];
    uint32_t denominator = k.data[start + 8ull * n + i];
    if (denominator == 0) fail(start + 8ull * n + i, what + ": time-signature denominator is 0");
    uint32_t steps = numerator * 32 / denominator;
    if (steps < 1 || steps > 255)
      fail(start + 7ull * n + i, what + ": time signature " + std::to_string(numerator) + "/" +
                                     std::to_string(denominator) + " gives " + std::to_string(steps) +
                                     " 32nd notes per bar (1 to 255 allowed)");
  }
}

void checkPatch(const Checker& k, uint64_t bank, uint32_t bankSize, uint32_t program) {
  const std::string who = "program " + std::to_string(program);
  if (uint64_t(4) * program + 4 > bankSize)
    fail(bank + 4ull * program, "patch bank of " + std::to_string(bankSize) + " bytes has no offset table entry for " +
                                    who + ", which the song selects");
  uint32_t offset = readU32(k.data + bank + 4ull * program);
  const uint64_t at = bank + offset;
  if (uint64_t(offset) + 90 > bankSize)
    fail(bank + 4ull * program, "patch of " + who + " at bank offset " + std::to_string(offset) +
                                    " runs past the end of the patch bank (needs 90 bytes, " +
                                    std::to_string(offset < bankSize ? bankSize - offset : 0) + " left)");
  uint32_t entries = k.data[at + 89];
  if (uint64_t(offset) + 90 + 3ull * entries > bankSize)
    fail(at + 89, "patch of " + who + ": its " + std::to_string(entries) +
                      " modulation entries run past the end of the patch bank (needs " + std::to_string(3 * entries) +
                      " bytes, " + std::to_string(bankSize - offset - 90) + " left)");
  if (k.data[at + 88] < 1) fail(at + 88, "patch of " + who + ": voice limit is 0 (at least 1 needed)");
  // Modulated parameters never leave 0-128; a raw byte above that has no defined sound, and in
  // the recursive units (filters, noise, delay feedback) it runs away to infinity.
  for (int i = 0; i < kPatchParams; ++i)
    if (k.data[at + i] > kMaxParamByte)
      fail(at + i, "patch of " + who + ": parameter " + std::to_string(i) + " (" + patchParamName(i) + ") is " +
                       std::to_string(k.data[at + i]) + ", above " + std::to_string(kMaxParamByte));
}

void checkLyrics(const Checker& k, uint64_t block, uint32_t size) {
  if (size == 0 || size >= 8192) return;  // no lyrics: the default everywhere
  if (size < 4) fail(block, "lyric block of " + std::to_string(size) + " bytes has no room for its count");
  uint32_t count = readU32(k.data + block);
  if (count > 256) fail(block, "lyric table holds " + std::to_string(count) + " strings, at most 256 are allowed");
  if (4 + 4ull * count > size)
    fail(block, "lyric table offsets run past the end of the lyric block (needs " + std::to_string(4 + 4ull * count) +
                    " bytes, " + std::to_string(size) + " in the block)");
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset = readU32(k.data + block + 4 + 4ull * i);
    const std::string what = "lyric string " + std::to_string(i);
    if (offset >= size)
      fail(block + 4 + 4ull * i, what + " at block offset " + std::to_string(offset) + " lies outside the " +
                                     std::to_string(size) + "-byte lyric block");
    if (!std::memchr(k.data + block + offset, 0, size - offset))
      fail(block + offset, what + " is not terminated by a zero byte within the lyric block");
  }
}

// Runs the sequencer over the whole song: no step may need more than one stream buffer.
void checkStreams(const uint8_t* data, const SongView& view) {
  static Sequencer seq;  // large: keep it off the stack
  sequencerRewind(seq, view);
  bool more = seq.nextEventTick != kNoTick;
  while (more) {
    more = sequencerBuildStep(seq, view, 44100);
    if (!seq.deferred) continue;
    // The first entry left over names the place.
    uint64_t at = 0;
    for (int c = 0; c < 16 && !at; ++c) {
      if (view.lanes[c][LaneNotes].count == 0) continue;
      for (int lane : {1, 3, 4, 5, 6, 7, 8, 9, 2, 0}) {
        const LaneCursor& cur = seq.cursors[c][lane];
        if (cur.index < view.lanes[c][lane].count && cur.nextTick == seq.currentTick) {
          at = uint64_t(cur.data - data);
          break;
        }
      }
    }
    fail(at, "the messages of tick " + std::to_string(seq.currentTick) + " need more than the 4096-byte stream buffer");
  }
}

void check(const Checker& k, int32_t sampleRate) {
  k.require(0, 12, "header");
  uint32_t ticksPerQuarter = readU32(k.data);
  if (ticksPerQuarter == 0) fail(0, "ticks per quarter is 0");
  if (ticksPerQuarter > 0xFFFFFFFFu / 10000)
    fail(0, "ticks per quarter " + std::to_string(ticksPerQuarter) + " is too large (at most 429496)");
  uint32_t tempoCount = readU32(k.data + 8);
  checkTempoMap(k, tempoCount, sampleRate);

  static const int widths[kLanesPerChannel] = {5, 4, 5, 4, 4, 4, 4, 4, 4, 4};
  std::set<uint32_t> programs = {0};  // every channel starts on program 0
  uint64_t at = 12 + 10ull * tempoCount;
  for (int c = 0; c < 16; ++c) {
    for (int lane = 0; lane < kLanesPerChannel; ++lane) {
      const std::string what = std::string(kLaneNames[lane]) + " lane of " + channelName(c);
      uint32_t n = k.u32(at, "entry count of the " + what);
      at += 4;
      k.require(at, uint64_t(widths[lane]) * n, what);
      checkLane(k, at, n, lane, c, lane == LanePrograms ? &programs : nullptr);
      at += uint64_t(widths[lane]) * n;
      if (lane == LaneNotes && n == 0) break;
    }
  }

  uint32_t settingsSize = k.u32(at, "size of the master settings block");
  if (settingsSize > 16384)
    fail(at, "master settings block of " + std::to_string(settingsSize) + " bytes exceeds 16384 bytes");
  if (settingsSize < 22)
    fail(at, "master settings block of " + std::to_string(settingsSize) + " bytes is shorter than its 22 settings");
  k.require(at + 4, settingsSize, "master settings block");
  for (int i = 0; i < kMasterSettings; ++i)
    if (k.data[at + 4 + i] > kMaxParamByte)
      fail(at + 4 + i, "master setting " + std::to_string(i) + " (" + settingName(i) + ") is " +
                           std::to_string(k.data[at + 4 + i]) + ", above " + std::to_string(kMaxParamByte));
  at += 4 + uint64_t(settingsSize);

  uint32_t bankSize = k.u32(at, "size of the patch bank block");
  if (bankSize > 1048576)
    fail(at, "patch bank block of " + std::to_string(bankSize) + " bytes exceeds 1048576 bytes");
  k.require(at + 4, bankSize, "patch bank block");
  const uint64_t bank = at + 4;
  at += 4 + uint64_t(bankSize);

  uint32_t lyricSize = k.u32(at, "size of the lyric block");
  k.require(at + 4, lyricSize, "lyric block");
  checkLyrics(k, at + 4, lyricSize);
  at += 4 + uint64_t(lyricSize);
  if (at != k.size) fail(at, std::to_string(k.size - at) + " bytes follow the lyric block");

  for (uint32_t program : programs) checkPatch(k, bank, bankSize, program);

  SongView view{};
  if (!songParse(view, k.data)) fail(0, "rejected by the song parser");
  checkStreams(k.data, view);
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
  try {
    check(Checker{data, size}, sampleRate);
  } catch (const ImageError& e) {
    error = name + ": offset " + std::to_string(e.offset) + ": " + e.message;
    return false;
  }
  return true;
}

bool loadSongImage(const std::string& path, LoadedSong& song, std::string& error, int32_t sampleRate) {
  song.path = path;
  song.bytes.clear();
  if (!readWholeFile(path, song.bytes, error)) return false;
  if (!checkSongImage(song.bytes.data(), song.bytes.size(), path, error, sampleRate)) return false;
  song.view = SongView{};
  songParse(song.view, song.bytes.data());
  return true;
}
