// The song image checker: header, tempo map, lanes, blocks, lyrics, patches and stream sizes.
#include "player/song_check.h"

#include "player/sequencer.h"
#include "player/song_image.h"
#include "synth/patch_layout.h"

namespace {

constexpr uint32_t kLastTick = 0xFFFFFFFEu;
// Positions are 32-bit (the 32-bit program's arithmetic stays short): images are read no
// further than this, far beyond the largest songtool writes; an unsized one is bounded by it.
constexpr uint32_t kReadLimit = 1u << 30;
constexpr uint8_t kLaneValues[kLanesPerChannel] = {2, 1, 2, 1, 1, 1, 1, 1, 1, 1};
constexpr uint8_t kLaneWidths[kLanesPerChannel] = {5, 4, 5, 4, 4, 4, 4, 4, 4, 4};

struct Checker {
  const uint8_t* data;
  uint32_t size;      // bytes that may be read
  uint64_t fullSize;  // the image's size, for what follows its blocks
  bool sized;
  SongFault fault;
  bool failed;

  [[gnu::noinline]] bool fail(uint32_t offset, uint8_t kind, uint32_t index = 0, uint32_t a = 0, uint32_t b = 0,
                              uint32_t c = 0) {
    fault.offset = offset;
    fault.kind = kind;
    fault.index = index;
    fault.a = a;
    fault.b = b;
    fault.c = c;
    failed = true;
    return false;
  }
  // Fails unless count entries of `width` bytes are left at `at` (which may lie past the end).
  [[gnu::noinline]] bool require(uint32_t at, uint32_t count, uint32_t width, uint8_t subject, int channel = -1,
                                 int lane = -1, uint32_t index = 0) {
    const uint32_t left = at <= size ? size - at : 0;
    const uint64_t need = uint64_t(count) * width;
    if (need <= left) return true;
    fault.subject = subject;
    fault.channel = int8_t(channel);
    fault.lane = int8_t(lane);
    return fail(at, FaultTruncated, index, uint32_t(need), left, uint32_t(need >> 32));
  }
};

// A lane's values must be MIDI data bytes and its ticks must stay within 32 bits; programs
// collects the programs a program lane selects.
bool checkLane(Checker& k, uint32_t start, uint32_t n, int lane, int channel, uint32_t* programs) {
  uint32_t tick = 0;
  uint8_t running[2] = {0, 0};
  k.fault.channel = int8_t(channel);
  k.fault.lane = int8_t(lane);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t delta = laneDelta(k.data + start, n, i);
    if (delta > kLastTick - tick) return k.fail(start + i, FaultLaneTick, i, tick, delta);
    tick += delta;
    for (int j = 0; j < kLaneValues[lane]; ++j) {
      const uint32_t at = start + uint32_t(3 + j) * n + i;
      running[j] = uint8_t(running[j] + k.data[at]);
      if (running[j] > 127) {
        k.fault.valueSlot = uint8_t(j);
        return k.fail(at, FaultLaneValue, i, running[j]);
      }
    }
    if (programs) programs[running[0] >> 5] |= 1u << (running[0] & 31);
  }
  return true;
}

bool checkTempoMap(Checker& k, uint32_t n, int32_t sampleRate) {
  const uint32_t start = 12;
  if (!k.require(start, n, 10, SubjectTempoMap, -1, -1, n)) return false;
  const uint32_t factor = uint32_t(sampleRate / 100);
  const uint32_t slowest = factor ? 0xFFFFFFFFu / factor : 0xFFFFFFFFu;
  uint32_t tick = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t delta = laneDelta(k.data + start, n, i);
    if (delta > kLastTick - tick) return k.fail(start + i, FaultTempoTick, i, tick, delta);
    tick += delta;
    const uint32_t tempoAt = start + 3 * n + 4 * i;
    const uint32_t tempo = readU32(k.data + tempoAt);
    if (tempo > slowest) return k.fail(tempoAt, FaultTempoSlow, i, tempo, uint32_t(sampleRate), slowest);
    const uint32_t numerator = k.data[start + 7 * n + i];
    const uint32_t denominator = k.data[start + 8 * n + i];
    if (denominator == 0) return k.fail(start + 8 * n + i, FaultDenominatorZero, i);
    const uint32_t steps = numerator * 32 / denominator;
    if (steps < 1 || steps > 255) return k.fail(start + 7 * n + i, FaultStepsPerBar, i, numerator, denominator, steps);
  }
  return true;
}

