// Song image writer: lays out lanes, tempo map and data blocks in the column-split, delta-coded form.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Every lane entry carries an absolute tick and plain (not delta-coded) values 0-127.
struct NoteEntry {
  uint32_t tick;
  uint8_t note;
  uint8_t velocity;  // 0 is a note-off
};

struct ValueEntry {
  uint32_t tick;
  uint8_t value;
};

struct PitchBendEntry {
  uint32_t tick;
  uint8_t low;   // low 7 bits
  uint8_t high;  // high 7 bits
};

struct TempoEntry {
  uint32_t tick;
  uint32_t tempo;  // microseconds per quarter note
  uint8_t numerator = 4;
  uint8_t denominator = 4;  // the note value itself: 4 for a quarter
  uint8_t third = 8;        // further time-signature byte, carried but unused
};

struct ChannelSource {
  std::vector<NoteEntry> notes;
  std::vector<ValueEntry> programs;
  std::vector<PitchBendEntry> pitchBends;
  std::vector<ValueEntry> controllers[7];  // controllers 1 to 7
};

struct SongSource {
  uint32_t ticksPerQuarter = 128;
  uint32_t songLength = 0;  // tick at which the song ends
  std::vector<TempoEntry> tempoMap;
  ChannelSource channels[16];  // MIDI channels 1 to 16
  std::vector<uint8_t> masterSettings;
  std::vector<uint8_t> patchBank;
  std::vector<std::string> lyrics;  // empty: no lyric block (size 0)
};

struct SongWriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr uint32_t kMaxTickDelta = 16777215;
inline constexpr uint32_t kMaxSettingsBlock = 16384;
inline constexpr uint32_t kMaxPatchBankBlock = 1048576;
inline constexpr uint32_t kLyricBlockLimit = 8192;  // a lyric block of this size or more is ignored
inline constexpr uint32_t kLyricSlots = 256;

// Builds the image. Entries of each lane (and of the tempo map) must be in tick order; entries on
// the same tick keep their order. A channel without notes is written as a bare note count of 0,
// dropping its other lanes. Throws SongWriteError naming the lane and entry on: a tick before its
// predecessor, a delta above 16777215, a value above 127, a block over its size limit, a lyric
// string holding a zero byte, more than 256 lyric strings.
std::vector<uint8_t> songWrite(const SongSource& song);

// Writes bytes to a file; throws SongWriteError naming the file on failure.
void writeBinaryFile(const std::string& path, const std::vector<uint8_t>& bytes);
