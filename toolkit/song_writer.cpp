// Song image writer: delta and column coding of lanes, tempo map and the three trailing blocks.
#include "toolkit/song_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  // Low byte first whatever the host's byte order: 300 is written as 2C 01 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Tick deltas of a lane from its absolute ticks, checked for order and range.
std::vector<uint32_t> tickDeltas(const std::vector<uint32_t>& ticks, const std::string& what) {
  // The first delta is taken from tick 0 and so equals the first tick. Ticks 0, 96, 96, 480 give
  // 0, 96, 0, 384; equal ticks are allowed.
  std::vector<uint32_t> deltas(ticks.size());
  uint32_t previous = 0;
  for (size_t i = 0; i < ticks.size(); ++i) {
    // Must come before the subtraction, which is unsigned and would wrap to a huge delta.
    if (ticks[i] < previous)
      throw SongWriteError(what + ", entry " + std::to_string(i) + ": tick " + std::to_string(ticks[i]) +
                           " lies before the previous entry's tick " + std::to_string(previous));
    uint32_t d = ticks[i] - previous;
    // A delta is stored in three bytes, and a larger one would lose its top byte in
    // putDeltaColumns.
    if (d > kMaxTickDelta)
      throw SongWriteError(what + ", entry " + std::to_string(i) + ": tick delta " + std::to_string(d) +
                           " exceeds " + std::to_string(kMaxTickDelta));
    deltas[i] = d;
    previous = ticks[i];
  }
  return deltas;
}

void putDeltaColumns(std::vector<uint8_t>& out, const std::vector<uint32_t>& deltas) {
  // Writes the low bytes of all entries, then the middle ones, then the high ones. Deltas 5 and
  // 300 become 05 2C, 00 01, 00 00.
  for (int shift = 0; shift < 24; shift += 8)
    for (uint32_t d : deltas) out.push_back(uint8_t(d >> shift));
}

// One lane: count, three tick-delta columns, then each value column coded modulo 256 against the
// value before it (0 before the first entry).
void putLane(std::vector<uint8_t>& out, const std::vector<uint32_t>& ticks,
             const std::vector<std::vector<uint8_t>>& columns, const std::string& what,
             const char* const* columnNames) {
  // The count is written once for the whole lane, so each value column must have as many entries
  // as ticks; songWrite builds both from the same list.
  putU32(out, uint32_t(ticks.size()));
  putDeltaColumns(out, tickDeltas(ticks, what));
  for (size_t c = 0; c < columns.size(); ++c) {
    uint8_t running = 0;
    for (size_t i = 0; i < columns[c].size(); ++i) {
      uint8_t v = columns[c][i];
      if (v > 127)
        throw SongWriteError(what + ", entry " + std::to_string(i) + ": " + columnNames[c] + " " +
                             std::to_string(v) + " is not a MIDI data byte (0-127)");
      // Values 100 and 64 are stored as 100 and 220, since 64 - 100 wraps to 220; adding modulo
      // 256 restores 64. running restarts at 0 for each column.
      out.push_back(uint8_t(v - running));
      running = v;
    }
  }
}

void putBlock(std::vector<uint8_t>& out, const std::vector<uint8_t>& block) {
  // The size always comes first, so an empty block still takes four bytes and the next one can be
  // found.
  putU32(out, uint32_t(block.size()));
  out.insert(out.end(), block.begin(), block.end());
}

std::vector<uint8_t> lyricBlock(const std::vector<std::string>& lyrics) {
  std::vector<uint8_t> block;
  // No lyrics means an empty block, not one with a count of 0.
  if (lyrics.empty()) return block;
  if (lyrics.size() > kLyricSlots)
    throw SongWriteError(std::to_string(lyrics.size()) + " lyric strings, at most " +
                         std::to_string(kLyricSlots) + " are allowed");
  putU32(block, uint32_t(lyrics.size()));
  // Offsets count from the start of the block, past the count and the offset table. For "la" and
  // "lee" they are 12 and 15, as each string takes one more byte for its ending zero, and the
  // block has 19 bytes.
  uint32_t offset = uint32_t(4 + 4 * lyrics.size());
  for (const std::string& s : lyrics) {
    putU32(block, offset);
    offset += uint32_t(s.size() + 1);
  }
  for (size_t i = 0; i < lyrics.size(); ++i) {
    // Strings end at a zero byte, so one inside would cut the text short for a reader.
    if (lyrics[i].find('\0') != std::string::npos)
      throw SongWriteError("lyric string " + std::to_string(i) + " holds a zero byte");
    block.insert(block.end(), lyrics[i].begin(), lyrics[i].end());
    block.push_back(0);
  }
  // A block of exactly the limit is refused too, as the limit is the first size that gets ignored.
  if (block.size() >= kLyricBlockLimit)
    throw SongWriteError("lyric block of " + std::to_string(block.size()) + " bytes, at most " +
                         std::to_string(kLyricBlockLimit - 1) + " are allowed");
  return block;
}