bool checkPatch(Checker& k, uint32_t bank, uint32_t bankSize, uint32_t program) {
  if (4 * program + 4 > bankSize) return k.fail(bank + 4 * program, FaultPatchNoEntry, program, bankSize);
  const uint32_t offset = readU32(k.data + bank + 4 * program);
  if (bankSize < uint32_t(kPatchModEntries) || offset > bankSize - kPatchModEntries)
    return k.fail(bank + 4 * program, FaultPatchPastEnd, program, offset, offset < bankSize ? bankSize - offset : 0);
  const uint32_t at = bank + offset;
  const uint32_t entries = k.data[at + kPatchModCount];
  const uint32_t left = bankSize - offset - kPatchModEntries;
  if (kModEntryBytes * entries > left) return k.fail(at + kPatchModCount, FaultPatchModulation, program, entries, left);
  if (k.data[at + kPatchVoiceLimit] < 1) return k.fail(at + kPatchVoiceLimit, FaultPatchVoiceLimit, program);
  // Modulated parameters never leave 0-128; a raw byte above that has no defined sound, and in
  // the recursive units (filters, noise, delay feedback) it runs away to infinity.
  for (int i = 0; i < kPatchParams; ++i)
    if (k.data[at + i] > kMaxParamValue) return k.fail(at + i, FaultPatchParam, program, uint32_t(i), k.data[at + i]);
  return true;
}

bool checkLyrics(Checker& k, uint32_t block, uint32_t size) {
  if (size == 0 || size >= 8192) return true;  // no lyrics: the default everywhere
  if (size < 4) return k.fail(block, FaultLyricNoCount, 0, size);
  const uint32_t count = readU32(k.data + block);
  if (count > 256) return k.fail(block, FaultLyricCount, 0, count);
  if (4 + 4 * count > size) return k.fail(block, FaultLyricOffsets, 0, 4 + 4 * count, size);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = readU32(k.data + block + 4 + 4 * i);
    if (offset >= size) return k.fail(block + 4 + 4 * i, FaultLyricOutside, i, offset, size);
    bool terminated = false;
    for (uint32_t j = offset; j < size && !terminated; ++j) terminated = k.data[block + j] == 0;
    if (!terminated) return k.fail(block + offset, FaultLyricUnterminated, i);
  }
  return true;
}

// Runs the sequencer over the whole song: no step may need more than one stream buffer.
bool checkStreams(Checker& k, const SongView& view) {
  static Sequencer seq;  // large: keep it off the stack
  sequencerRewind(seq, view);
  bool more = seq.nextEventTick != kNoTick;
  while (more) {
    more = sequencerBuildStep(seq, view, 44100);
    if (!seq.deferred) continue;
    // The first entry left over names the place.
    static const uint8_t order[kLanesPerChannel] = {1, 3, 4, 5, 6, 7, 8, 9, 2, 0};
    uint32_t at = 0;
    for (int c = 0; c < 16 && !at; ++c) {
      if (view.lanes[c][LaneNotes].count == 0) continue;
      for (int j = 0; j < kLanesPerChannel; ++j) {
        const int lane = order[j];
        const LaneCursor& cur = seq.cursors[c][lane];
        if (cur.index < view.lanes[c][lane].count && cur.nextTick == seq.currentTick) {
          at = uint32_t(cur.data - k.data);
          break;
        }
      }
    }
    return k.fail(at, FaultStream, 0, seq.currentTick);
  }
  return true;
}

bool check(Checker& k, int32_t sampleRate) {
  if (!k.require(0, 12, 1, SubjectHeader)) return false;
  const uint32_t ticksPerQuarter = readU32(k.data);
  if (ticksPerQuarter == 0) return k.fail(0, FaultTicksPerQuarterZero);
  if (ticksPerQuarter > 0xFFFFFFFFu / 10000) return k.fail(0, FaultTicksPerQuarterLarge, 0, ticksPerQuarter);
  const uint32_t tempoCount = readU32(k.data + 8);
  if (!checkTempoMap(k, tempoCount, sampleRate)) return false;

  uint32_t programs[4] = {1, 0, 0, 0};  // every channel starts on program 0
  uint32_t at = 12 + 10 * tempoCount;
  for (int c = 0; c < 16; ++c) {
    for (int lane = 0; lane < kLanesPerChannel; ++lane) {
      if (!k.require(at, 4, 1, SubjectLaneCount, c, lane)) return false;
      const uint32_t n = readU32(k.data + at);
      at += 4;
      if (!k.require(at, n, kLaneWidths[lane], SubjectLane, c, lane)) return false;
      if (!checkLane(k, at, n, lane, c, lane == LanePrograms ? programs : nullptr)) return false;
      at += kLaneWidths[lane] * n;
      if (lane == LaneNotes && n == 0) break;
    }
  }

  if (!k.require(at, 4, 1, SubjectSettingsSize)) return false;
  const uint32_t settingsSize = readU32(k.data + at);
  if (settingsSize > 16384) return k.fail(at, FaultSettingsLarge, 0, settingsSize);
  if (settingsSize < uint32_t(kMasterSettings)) return k.fail(at, FaultSettingsShort, 0, settingsSize);
  if (!k.require(at + 4, settingsSize, 1, SubjectSettings)) return false;
  for (int i = 0; i < kMasterSettings; ++i)
    if (k.data[at + 4 + i] > kMaxParamValue) return k.fail(at + 4 + i, FaultSettingValue, uint32_t(i), k.data[at + 4 + i]);
  at += 4 + settingsSize;

  if (!k.require(at, 4, 1, SubjectBankSize)) return false;
  const uint32_t bankSize = readU32(k.data + at);
  if (bankSize > 1048576) return k.fail(at, FaultBankLarge, 0, bankSize);
  if (!k.require(at + 4, bankSize, 1, SubjectBank)) return false;
  const uint32_t bank = at + 4;
  at += 4 + bankSize;

  if (!k.require(at, 4, 1, SubjectLyricSize)) return false;
  const uint32_t lyricSize = readU32(k.data + at);
  if (!k.require(at + 4, lyricSize, 1, SubjectLyrics)) return false;
  if (!checkLyrics(k, at + 4, lyricSize)) return false;
  at += 4 + lyricSize;
  if (k.sized && at != k.fullSize) {
    const uint64_t after = k.fullSize - at;
    return k.fail(at, FaultTrailing, 0, uint32_t(after), uint32_t(after >> 32));
  }

  for (uint32_t program = 0; program < 128; ++program)
    if ((programs[program >> 5] >> (program & 31) & 1) && !checkPatch(k, bank, bankSize, program)) return false;

  static SongView view;  // large: keep it off the stack
  view = SongView{};
  if (!songParse(view, k.data)) return k.fail(0, FaultParser);
  return checkStreams(k, view);
}

}  // namespace

bool songCheck(const uint8_t* data, uint64_t size, int32_t sampleRate, SongFault* fault) {
  Checker k{};
  k.data = data;
  k.sized = size != kSongCheckUnsized;
  k.fullSize = size;
  k.size = k.sized && size < kReadLimit ? uint32_t(size) : kReadLimit;
  k.fault.channel = -1;
  k.fault.lane = -1;
  // An empty buffer still has an address to point at; only a null one has nothing.
  static const uint8_t kNothing[1] = {0};
  if (!data) k.data = kNothing, k.size = 0, k.fullSize = 0;
  const bool ok = check(k, sampleRate);
  if (fault) *fault = k.fault;
  return ok;
}