template <class Entry, class Fn>
std::vector<uint8_t> column(const std::vector<Entry>& entries, Fn fn) {
  std::vector<uint8_t> c;
  c.reserve(entries.size());
  // Takes one field from each entry in order, which keeps every column in step with the ticks from
  // ticksOf.
  for (const Entry& e : entries) c.push_back(fn(e));
  return c;
}

template <class Entry>
std::vector<uint32_t> ticksOf(const std::vector<Entry>& entries) {
  std::vector<uint32_t> t;
  t.reserve(entries.size());
  for (const Entry& e : entries) t.push_back(e.tick);
  return t;
}

}  // namespace

std::vector<uint8_t> songWrite(const SongSource& song) {
  // The size limits are tested before any output is built. The order of writes from here on is the
  // image format itself, so moving one changes the layout for every reader.
  if (song.masterSettings.size() > kMaxSettingsBlock)
    throw SongWriteError("master settings block of " + std::to_string(song.masterSettings.size()) +
                         " bytes, at most " + std::to_string(kMaxSettingsBlock) + " are allowed");
  if (song.patchBank.size() > kMaxPatchBankBlock)
    throw SongWriteError("patch bank block of " + std::to_string(song.patchBank.size()) +
                         " bytes, at most " + std::to_string(kMaxPatchBankBlock) + " are allowed");
  std::vector<uint8_t> out;
  putU32(out, song.ticksPerQuarter);
  putU32(out, song.songLength);
  putU32(out, uint32_t(song.tempoMap.size()));
  putDeltaColumns(out, tickDeltas(ticksOf(song.tempoMap), "tempo map"));
  // The tempo column is four bytes wide: one little-endian word per entry.
  for (const TempoEntry& e : song.tempoMap) putU32(out, e.tempo);
  // These bytes are stored plain, neither delta-coded like lane values nor limited to 127.
  // songBeats finds the denominators by their place, eight bytes per entry into the map, so a
  // column added or moved before them must be matched there.
  for (const TempoEntry& e : song.tempoMap) out.push_back(e.numerator);
  for (const TempoEntry& e : song.tempoMap) out.push_back(e.denominator);
  for (const TempoEntry& e : song.tempoMap) out.push_back(e.third);

  // Names for error messages, in the same order as the columns passed to putLane; a lane with two
  // columns needs two names.
  static const char* const noteNames[] = {"note number", "velocity"};
  static const char* const programNames[] = {"program"};
  static const char* const bendNames[] = {"low byte", "high byte"};
  static const char* const valueNames[] = {"value"};
  for (int c = 0; c < 16; ++c) {
    const ChannelSource& ch = song.channels[c];
    std::string name = "channel " + std::to_string(c + 1);
    // A bare count of 0 stands for the whole channel. songFirstTick tests the note count for the
    // same reason before it looks at other lanes.
    if (ch.notes.empty()) {
      putU32(out, 0);
      continue;
    }
    putLane(out, ticksOf(ch.notes),
            {column(ch.notes, [](const NoteEntry& e) { return e.note; }),
             column(ch.notes, [](const NoteEntry& e) { return e.velocity; })},
            "note lane of " + name, noteNames);
    putLane(out, ticksOf(ch.programs), {column(ch.programs, [](const ValueEntry& e) { return e.value; })},
            "program lane of " + name, programNames);
    putLane(out, ticksOf(ch.pitchBends),
            {column(ch.pitchBends, [](const PitchBendEntry& e) { return e.low; }),
             column(ch.pitchBends, [](const PitchBendEntry& e) { return e.high; })},
            "pitch-bend lane of " + name, bendNames);
    // Index 0 is controller 1, hence the k + 1 in the message. An empty lane still writes its
    // count, so a channel with notes always has ten lanes.
    for (int k = 0; k < 7; ++k)
      putLane(out, ticksOf(ch.controllers[k]),
              {column(ch.controllers[k], [](const ValueEntry& e) { return e.value; })},
              "controller " + std::to_string(k + 1) + " lane of " + name, valueNames);
  }
  putBlock(out, song.masterSettings);
  putBlock(out, song.patchBank);
  putBlock(out, lyricBlock(song.lyrics));
  return out;
}

void writeBinaryFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw SongWriteError(path + ": cannot open for writing: " + std::strerror(errno));
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed even after a short write. Its result counts
  // because buffered bytes may fail to reach the disk only here.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) throw SongWriteError(path + ": write failed: " + std::strerror(errno));
}
